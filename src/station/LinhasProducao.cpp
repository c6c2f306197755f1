/*
 * Reads production lines and their current process from the database and turns the rows into
 * structs. Line rows all go through one conversion that finds columns by name, and the reads tied
 * to the user share one block of joins and filters. A new line column therefore has to go into the
 * column list, the conversion and the "TODAS" half of the list's union. Id 0 stands for "TODAS"
 * and is answered with fixed defaults instead of a table row. A chosen line comes back without its
 * process, which is a separate read by line id.
 */
#include "LinhasProducao.h"
#include "db/CamposConsulta.h"
#include "db/Query.h"

namespace station {

namespace {

// Serves as both the description and the supplier of the "TODAS" entry, and is bound into the
// list's statement so that the database can sort it.
const QString kTodas = QStringLiteral("TODAS");

// The columns every line read takes; the "TODAS" row gives them from linhaTodas().
const char* const kColunas =
    "l.id_linha_producao, l.codigo_empresa, l.descricao, l.fornecedor_esteira_automat, l.tipo_processo,\n"
    "       l.imprime_etiqueta_erro, l.id_layout_pre_etq_erro, l.timeout_pesagem, l.host_automatizacao, l.port_automatizacao,\n"
    "       l.codigo_almoxarifado_producao, l.codigo_fabrica, l.desativar_controle_pc_produz, l.pre_etiqueta_id_tabela_pcp";

// Q_Empresa's joins and filters: the active automated lines of the session's
// user, in the companies the user may see.
const char* const kLinhasDoUsuario =
    "  FROM kordo_pcp.linha_producao l\n"
    "  JOIN kordo_fis.empresa e ON e.codigo_empresa = l.codigo_empresa\n"
    "  JOIN kordo_pcp.usuario_linha_producao u ON u.id_linha_producao = l.id_linha_producao\n"
    " WHERE e.codigo_empresa IN (SELECT x.codigo_empresa FROM kordo.empresas_permitidas x)\n"
    "   AND l.ativa = 1\n"
    "   AND l.utiliza_esteira_automatizada = 1\n"
    "   AND u.usuario = TRIM(USER)";

// A number column out of its range reads as 0, as a missing one does.
int inteiroLimitado(const db::Field& f, int minimo, int maximo)
{
    if (f.isNull()) return 0;
    // The range is tested on the double before the cast, because converting a double that int
    // cannot hold is undefined. A fraction is cut, not rounded: with limits 1 and 65535, 9100.7
    // gives 9100 and 70000 gives 0.
    const double v = f.asFloat();
    return v >= minimo && v <= maximo ? int(v) : 0;
}

// Reads the row q stands on and does not move it, so callers check for an empty result first. The
// statement must carry the columns of kColunas under their own names; further columns, such as the
// two flags of lerLinha(), do no harm.
LinhaProducao linhaDoRegistro(const db::Query& q)
{
    LinhaProducao l;
    l.idLinhaProducao = q.fieldByName(QStringLiteral("id_linha_producao")).asFloat();
    l.codigoEmpresa = q.fieldByName(QStringLiteral("codigo_empresa")).asFloat();
    l.descricao = q.fieldByName(QStringLiteral("descricao")).asString();
    l.fornecedorEsteira = q.fieldByName(QStringLiteral("fornecedor_esteira_automat")).asString();
    l.hostAutomatizacao = q.fieldByName(QStringLiteral("host_automatizacao")).asString();
    l.portAutomatizacao = inteiroLimitado(q.fieldByName(QStringLiteral("port_automatizacao")), 1, 65535);
    // In milliseconds, up to one hour: 3600000 is kept, 3600001 reads as 0.
    l.timeoutPesagem = inteiroLimitado(q.fieldByName(QStringLiteral("timeout_pesagem")), 0, 3600000);
    l.imprimeEtiquetaErro = inteiroLimitado(q.fieldByName(QStringLiteral("imprime_etiqueta_erro")), 0, 1);
    l.idLayoutPreEtqErro = numeroOuNulo(q, "id_layout_pre_etq_erro");
    l.tipoProcesso = q.fieldByName(QStringLiteral("tipo_processo")).asString();
    l.codigoAlmoxarifadoProducao = numeroOuNulo(q, "codigo_almoxarifado_producao");
    l.codigoFabrica = texto(q, "codigo_fabrica");
    l.desativarControlePcProduz = numero(q, "desativar_controle_pc_produz") != 0;
    l.ordemDaPreEtiqueta = inteiro(q, "pre_etiqueta_id_tabela_pcp") > 0;
    return l;
}

LinhaSelecionada linhaSelecionada(const db::Query& q)
{
    // Id 0 is the literal in the first half of the list's union, where the settings are NULL.
    // Converting that row would give a timeout of 0 instead of the 7000 that linhaTodas() sets.
    if (q.fieldByName(QStringLiteral("id_linha_producao")).asFloat() == 0) return linhaTodas();
    return {linhaDoRegistro(q), std::nullopt};
}

} // namespace

// The id stays 0, the company 1, the host empty and the port 0 from the struct's own defaults.
LinhaSelecionada linhaTodas()
{
    LinhaSelecionada l;
    l.descricao = kTodas;
    l.fornecedorEsteira = kTodas;
    l.timeoutPesagem = 7000;
    l.imprimeEtiquetaErro = 1;
    return l;
}

std::vector<LinhaSelecionada> linhasDoUsuario()
{
    db::Query q;
    // The "TODAS" row sorts among the lines by its description; its other columns come from linhaTodas().
    q.setSql(QStringLiteral("SELECT 0 id_linha_producao, NULL codigo_empresa, :todas descricao, NULL fornecedor_esteira_automat,\n"
                            "       NULL tipo_processo, NULL imprime_etiqueta_erro, NULL id_layout_pre_etq_erro, NULL timeout_pesagem,\n"
                            "       NULL host_automatizacao, NULL port_automatizacao, NULL codigo_almoxarifado_producao,\n"
                            "       NULL codigo_fabrica, NULL desativar_controle_pc_produz, NULL pre_etiqueta_id_tabela_pcp\n"
                            "  FROM DUAL\n"
                            "UNION\n"
                            "SELECT %1\n%2\n"
                            " ORDER BY 3")
                 .arg(QLatin1String(kColunas), QLatin1String(kLinhasDoUsuario)));
    q.paramByName(QStringLiteral("todas")).setText(kTodas);
    q.open();
    std::vector<LinhaSelecionada> linhas;
    for (q.first(); !q.eof(); q.next()) linhas.push_back(linhaSelecionada(q));
    return linhas;
}

std::optional<LinhaSelecionada> primeiraLinhaDoFornecedor(links::Fornecedor fornecedor)
{
    db::Query q;
    q.setSql(QStringLiteral("SELECT %1\n%2\n   AND l.fornecedor_esteira_automat = :fornecedor\n ORDER BY l.descricao")
                 .arg(QLatin1String(kColunas), QLatin1String(kLinhasDoUsuario)));
    q.paramByName(QStringLiteral("fornecedor")).setText(links::nomeFornecedor(fornecedor));
    q.open();
    if (q.isEmpty()) return std::nullopt;
    // Only the first row is read, so the ORDER BY decides which line is taken.
    return linhaSelecionada(q);
}

// The user's filters are part of the statement, so an unknown id, an inactive line and another
// user's line all give the same empty answer.
std::optional<LinhaProducao> linhaDoUsuario(double idLinhaProducao)
{
    db::Query q;
    q.setSql(QStringLiteral("SELECT %1\n%2\n   AND l.id_linha_producao = :id_linha_producao")
                 .arg(QLatin1String(kColunas), QLatin1String(kLinhasDoUsuario)));
    q.paramByName(QStringLiteral("id_linha_producao")).setFloat(idLinhaProducao);
    q.open();
    if (q.isEmpty()) return std::nullopt;
    return linhaDoRegistro(q);
}

QString colunasLinha()
{
    return QLatin1String(kColunas);
}

// An inline view without an alias, which the caller adds. It has no parameters to bind, since the
// user comes from USER inside the SQL.
QString tabelaLinhasDoUsuario()
{
    return QStringLiteral("(SELECT l.*\n%1)").arg(QLatin1String(kLinhasDoUsuario));
}

std::optional<LinhaProducao> linhaDaConsulta(const db::Query& q)
{
    // An outer join that found no line leaves all of l's columns NULL, and the id tells this apart
    // from a real line.
    if (q.fieldByName(QStringLiteral("id_linha_producao")).isNull()) return std::nullopt;
    return linhaDoRegistro(q);
}

LinhaSelecionada lerLinha(double id)
{
    if (id == 0) return linhaTodas();
    db::Query q;
    // The two flags are selected rather than filtered on, so that a missing line and an inactive
    // one can be reported with different messages.
    q.setSql(QStringLiteral("SELECT %1, l.ativa, l.utiliza_esteira_automatizada FROM kordo_pcp.linha_producao l "
                            "WHERE l.id_linha_producao = :id")
                 .arg(QLatin1String(kColunas)));
    q.paramByName(QStringLiteral("id")).setFloat(id);
    q.open();
    if (q.isEmpty()) throw std::runtime_error(QStringLiteral("Linha de produção %1 não existe").arg(id).toStdString());
    if (q.fieldByName(QStringLiteral("ativa")).asFloat() != 1 || q.fieldByName(QStringLiteral("utiliza_esteira_automatizada")).asFloat() != 1)
        throw std::runtime_error(QStringLiteral("Linha de produção %1 não está ativa ou não é automática").arg(id).toStdString());
    return {linhaDoRegistro(q), std::nullopt};
}

std::optional<ProcessoLinha> processoCorrente(double idLinhaProducao)
{
    db::Query q;
    // The lowest sequence comes first, processes without one come last, and the id settles ties:
    // sequences 2, NULL and 1 make the one with 1 current.
    q.setSql(QStringList{
        QStringLiteral("SELECT lp.id_processo, lp.agrupar, lp.codigo_almoxarifado,"),
        QStringLiteral("       (SELECT COUNT(*) FROM kordo_pcp.linha_producao_processo i"),
        QStringLiteral("         WHERE i.id_linha_producao = lp.id_linha_producao AND i.agrupar = lp.agrupar) possui_processo_irmao"),
        QStringLiteral("  FROM kordo_pcp.linha_producao_processo lp"),
        QStringLiteral("  JOIN kordo_pcp.processo p ON p.id_processo = lp.id_processo"),
        QStringLiteral(" WHERE lp.id_linha_producao = :id_linha_producao"),
        QStringLiteral("   AND lp.pesagem_saida = 'M'"),
        QStringLiteral(" ORDER BY lp.sequencia NULLS LAST, lp.id_linha_producao_processo")});
    q.paramByName(QStringLiteral("id_linha_producao")).setFloat(idLinhaProducao);
    q.open();
    if (q.isEmpty()) return std::nullopt;
    ProcessoLinha p;
    p.idProcesso = q.fieldByName(QStringLiteral("id_processo")).asFloat();
    p.agrupar = q.fieldByName(QStringLiteral("agrupar")).asString();
    p.codigoAlmoxarifado = q.fieldByName(QStringLiteral("codigo_almoxarifado")).asFloat();
    // The count takes in the current process itself and also processes not weighed by hand. A
    // process alone in its group gives 1, and one with a NULL group gives 0, because NULL equals
    // nothing in SQL.
    p.possuiProcessoIrmao = int(q.fieldByName(QStringLiteral("possui_processo_irmao")).asInteger());
    return p;
}

} // namespace station
