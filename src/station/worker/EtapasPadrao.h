#pragma once
#include "EtapasCaixa.h"
#include "EtiquetasEstacao.h"

#include <memory>

namespace station::worker {

struct ContextoExecucao;

// The station's own per-box steps: identification and the weight checks
// over the run's database session; with `etiquetas`, the labels of its boxes.
std::unique_ptr<EtapasCaixa> criarEtapasPadrao(const ContextoExecucao& contexto,
                                               std::unique_ptr<EtiquetasEstacao> etiquetas = nullptr);

} // namespace station::worker
