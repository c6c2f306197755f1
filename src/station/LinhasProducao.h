#pragma once
#include "links/TextoEsteira.h"

#include <QString>
#include <optional>
#include <vector>

namespace db {
class Query;
}

namespace station {

// The lines as the station reads them from kordo_pcp.linha_producao: the one
// place that knows their columns, the "TODAS" entry and its defaults.

// A line's current process (Q_Processo: its processes weighed out by hand,
// by sequence; the first row is the current one).
struct ProcessoLinha {
    double idProcesso = 0;
    QString agrupar;
    double codigoAlmoxarifado = 0;  // 0 when the process names no warehouse
    int possuiProcessoIrmao = 0;    // the line's processes in the same group
};

// One row of kordo_pcp.linha_producao, for the screen's list and for the
// line a box's pre-label was printed for.
struct LinhaProducao {
    double idLinhaProducao = 0;
    double codigoEmpresa = 1;     // "TODAS": the first company
    QString descricao;
    QString fornecedorEsteira;    // FORNECEDOR_ESTEIRA_AUTOMAT: "Asuan", "Aplipack", "Torfresma", "WR Automação", "TODAS" or empty
    QString hostAutomatizacao;    // HOST_AUTOMATIZACAO
    int portAutomatizacao = 0;    // PORT_AUTOMATIZACAO
    int timeoutPesagem = 0;       // ms
    int imprimeEtiquetaErro = 0;
    std::optional<double> idLayoutPreEtqErro; // ID_LAYOUT_PRE_ETQ_ERRO
    QString tipoProcesso;
    std::optional<double> codigoAlmoxarifadoProducao;
    QString codigoFabrica;
    bool desativarControlePcProduz = false;
    bool ordemDaPreEtiqueta = false; // PRE_ETIQUETA_ID_TABELA_PCP > 0: boxes take the order printed on their pre-label

    links::Fornecedor fornecedor() const { return links::fornecedorDoTexto(fornecedorEsteira); }
};

// The line the operator chose (the "TODAS" row carries id 0 and supplier "TODAS").
struct LinhaSelecionada : LinhaProducao {
    std::optional<ProcessoLinha> processo; // read again whenever the chosen line changes
};

// "TODAS": every line of the user (id 0); the supplier is settled when the run starts.
LinhaSelecionada linhaTodas();
// Q_Empresa: "TODAS" and the user's active automated lines, by description.
std::vector<LinhaSelecionada> linhasDoUsuario();
// One line by id (0 = "TODAS"); throws std::runtime_error when it does not
// exist, is not active or is not automated.
LinhaSelecionada lerLinha(double idLinhaProducao);
// Q_LinhaProducao: one of the user's active automated lines by id; none when
// the id names no such line.
std::optional<LinhaProducao> linhaDoUsuario(double idLinhaProducao);
// For a statement that reads the user's line beside other tables: the
// line's columns (of l), the table to join as l (only the user's active
// automated lines), and the line of a row of it (none when l had none).
QString colunasLinha();
QString tabelaLinhasDoUsuario();
std::optional<LinhaProducao> linhaDaConsulta(const db::Query& q);
// Q_ValidaTodasLinhas<supplier>: the first of the user's lines of one
// supplier, in the order of the line list.
std::optional<LinhaSelecionada> primeiraLinhaDoFornecedor(links::Fornecedor fornecedor);
// Q_Processo's current row: the line's first process weighed out by hand
// ("TODAS" and a line without one: none).
std::optional<ProcessoLinha> processoCorrente(double idLinhaProducao);

} // namespace station
