#pragma once
#include "station/box/DadosCaixa.h"

#include <QString>

namespace station::worker {

// The station's two label jobs, printed by the label layer: the production
// label of a recorded box and the error pre-label of a rejected one. Both run
// on the worker's thread and return once the label was printed or not.
class EtiquetasEstacao {
public:
    virtual ~EtiquetasEstacao() = default;
    // The box passed its checks and is about to be recorded: what its label
    // reads that the recording does not change is read now, before the
    // recording's transaction and its locks.
    virtual void prepararEtiqueta(const DadosCaixa& caixa) { (void)caixa; }
    // Last in the recording's transaction: what the label side writes with
    // the box (its layout's use), so an accepted box commits once.
    virtual void gravarComCaixa() {}
    // False when the label was not printed (the caller records ERROR_9992).
    virtual bool etiquetaDaCaixa(const DadosCaixa& caixa, const QString& numeroCaixa) = 0;
    // Numbered by the box's event; false when it was not printed.
    virtual bool etiquetaDeErro(const DadosCaixa& caixa, double idEvento) = 0;
};

} // namespace station::worker
