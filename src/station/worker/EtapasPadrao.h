#pragma once
#include "EtapasCaixa.h"
#include "EtiquetasEstacao.h"

#include <memory>

namespace station::worker {

struct ContextoExecucao;

// The station's own per-box steps: identification, the weight checks and the
// separation lots over the run's database session; with `etiquetas`, the
// labels of its boxes.
std::unique_ptr<EtapasCaixa> criarEtapas(const ContextoExecucao& contexto, std::unique_ptr<EtiquetasEstacao> etiquetas);
// The same without labels.
std::unique_ptr<EtapasCaixa> criarEtapasPadrao(const ContextoExecucao& contexto);

} // namespace station::worker
