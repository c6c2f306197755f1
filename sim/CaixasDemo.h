#pragma once
#include <QStringList>

namespace sim {

// Where a conveyor or PLC simulator takes its boxes from: strings given on
// the command line (--box, repeatable) or the demo plant's pre-labels not yet
// produced (--demo-db URL --line N [--count N]).
class FonteCaixas {
public:
    // Consumes the option at args[i] (and its value) when it is one of ours.
    bool opcao(const QStringList& args, int& i);
    // Box strings in the common layout; grams zero-padded to fill `tamanho`
    // characters when it is given (the PLC's 32 tags).
    QStringList caixas(int tamanho = 0) const;
    // Aplipack frames: id in 3-9, product in 11-16, pieces in 17-19, kg in 21-25.
    QStringList framesAplipack() const;

private:
    struct PreEtiqueta {
        QString id, idAlfa, produto;
        double pesoKg = 0;
    };
    QList<PreEtiqueta> preEtiquetas() const;

    QStringList m_dados;
    QString m_url;
    int m_linha = 0;
    int m_quantidade = 5;
};

} // namespace sim
