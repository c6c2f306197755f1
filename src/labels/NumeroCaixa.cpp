/*
 * Makes box numbers from a sequence value, the number mask of a company and, if the company wants
 * it, the factory code of the line. GerarNumeroCaixa reads the line, then the numbering of its
 * company, tries that numbering out and only then takes a sequence value. Configuration that
 * cannot produce a number ends in NumeroCaixaImpossivel. No state is kept between calls.
 */
#include "labels/NumeroCaixa.h"

#include "base/NumeroDecimal.h"
#include "db/DbUtils.h"
#include "db/Query.h"

#include <cmath>

namespace labels {

namespace {

const QString kFormatoPadrao = QStringLiteral("00000000");

std::optional<qint64> codigoFabricaNumerico(const QString& codigo)
{
    const std::optional<double> v = base::parseNumber(codigo);
    // Accepts whole numbers from 0 to 1e15, a range in which a double is exact and fits qint64.
    // NaN fails the trunc comparison and is refused too.
    if (!v || *v < 0 || *v != std::trunc(*v) || *v > 1e15) return std::nullopt;
    return qint64(*v);
}

QString nomeDaLinha(double idLinhaProducao)
{
    return QStringLiteral("linha de produção %1").arg(base::formatNumber(idLinhaProducao));
}

} // namespace

NumeracaoEmpresa lerNumeracaoEmpresa(double codigoEmpresa, const QString& base)
{
    db::Query q(base);
    q.setSql(QStringList{QStringLiteral("SELECT p.formato_numero_caixa, p.imprime_empresa"),
                         QStringLiteral("  FROM kordo_pcp.parametro_numero_etiqueta p"),
                         QStringLiteral("  JOIN kordo_fis.empresa e ON e.codigo_empresa = p.codigo_empresa"),
                         QStringLiteral(" WHERE p.codigo_empresa = :codigo_empresa")});
    q.paramByName(QStringLiteral("codigo_empresa")).setFloat(codigoEmpresa);
    q.open();
    // A company without a row gets the default structure: an empty mask, which formatting
    // replaces, and no factory code.
    return q.isEmpty() ? NumeracaoEmpresa() : numeracaoDaConsulta(q);
}

NumeracaoEmpresa numeracaoDaConsulta(const db::Query& q)
{
    NumeracaoEmpresa n;
    n.formatoNumeroCaixa = q.fieldByName(QStringLiteral("formato_numero_caixa")).asString();
    const db::Field& imprime = q.fieldByName(QStringLiteral("imprime_empresa"));
    // A null flag counts as not printing the factory code.
    n.imprimeEmpresa = !imprime.isNull() && imprime.asFloat() == 1;
    return n;
}

QString formatarNumeroCaixa(qint64 sequencial, const NumeracaoEmpresa& numeracao, const QString& codigoFabrica)
{
    // A mask of blanks counts as missing and gives way to the default.
    const QString formato = numeracao.formatoNumeroCaixa.trimmed().isEmpty() ? kFormatoPadrao : numeracao.formatoNumeroCaixa;
    const std::optional<QString> numero = base::formatarMascara(double(sequencial), formato);
    if (!numero) throw NumeroCaixaImpossivel(QStringLiteral("formato de número de caixa '%1' inválido").arg(formato));
    if (!numeracao.imprimeEmpresa) return *numero;
    const std::optional<qint64> fabrica = codigoFabricaNumerico(codigoFabrica);
    if (!fabrica) throw NumeroCaixaImpossivel(QStringLiteral("código de fábrica '%1' da linha não é um número").arg(codigoFabrica));
    // Three digits is a minimum: number 00000123 with factory 7 becomes 00000123007, and with
    // factory 1234 it becomes 000001231234.
    return *numero + QStringLiteral("%1").arg(*fabrica, 3, 10, QLatin1Char('0'));
}

void verificarNumeracao(double idLinhaProducao, const NumeracaoEmpresa& numeracao, const QString& codigoFabrica)
{
    try {
        // A trial run with 0 whose result is discarded; only the exception matters. It uses the
        // same code as the real number, so both apply the same rules.
        formatarNumeroCaixa(0, numeracao, codigoFabrica);
    } catch (const NumeroCaixaImpossivel& e) {
        throw NumeroCaixaImpossivel(nomeDaLinha(idLinhaProducao) + QStringLiteral(": ") + e.causa());
    }
}

NumeroCaixaGerado GerarNumeroCaixa(double idLinhaProducao, const QString& base)
{
    db::Query linha(base);
    linha.setSql(QStringLiteral("SELECT codigo_fabrica, codigo_empresa FROM kordo_pcp.linha_producao WHERE id_linha_producao = :id_linha_producao"));
    linha.paramByName(QStringLiteral("id_linha_producao")).setFloat(idLinhaProducao);
    linha.open();
    if (linha.isEmpty()) throw NumeroCaixaImpossivel(nomeDaLinha(idLinhaProducao) + QStringLiteral(" não encontrada"));
    NumeroCaixaGerado r;
    r.codigoFabrica = linha.fieldByName(QStringLiteral("codigo_fabrica")).asString();
    // The company comes from the line's row, so callers pass only the line.
    const NumeracaoEmpresa numeracao = lerNumeracaoEmpresa(linha.fieldByName(QStringLiteral("codigo_empresa")).asFloat(), base);
    verificarNumeracao(idLinhaProducao, numeracao, r.codigoFabrica); // a fault of the configuration costs no sequence value
    r.numero = formatarNumeroCaixa(qint64(db::ProximoSequencial(QStringLiteral("KORDO_PCP.SQ_NUMERO_CAIXA"))), numeracao, r.codigoFabrica);
    return r;
}

} // namespace labels
