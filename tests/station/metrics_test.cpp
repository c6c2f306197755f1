/*
 * Checks the station's metrics from the recorded event to the published text. Tests feed boxes,
 * replies, labels, links and runs into the one shared Metricas, take a snapshot with retrato() and
 * look at its fields or at its Prometheus and JSON renderings. The Prometheus text goes back
 * through a strict reader that also checks its form. Because the instance is shared, it must be
 * reset before each test, and fixed time points replace waiting in the tests of the per-minute
 * count.
 */
#include "station/ErrorCodes.h"
#include "station/Metricas.h"

#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>
#include <cmath>
#include <map>

using namespace station;
using namespace std::chrono_literals;

namespace {

// The exposition read back line by line: every sample of a family declared
// by its TYPE line before it, "name{labels} value" each.
std::map<QString, double> lerExposicao(const QByteArray& texto)
{
    // Group 1 is the name, 2 the whole label set with its braces and 4 the value; 3 only serves
    // the repetition. Label values holding a quote or backslash do not match, so escaped ones
    // would fail the test.
    static const QRegularExpression amostra(QStringLiteral(R"(^([a-z_]+)(\{[a-z_]+="[^"\\]*"(,[a-z_]+="[^"\\]*")*\})? (\S+)$)"));
    static const QRegularExpression tipo(QStringLiteral(R"(^# TYPE ([a-z_]+) (counter|gauge|histogram)$)"));
    std::map<QString, double> valores;
    QStringList declaradas;
    for (const QString& linha : QString::fromUtf8(texto).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (linha.startsWith(QLatin1String("# HELP "))) continue;
        if (const auto t = tipo.match(linha); t.hasMatch()) {
            EXPECT_FALSE(declaradas.contains(t.captured(1))) << linha.toStdString();
            declaradas << t.captured(1);
            continue;
        }
        const auto m = amostra.match(linha);
        EXPECT_TRUE(m.hasMatch()) << linha.toStdString();
        if (!m.hasMatch()) continue;
        QString familia = m.captured(1);
        // A histogram is declared once under its base name: kordo_resposta_segundos_bucket belongs
        // to kordo_resposta_segundos. The full name is tried as well, for families whose own name
        // ends in one of these suffixes.
        familia.remove(QRegularExpression(QStringLiteral("_(bucket|sum|count)$")));
        EXPECT_TRUE(declaradas.contains(m.captured(1)) || declaradas.contains(familia)) << linha.toStdString();
        bool ok = false;
        const QString texto = m.captured(4);
        const double v = texto == QLatin1String("+Inf") ? INFINITY : texto == QLatin1String("-Inf") ? -INFINITY
                       : texto == QLatin1String("NaN") ? NAN : texto.toDouble(&ok);
        ok = ok || texto == QLatin1String("+Inf") || texto == QLatin1String("-Inf") || texto == QLatin1String("NaN");
        EXPECT_TRUE(ok) << linha.toStdString();
        // The key is the name plus the labels exactly as written, so lookups must give the labels
        // in the same order as the exposition.
        EXPECT_EQ(valores.count(m.captured(1) + m.captured(2)), 0u) << "repeated " << linha.toStdString();
        valores[m.captured(1) + m.captured(2)] = v;
    }
    return valores;
}

class MetricasTest : public ::testing::Test {
protected:
    // Counts left by an earlier test would otherwise add to this one's, since every test uses the
    // same instance.
    void SetUp() override { m.zerar(); }
    Metricas& m = Metricas::daEstacao();
};

TEST(MetricasCodigo, EventTextsToOutcomeCodes)
{
    // The code must be found even with detail appended, as in 9992 with " impressora". A number
    // inside a text is not enough: the message mentioning 4096 has no code.
    const struct { QString texto; int codigo; } casos[] = {
        {QString::fromUtf8(MensagemSucesso), 0},
        {textoErro(5), 5},
        {textoErro(9992) + QStringLiteral(" impressora"), 9992},
        {textoFalhaGeral(QStringLiteral("server closed the connection")), 9999},
        {QStringLiteral("Mensagem da esteira recusada: mais de 4096 bytes sem interrupção"), kSemCodigo},
        {QString(), kSemCodigo},
    };
    for (const auto& c : casos) EXPECT_EQ(codigoDoEvento(c.texto), c.codigo) << c.texto.toStdString();
}

TEST_F(MetricasTest, ExpositionCountsEveryEventReplyAndLabel)
{
    m.execucaoIniciada(2);
    // Six events in four distinct pairs of line and code: (2, 0) three times, then (2, 5), (2,
    // 9992) and (0, none). The JSON list checked below has one entry per pair, hence its size of
    // 4.
    for (int i = 0; i < 3; ++i) m.eventoRegistrado(2, 0);
    m.eventoRegistrado(2, 5);
    m.eventoRegistrado(2, 9992);
    m.eventoRegistrado(0, kSemCodigo);
    const auto t0 = Metricas::Relogio::now();
    m.caixaRespondida(300us, t0);     // first bucket (<= 0,5 ms)
    m.caixaRespondida(1ms, t0);       // a bound belongs to its own bucket
    m.caixaRespondida(30ms, t0);
    m.caixaRespondida(10s, t0);       // above the last bound: +Inf only
    m.etiquetaDaCaixa(true);
    m.etiquetaDaCaixa(true);
    m.etiquetaDaCaixa(false);
    m.caixaGravada(2, 77, 1234);
    m.ligacao(Ligacao::Esteira, true);
    // The probe is given no line, yet its batch, 12, must come out under linha="2", the line the
    // calls above named.
    m.sondaBanco(0.0025, 12, {});

    const RetratoMetricas r = m.retrato(t0);
    const auto v = lerExposicao(exposicaoPrometheus(r));
    EXPECT_EQ(v.at(R"(kordo_caixas_total{linha="2",codigo="0"})"), 3);
    EXPECT_EQ(v.at(R"(kordo_caixas_total{linha="2",codigo="5"})"), 1);
    EXPECT_EQ(v.at(R"(kordo_caixas_total{linha="2",codigo="9992"})"), 1);
    EXPECT_EQ(v.at(R"(kordo_caixas_total{linha="0",codigo="nenhum"})"), 1);
    // Buckets are cumulative: 0.3 ms gives 1, 1 ms makes it 2, 30 ms makes it 3 from 0.05 on, and
    // the 10 s reply appears only in +Inf, as 4. The sum is 0.0003 + 0.001 + 0.03 + 10 = 10.0313.
    EXPECT_EQ(v.at(R"(kordo_resposta_segundos_bucket{le="0.0005"})"), 1);
    EXPECT_EQ(v.at(R"(kordo_resposta_segundos_bucket{le="0.001"})"), 2);
    EXPECT_EQ(v.at(R"(kordo_resposta_segundos_bucket{le="0.05"})"), 3);
    EXPECT_EQ(v.at(R"(kordo_resposta_segundos_bucket{le="5"})"), 3);
    EXPECT_EQ(v.at(R"(kordo_resposta_segundos_bucket{le="+Inf"})"), 4);
    EXPECT_EQ(v.at("kordo_resposta_segundos_count"), 4);
    EXPECT_NEAR(v.at("kordo_resposta_segundos_sum"), 10.0313, 1e-9);
    EXPECT_EQ(v.at("kordo_caixas_por_minuto"), 4);
    EXPECT_EQ(v.at(R"(kordo_etiquetas_total{resultado="impressa"})"), 2);
    EXPECT_EQ(v.at(R"(kordo_etiquetas_total{resultado="falha"})"), 1);
    EXPECT_EQ(v.at(R"(kordo_ordem_atual{linha="2"})"), 77);
    EXPECT_EQ(v.at(R"(kordo_lote_separacao_atual{linha="2"})"), 12);
    EXPECT_EQ(v.at(R"(kordo_ligacao_ativa{ligacao="esteira"})"), 1);
    // No ligacao() call named the printer, yet its sample must be present, at 0.
    EXPECT_EQ(v.at(R"(kordo_ligacao_ativa{ligacao="impressora"})"), 0);
    EXPECT_EQ(v.count(R"(kordo_ligacao_ativa{ligacao="plc"})"), 0u); // a link the run does not have
    EXPECT_EQ(v.at(R"(kordo_execucao_estado{estado="em_execucao"})"), 1);
    EXPECT_EQ(v.at(R"(kordo_execucao_estado{estado="parada"})"), 0);
    EXPECT_EQ(v.at("kordo_banco_ida_volta_segundos"), 0.0025);

    // The JSON tells the same.
    const QJsonObject j = QJsonDocument::fromJson(estadoJson(r)).object();
    EXPECT_EQ(j["resposta"].toObject()["caixas"].toInt(), 4);
    EXPECT_EQ(j["etiquetas"].toObject()["falhas"].toInt(), 1);
    EXPECT_EQ(j["ordem"].toDouble(), 77);
    EXPECT_EQ(j["eventos"].toArray().size(), 4);
    EXPECT_TRUE(j["ligacoes"].toObject()["esteira"].toObject()["ativa"].toBool());
    EXPECT_EQ(j["execucao"].toObject()["estado"].toString(), QStringLiteral("em_execucao"));
}

// Ids come from the database: one beyond any integer, or not a number at all,
// is still a sample a scraper reads.
TEST_F(MetricasTest, IdsBeyondAnIntegerOrNotANumberStillReadBack)
{
    // 1e20 and -3e19 do not fit a 64-bit integer, so an id must stay a double all the way to the
    // text.
    for (const double id : {1e20, -3e19, double(NAN), double(INFINITY)}) {
        m.zerar();
        m.caixaGravada(2, id, 1);
        m.sondaBanco(0.001, id, {});
        const auto v = lerExposicao(exposicaoPrometheus(m.retrato(Metricas::Relogio::now())));
        for (const char* nome : {R"(kordo_ordem_atual{linha="2"})", R"(kordo_lote_separacao_atual{linha="2"})"}) {
            const double lido = v.at(QString::fromLatin1(nome));
            // NaN is not equal to itself, so it needs its own check; the other ids must read back
            // exactly.
            if (std::isnan(id)) EXPECT_TRUE(std::isnan(lido)) << nome;
            else EXPECT_EQ(lido, id) << nome;
        }
    }
}

TEST_F(MetricasTest, BoxesPerMinuteForgetsOlderReplies)
{
    const auto t0 = Metricas::Relogio::now();
    m.caixaRespondida(1ms, t0);
    m.caixaRespondida(1ms, t0 + 30s);
    m.caixaRespondida(1ms, t0 + 30s);
    // At 59 s all three replies are within the last minute; at 61 s the one at t0 has dropped out
    // and the two at 30 s remain.
    EXPECT_EQ(m.retrato(t0 + 59s).caixasPorMinuto, 3);
    EXPECT_EQ(m.retrato(t0 + 61s).caixasPorMinuto, 2);
    // The slot of t0 is taken again a minute later: only the new reply counts there.
    m.caixaRespondida(1ms, t0 + 60s);
    // Two replies at 30 s plus the new one make 3; adding to the old content of the reused slot
    // would give 4.
    EXPECT_EQ(m.retrato(t0 + 60s).caixasPorMinuto, 3);
    // Nothing was recorded since, so old slots must be left out by their age when the snapshot is
    // taken.
    EXPECT_EQ(m.retrato(t0 + 200s).caixasPorMinuto, 0);
}

TEST_F(MetricasTest, ReconnectionsAndRestartsAreCountedOnlyAfterAFirstUpAndRun)
{
    m.execucaoIniciada(4);
    m.ligacao(Ligacao::Plc, false); // not there yet at the start
    m.ligacao(Ligacao::Plc, true);
    m.ligacao(Ligacao::Plc, true);  // no change
    // Neither the first rise nor the repeated true is a reconnection; only a fall after being up,
    // followed by a new rise, counts.
    EXPECT_EQ(m.retrato().ligacoes[std::size_t(Ligacao::Plc)].reconexoes, 0u);
    m.ligacao(Ligacao::Plc, false);
    m.ligacao(Ligacao::Plc, true);
    EXPECT_EQ(m.retrato().ligacoes[std::size_t(Ligacao::Plc)].reconexoes, 1u);
    EXPECT_EQ(m.retrato().reinicios, 0u);
    m.execucaoTerminada(true);
    EXPECT_EQ(m.retrato().execucao, EstadoExecucao::Falha);
    // The link was up when the run failed. Once the next run has started it must be unknown again,
    // not carried over as active.
    m.novasLigacoes();
    m.execucaoIniciada(4);
    const RetratoMetricas r = m.retrato();
    EXPECT_EQ(r.reinicios, 1u);
    EXPECT_FALSE(r.ligacoes[std::size_t(Ligacao::Plc)].conhecida); // the new run reports its own links
}

} // namespace
