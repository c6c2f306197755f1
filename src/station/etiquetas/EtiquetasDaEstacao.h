#pragma once
#include "station/worker/EtapasCaixa.h"

#include <memory>

namespace station::worker {
struct ContextoExecucao;
}

namespace station::etiquetas {

// The station's per-box steps with its labels: the production label of every
// recorded box and, where the line asks for it, the error pre-label of every
// rejected one, printed to the workstation's first printer port.
std::unique_ptr<worker::EtapasCaixa> criarEtapasComEtiquetas(const worker::ContextoExecucao& contexto);

} // namespace station::etiquetas
