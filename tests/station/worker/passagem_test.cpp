// The worker's pass over a box, driven by the in-process source: what is
// recorded, answered and written as an event for each outcome.
#include "support/SqlDoTeste.h"
#include "LinkMemoria.h"
#include "station/etiquetas/EtiquetasDaEstacao.h"
#include "labels/SinkImpressora.h"
#include "db/Query.h"
#include "db/SqlTranslator.h"
#include "station/ErrorCodes.h"
#include "station/LinhasProducao.h"
#include "station/worker/EtapasPadrao.h"
#include "station/worker/ExecucaoEstacao.h"
#include "station/worker/ViewGravada.h"
#include "station/worker/fontes/FonteEsteira.h"
#include "station/worker/fontes/FonteMemoria.h"
#include "support/TestDatabase.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace station;
using namespace station::worker;

namespace {

using kordo::test::servirAte;
using kordo::test::ViewGravada;

// The number is padded to ten digits, so 200001 gives "0000010010000200001R1004%12500g". Only "%1"
// is replaced: `arg` reads "%12" as a separate, higher marker and leaves it, which keeps "%12500g"
// as the weight part. Tests that cut into the message count on these fixed positions.
QString caixaTorfresma(int preEtiqueta) { return QStringLiteral("000001001%1R1004%12500g").arg(preEtiqueta, 10, 10, QLatin1Char('0')); }

// The column "v" of the statement's only row.
QVariant valor(const QString& sql)
{
    db::Query q;
    q.setSql(sql);
    q.open();
    // The check does not stop the test, so the return below still has to cope with an empty
    // result: it gives a null QVariant. COUNT and MAX without grouping give one row even when
    // nothing matches.
    EXPECT_EQ(q.recordCount(), 1) << sql.toStdString();
    return q.isEmpty() ? QVariant() : q.fieldByName(QStringLiteral("v")).value();
}

void executar(const QString& sql) { kordo::test::SqlDoTeste::exec(sql); }

// The box steps of the plant, with a hook after the checks passed.
class EtapasComGancho final : public EtapasDelegadas {
public:
    EtapasComGancho(std::unique_ptr<EtapasCaixa> padrao, std::function<void(DadosGravacao&)> gancho)
        : EtapasDelegadas(std::move(padrao)), m_gancho(std::move(gancho)) {}
    QString processar(const QString& caixa, DadosGravacao& g) override
    {
        // The plant's steps go first because they fill `g` and decide whether the box passes. The
        // hook then gets the same `g` by reference, before the caller goes on to record it; a
        // refused box never reaches the hook.
        const QString erro = EtapasDelegadas::processar(caixa, g);
        if (erro.isEmpty()) m_gancho(g);
        return erro;
    }

private:
    std::function<void(DadosGravacao&)> m_gancho;
};

// A TCP relay to the database server that ends, once, the connection on which
// the server confirms the commit of a box's recording, before that answer
// reaches the station: the box is committed, its station only sees the
// connection go. Every other connection (the one that comes after) is relayed
// as is. Without the cut at the commit it relays everything until cair(): from
// then on the server is away, every connection ends, until voltar().
class ReleCorta {
public:
    explicit ReleCorta(int portaServidor, bool cortarNoCommit = true)
        : m_portaServidor(portaServidor), m_cortarNoCommit(cortarNoCommit)
    {
        m_escuta = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (::bind(m_escuta, reinterpret_cast<sockaddr*>(&a), n) != 0 || ::listen(m_escuta, 8) != 0
            || ::getsockname(m_escuta, reinterpret_cast<sockaddr*>(&a), &n) != 0 || ::pipe(m_parar) != 0)
            throw std::runtime_error("relé sem porta");
        m_porta = ntohs(a.sin_port);
        m_aceitar = std::thread([this] { aceitar(); });
    }
    ~ReleCorta()
    {
        (void)!::write(m_parar[1], "x", 1);
        m_aceitar.join();
        for (std::thread& t : m_conexoes) t.join();
        ::close(m_escuta);
        ::close(m_parar[0]);
        ::close(m_parar[1]);
    }
    int porta() const { return m_porta; }
    bool cortou() const { return m_cortou; }
    void cair() { m_fora = true; }
    void voltar() { m_fora = false; }

private:
    void aceitar()
    {
        for (;;) {
            pollfd p[2] = {{m_escuta, POLLIN, 0}, {m_parar[0], POLLIN, 0}};
            if (::poll(p, 2, -1) <= 0 || p[1].revents) return;
            const int cliente = ::accept(m_escuta, nullptr, nullptr);
            if (cliente >= 0 && m_fora) ::close(cliente);
            else if (cliente >= 0) m_conexoes.emplace_back([this, cliente] { relayar(cliente); });
        }
    }
    void relayar(int cliente)
    {
        const int servidor = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(std::uint16_t(m_portaServidor));
        QByteArray enviado; // what the station sent on this connection, while it is watched
        bool armado = false; // the recording's insert and its commit went out
        if (::connect(servidor, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            char b[65536];
            for (;;) {
                pollfd p[3] = {{cliente, POLLIN, 0}, {servidor, POLLIN, 0}, {m_parar[0], POLLIN, 0}};
                if (::poll(p, 3, -1) <= 0 || p[2].revents || m_fora) break; // gone at the station's next word
                if (p[0].revents) {
                    const ssize_t n = ::read(cliente, b, sizeof b);
                    if (n <= 0 || ::write(servidor, b, std::size_t(n)) != n) break;
                    if (m_cortarNoCommit && !m_cortou && !armado) {
                        enviado.append(b, n);
                        const qsizetype insercao = enviado.indexOf("INSERT INTO kordo_pcp.lote_entrada");
                        armado = insercao >= 0 && enviado.indexOf("COMMIT", insercao) >= 0;
                    }
                }
                if (p[1].revents) {
                    const ssize_t n = ::read(servidor, b, sizeof b);
                    if (n <= 0) break;
                    if (armado && QByteArray::fromRawData(b, n).contains(QByteArray("COMMIT", 7))) {
                        m_cortou = true;
                        break;
                    }
                    if (::write(cliente, b, std::size_t(n)) != n) break;
                }
            }
        }
        ::close(servidor);
        ::close(cliente);
    }

    int m_portaServidor;
    bool m_cortarNoCommit;
    std::atomic<bool> m_fora{false};
    int m_escuta = -1;
    int m_porta = 0;
    int m_parar[2] = {-1, -1};
    std::atomic<bool> m_cortou{false};
    std::thread m_aceitar;
    std::vector<std::thread> m_conexoes; // touched by the accepting thread only, until it has ended
};

// A run of the demo plant's Torfresma line whose boxes come from the test.
class PassagemTest : public kordo::test::DemoDatabaseTest {
protected:
    void iniciar(FabricaEtapas etapas = criarEtapasPadrao, FabricaFonte fonte = {}, std::optional<ProcessoLinha> processo = {},
                 ParametrosExecucao parametros = {})
    {
        if (!fonte)
            fonte = [canal = m_canal](const ContextoExecucao&, AmbienteFonte& a) { return std::make_unique<FonteMemoria>(a, canal); };
        m_execucao = std::make_unique<ExecucaoEstacao>(m_view, std::move(etapas), std::move(parametros), std::move(fonte));
        m_view.acompanhar(*m_execucao);
        LinhaSelecionada l = m_linha;
        l.processo = std::move(processo);
        m_execucao->iniciar(l, QStringLiteral("DEMO-STATION"));
    }
    // Hands one box over and waits for its outcome.
    CanalMemoria::Resposta passar(const QString& caixa)
    {
        const std::size_t antes = m_canal->respostas().size();
        m_canal->enviar({caixa, {}});
        EXPECT_TRUE(servirAte([&] { return m_canal->respostas().size() > antes || m_view.terminou; })) << caixa.toStdString();
        const auto r = m_canal->respostas();
        return r.size() > antes ? r.back() : CanalMemoria::Resposta{Desfecho::Falha, m_view.falha};
    }
    void TearDown() override
    {
        if (m_execucao) {
            m_execucao->parar();
            EXPECT_TRUE(servirAte([&] { return m_view.terminou; }));
            m_execucao.reset();
        }
        DemoDatabaseTest::TearDown();
    }

    // A line put together by hand with just its id and conveyor supplier. A test that needs the
    // line's stored settings replaces it with `lerLinha` before calling `iniciar`.
    LinhaSelecionada m_linha = [] {
        LinhaSelecionada l;
        l.idLinhaProducao = 2;
        l.fornecedorEsteira = QStringLiteral("Torfresma");
        return l;
    }();
    ViewGravada m_view;
    std::shared_ptr<CanalMemoria> m_canal = std::make_shared<CanalMemoria>();
    // Declared after the view and the channel, so it is destroyed before them if a test leaves it
    // set: the run holds a reference to `m_view`.
    std::unique_ptr<ExecucaoEstacao> m_execucao;
};

} // namespace

TEST_P(PassagemTest, RecordsPaddedBoxNumbersAndClosesTheItemOnceItsQuantityIsProduced)
{
    // without a sales order: no separation lot takes the order's last box as its sample
    executar(QStringLiteral("UPDATE kordo_pcp.item_tabela_pcp SET quantidade_produzir = 20, id_ordem_venda = NULL WHERE id_item_tabela_pcp = 50021"));
    // Sets the value the recorded movement type is compared with below, so the 5 must have come
    // from the company's parameters.
    executar(QStringLiteral("UPDATE kordo_pcp.parametros SET producao = 5 WHERE codigo_empresa = 1"));
    iniciar();
    EXPECT_EQ(passar(caixaTorfresma(200001)), (CanalMemoria::Resposta{Desfecho::Gravada, {}}));
    // the company's production movement with its species, and the company's SIF
    const auto doRegistro = [&](const char* coluna) {
        return valor(QStringLiteral("SELECT %1 v FROM kordo_pcp.lote_entrada WHERE id_pre_etiqueta = 200001").arg(QLatin1String(coluna)));
    };
    EXPECT_EQ(doRegistro("tipo_movimento").toDouble(), 5);
    EXPECT_EQ(doRegistro("especie_movimento").toString(), QStringLiteral("MIU"));
    EXPECT_EQ(doRegistro("codigo_sif").toDouble(), 2485);
    // 12 kg of 20: the item stays open
    EXPECT_EQ(valor(QStringLiteral("SELECT situacao v FROM kordo_pcp.item_tabela_pcp WHERE id_item_tabela_pcp = 50021")).toString(),
              QStringLiteral("A"));
    // the company's picture "00000000" and factory code 7
    const QString numero =
        valor(QStringLiteral("SELECT numero_caixa v FROM kordo_pcp.lote_entrada WHERE id_pre_etiqueta = 200001")).toString();
    // Eight digits from the picture, then the factory code padded to three: sequence 42 would give
    // "00000042007". Only the four leading zeros are fixed, since the sequence itself depends on
    // the database.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^0{4}\\d{4}007$")).match(numero).hasMatch()) << numero.toStdString();

    // Each box weighs 12.5 kg gross and 12 kg net. The second brings the item to 24 kg, past the
    // 20 ordered, so its `situacao` goes from A to C while the box itself is still recorded.
    EXPECT_EQ(passar(caixaTorfresma(200003)), (CanalMemoria::Resposta{Desfecho::Gravada, {}}));
    EXPECT_EQ(valor(QStringLiteral("SELECT situacao v FROM kordo_pcp.item_tabela_pcp WHERE id_item_tabela_pcp = 50021")).toString(),
              QStringLiteral("C"));
}

// The line's current process is its first one weighed out by hand: its id
// picks the orders and its warehouse comes before the line's.
TEST_P(PassagemTest, TheLinesProcessPicksTheOrderAndTheWarehouse)
{
    executar(QStringLiteral("UPDATE kordo_pcp.linha_producao SET pre_etiqueta_id_tabela_pcp = 0 WHERE id_linha_producao = 2"));
    executar(QStringLiteral("INSERT INTO kordo_pcp.processo (id_processo, codigo_empresa, descricao_processo) VALUES (2, 1, 'EMBALAGEM')"));
    // Row 11 comes first in sequence but has `pesagem_saida` 'A', so row 10, sequence 2 with 'M',
    // is the current process: process 2, warehouse 77. Rows 10, 11 and 12 share group G1, which
    // agrees with the 3 expected below; row 13 is in G2. The other warehouses differ from 77, so a
    // wrong pick would show.
    for (const char* valores : {"(10, 2, 2, 2, 'A', 'M', 'G1', 77)", "(11, 2, 1, 1, 'A', 'A', 'G1', 55)",
                                "(12, 2, 1, 3, 'A', 'M', 'G1', 66)", "(13, 2, 1, 4, 'A', 'M', 'G2', 66)"})
        executar(QStringLiteral("INSERT INTO kordo_pcp.linha_producao_processo (id_linha_producao_processo, id_linha_producao, "
                                "id_processo, sequencia, pesagem_entrada, pesagem_saida, agrupar, codigo_almoxarifado) VALUES ")
                 + QLatin1String(valores));
    const std::optional<ProcessoLinha> processo = processoCorrente(2);
    // An ASSERT, because the lines below dereference the optional.
    ASSERT_TRUE(processo);
    EXPECT_EQ(processo->idProcesso, 2);
    EXPECT_EQ(processo->codigoAlmoxarifado, 77);
    EXPECT_EQ(processo->agrupar, QStringLiteral("G1"));
    EXPECT_EQ(processo->possuiProcessoIrmao, 3);
    EXPECT_FALSE(processoCorrente(0)); // "TODAS"

    iniciar(criarEtapasPadrao, {}, processo);
    // the order's item belongs to another process
    EXPECT_EQ(passar(caixaTorfresma(200001)), (CanalMemoria::Resposta{Desfecho::Recusada, textoErro(6)}));
    // Changed while the run is on. The next box is accepted, so the item's process is read again
    // for each box and not kept from the start.
    executar(QStringLiteral("UPDATE kordo_pcp.item_tabela_pcp SET id_processo = 2 WHERE id_item_tabela_pcp = 50021"));
    EXPECT_EQ(passar(caixaTorfresma(200003)), (CanalMemoria::Resposta{Desfecho::Gravada, {}}));
    EXPECT_EQ(valor(QStringLiteral("SELECT codigo_almoxarifado v FROM kordo_pcp.lote_entrada WHERE id_pre_etiqueta = 200003")).toDouble(), 77);
    EXPECT_EQ(valor(QStringLiteral("SELECT id_processo v FROM kordo_pcp.lote_entrada WHERE id_pre_etiqueta = 200003")).toDouble(), 2);
}

TEST_P(PassagemTest, UnknownPreLabelIsRefusedWithoutNamingIt)
{
    // No pre-label 299999 exists in the demo data. The event is therefore looked up by the raw
    // message, and its `id_pre_etiqueta` must be null: the number read from the box matches no row
    // it could point to.
    iniciar();
    const QString caixa = caixaTorfresma(299999);
    EXPECT_EQ(passar(caixa), (CanalMemoria::Resposta{Desfecho::Recusada, textoErro(4)}));
    db::Query q;
    q.setSql(QStringLiteral("SELECT id_pre_etiqueta, id_linha_producao, mensagem_erro FROM kordo_pcp.producao_automatica "
                            "WHERE string_plc = :caixa"));
    q.paramByName(QStringLiteral("caixa")).setText(caixa);
    q.open();
    // The fields below are read from the current row, so the test stops here unless there is
    // exactly one.
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_TRUE(q.fieldByName(QStringLiteral("id_pre_etiqueta")).isNull());
    EXPECT_EQ(q.fieldByName(QStringLiteral("id_linha_producao")).asFloat(), 2);
    EXPECT_EQ(q.fieldByName(QStringLiteral("mensagem_erro")).asString(), textoErro(4));
}

// A box the station cannot read is refused with its event; the run goes on
// and the next box is recorded.
TEST_P(PassagemTest, MalformedBoxIsRefusedAndTheRunGoesOn)
{
    iniciar();
    // The first box swaps the nine characters of the product code and keeps the rest. The second
    // overwrites positions 22 and 23, the piece count: nine for the product, ten for the pre-label
    // and three more come before them, so "04" becomes "0X". Each case has its own raw message,
    // which lets `valor` find a single event row.
    const struct { QString caixa; const char* detalhe; } ruins[] = {
        {QStringLiteral("0000A1001") + caixaTorfresma(200001).mid(9), "'0000A1001' não é um código de produto válido"},
        {caixaTorfresma(200001).replace(22, 2, QStringLiteral("0X")), "Quantidade de peças '0X' inválida"},
    };
    for (const auto& r : ruins) {
        EXPECT_EQ(passar(r.caixa), (CanalMemoria::Resposta{Desfecho::Recusada, textoErro(29, QString::fromUtf8(r.detalhe))}));
        EXPECT_EQ(valor(QStringLiteral("SELECT mensagem_erro v FROM kordo_pcp.producao_automatica WHERE string_plc = '%1'").arg(r.caixa))
                      .toString(),
                  textoErro(29, QString::fromUtf8(r.detalhe)));
    }
    EXPECT_FALSE(m_view.terminou);
    // The same pre-label that was in both bad messages is now recorded, so the refusals left
    // nothing behind that would count as an earlier recording.
    EXPECT_EQ(passar(caixaTorfresma(200001)), (CanalMemoria::Resposta{Desfecho::Gravada, {}}));
}

// Another station records the pre-label between this station's checks and its insert.
TEST_P(PassagemTest, PreLabelRecordedMeanwhileByAnotherStationGetsError0005)
{
    iniciar([](const ContextoExecucao& ctx) {
        return std::make_unique<EtapasComGancho>(criarEtapasPadrao(ctx), [](DadosGravacao& g) {
            DadosGravacao outra = g;
            outra.nomeTerminal = QStringLiteral("OUTRA-ESTACAO");
            std::optional<NumerosCaixa> semReserva;
            GravarProducao(outra, semReserva, [](DadosGravacao&) { return QString(); }, [](const QString&) {});
        });
    });
    EXPECT_EQ(passar(caixaTorfresma(200001)), (CanalMemoria::Resposta{Desfecho::Recusada, textoErro(5)}));
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) v FROM kordo_pcp.lote_entrada WHERE id_pre_etiqueta = 200001")).toDouble(), 1);
    EXPECT_EQ(valor(QStringLiteral("SELECT nome_terminal v FROM kordo_pcp.lote_entrada WHERE id_pre_etiqueta = 200001")).toString(),
              QStringLiteral("OUTRA-ESTACAO"));
    // the refusal points at no lote_entrada: this station recorded none
    EXPECT_TRUE(valor(QStringLiteral("SELECT MAX(id_lote_entrada) v FROM kordo_pcp.producao_automatica WHERE mensagem_erro = '")
                      + textoErro(5) + QStringLiteral("'"))
                    .isNull());
    EXPECT_FALSE(m_view.terminou);
}

// The success event cannot be written: the box's lote_entrada, already
// inserted, goes with it.
TEST_P(PassagemTest, RecordingThatFailsHalfWayLeavesNothing)
{
    // The trigger makes every insert into the event table fail. It is created on the session's own
    // connection with each engine's own syntax, hence the branch on the dialect.
    QSqlQuery gatilho(session().connection());
    if (GetParam() == db::Dialect::SQLite) {
        const QString tabela = db::sqliteObjectName(QStringLiteral("kordo_pcp"), QStringLiteral("producao_automatica"));
        // The table's SQLite name may carry a schema. The schema goes on the trigger's name and
        // the bare table name follows ON: "x.t" gives "x." and "t", while a name without a dot
        // gives an empty prefix and the whole name.
        const qsizetype ponto = tabela.indexOf(QLatin1Char('.'));
        const QString esquema = ponto < 0 ? QString() : tabela.left(ponto + 1);
        ASSERT_TRUE(gatilho.exec(QStringLiteral("CREATE TRIGGER %1sem_eventos BEFORE INSERT ON %2 BEGIN SELECT RAISE(ABORT, 'sem eventos'); END")
                                     .arg(esquema, tabela.mid(ponto + 1))))
            << gatilho.lastError().text().toStdString();
    } else {
        // PostgreSQL triggers call a function, so the function has to exist before the trigger
        // that names it.
        ASSERT_TRUE(gatilho.exec(QStringLiteral("CREATE FUNCTION kordo_pcp.sem_eventos() RETURNS trigger LANGUAGE plpgsql AS "
                                                "$$ BEGIN RAISE EXCEPTION 'sem eventos'; END $$")))
            << gatilho.lastError().text().toStdString();
        ASSERT_TRUE(gatilho.exec(QStringLiteral("CREATE TRIGGER sem_eventos BEFORE INSERT ON kordo_pcp.producao_automatica "
                                                "FOR EACH ROW EXECUTE FUNCTION kordo_pcp.sem_eventos()")))
            << gatilho.lastError().text().toStdString();
    }
    // Taken before the run starts, as the baseline for the last check: the trigger also blocks the
    // event of the failure itself, so the count must not move at all.
    const QVariant eventos = valor(QStringLiteral("SELECT COUNT(*) v FROM kordo_pcp.producao_automatica"));
    iniciar();
    // The result is not looked at, since the wait inside may end on an answer or on the end of the
    // run. What counts is the end, awaited on the next line, and the text it brings.
    passar(caixaTorfresma(200001));
    ASSERT_TRUE(servirAte([&] { return m_view.terminou; }));
    EXPECT_TRUE(m_view.falha.startsWith(textoErro(9999))) << m_view.falha.toStdString();
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) v FROM kordo_pcp.lote_entrada WHERE id_pre_etiqueta = 200001")).toDouble(), 0);
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) v FROM kordo_pcp.producao_automatica")), eventos);
}

// A box number the configuration cannot make refuses that box with its cause;
// nothing of the box stays, the operator hears of each cause once and the
// line goes on.
TEST_P(PassagemTest, ABoxTheLineCannotNumberIsRefusedAndTheLineGoesOn)
{
    // A factory code that is not a number, one that is missing and is reported as '', and a
    // picture that holds only quoted text and no place for a digit.
    const struct { const char* ajuste; const char* causa; } casos[] = {
        {"UPDATE kordo_pcp.linha_producao SET codigo_fabrica = 'X7' WHERE id_linha_producao = 2",
         "linha de produção 2: código de fábrica 'X7' da linha não é um número"},
        {"UPDATE kordo_pcp.linha_producao SET codigo_fabrica = NULL WHERE id_linha_producao = 2",
         "linha de produção 2: código de fábrica '' da linha não é um número"},
        {"UPDATE kordo_pcp.parametro_numero_etiqueta SET formato_numero_caixa = '\"CX\"' WHERE codigo_empresa = 1",
         "linha de produção 2: formato de número de caixa '\"CX\"' inválido"},
    };
    // One run serves all the cases. The settings are changed between boxes and take effect on the
    // next one, so they are read per box.
    iniciar();
    for (const auto& c : casos) {
        executar(QString::fromUtf8(c.ajuste));
        const QString erro = textoFalhaGeral(QStringLiteral("Número de caixa não gerado: ") + QString::fromUtf8(c.causa));
        // The same box twice: each refusal must write its own event, two in all, while the
        // operator's warning for that cause must come once.
        for (int vez = 0; vez < 2; ++vez) EXPECT_EQ(passar(caixaTorfresma(200001)), (CanalMemoria::Resposta{Desfecho::Recusada, erro}));
        // The cause may hold apostrophes, as in 'X7', so they are doubled for the SQL literal.
        // This is done on a copy because `erro` is compared again below.
        EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) v FROM kordo_pcp.producao_automatica WHERE id_pre_etiqueta = 200001 "
                                       "AND id_lote_entrada IS NULL AND mensagem_erro = '%1'").arg(QString(erro).replace(QLatin1Char('\''), QStringLiteral("''")))).toInt(), 2);
        // The warning reaches the view separately from the box's answer and may come later, so it
        // is awaited before it is counted.
        EXPECT_TRUE(servirAte([&] { return m_view.avisos.contains(erro); }));
        EXPECT_EQ(m_view.avisos.count(erro), 1) << m_view.avisos.join(QLatin1Char('|')).toStdString();
        // Both settings are put back after every case, so that the next one meets only its own
        // fault.
        executar(QStringLiteral("UPDATE kordo_pcp.linha_producao SET codigo_fabrica = '7' WHERE id_linha_producao = 2"));
        executar(QStringLiteral("UPDATE kordo_pcp.parametro_numero_etiqueta SET formato_numero_caixa = '00000000' WHERE codigo_empresa = 1"));
    }
    // the box's separation lot went with it
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) v FROM kordo_pcp.lote_entrada WHERE id_pre_etiqueta = 200001")).toInt(), 0);
    // The pre-label's link to a separation lot is made while the box is handled and must be undone
    // with the refusal. The same column is checked again at the end, where the recorded box does
    // keep its lot.
    EXPECT_TRUE(valor(QStringLiteral("SELECT id_lote_separacao v FROM kordo_pcp.pre_etiqueta WHERE id_pre_etiqueta = 200001")).isNull());

    // Quoted text and the dash are kept as they stand and the digits fill the zeros from the
    // right: sequence 42 would give "CX0000-0042007" with the factory code added.
    executar(QStringLiteral("UPDATE kordo_pcp.parametro_numero_etiqueta SET formato_numero_caixa = '\"CX\"0000-0000' WHERE codigo_empresa = 1"));
    EXPECT_EQ(passar(caixaTorfresma(200001)), (CanalMemoria::Resposta{Desfecho::Gravada, {}}));
    const QString numero = valor(QStringLiteral("SELECT numero_caixa v FROM kordo_pcp.lote_entrada WHERE id_pre_etiqueta = 200001")).toString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^CX0000-\\d{4}007$")).match(numero).hasMatch()) << numero.toStdString();
    EXPECT_FALSE(valor(QStringLiteral("SELECT id_lote_separacao v FROM kordo_pcp.pre_etiqueta WHERE id_pre_etiqueta = 200001")).isNull());
    EXPECT_FALSE(m_view.terminou);
}

// The line's switch decides whether a refused box gets an error label; before
// any box has read its line, the run's line decides and gives the layout.
TEST_P(PassagemTest, ErrorLabelsFollowTheLinesSwitchAndLayout)
{
    kordo::test::SinkImpressora sink;
    executar(QStringLiteral("UPDATE kordo_pcp.parametro_balanca SET porta_impressora_1 = '%1' WHERE estacao = 'DEMO-STATION'").arg(sink.endereco()));
    // First with the switch on, then off. The sink and the database carry over from one round to
    // the next, so job positions are counted from `antes` and each round records a pre-label of
    // its own.
    for (const int imprime : {1, 0}) {
        SCOPED_TRACE(imprime);
        executar(QStringLiteral("UPDATE kordo_pcp.linha_producao SET imprime_etiqueta_erro = %1 WHERE id_linha_producao = 2").arg(imprime));
        // Read after the update and before `iniciar`, because the run takes its switch and error
        // layout from this copy until a box has read the line.
        m_linha = lerLinha(2);
        ASSERT_EQ(m_linha.idLayoutPreEtqErro, 3);
        iniciar([](const ContextoExecucao& ctx) { return etiquetas::criarEtapasComEtiquetas(ctx); });
        const size_t antes = sink.trabalhos().size();
        const int preEtiqueta = imprime ? 200001 : 200003;
        // The unknown pre-label comes first on purpose: no box has read its line yet, so the run's
        // own line has to decide. The repeat after the recorded box covers the other case.
        EXPECT_EQ(passar(caixaTorfresma(299999)), (CanalMemoria::Resposta{Desfecho::Recusada, textoErro(4)}));
        EXPECT_EQ(passar(caixaTorfresma(preEtiqueta)), (CanalMemoria::Resposta{Desfecho::Gravada, {}}));
        EXPECT_EQ(passar(caixaTorfresma(preEtiqueta)), (CanalMemoria::Resposta{Desfecho::Recusada, textoErro(5)}));
        // With the switch on there are three jobs: the label for error 4 at `antes`, the recorded
        // box at `antes + 1` and the label for error 5 at `antes + 2`. With it off only the
        // recorded box prints, at `antes`. That is why `antes + imprime` finds its label in both
        // rounds.
        const auto jobs = sink.aguardar(antes + 1 + 2 * imprime);
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // an error label the switch forbids would come in meanwhile
        ASSERT_EQ(sink.trabalhos().size(), antes + 1 + 2 * imprime);
        // the recorded box's label, with its net weight
        const QString producao = QString::fromUtf8(jobs[antes + imprime]);
        EXPECT_TRUE(producao.contains(QStringLiteral("Peso Líquido: 12,000 kg"))) << producao.toStdString();
        EXPECT_EQ(valor(QStringLiteral("SELECT peso v FROM kordo_pcp.lote_entrada WHERE id_pre_etiqueta = %1").arg(preEtiqueta)).toDouble(), 12.0);
        if (imprime) {
            for (const auto& [indice, erro] : {std::pair{antes, 4}, std::pair{antes + 2, 5}}) {
                // The error label carries the id of its event row as a ZPL field. MAX picks the
                // latest row with that error, the one this round has just written.
                const QVariant evento = valor(QStringLiteral("SELECT MAX(id_producao_automatica) v FROM kordo_pcp.producao_automatica "
                                                             "WHERE mensagem_erro = '%1'").arg(textoErro(erro)));
                EXPECT_TRUE(QString::fromUtf8(jobs[indice]).contains(QStringLiteral("^FD%1^FS").arg(evento.toLongLong()))) << jobs[indice].constData();
            }
        }
        EXPECT_FALSE(m_view.mensagens.join(QLatin1Char('|')).contains(QStringLiteral("Layout"))) << m_view.mensagens.join(QLatin1Char('|')).toStdString();
        m_execucao->parar();
        ASSERT_TRUE(servirAte([&] { return m_view.terminou; }));
        m_execucao.reset();
        // Left at true, it would end the wait in `passar` at once in the next round, before the
        // box was answered.
        m_view.terminou = false;
    }
}

// The connection drops as the server confirms the recording's commit: the box
// is recorded, by this station, and is answered and labelled as recorded.
TEST_P(PassagemTest, ACommitWhoseAnswerIsLostWithTheConnectionIsTheBoxRecorded)
{
    if (GetParam() != db::Dialect::PostgreSQL) GTEST_SKIP() << "only a server connection drops";
    QSqlDatabase principal = session().connection();
    ReleCorta rele(principal.port());
    principal.setPort(rele.porta()); // the worker's own connection goes through the relay
    iniciar();
    EXPECT_EQ(passar(caixaTorfresma(200001)), (CanalMemoria::Resposta{Desfecho::Gravada, {}}));
    EXPECT_TRUE(rele.cortou());
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) v FROM kordo_pcp.lote_entrada WHERE id_pre_etiqueta = 200001")).toDouble(), 1);
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) v FROM kordo_pcp.producao_automatica WHERE id_pre_etiqueta = 200001")).toDouble(), 1);
    EXPECT_FALSE(m_view.terminou);
}

// The label of a recorded box that finds the database gone.
class EtiquetaSemBanco final : public EtapasDelegadas {
public:
    EtiquetaSemBanco(std::unique_ptr<EtapasCaixa> padrao, ReleCorta& rele) : EtapasDelegadas(std::move(padrao)), m_rele(rele) {}
    QString etiquetaDaCaixa(const ResultadoGravacao&, const DadosGravacao&) override
    {
        m_rele.cair();
        return textoErro(9992);
    }

private:
    ReleCorta& m_rele;
};

// The database goes away once a box is recorded, as its label is made: the
// conveyor hears the box recorded and then that its label failed, so it puts
// the unlabelled box aside; the box's row says so once the database is back.
TEST_P(PassagemTest, ARecordedBoxWhoseLabelMeetsTheDatabaseGoneIsAnsweredUnlabelled)
{
    if (GetParam() != db::Dialect::PostgreSQL) GTEST_SKIP() << "only a server connection drops";
    QSqlDatabase principal = session().connection();
    ReleCorta rele(principal.port(), false);
    principal.setPort(rele.porta()); // the worker's own connection goes through the relay
    ParametrosExecucao p;
    p.retomaAposQuedaBanco = true; // as a station nobody stands by
    iniciar([&rele](const ContextoExecucao& c) { return std::make_unique<EtiquetaSemBanco>(criarEtapasPadrao(c), rele); }, {}, {}, p);
    m_canal->enviar({caixaTorfresma(200001), {}});
    ASSERT_TRUE(servirAte([&] { return m_canal->respostas().size() >= 2 || m_view.terminou; }));
    const std::vector<CanalMemoria::Resposta> respostas = m_canal->respostas();
    EXPECT_EQ(respostas.front(), (CanalMemoria::Resposta{Desfecho::Gravada, {}}));
    EXPECT_EQ(respostas.back(), (CanalMemoria::Resposta{Desfecho::Recusada, textoErro(9992)}));
    rele.voltar();
    QThread::msleep(600); // the first attempt to reach the database is due
    EXPECT_EQ(passar(caixaTorfresma(200003)).first, Desfecho::Gravada);
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) v FROM kordo_pcp.producao_automatica WHERE id_pre_etiqueta = 200001 "
                                   "AND mensagem_erro = '%1' AND id_lote_entrada IS NOT NULL").arg(textoErro(9992))).toDouble(), 1);
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) v FROM kordo_pcp.producao_automatica WHERE id_pre_etiqueta = 200001")).toDouble(), 2);
    EXPECT_FALSE(m_view.terminou);
}

// Messages the queue had no room for are one event row, ahead of the next box.
TEST_P(PassagemTest, QueueOverflowIsAnEventRowOfTheRun)
{
    // This run does not read `m_canal`, so `passar` is of no use here. The conveyor source is
    // given a link that already holds the messages.
    iniciar(criarEtapasPadrao, [](const ContextoExecucao&, AmbienteFonte& a) {
        links::ConfiguracaoEsteira c;
        c.fornecedor = links::Fornecedor::Torfresma;
        c.capacidadeFila = 1;
        auto link = std::make_unique<kordo::test::LinkMemoria>(c);
        // All three arrive before the source has the link. With room for one, 200001 stays and the
        // other two are dropped.
        for (int preEtiqueta : {200001, 200003, 200005}) link->receber(caixaTorfresma(preEtiqueta));
        return std::make_unique<FonteEsteiraServidor>(a, c, std::move(link));
    });
    // No answers can be counted here, so the view's counter tells when the rows are ready to be
    // read.
    ASSERT_TRUE(servirAte([&] { return m_view.grades >= 2; }));
    db::Query q;
    q.setSql(QStringLiteral("SELECT mensagem_erro, string_plc FROM kordo_pcp.producao_automatica "
                            "WHERE id_linha_producao = 2 ORDER BY id_producao_automatica"));
    q.open();
    QStringList eventos;
    for (q.first(); !q.eof(); q.next())
        eventos << q.fieldByName(QStringLiteral("mensagem_erro")).asString() + QLatin1Char('|') + q.fieldByName(QStringLiteral("string_plc")).asString();
    // Only the last two rows belong to this check; older events may come before them. The overflow
    // row has no raw message, so its text ends at the separator, and it comes before the row of
    // the box that was kept.
    EXPECT_EQ(eventos.mid(eventos.size() - 2),
              (QStringList{QStringLiteral("Fila de mensagens da esteira cheia: 2 mensagem(ns) descartada(s)|"),
                           QStringLiteral("Gerado Lote Entrada|") + caixaTorfresma(200001)}));
}

// Runs every test above once per database engine; `GetParam` gives the engine's dialect.
INSTANTIATE_TEST_SUITE_P(Engines, PassagemTest, ::testing::ValuesIn(kordo::test::engines()), kordo::test::engineName);
