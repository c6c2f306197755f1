/*
 * Renders one metrics snapshot as a complete HTML page that asks the browser to reload it every
 * five seconds. paginaEstado appends fragments to a list in page order (heading, cards, database
 * error, connections, counts per line and code) and joins them at the end. The event totals are
 * summed before the cards that show them. The small helpers turn numbers, times and codes into
 * display text, and nothing is kept between calls.
 */
#include "PaginaEstado.h"

#include "base/NumeroDecimal.h"
#include "station/ErrorCodes.h"

#include <QStringList>

#include <cmath>

namespace station::http {
namespace {

QString html(const QString& t) { return t.toHtmlEscaped(); }

// Rounds to n decimal places before formatting: 12.345 with n = 1 becomes 123 / 10 = 12.3.
QString casas(double v, int n)
{
    const double f = std::pow(10.0, n);
    return base::formatNumber(std::round(v * f) / f);
}

QString hora(const QDateTime& t) { return t.isValid() ? t.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) : QStringLiteral("—"); }

QString descricaoCodigo(int codigo)
{
    if (codigo == 0) return QStringLiteral("Caixa gravada");
    if (codigo == kSemCodigo) return QStringLiteral("Mensagem recusada");
    // A code absent from the table still gets a text, from codigoErroTexto, so its row is not left
    // without a description.
    const CodigoErro* c = buscarCodigoErro(codigo);
    return c ? QString::fromUtf8(c->texto) : codigoErroTexto(codigo);
}

// The reply time under which a share of the boxes fell, from the buckets.
QString quantil(const RetratoMetricas& r, double fracao)
{
    const std::uint64_t total = r.totalRespostas();
    if (total == 0) return QStringLiteral("—");
    std::uint64_t acumulado = 0;
    for (std::size_t i = 0; i < kLimitesResposta.size(); ++i) {
        acumulado += r.respostas[i];
        // The answer is the upper limit of a bucket, not an exact time. With 200 replies p99 needs
        // 198, so buckets holding 150, 45 and 5 reach it in the third, at 200.
        if (double(acumulado) >= fracao * double(total)) return QStringLiteral("≤ %1 ms").arg(casas(kLimitesResposta[i] * 1000, 1));
    }
    // Reached when the share lies beyond the last limit; only a lower bound can then be given.
    return QStringLiteral("> %1 ms").arg(casas(kLimitesResposta.back() * 1000, 1));
}

// The names returned are CSS classes of the page's style block, so a new one needs a rule there as
// well.
QString classeCodigo(int codigo)
{
    if (codigo == 0) return QStringLiteral("ok");
    if (codigo == 5) return QStringLiteral("usada");
    return QStringLiteral("erro");
}

} // namespace

QByteArray paginaEstado(const RetratoMetricas& r)
{
    QStringList p;
    p << QStringLiteral("<!DOCTYPE html><html lang=\"pt-BR\"><head><meta charset=\"utf-8\">"
                        "<meta http-equiv=\"refresh\" content=\"5\"><title>KORDO – estação</title><style>"
                        "body{font-family:sans-serif;margin:1.5em;background:#f4f5f7;color:#222}"
                        "h1{font-size:1.4em;margin:0 0 .6em}h2{font-size:1.1em;margin:1.2em 0 .4em}"
                        "table{border-collapse:collapse;background:#fff}td,th{border:1px solid #ccc;padding:.3em .7em;text-align:left}"
                        "td.n{text-align:right}.ok{background:#d9f2d9}.erro{background:#f8d7d7}.usada{background:#fff1b8}"
                        ".cartoes{display:flex;gap:1em;flex-wrap:wrap}.cartao{background:#fff;border:1px solid #ccc;padding:.6em 1em;min-width:9em}"
                        ".cartao b{display:block;font-size:1.6em}</style></head><body>");
    const QString estado = r.execucao == EstadoExecucao::EmExecucao ? QStringLiteral("em execução")
                           : r.execucao == EstadoExecucao::Falha    ? QStringLiteral("terminada com falha")
                                                                    : QStringLiteral("parada");
    // Only a failed run is marked as an error; a stopped one has the same class as a running one.
    p << QStringLiteral("<h1>Linha %1 — execução <span class=\"%2\">%3</span> desde %4</h1>")
             .arg(base::formatNumber(r.linhaAtual), r.execucao == EstadoExecucao::Falha ? QStringLiteral("erro") : QStringLiteral("ok"),
                  html(estado), hora(r.execucaoDesde));

    // The second half of each key is the code, and 0 means recorded. Refusals are the rest: 120
    // events with 115 at code 0 give 5. The unsigned subtraction cannot wrap, because gravadas is
    // a part of eventos.
    std::uint64_t gravadas = 0, eventos = 0;
    for (const auto& [chave, n] : r.eventos) {
        eventos += n;
        if (chave.second == 0) gravadas += n;
    }
    // Escapes both texts, so callers pass plain text and no markup. Each call appends to p, so the
    // order of the calls is the order of the cards.
    const auto cartao = [&](const QString& rotulo, const QString& valor) {
        p << QStringLiteral("<div class=\"cartao\">%1<b>%2</b></div>").arg(html(rotulo), html(valor));
    };
    p << QStringLiteral("<div class=\"cartoes\">");
    cartao(QStringLiteral("Caixas/min"), base::formatNumber(r.caixasPorMinuto));
    cartao(QStringLiteral("Gravadas"), QString::number(gravadas));
    cartao(QStringLiteral("Recusas"), QString::number(eventos - gravadas));
    cartao(QStringLiteral("Resposta p50"), quantil(r, 0.5));
    cartao(QStringLiteral("Resposta p99"), quantil(r, 0.99));
    cartao(QStringLiteral("Etiquetas"), QStringLiteral("%1 / %2 falhas").arg(r.etiquetasImpressas).arg(r.etiquetasFalhas));
    cartao(QStringLiteral("Ordem"), r.ordemAtual ? base::formatNumber(*r.ordemAtual) : QStringLiteral("—"));
    cartao(QStringLiteral("Lote de separação"), r.loteSeparacao ? base::formatNumber(*r.loteSeparacao) : QStringLiteral("—"));
    // Seconds are shown as milliseconds: 0.00123 gives 1.23 ms.
    cartao(QStringLiteral("Banco (ida e volta)"),
           r.idaVoltaBancoSegundos ? casas(*r.idaVoltaBancoSegundos * 1000, 2) + QStringLiteral(" ms") : QStringLiteral("indisponível"));
    cartao(QStringLiteral("Reinícios"), QString::number(r.reinicios));
    p << QStringLiteral("</div>");
    // Database messages can contain "<" or "&", which would break the page unescaped.
    if (!r.erroBanco.isEmpty()) p << QStringLiteral("<p class=\"erro\">Banco: %1</p>").arg(html(r.erroBanco));

    p << QStringLiteral("<h2>Ligações</h2><table><tr><th>ligação</th><th>estado</th><th>desde</th><th>reconexões</th></tr>");
    for (std::size_t i = 0; i < r.ligacoes.size(); ++i) {
        const auto& l = r.ligacoes[i];
        // The index also picks the name from kNomesLigacao, so unknown connections are skipped in
        // place to keep both arrays in step.
        if (!l.conhecida) continue;
        // The count needs a second arg() call, since the form with several arguments takes only
        // strings.
        p << QStringLiteral("<tr class=\"%1\"><td>%2</td><td>%3</td><td>%4</td><td class=\"n\">%5</td></tr>")
                 .arg(l.ativa ? QStringLiteral("ok") : QStringLiteral("erro"), QString::fromLatin1(kNomesLigacao[i]),
                      l.ativa ? QStringLiteral("ativa") : QStringLiteral("inativa"), hora(l.desde))
                 .arg(l.reconexoes);
    }
    p << QStringLiteral("</table>");

    p << QStringLiteral("<h2>Caixas por linha e código</h2><table><tr><th>linha</th><th>código</th><th>caixas</th></tr>");
    for (const auto& [chave, n] : r.eventos)
        p << QStringLiteral("<tr class=\"%1\"><td class=\"n\">%2</td><td>%3</td><td class=\"n\">%4</td></tr>")
                 .arg(classeCodigo(chave.second), base::formatNumber(chave.first), html(descricaoCodigo(chave.second)))
                 .arg(n);
    p << QStringLiteral("</table><p>Atualizado em %1 · <a href=\"/metrics\">/metrics</a> · <a href=\"/status\">/status</a></p></body></html>")
             .arg(hora(r.instante));
    // The encoding must match the charset declared in the page head.
    return p.join(QLatin1Char('\n')).toUtf8();
}

} // namespace station::http
