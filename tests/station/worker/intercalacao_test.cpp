// Two stations stepped through the recording of a box, statement by
// statement, on one PostgreSQL database: each runs on its own thread and
// connection and stops at the points of its recording the test names, so a
// schedule puts one station's statements between the other's where a lock
// should, or should not, make it wait. After each schedule the lots and boxes
// must be what one station after the other would have left, with and without
// the unique indexes kordo-db adds (the ERP's own database has none).
#include "support/SqlDoTeste.h"
#include "support/TestDatabase.h"
#include "db/DbUtils.h"
#include "db/Query.h"
#include "db/Session.h"
#include "station/ErrorCodes.h"
#include "station/box/PontosGravacao.h"
#include "station/box/SeparacaoLotes.h"
#include "station/worker/GravacaoProducao.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace station;
using namespace station::worker;
using namespace std::chrono_literals;

namespace {

using kordo::test::SqlDoTeste;

// The recording of one box as the worker runs it: its lot step inside the box's transaction.
QString gravar(const DadosGravacao& d, SeparacaoLotes& lotes)
{
    try {
        std::optional<NumerosCaixa> semReserva;
        return GravarProducao(
                   d, semReserva,
                   [&](DadosGravacao& g) {
                       CaixaLote c;
                       c.idPreEtiqueta = g.idPreEtiqueta;
                       c.sequencialProduto = g.sequencialProduto;
                       c.idTabelaPcp = g.idTabelaPcp.value_or(0);
                       c.idLinhaProducao = g.idLinhaProducao;
                       c.codigoEmpresa = 1;
                       c.dataProducao = g.dataProducao.value_or(QDateTime());
                       c.peso = g.peso;
                       c.tara = g.taraTotal;
                       c.pecas = g.quantidade;
                       return lotes.aplicar(c);
                   },
                   [](const QString&) {})
            .erroLote;
    } catch (const CaixaJaGravada&) {
        return textoErro(5);
    }
}

enum class Parada { NoPonto, EsperaTrava, Terminou };

void PrintTo(Parada p, std::ostream* os)
{
    *os << (p == Parada::NoPonto ? "at the point" : p == Parada::EsperaTrava ? "waiting on a lock" : "done");
}

// A station recording one box on a thread of its own, stopped at every point
// of its recording until the test lets it go on.
class EstacaoPasso {
public:
    explicit EstacaoPasso(DadosGravacao caixa)
    {
        m_thread = std::thread([this, caixa] {
            db::Query q;
            q.setSql(QStringLiteral("SELECT pg_backend_pid() pid FROM DUAL"));
            q.open();
            observarPontosGravacao([this](PontoGravacao p) { parar(p); });
            {
                std::unique_lock l(m_mutex);
                m_pid = q.fieldByName(QStringLiteral("pid")).asFloat();
                m_estado = Estado::Parada;
                m_cv.notify_all();
                m_cv.wait(l, [&] { return m_estado == Estado::Correndo; });
            }
            SeparacaoLotes lotes{7};
            QString resultado;
            try {
                resultado = gravar(caixa, lotes);
            } catch (const std::exception& e) {
                resultado = QStringLiteral("falha: ") + QString::fromStdString(e.what());
            }
            observarPontosGravacao({});
            std::lock_guard l(m_mutex);
            m_resultado = resultado;
            m_estado = Estado::Terminada;
            m_cv.notify_all();
        });
        std::unique_lock l(m_mutex);
        m_cv.wait(l, [&] { return m_estado != Estado::Correndo; });
    }
    ~EstacaoPasso() { m_thread.join(); }

    // Runs until the station stops at `alvo`, ends its box, or waits on a lock
    // the other station holds.
    Parada ate(PontoGravacao alvo) { return avancar(alvo); }
    Parada ateOFim() { return avancar(std::nullopt); }

    // Empty: recorded; else the lot step's error, ERROR_0005, or the failure.
    QString resultado()
    {
        std::lock_guard l(m_mutex);
        return m_resultado;
    }

private:
    enum class Estado { Correndo, Parada, Terminada };

    void parar(PontoGravacao p)
    {
        std::unique_lock l(m_mutex);
        m_ponto = p;
        m_estado = Estado::Parada;
        m_cv.notify_all();
        m_cv.wait(l, [&] { return m_estado == Estado::Correndo; });
    }

    bool esperaTrava() const
    {
        db::Query q;
        // Still blocked by a holder: a lock just granted shows as a lock wait
        // until the waiter is scheduled again, which a loaded machine makes long.
        q.setSql(QStringLiteral("SELECT COUNT(*) n FROM pg_stat_activity "
                                "WHERE pid = :pid AND wait_event_type = 'Lock' AND cardinality(pg_blocking_pids(pid)) > 0"));
        q.paramByName(QStringLiteral("pid")).setFloat(m_pid);
        q.open();
        return q.fieldByName(QStringLiteral("n")).asFloat() > 0;
    }

    Parada avancar(std::optional<PontoGravacao> alvo)
    {
        const auto limite = std::chrono::steady_clock::now() + 30s;
        for (;;) {
            {
                std::lock_guard l(m_mutex);
                if (m_estado == Estado::Terminada) return Parada::Terminou;
                m_estado = Estado::Correndo;
                m_cv.notify_all();
            }
            for (;;) {
                {
                    std::unique_lock l(m_mutex);
                    if (m_cv.wait_for(l, 10ms, [&] { return m_estado != Estado::Correndo; })) break;
                }
                if (esperaTrava()) return Parada::EsperaTrava;
                if (std::chrono::steady_clock::now() > limite) {
                    ADD_FAILURE() << "a station neither stopped nor waited on a lock";
                    return Parada::EsperaTrava;
                }
            }
            std::lock_guard l(m_mutex);
            if (m_estado == Estado::Terminada) return Parada::Terminou;
            if (alvo && m_ponto == *alvo) return Parada::NoPonto;
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    Estado m_estado = Estado::Correndo;
    PontoGravacao m_ponto{};
    double m_pid = 0;
    QString m_resultado;
    std::thread m_thread;
};

// Demo plant: product 105 of order 5005 goes to destination 2, product 101 of
// the same order to destination 3. Both use 30 kg lots whose first box is
// the sample.
class IntercalacaoTest : public ::testing::TestWithParam<bool>, protected SqlDoTeste {
protected:
    void SetUp() override
    {
        if (!kordo::test::engineAvailable(db::Dialect::PostgreSQL)) GTEST_SKIP() << "KORDO_TEST_PG_URL is not set";
        m_db = std::make_unique<kordo::test::TestDatabase>(db::Dialect::PostgreSQL, true);
        if (!GetParam()) semIndicesDeDefesa();
        exec(QStringLiteral("UPDATE kordo_pec.destino_abate SET utiliza_separacao_lote = 1, qtde_maxima_kg_lote = 30,"
                            " tempo_parada_lote = 0.0208333, controle_lote_por_op = 0, utiliza_coleta_lote = 1,"
                            " coleta_primeira_caixa_lote = 1, coleta_ultima_caixa_lote = 0, coleta_aleatoria_caixa_lote = 0,"
                            " qtde_caixa_coleta_lote = 0 WHERE id_destino_abate IN (2, 3)"));
        m_tipoMovimento = valor(QStringLiteral("SELECT producao FROM kordo_pcp.parametros WHERE codigo_empresa = 1")).toDouble();
    }
    void TearDown() override
    {
        // A schedule cut short leaves stations waiting on each other's locks: let each go on in turn.
        for (int volta = 0; volta < 4; ++volta)
            for (auto& e : m_estacoes) e->ateOFim();
        m_estacoes.clear();
        if (m_db) verificarInvariantes();
        m_db.reset();
    }

    EstacaoPasso& estacao(const DadosGravacao& caixa)
    {
        m_estacoes.push_back(std::make_unique<EstacaoPasso>(caixa));
        return *m_estacoes.back();
    }

    // The schedule every case runs: station a stops right after the statement
    // at `pontoA`; b, sent on towards `pontoB`, must wait on a's locks before
    // it gets there; then a ends its box, then b. Their results, a's first.
    std::pair<QString, QString> revezar(const DadosGravacao& caixaA, PontoGravacao pontoA, const DadosGravacao& caixaB,
                                        PontoGravacao pontoB)
    {
        EstacaoPasso& a = estacao(caixaA);
        EstacaoPasso& b = estacao(caixaB);
        EXPECT_EQ(a.ate(pontoA), Parada::NoPonto);
        EXPECT_EQ(b.ate(pontoB), Parada::EsperaTrava);
        EXPECT_EQ(a.ateOFim(), Parada::Terminou);
        EXPECT_EQ(b.ateOFim(), Parada::Terminou);
        return {a.resultado(), b.resultado()};
    }

    DadosGravacao caixa(double preEtiqueta, double peso, double linha = 5, double produto = 105)
    {
        if (valor(QStringLiteral("SELECT COUNT(*) FROM kordo_pcp.pre_etiqueta WHERE id_pre_etiqueta = %1").arg(preEtiqueta)).toInt() == 0)
            exec(QStringLiteral("INSERT INTO kordo_pcp.pre_etiqueta (id_pre_etiqueta, id_linha_producao, sequencial_produto, id_tabela_pcp)"
                                " VALUES (%1, %2, %3, 5005)").arg(preEtiqueta).arg(linha).arg(produto));
        DadosGravacao d;
        d.idLinhaProducao = linha;
        d.idPreEtiqueta = preEtiqueta;
        d.sequencialProduto = produto;
        d.codigoProduto = QString::number(produto + 900);
        d.peso = peso;
        d.quantidade = 4;
        d.tipoMovimento = m_tipoMovimento;
        d.taraTotal = 0.5;
        d.dataProducao = QDateTime(db::DataHoraServidor().date(), QTime(0, 0));
        d.nomeTerminal = QStringLiteral("ESTACAO-%1").arg(linha);
        d.idTabelaPcp = 5005;
        d.stringPlc = QStringLiteral("caixa %1").arg(preEtiqueta);
        return d;
    }
    // A box recorded before the schedule starts.
    QString antes(const DadosGravacao& d) { return gravar(d, m_lotes); }

    static double numero(const QString& sql) { return valor(sql).toDouble(); }
    // "number weight state" of the pre-label's lot.
    static QString lote(double preEtiqueta)
    {
        db::Query q;
        q.setSql(QStringLiteral("SELECT l.sequencia_lote, l.peso_produzido, l.situacao FROM kordo_pcp.lote_separacao l"
                                " JOIN kordo_pcp.pre_etiqueta p ON p.id_lote_separacao = l.id_lote_separacao"
                                " WHERE p.id_pre_etiqueta = %1").arg(preEtiqueta));
        q.open();
        if (q.isEmpty()) return QStringLiteral("none");
        return QStringLiteral("%1 %2 %3").arg(q.field(0).asFloat()).arg(q.field(1).asFloat()).arg(q.field(2).asString());
    }
    static double posicao(double preEtiqueta)
    {
        return numero(QStringLiteral("SELECT sequencia_etiqueta FROM kordo_pcp.pre_etiqueta WHERE id_pre_etiqueta = %1").arg(preEtiqueta));
    }

    static void verificarInvariantes()
    {
        const std::pair<const char*, const char*> casos[] = {
            {"two open lots of one product and day",
             "SELECT COUNT(*) FROM (SELECT sequencial_produto FROM kordo_pcp.lote_separacao WHERE situacao = 'A'"
             " GROUP BY sequencial_produto, data_lote HAVING COUNT(*) > 1) x"},
            {"two lots of one day with one number",
             "SELECT COUNT(*) FROM (SELECT data_lote FROM kordo_pcp.lote_separacao GROUP BY data_lote, sequencia_lote HAVING COUNT(*) > 1) x"},
            {"a lot that does not weigh what its pre-labels weigh",
             "SELECT COUNT(*) FROM kordo_pcp.lote_separacao l WHERE l.peso_produzido <>"
             " (SELECT NVL(SUM(p.peso_liquido), 0) FROM kordo_pcp.pre_etiqueta p WHERE p.id_lote_separacao = l.id_lote_separacao)"},
            {"a pre-label recorded twice",
             "SELECT COUNT(*) FROM (SELECT id_pre_etiqueta FROM kordo_pcp.lote_entrada GROUP BY id_pre_etiqueta HAVING COUNT(*) > 1) x"},
            {"two boxes in one position of a lot",
             "SELECT COUNT(*) FROM (SELECT id_lote_separacao FROM kordo_pcp.pre_etiqueta WHERE id_lote_separacao IS NOT NULL"
             " GROUP BY id_lote_separacao, sequencia_etiqueta HAVING COUNT(*) > 1) x"},
            {"a sample recorded as a box",
             "SELECT COUNT(*) FROM kordo_pcp.lote_entrada le JOIN kordo_pcp.pre_etiqueta p ON p.id_pre_etiqueta = le.id_pre_etiqueta"
             " WHERE p.amostra = 'S'"},
            {"a lot without exactly one sample, its first box",
             "SELECT COUNT(*) FROM kordo_pcp.lote_separacao l WHERE 1 <> (SELECT COUNT(*) FROM kordo_pcp.pre_etiqueta p"
             " WHERE p.id_lote_separacao = l.id_lote_separacao AND p.amostra = 'S' AND p.sequencia_etiqueta = 1)"},
        };
        for (const auto& [quebra, sql] : casos) EXPECT_EQ(numero(QString::fromUtf8(sql)), 0) << quebra;
    }

    std::unique_ptr<kordo::test::TestDatabase> m_db;
    std::vector<std::unique_ptr<EstacaoPasso>> m_estacoes;
    SeparacaoLotes m_lotes{3};
    double m_tipoMovimento = 0;
};

// Neither station finds a lot of the product and day: the second waits for
// the first's lot and goes into it.
TEST_P(IntercalacaoTest, FirstLotOfTheDay)
{
    const auto [a, b] = revezar(caixa(900001, 10, 5), PontoGravacao::LoteLido, caixa(900002, 10, 4), PontoGravacao::LoteLido);
    EXPECT_EQ(a, textoErro(20)) << "the lot's first box";
    EXPECT_EQ(b, QString());
    EXPECT_EQ(lote(900002), QStringLiteral("1 20 A"));
    EXPECT_EQ(posicao(900002), 2);
}

// Both boxes overflow the lot: the first opens the next lot, the second goes into it.
TEST_P(IntercalacaoTest, FullLotOpensOneNextLot)
{
    ASSERT_EQ(antes(caixa(900001, 15)), textoErro(20));
    ASSERT_EQ(antes(caixa(900002, 10)), QString());
    const auto [a, b] = revezar(caixa(900003, 10, 5), PontoGravacao::NumeroLoteLido, caixa(900004, 10, 4), PontoGravacao::LoteLido);
    EXPECT_EQ(a, textoErro(20));
    EXPECT_EQ(b, QString());
    EXPECT_EQ(lote(900001), QStringLiteral("1 25 F"));
    EXPECT_EQ(lote(900004), QStringLiteral("2 20 A"));
}

// Two products open their lots of the same day at once: one numbers after the other.
TEST_P(IntercalacaoTest, TwoProductsNumberTheirLotsInTurn)
{
    const auto [a, b] =
        revezar(caixa(900001, 10, 5, 105), PontoGravacao::NumeroLoteLido, caixa(900002, 10, 4, 101), PontoGravacao::NumeroLoteLido);
    EXPECT_EQ(a, textoErro(20));
    EXPECT_EQ(b, textoErro(20));
    EXPECT_EQ(lote(900001), QStringLiteral("1 10 A"));
    EXPECT_EQ(lote(900002), QStringLiteral("2 10 A"));
}

// The box that closes the lot and the one after it: the second sees the
// first's weight, continues the lot and closes it again.
TEST_P(IntercalacaoTest, ClosingBoxAndTheNextGoIntoTheLotInTurn)
{
    ASSERT_EQ(antes(caixa(900001, 15)), textoErro(20));
    const auto [a, b] = revezar(caixa(900002, 10, 5), PontoGravacao::LoteLido, caixa(900003, 4, 4), PontoGravacao::LoteLido);
    EXPECT_EQ(a, QString());
    EXPECT_EQ(b, QString());
    EXPECT_EQ(posicao(900002), 2);
    EXPECT_EQ(posicao(900003), 3);
    EXPECT_EQ(lote(900003), QStringLiteral("1 29 F"));
}

// Two stations record boxes of one order item, the second completing it: it
// waits for the first's lock and counts the first's box, so the item closes.
TEST_P(IntercalacaoTest, TheBoxThatCompletesAnItemCountsTheOtherStationsBox)
{
    // an item of its own, planned at 14 kg; the lots follow the order's item with a destination
    exec(QStringLiteral("INSERT INTO kordo_pcp.item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp, sequencial_produto, situacao,"
                        " tipo_unidade_medida, quantidade_produzir) VALUES (50056, 5005, 105, 'A', 'P', 14)"));
    ASSERT_EQ(antes(caixa(900001, 15)), textoErro(20));
    auto doItem = [](DadosGravacao d) {
        d.idItemTabelaPcp = 50056;
        d.tipoUnidadeMedida = QStringLiteral("P");
        return d;
    };
    const auto [a, b] =
        revezar(doItem(caixa(900002, 10, 5)), PontoGravacao::LoteLido, doItem(caixa(900003, 4, 4)), PontoGravacao::LoteLido);
    EXPECT_EQ(a, QString());
    EXPECT_EQ(b, QString());
    EXPECT_EQ(valor(QStringLiteral("SELECT situacao FROM kordo_pcp.item_tabela_pcp WHERE id_item_tabela_pcp = 50056")).toString(),
              QStringLiteral("C"));
}

// Both stations weigh the same pre-label: the second finds it recorded.
TEST_P(IntercalacaoTest, SamePreLabelOnTwoStationsIsRecordedOnce)
{
    ASSERT_EQ(antes(caixa(900001, 10)), textoErro(20));
    const auto [a, b] = revezar(caixa(900002, 10, 5), PontoGravacao::PreEtiquetaVerificada, caixa(900002, 10, 4),
                                PontoGravacao::PreEtiquetaVerificada);
    EXPECT_EQ(a, QString());
    EXPECT_EQ(b, textoErro(5));
    EXPECT_EQ(numero(QStringLiteral("SELECT COUNT(*) FROM kordo_pcp.lote_entrada WHERE id_pre_etiqueta = 900002")), 1);
    EXPECT_EQ(lote(900002), QStringLiteral("1 20 A"));
}

// Both stations weigh the same pre-label, the first box of a lot: the first
// sets it aside as the lot's sample, the second then finds a sample.
TEST_P(IntercalacaoTest, SamePreLabelSetAsideAsASampleMeanwhileIsNotRecorded)
{
    const auto [a, b] =
        revezar(caixa(900001, 10, 5), PontoGravacao::LoteLido, caixa(900001, 10, 4), PontoGravacao::PreEtiquetaVerificada);
    EXPECT_EQ(a, textoErro(20));
    EXPECT_EQ(b, textoErro(18));
    EXPECT_EQ(lote(900001), QStringLiteral("1 10 A"));
}

INSTANTIATE_TEST_SUITE_P(Indices, IntercalacaoTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return std::string(i.param ? "ComIndices" : "SemIndices"); });

} // namespace
