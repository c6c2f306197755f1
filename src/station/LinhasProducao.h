#pragma once
#include "StationRunner.h"

#include <vector>

namespace station {

// The lines as the station reads them from kordo_pcp.linha_producao: the one
// place that knows their columns, the "TODAS" entry and its defaults.

// "TODAS": every line of the user (id 0); the supplier is settled when the run starts.
LinhaSelecionada linhaTodas();
// Q_Empresa: "TODAS" and the user's active automated lines, by description.
std::vector<LinhaSelecionada> linhasDoUsuario();
// One line by id (0 = "TODAS"); throws std::runtime_error when it does not
// exist, is not active or is not automated.
LinhaSelecionada lerLinha(double idLinhaProducao);
// The company a line belongs to (1 for "TODAS").
double empresaDaLinha(double idLinhaProducao);

} // namespace station
