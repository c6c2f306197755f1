#pragma once
#include "EtapasCaixa.h"

#include <memory>

namespace station::worker {

struct ContextoExecucao;

// The station's own per-box steps: identification and the weight checks
// over the run's database session.
std::unique_ptr<EtapasCaixa> criarEtapasPadrao(const ContextoExecucao& contexto);

} // namespace station::worker
