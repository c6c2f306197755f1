#pragma once
#include <QString>
#include <QStringList>

namespace sim {

// The 25-character reading of a pre-label: product code (9), pre-label
// number (10), temperature, line type, a filler "0", pieces (2) and "%".
QString leituraPreEtiqueta(qint64 codigoProduto, qint64 preEtiqueta, QChar temperatura, QChar tipoLinha, int pecas);

int runReader(const QStringList& args);

} // namespace sim
