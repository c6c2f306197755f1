#pragma once
#include "station/worker/EtapasCaixa.h"

#include <memory>

namespace station::worker {
struct ContextoExecucao;
}

namespace labels {

// The station's per-box steps with its labels: the production label of every
// recorded box and, where the line asks for it, the error pre-label of every
// rejected one, printed to the workstation's first printer port.
std::unique_ptr<station::worker::EtapasCaixa> criarEtapasComEtiquetas(const station::worker::ContextoExecucao& contexto);

} // namespace labels
