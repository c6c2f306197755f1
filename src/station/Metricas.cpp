/*
 * Keeps the station's running counters and states and renders them as Prometheus text or as JSON.
 * The reporting methods change one shared state under a mutex; retrato() copies that state under
 * the same mutex, and both renderers work on the copy alone, so formatting never holds up the code
 * that reports. Boxes per minute come from a ring of sixty one-second slots kept beside the state
 * and are summed when the copy is taken. Everything lives in memory and starts again with the
 * process.
 */
#include "Metricas.h"
#include "ErrorCodes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <cmath>

namespace station {

// The success text has to match exactly to give 0. Any other message gives the code written in it,
// or kSemCodigo when it has none.
int codigoDoEvento(const QString& mensagemErro)
{
    if (mensagemErro == QLatin1String(MensagemSucesso)) return 0;
    return codigoDaMensagem(mensagemErro).value_or(kSemCodigo);
}

std::uint64_t RetratoMetricas::totalRespostas() const
{
    std::uint64_t n = 0;
    // The buckets are stored apart, not cumulative, so each reply is counted once in this sum.
    for (std::uint64_t b : respostas) n += b;
    return n;
}

Metricas& Metricas::daEstacao()
{
    // Built on the first call and shared from then on; C++ makes this initialisation safe when
    // several threads arrive at once.
    static Metricas m;
    return m;
}

void Metricas::eventoRegistrado(double idLinha, int codigo)
{
    std::lock_guard lock(m_mutex);
    // A line and code seen for the first time start from zero, so outcomes that never happened
    // have no entry.
    ++m_estado.eventos[{idLinha, codigo}];
}

// Takes the time as a parameter; it must come from the same clock as the one given to retrato(),
// since the two are compared second by second.
void Metricas::caixaRespondida(Relogio::duration resposta, Relogio::time_point agora)
{
    const double s = std::chrono::duration<double>(resposta).count();
    // Finds the first limit not below the time, which needs the limits in ascending order. A time
    // equal to a limit stays in that limit's bucket, as Prometheus defines "le". With limits 1 and
    // 2, 1.0 s goes to bucket 0 and 2.5 s to bucket 2, the extra one past the last limit.
    std::size_t balde = 0;
    while (balde < kLimitesResposta.size() && s > kLimitesResposta[balde]) ++balde;
    const std::int64_t segundo = std::chrono::duration_cast<std::chrono::seconds>(agora.time_since_epoch()).count();
    std::lock_guard lock(m_mutex);
    ++m_estado.respostas[balde];
    m_estado.somaRespostasSegundos += s;
    Minuto& m = m_ultimoMinuto[std::size_t(segundo % 60)];
    // A slot is reused every 60 seconds, so one holding another second is stale and starts again.
    // Second 125 uses slot 5, and what second 65 left there is dropped before counting.
    if (m.segundo != segundo) m = {segundo, 0};
    ++m.caixas;
}

void Metricas::etiquetaDaCaixa(bool impressa)
{
    std::lock_guard lock(m_mutex);
    ++(impressa ? m_estado.etiquetasImpressas : m_estado.etiquetasFalhas);
    // The printer is known only through its labels.
    mudarLigacao(Ligacao::Impressora, impressa);
}

// The three values change under one lock, so a snapshot never mixes the order of one box with the
// entry lot of another. A box without an order clears the previous one.
void Metricas::caixaGravada(double idLinha, std::optional<double> ordem, double idLoteEntrada)
{
    std::lock_guard lock(m_mutex);
    m_estado.linhaAtual = idLinha;
    m_estado.ordemAtual = ordem;
    m_estado.loteEntradaAtual = idLoteEntrada;
}

void Metricas::ligacao(Ligacao qual, bool ativa)
{
    std::lock_guard lock(m_mutex);
    mudarLigacao(qual, ativa);
}

// The caller must hold m_mutex.
void Metricas::mudarLigacao(Ligacao qual, bool ativa)
{
    RetratoMetricas::EstadoLigacao& l = m_estado.ligacoes[std::size_t(qual)];
    // A repeated report changes nothing, so the time of the last real change survives. The first
    // report always passes, even when it says the link is down.
    if (l.conhecida && l.ativa == ativa) return;
    // Up again after it was up and went down: the link reconnected.
    if (ativa && l.jaEsteveAtiva) ++l.reconexoes;
    // Set only after the test above, or the first connection would count as a reconnection. Up,
    // down, up gives one reconnection; down, up gives none.
    l.jaEsteveAtiva = l.jaEsteveAtiva || ativa;
    l.conhecida = true;
    l.ativa = ativa;
    l.desde = QDateTime::currentDateTimeUtc();
}

void Metricas::execucaoIniciada(double idLinha)
{
    std::lock_guard lock(m_mutex);
    // The first run is a start, not a restart: three runs give 2.
    if (m_execucoes++ > 0) ++m_estado.reinicios;
    m_estado.linhaAtual = idLinha;
    m_estado.execucao = EstadoExecucao::EmExecucao;
    m_estado.execucaoDesde = QDateTime::currentDateTimeUtc();
}

// Puts each link back to unknown and its reconnections to zero. Both outputs leave a link out
// until it is reported again.
void Metricas::novasLigacoes()
{
    std::lock_guard lock(m_mutex);
    m_estado.ligacoes = {};
}

void Metricas::execucaoTerminada(bool comFalha)
{
    std::lock_guard lock(m_mutex);
    m_estado.execucao = comFalha ? EstadoExecucao::Falha : EstadoExecucao::Parada;
    m_estado.execucaoDesde = QDateTime::currentDateTimeUtc();
}

void Metricas::sondaBanco(std::optional<double> idaVoltaSegundos, std::optional<double> loteSeparacao, const QString& erro)
{
    std::lock_guard lock(m_mutex);
    // An empty round trip means the probe failed, and the outputs show the database as
    // unavailable.
    m_estado.idaVoltaBancoSegundos = idaVoltaSegundos;
    // A failed probe says nothing about the lot, so the last known one is kept. A probe that
    // answered replaces it, even with none.
    if (idaVoltaSegundos) m_estado.loteSeparacao = loteSeparacao;
    m_estado.erroBanco = erro;
}

RetratoMetricas Metricas::retrato(Relogio::time_point agora) const
{
    const std::int64_t segundo = std::chrono::duration_cast<std::chrono::seconds>(agora.time_since_epoch()).count();
    std::lock_guard lock(m_mutex);
    RetratoMetricas r = m_estado;
    r.instante = QDateTime::currentDateTimeUtc();
    std::uint64_t ultimoMinuto = 0;
    // Slots keep old seconds until they are reused, so each is checked against the window. At
    // second 200, those of 141 to 200 count. The upper bound leaves out boxes recorded after agora
    // while this call waited for the lock.
    for (const Minuto& m : m_ultimoMinuto)
        if (m.segundo > segundo - 60 && m.segundo <= segundo) ultimoMinuto += m.caixas;
    r.caixasPorMinuto = double(ultimoMinuto);
    return r;
}

void Metricas::zerar()
{
    std::lock_guard lock(m_mutex);
    m_estado = {};
    m_ultimoMinuto = {};
    // Without this, the next run would count as a restart.
    m_execucoes = 0;
}

// The names appear as label values in the Prometheus text and in the JSON, so changing one changes
// what readers of either must look for.
const char* nomeEstado(EstadoExecucao e)
{
    switch (e) {
    case EstadoExecucao::Parada: return "parada";
    case EstadoExecucao::EmExecucao: return "em_execucao";
    case EstadoExecucao::Falha: return "falha";
    }
    // Reached only by a value outside the enumeration.
    return "parada";
}

namespace {

// Whole numbers without a fraction, others as the shortest exact text; the
// text format's own words for what is no finite number.
QByteArray numero(double v)
{
    if (std::isnan(v)) return QByteArrayLiteral("NaN");
    if (std::isinf(v)) return v > 0 ? QByteArrayLiteral("+Inf") : QByteArrayLiteral("-Inf");
    // Below 1e15 a double holds whole numbers exactly and the cast fits qint64, so 3.0 prints as
    // "3" and 0.25 goes on to the next line. NaN and infinity must be handled before this cast.
    if (std::abs(v) < 1e15 && v == std::trunc(v)) return QByteArray::number(qint64(v));
    return QByteArray::number(v, 'f', QLocale::FloatingPointShortest);
}

QByteArray codigoTexto(int codigo) { return codigo == kSemCodigo ? QByteArray("nenhum") : QByteArray::number(codigo); }

// An unset time gives 0; the milliseconds stay as a fraction, so 1500 ms gives 1.5.
double segundosUnix(const QDateTime& t) { return t.isValid() ? double(t.toMSecsSinceEpoch()) / 1000.0 : 0.0; }

// Builds the text by appending. Call familia() before the samples of its metric and keep those
// samples together, since the format expects each metric as one group.
class Exposicao {
public:
    void familia(const char* nome, const char* tipo, const char* ajuda)
    {
        m_texto += "# HELP ";
        m_texto += nome;
        m_texto += ' ';
        m_texto += ajuda;
        m_texto += "\n# TYPE ";
        m_texto += nome;
        m_texto += ' ';
        m_texto += tipo;
        m_texto += '\n';
    }
    // Label values here are our own names and numbers: nothing to escape.
    void amostra(const QByteArray& nome, const QByteArray& rotulos, double valor)
    {
        m_texto += nome;
        // Labels arrive already joined by commas, and without labels the braces are left out:
        // name{linha="3"} 5, or just name 5.
        if (!rotulos.isEmpty()) m_texto += '{' + rotulos + '}';
        m_texto += ' ' + numero(valor) + '\n';
    }
    QByteArray texto() const { return m_texto; }

private:
    QByteArray m_texto;
};

QByteArray rotulo(const char* nome, const QByteArray& valor) { return QByteArray(nome) + "=\"" + valor + '"'; }

} // namespace

QByteArray exposicaoPrometheus(const RetratoMetricas& r)
{
    Exposicao e;
    e.familia("kordo_caixas_total", "counter", "Event rows of handled boxes by line and outcome code (0 = recorded).");
    for (const auto& [chave, n] : r.eventos)
        e.amostra("kordo_caixas_total", rotulo("linha", numero(chave.first)) + ',' + rotulo("codigo", codigoTexto(chave.second)), double(n));

    e.familia("kordo_resposta_segundos", "histogram", "Time from a box taken to its reply.");
    // Prometheus buckets are cumulative while the stored ones are separate. Stored counts 3, 2 and
    // 1 come out as 3, 5 and 6, and the last, "+Inf", equals the count sample below, as the format
    // requires.
    std::uint64_t acumulado = 0;
    for (std::size_t i = 0; i < r.respostas.size(); ++i) {
        acumulado += r.respostas[i];
        const QByteArray le = i < kLimitesResposta.size() ? numero(kLimitesResposta[i]) : QByteArray("+Inf");
        e.amostra("kordo_resposta_segundos_bucket", rotulo("le", le), double(acumulado));
    }
    e.amostra("kordo_resposta_segundos_sum", {}, r.somaRespostasSegundos);
    e.amostra("kordo_resposta_segundos_count", {}, double(acumulado));

    e.familia("kordo_caixas_por_minuto", "gauge", "Boxes answered in the last 60 seconds.");
    e.amostra("kordo_caixas_por_minuto", {}, r.caixasPorMinuto);

    e.familia("kordo_etiquetas_total", "counter", "Labels of recorded boxes by result.");
    e.amostra("kordo_etiquetas_total", rotulo("resultado", "impressa"), double(r.etiquetasImpressas));
    e.amostra("kordo_etiquetas_total", rotulo("resultado", "falha"), double(r.etiquetasFalhas));

    const QByteArray linha = rotulo("linha", numero(r.linhaAtual));
    // Without a value the whole metric is left out, because a 0 would read as a real order number.
    if (r.ordemAtual) {
        e.familia("kordo_ordem_atual", "gauge", "Production order (id_tabela_pcp) of the last recorded box.");
        e.amostra("kordo_ordem_atual", linha, *r.ordemAtual);
    }
    if (r.loteSeparacao) {
        e.familia("kordo_lote_separacao_atual", "gauge", "Separation lot (sequencia_lote) of the last recorded box.");
        e.amostra("kordo_lote_separacao_atual", linha, *r.loteSeparacao);
    }

    e.familia("kordo_ligacao_ativa", "gauge", "1 while the link is up.");
    // The index is the Ligacao value, so kNomesLigacao has to keep the order of that enumeration.
    for (std::size_t i = 0; i < r.ligacoes.size(); ++i)
        if (r.ligacoes[i].conhecida) e.amostra("kordo_ligacao_ativa", rotulo("ligacao", kNomesLigacao[i]), r.ligacoes[i].ativa ? 1 : 0);
    e.familia("kordo_ligacao_desde_segundos", "gauge", "Unix time of the link's last change.");
    for (std::size_t i = 0; i < r.ligacoes.size(); ++i)
        if (r.ligacoes[i].conhecida)
            e.amostra("kordo_ligacao_desde_segundos", rotulo("ligacao", kNomesLigacao[i]), segundosUnix(r.ligacoes[i].desde));
    e.familia("kordo_ligacao_reconexoes_total", "counter", "Times the link came back after being down.");
    for (std::size_t i = 0; i < r.ligacoes.size(); ++i)
        if (r.ligacoes[i].conhecida)
            e.amostra("kordo_ligacao_reconexoes_total", rotulo("ligacao", kNomesLigacao[i]), double(r.ligacoes[i].reconexoes));

    e.familia("kordo_execucao_estado", "gauge", "1 for the run's current state.");
    // Each state gets a sample and only the current one is 1, so a change of state shows as one
    // series falling and another rising.
    for (EstadoExecucao s : {EstadoExecucao::Parada, EstadoExecucao::EmExecucao, EstadoExecucao::Falha})
        e.amostra("kordo_execucao_estado", rotulo("estado", nomeEstado(s)), r.execucao == s ? 1 : 0);
    e.familia("kordo_execucao_desde_segundos", "gauge", "Unix time the run entered its state.");
    e.amostra("kordo_execucao_desde_segundos", {}, segundosUnix(r.execucaoDesde));
    e.familia("kordo_execucao_reinicios_total", "counter", "Runs started after the first one of this process.");
    e.amostra("kordo_execucao_reinicios_total", {}, double(r.reinicios));

    e.familia("kordo_banco_disponivel", "gauge", "1 when the last database probe answered.");
    // Tests whether a round trip is present, not its size, so a measured 0 still counts as
    // available.
    e.amostra("kordo_banco_disponivel", {}, r.idaVoltaBancoSegundos ? 1 : 0);
    if (r.idaVoltaBancoSegundos) {
        e.familia("kordo_banco_ida_volta_segundos", "gauge", "Round trip of the last database probe.");
        e.amostra("kordo_banco_ida_volta_segundos", {}, *r.idaVoltaBancoSegundos);
    }
    return e.texto();
}

// Carries the snapshot as one compact object, in which values not known are null. Counts become
// doubles, JSON's number type in Qt, which is exact up to 2^53.
QByteArray estadoJson(const RetratoMetricas& r)
{
    const auto opcional = [](const std::optional<double>& v) { return v ? QJsonValue(*v) : QJsonValue(); };
    const auto hora = [](const QDateTime& t) { return t.isValid() ? QJsonValue(t.toString(Qt::ISODate)) : QJsonValue(); };
    QJsonArray eventos;
    for (const auto& [chave, n] : r.eventos)
        eventos.append(QJsonObject{{"linha", chave.first},
                                   {"codigo", chave.second == kSemCodigo ? QJsonValue() : QJsonValue(chave.second)},
                                   {"caixas", double(n)}});
    QJsonArray baldes;
    std::uint64_t acumulado = 0;
    for (std::size_t i = 0; i < r.respostas.size(); ++i) {
        acumulado += r.respostas[i];
        // Cumulative as in the Prometheus text; the last bucket has no upper limit, so its bound
        // is null.
        baldes.append(QJsonObject{{"ate_segundos", i < kLimitesResposta.size() ? QJsonValue(kLimitesResposta[i]) : QJsonValue()},
                                  {"caixas", double(acumulado)}});
    }
    QJsonObject ligacoes;
    for (std::size_t i = 0; i < r.ligacoes.size(); ++i) {
        const auto& l = r.ligacoes[i];
        if (!l.conhecida) continue;
        ligacoes.insert(QLatin1String(kNomesLigacao[i]),
                        QJsonObject{{"ativa", l.ativa}, {"desde", hora(l.desde)}, {"reconexoes", double(l.reconexoes)}});
    }
    const QJsonObject o{
        {"instante", hora(r.instante)},
        {"eventos", eventos},
        {"resposta", QJsonObject{{"baldes", baldes}, {"soma_segundos", r.somaRespostasSegundos}, {"caixas", double(acumulado)}}},
        {"caixas_por_minuto", r.caixasPorMinuto},
        {"etiquetas", QJsonObject{{"impressas", double(r.etiquetasImpressas)}, {"falhas", double(r.etiquetasFalhas)}}},
        {"linha", r.linhaAtual},
        {"ordem", opcional(r.ordemAtual)},
        {"lote_separacao", opcional(r.loteSeparacao)},
        {"ligacoes", ligacoes},
        {"execucao", QJsonObject{{"estado", nomeEstado(r.execucao)}, {"desde", hora(r.execucaoDesde)}, {"reinicios", double(r.reinicios)}}},
        {"banco", QJsonObject{{"ida_volta_segundos", opcional(r.idaVoltaBancoSegundos)},
                              {"erro", r.erroBanco.isEmpty() ? QJsonValue() : QJsonValue(r.erroBanco)}}},
    };
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace station
