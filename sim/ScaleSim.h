#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace sim {

// What the simulated scale puts in one frame.
struct LayoutBalanca {
    int inicio = 2;        // start character code, 0 = none
    int fim = 3;           // end character code, 0 = none
    int tamanho = 6;       // characters between start and end (blank-padded)
    int posicaoPeso = 1;   // 1-based
    int larguraPeso = 6;
    int decimais = 3;
    int posicaoEstab = 0;  // 0 = no stability character
    QChar caracterEstavel = QLatin1Char('S');
    QChar caracterInstavel = QLatin1Char('M');
};

// One frame for `pesoKg` (negative weights are sent with a minus sign, as
// scales do below zero).
QByteArray montarQuadro(const LayoutBalanca& layout, double pesoKg, bool estavel);

int runScale(const QStringList& args);

} // namespace sim
