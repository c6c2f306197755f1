#pragma once
#include "StationRunner.h"

#include <optional>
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
// Q_ValidaTodasLinhas<supplier>: the first of the user's lines of one
// supplier, in the order of the line list.
std::optional<LinhaSelecionada> primeiraLinhaDoFornecedor(links::Fornecedor fornecedor);
// Q_Processo's current row: the line's first process weighed out by hand
// ("TODAS" and a line without one: none).
std::optional<ProcessoLinha> processoCorrente(double idLinhaProducao);

} // namespace station
