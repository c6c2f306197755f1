#include "db/DbError.h"
#include "db/DbUtils.h"
#include "db/Query.h"
#include "devices/Perifericos.h"
#include "station/ErrorCodes.h"
#include "station/StationView.h"
#include "base/Cp1252.h"
#include "station/worker/EtapasPadrao.h"
#include "station/worker/ExecucaoEstacao.h"
#include "station/worker/BancoCaiNaPrimeiraCaixa.h"
#include "station/worker/ViewGravada.h"
#include "support/TestDatabase.h"
#include "PseudoTerminal.h"
#include "ReaderSim.h"
#include "ScaleSim.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <condition_variable>
#include <mutex>

using namespace station;
using namespace station::worker;

namespace {

using kordo::test::BancoCaiNaPrimeiraCaixa;
using kordo::test::servirAte;
using kordo::test::ViewGravada;

int portaLivre()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

LinhaSelecionada linha(double id, const char* fornecedor, int porta)
{
    LinhaSelecionada l;
    l.idLinhaProducao = id;
    l.fornecedorEsteira = QString::fromUtf8(fornecedor);
    l.hostAutomatizacao = QStringLiteral("127.0.0.1");
    l.portAutomatizacao = porta;
    return l;
}

ParametrosExecucao parametros()
{
    ParametrosExecucao p;
    p.enderecoEscuta = QStringLiteral("127.0.0.1");
    return p;
}

// A run whose database is gone for its first box; the first attempt to reach
// it again comes after pausaMs.
ParametrosExecucao parametrosSemBanco(bool retoma, int pausaMs)
{
    ParametrosExecucao p = parametros();
    p.retomaAposQuedaBanco = retoma;
    p.pausaInicialBancoMs = pausaMs;
    return p;
}

std::unique_ptr<EtapasCaixa> etapasSemBanco(const ContextoExecucao& c) { return std::make_unique<BancoCaiNaPrimeiraCaixa>(criarEtapasPadrao(c)); }

// Sends one message as the conveyor does.
void escrever(QTcpSocket& s, const QString& texto)
{
    s.write(base::paraCp1252(texto));
    s.waitForBytesWritten(2000);
}

// What came back once it is as long as the reply expected (replies carry no
// terminator); a longer text shows a reply too many.
QString resposta(QTcpSocket& s, const QString& esperada)
{
    const qsizetype tamanho = base::paraCp1252(esperada).size();
    QByteArray r;
    servirAte([&] {
        s.waitForReadyRead(10);
        r += s.readAll();
        return r.size() >= tamanho;
    });
    return base::deCp1252(r);
}

// One column of every event row, oldest first.
QStringList eventos(const QString& coluna = QStringLiteral("mensagem_erro"))
{
    db::Query q;
    q.setSql(QStringLiteral("SELECT mensagem_erro, string_plc, id_pre_etiqueta FROM kordo_pcp.producao_automatica "
                            "ORDER BY id_producao_automatica"));
    q.open();
    QStringList r;
    for (q.first(); !q.eof(); q.next()) r << q.fieldByName(coluna).asString();
    return r;
}

class FalhaNaCaixa final : public EtapasCaixa {
public:
    void novaCaixa() override {}
    ContextoCaixa caixaEmMaos() const override { return {}; }
    LeituraLeitor receberLeitura(const QString&) override { throw std::runtime_error("banco caiu"); }
    double localizarPreEtiquetaAlfa(const QString&, QString&) override { throw std::runtime_error("banco caiu"); }
    QString processar(const QString&, DadosGravacao&) override { throw std::runtime_error("banco caiu"); }
};

class WorkerTest : public kordo::test::DemoDatabaseTest {
protected:
    void SetUp() override
    {
        DemoDatabaseTest::SetUp();
        if (!IsSkipped()) m_antes = eventos().size();
    }
    QStringList novosEventos(const QString& coluna = QStringLiteral("mensagem_erro")) { return eventos(coluna).mid(m_antes); }
    // The demo plant's Torfresma line running, with its conveyor connected.
    static bool iniciarTorfresma(ExecucaoEstacao& execucao, QTcpSocket& esteira)
    {
        const int porta = portaLivre();
        execucao.iniciar(linha(2, "Torfresma", porta), QStringLiteral("DEMO-STATION"));
        esteira.connectToHost(QHostAddress::LocalHost, quint16(porta));
        return esteira.waitForConnected(5000);
    }
    int m_antes = 0;
};

} // namespace

TEST_P(WorkerTest, TorfresmaRepliesOncePerBoxAndStopsWhileWaiting)
{
    ViewGravada view;
    ExecucaoEstacao execucao(view, criarEtapasPadrao, parametros());
    view.acompanhar(execucao);
    QTcpSocket esteira;
    ASSERT_TRUE(iniciarTorfresma(execucao, esteira));
    const QString caixa = QStringLiteral("0000010010000200001R1004%12500g");
    const QString gravada = QStringLiteral("200: Transação OK");
    escrever(esteira, caixa);
    EXPECT_EQ(resposta(esteira, gravada), gravada);
    // A repeat gets no box and no reply: the next message's reply is the first
    // to come back. (Should both arrive in one read, the keyword still wins.)
    escrever(esteira, caixa);
    const QString erro3 = QStringLiteral("ERROR_0026: Falha comunicaçõa balança (ERRO3) Torfresma");
    escrever(esteira, QStringLiteral("ERRO3"));
    EXPECT_EQ(resposta(esteira, QStringLiteral("400: ") + erro3), QStringLiteral("400: ") + erro3);

    execucao.parar();
    ASSERT_TRUE(servirAte([&] { return view.terminou; }));
    EXPECT_EQ(view.falha, QString());
    EXPECT_EQ(novosEventos(), (QStringList{QStringLiteral("Gerado Lote Entrada"), erro3}));
    EXPECT_TRUE(view.status.contains(QStringLiteral("Lendo Peso...")));
    EXPECT_EQ(view.status.last(), QStringLiteral("ERP Disponível - Aguardando..."));
    EXPECT_TRUE(esteira.state() == QAbstractSocket::UnconnectedState || esteira.waitForDisconnected(5000)); // links closed

    db::Query q;
    q.setSql(QStringLiteral("SELECT COUNT(*) n FROM kordo_pcp.lote_entrada WHERE id_pre_etiqueta = 200001"));
    q.open();
    EXPECT_EQ(q.fieldByName(QStringLiteral("n")).asFloat(), 1);
}

// Line 2's orders go to a destination with separation lots; here its first
// box of a lot is a sample: refused, yet linked to the lot and counted in it;
// weighed again once collected, it is recorded and keeps its place in the lot.
// The numbers the sample drew go to the next box: no number is lost to it.
TEST_P(WorkerTest, TorfresmaSampleBoxIsRefusedWithItsLotWritesKept)
{
    const double ultimoId = db::ProximoSequencial(QStringLiteral("kordo_pcp.sq_lote_entrada"));
    db::Query d;
    d.setSql(QStringLiteral("UPDATE kordo_pec.destino_abate SET coleta_primeira_caixa_lote = 1 WHERE id_destino_abate = 3"));
    d.execSql();
    ViewGravada view;
    ExecucaoEstacao execucao(view, criarEtapasPadrao, parametros());
    view.acompanhar(execucao);
    QTcpSocket esteira;
    ASSERT_TRUE(iniciarTorfresma(execucao, esteira));
    const QString amostra = QStringLiteral("400: ") + textoErro(20), gravada = QStringLiteral("200: Transação OK");
    escrever(esteira, QStringLiteral("0000010010000200001R1004%12500g"));
    EXPECT_EQ(resposta(esteira, amostra), amostra);
    escrever(esteira, QStringLiteral("0000010010000200003R1004%12000g"));
    EXPECT_EQ(resposta(esteira, gravada), gravada);
    // the sample, once collected, is weighed again and recorded in the lot it already has
    d.setSql(QStringLiteral("UPDATE kordo_pcp.pre_etiqueta SET data_coleta_amostra = SYSDATE WHERE id_pre_etiqueta = 200001"));
    d.execSql();
    escrever(esteira, QStringLiteral("0000010010000200001R1004%12500g"));
    EXPECT_EQ(resposta(esteira, gravada), gravada);
    execucao.parar();
    ASSERT_TRUE(servirAte([&] { return view.terminou; }));
    EXPECT_EQ(novosEventos(), (QStringList{textoErro(20), QStringLiteral("Gerado Lote Entrada"), QStringLiteral("Gerado Lote Entrada")}));

    db::Query q;
    q.setSql(QStringLiteral("SELECT pe.id_pre_etiqueta, pe.sequencia_etiqueta, pe.amostra, l.peso_produzido,"
                            " (SELECT COUNT(*) FROM kordo_pcp.lote_entrada le WHERE le.id_pre_etiqueta = pe.id_pre_etiqueta) gravadas"
                            "  FROM kordo_pcp.pre_etiqueta pe JOIN kordo_pcp.lote_separacao l ON l.id_lote_separacao = pe.id_lote_separacao"
                            " ORDER BY pe.id_pre_etiqueta"));
    q.open();
    QStringList linhas;
    for (q.first(); !q.eof(); q.next()) {
        QStringList v;
        for (int i = 0; i < q.fieldCount(); ++i) v << q.field(i).asString();
        linhas << v.join(QLatin1Char(' '));
    }
    EXPECT_EQ(linhas, (QStringList{QStringLiteral("200001 1 S 23,5 1"), QStringLiteral("200003 2 N 23,5 1")}));

    q.setSql(QStringLiteral("SELECT id_lote_entrada - :id n FROM kordo_pcp.lote_entrada WHERE id_lote_entrada > :id ORDER BY id_lote_entrada"));
    q.paramByName(QStringLiteral("id")).setFloat(ultimoId);
    q.open();
    QStringList numeros;
    for (q.first(); !q.eof(); q.next()) numeros << q.field(0).asString();
    EXPECT_EQ(numeros, (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
}

// Holds the first box in its steps until the test lets it go.
class PrimeiraCaixaRetida final : public EtapasDelegadas {
public:
    using EtapasDelegadas::EtapasDelegadas;
    QString processar(const QString& caixa, DadosGravacao& g) override
    {
        {
            std::unique_lock lock(m_mutex);
            if (!m_naMao) {
                m_naMao = true;
                m_mudou.notify_all();
                m_mudou.wait(lock, [&] { return m_solta; });
            }
        }
        return EtapasDelegadas::processar(caixa, g);
    }
    bool naMao()
    {
        std::lock_guard lock(m_mutex);
        return m_naMao;
    }
    void soltar()
    {
        std::lock_guard lock(m_mutex);
        m_solta = true;
        m_mudou.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_mudou;
    bool m_naMao = false, m_solta = false;
};

// Stop with a box in hand and two more the conveyor sent behind it: all three
// are recorded and answered before the run ends; a start meanwhile is refused.
// A message that comes once the run is ending is not handled, and keeps its row.
TEST_P(WorkerTest, StopAnswersTheBoxesTheConveyorHadSent)
{
    ViewGravada view;
    PrimeiraCaixaRetida* retida = nullptr;
    ExecucaoEstacao execucao(
        view,
        [&](const ContextoExecucao& ctx) {
            auto e = std::make_unique<PrimeiraCaixaRetida>(criarEtapasPadrao(ctx));
            retida = e.get();
            return e;
        },
        parametros());
    view.acompanhar(execucao);
    QTcpSocket esteira;
    ASSERT_TRUE(iniciarTorfresma(execucao, esteira));
    const auto caixa = [](int preEtiqueta) { return QStringLiteral("00000100100002%1R1004%12500g").arg(preEtiqueta, 5, 10, QLatin1Char('0')); };
    escrever(esteira, caixa(1));
    ASSERT_TRUE(servirAte([&] { return retida->naMao(); }));
    for (int p : {5, 7}) {
        escrever(esteira, caixa(p));
        servirAte([] { return false; }, 100); // one message each
    }
    execucao.parar();
    EXPECT_THROW(execucao.iniciar(linha(2, "Torfresma", portaLivre()), QStringLiteral("DEMO-STATION")), std::logic_error);
    escrever(esteira, caixa(9));
    servirAte([] { return false; }, 200);
    retida->soltar();
    ASSERT_TRUE(servirAte([&] { return view.terminou; }));
    EXPECT_EQ(view.falha, QString());

    const QString gravada = QStringLiteral("200: Transação OK");
    EXPECT_EQ(resposta(esteira, gravada + gravada + gravada), gravada + gravada + gravada);
    const QString naoProcessada = textoFalhaGeral(QStringLiteral("Mensagem da esteira não processada: a estação parou"));
    const QString g = QStringLiteral("Gerado Lote Entrada");
    EXPECT_EQ(novosEventos(), (QStringList{g, g, g, naoProcessada}));
    EXPECT_EQ(novosEventos(QStringLiteral("string_plc")).last(), caixa(9));
    execucao.iniciar(linha(2, "Torfresma", portaLivre()), QStringLiteral("DEMO-STATION"));
    execucao.parar();
    EXPECT_TRUE(servirAte([&] { return !execucao.emExecucao(); }));
}

// Ended at once (the library goes): joined, no end is told, and what the old
// worker had queued leaves the next run alone.
TEST_P(WorkerTest, EndingAtOnceTellsNoEndAndLeavesTheNextRunAlone)
{
    ViewGravada view;
    ExecucaoEstacao execucao(view, criarEtapasPadrao, parametros());
    view.acompanhar(execucao);
    QTcpSocket esteira;
    ASSERT_TRUE(iniciarTorfresma(execucao, esteira));
    const QString gravada = QStringLiteral("200: Transação OK");
    escrever(esteira, QStringLiteral("0000010010000200001R1004%12500g"));
    EXPECT_EQ(resposta(esteira, gravada), gravada);
    execucao.encerrar();
    EXPECT_EQ(execucao.estado(), StationRunner::Estado::Parada);
    EXPECT_TRUE(esteira.state() == QAbstractSocket::UnconnectedState || esteira.waitForDisconnected(5000));

    QTcpSocket outra;
    ASSERT_TRUE(iniciarTorfresma(execucao, outra));
    escrever(outra, QStringLiteral("0000010010000200003R1004%12000g"));
    EXPECT_EQ(resposta(outra, gravada), gravada) << "the next run was ended by the last one's end";
    EXPECT_FALSE(view.terminou) << "a run ended at once told its end";
    EXPECT_EQ(execucao.estado(), StationRunner::Estado::Executando);
    execucao.parar();
    ASSERT_TRUE(servirAte([&] { return view.terminou; }));
    EXPECT_EQ(novosEventos(), QStringList(2, QStringLiteral("Gerado Lote Entrada")));
}

TEST_P(WorkerTest, FailureEndsTheRunWithItsEventAndThe500Reply)
{
    ViewGravada view;
    ExecucaoEstacao execucao(view, [](const ContextoExecucao&) { return std::make_unique<FalhaNaCaixa>(); }, parametros());
    view.acompanhar(execucao);
    const int porta = portaLivre();
    execucao.iniciar(linha(3, "WR Automação", porta), QStringLiteral("DEMO-STATION"));
    QTcpSocket esteira;
    esteira.connectToHost(QHostAddress::LocalHost, quint16(porta));
    ASSERT_TRUE(esteira.waitForConnected(5000));
    escrever(esteira, QStringLiteral("0000010010000300001R1004%12500g"));
    // the conveyor hears the station's code; the cause is for the log and the event
    const QString falha = QStringLiteral("500: ERROR_9999: Erro geral");
    EXPECT_EQ(resposta(esteira, falha), falha);
    ASSERT_TRUE(servirAte([&] { return view.terminou; }));
    EXPECT_EQ(view.falha, QStringLiteral("ERROR_9999: Erro geral-banco caiu"));
    EXPECT_EQ(novosEventos(), QStringList{QStringLiteral("ERROR_9999: Erro geral-banco caiu")});
    EXPECT_FALSE(execucao.emExecucao());
}

// The database goes away: the link stays, the box in hand and every box
// meanwhile get the error reply, and once the database answers again the
// run starts again with the events of those boxes written.
TEST_P(WorkerTest, DatabaseLostKeepsTheLinkAnswersEveryBoxAndStartsAgain)
{
    for (const bool retoma : {true, false}) {
        SCOPED_TRACE(retoma ? "run that starts again by itself" : "run the operator starts again");
        const int antes = eventos().size();
        ViewGravada view;
        ExecucaoEstacao execucao(view, etapasSemBanco, parametrosSemBanco(retoma, 300));
        view.acompanhar(execucao);
        QTcpSocket esteira;
        ASSERT_TRUE(iniciarTorfresma(execucao, esteira));
        const QString semBanco = QStringLiteral("500: ERROR_9999: Erro geral-Banco de dados indisponível");
        escrever(esteira, QStringLiteral("0000010010000200001R1004%12500g"));
        if (!retoma) {
            EXPECT_TRUE(resposta(esteira, QStringLiteral("500: ")).startsWith(QStringLiteral("500: ERROR_9999")));
            ASSERT_TRUE(servirAte([&] { return view.terminou; }));
            EXPECT_TRUE(view.falha.startsWith(QStringLiteral("ERROR_9999: Erro geral-server closed")));
            EXPECT_TRUE(view.falha.contains(QStringLiteral("pressione Iniciar"))) << view.falha.toStdString();
            continue;
        }
        EXPECT_EQ(resposta(esteira, semBanco), semBanco);
        escrever(esteira, QStringLiteral("0000010010000200003R1004%12000g")); // before the next attempt is due
        EXPECT_EQ(resposta(esteira, semBanco), semBanco);
        QThread::msleep(400);
        const QString gravada = QStringLiteral("200: Transação OK");
        escrever(esteira, QStringLiteral("0000010010000200001R1004%12500g")); // the first box, sent again
        EXPECT_EQ(resposta(esteira, gravada), gravada);
        execucao.parar();
        ASSERT_TRUE(servirAte([&] { return view.terminou; }));
        EXPECT_EQ(view.falha, QString());
        const QString indisponivel = QStringLiteral("ERROR_9999: Erro geral-Banco de dados indisponível: server closed the connection unexpectedly");
        EXPECT_EQ(eventos().mid(antes), (QStringList{indisponivel, indisponivel, QStringLiteral("Gerado Lote Entrada")}));
        EXPECT_EQ(eventos(QStringLiteral("string_plc")).mid(antes, 2),
                  (QStringList{QStringLiteral("0000010010000200001R1004%12500g"), QStringLiteral("0000010010000200003R1004%12000g")}));
        EXPECT_EQ(view.avisos.size(), 1); // told once, and over when the database is back
        EXPECT_TRUE(view.resolvidos.contains(QStringLiteral("banco")));
        const auto depois = [&](const char* a, const char* b) {
            return view.status.indexOf(QString::fromUtf8(b), view.status.indexOf(QString::fromUtf8(a))) > 0;
        };
        EXPECT_TRUE(depois("Banco de dados indisponível - aguardando...", "Banco de dados restabelecido - reiniciando o processo..."))
            << view.status.join(QLatin1Char('|')).toStdString();
    }
}

// A run that is stopped while it waits for its database does not drop the rows
// of the boxes it answered meanwhile.
TEST_P(WorkerTest, RunEndingWhileTheDatabaseIsAwayWritesTheRowsItKept)
{
    ViewGravada view;
    ExecucaoEstacao execucao(view, etapasSemBanco, parametrosSemBanco(true, 60000)); // no attempt is due before the stop
    view.acompanhar(execucao);
    QTcpSocket esteira;
    ASSERT_TRUE(iniciarTorfresma(execucao, esteira));
    const QString semBanco = QStringLiteral("500: ERROR_9999: Erro geral-Banco de dados indisponível");
    escrever(esteira, QStringLiteral("0000010010000200001R1004%12500g"));
    EXPECT_EQ(resposta(esteira, semBanco), semBanco);
    escrever(esteira, QStringLiteral("0000010010000200003R1004%12000g"));
    EXPECT_EQ(resposta(esteira, semBanco), semBanco);
    execucao.parar();
    ASSERT_TRUE(servirAte([&] { return view.terminou; }));
    const QString indisponivel = QStringLiteral("ERROR_9999: Erro geral-Banco de dados indisponível: server closed the connection unexpectedly");
    EXPECT_EQ(novosEventos(), (QStringList{indisponivel, indisponivel}));
    EXPECT_EQ(novosEventos(QStringLiteral("string_plc")),
              (QStringList{QStringLiteral("0000010010000200001R1004%12500g"), QStringLiteral("0000010010000200003R1004%12000g")}));
}

TEST_P(WorkerTest, AsuanWithoutTheOpcLibraryAbandonsTheStart)
{
    ViewGravada view;
    ParametrosExecucao p = parametros();
    p.pastaBibliotecaOpc = QStringLiteral("/nonexistent");
    ExecucaoEstacao execucao(view, criarEtapasPadrao, p);
    view.acompanhar(execucao);
    EXPECT_THROW(execucao.iniciar(linha(4, "Asuan", 0), QStringLiteral("DEMO-STATION")), std::runtime_error);
    EXPECT_FALSE(execucao.emExecucao());
    EXPECT_EQ(novosEventos(), QStringList{QStringLiteral("ERROR_9994: Erro ao buscar nomes da tag's na tabela de parâmetros")});
}

// An Aplipack link that cannot even open is reported, then its endpoint is
// checked as for any client link; the run goes on.
TEST_P(WorkerTest, AplipackThatCannotOpenWarnsThenChecksItsPort)
{
    ViewGravada view;
    ExecucaoEstacao execucao(view, criarEtapasPadrao, parametros());
    view.acompanhar(execucao);
    execucao.iniciar(linha(1, "Aplipack", 0), QStringLiteral("DEMO-STATION"));
    EXPECT_TRUE(execucao.emExecucao());
    ASSERT_EQ(view.mensagens.size(), 2) << view.mensagens.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(view.mensagens[0].startsWith(QStringLiteral("Não foi possível abrir a porta de comunicação \"")));
    EXPECT_EQ(view.mensagens[1], QStringLiteral("Porta de Comunicação parametrizada \"127.0.0.1:0\" não existe ou está indisponível."));
    execucao.parar();
    EXPECT_TRUE(servirAte([&] { return view.terminou; }));
}

// The demo plant's reader and scale line, its devices on pseudo-terminals.
class LeitorBalancaTest : public WorkerTest {
protected:
    void SetUp() override
    {
        WorkerTest::SetUp();
        if (IsSkipped()) return;
        m_ambiente = {{"TMPDIR", qgetenv("TMPDIR")}, {"KORDO_PORTAS", qgetenv("KORDO_PORTAS")}};
        qputenv("TMPDIR", QFile::encodeName(m_tmp.path())); // PORT.INI stays in the test's folder
        qputenv("KORDO_PORTAS", QStringLiteral("COM1=%1;COM2=%2").arg(balanca.slavePath(), leitor.slavePath()).toUtf8());
        db::Query q;
        q.setSql(QStringLiteral("UPDATE kordo_pcp.linha_producao SET timeout_pesagem = 1000 WHERE id_linha_producao = 5"));
        q.execSql();
    }
    void TearDown() override
    {
        for (const auto& [nome, valor] : m_ambiente) {
            if (valor.isNull()) qunsetenv(nome);
            else qputenv(nome, valor);
        }
        WorkerTest::TearDown();
    }

    // Scans one pre-label once the worker waits for it and serves the run until
    // the box is handled; `balanca` (if any) sends the box's weight once its
    // weighing window is open.
    void lerCaixa(ViewGravada& view, const QString& leitura, const std::function<void()>& balanca = {})
    {
        const int caixas = view.grades;
        ASSERT_TRUE(servirAte([&] { return view.monitor.count(QStringLiteral("Aguardando leitura do leitor serial")) > caixas; }));
        const auto pesagens = view.status.count(QStringLiteral("Lendo Peso..."));
        leitor.enviar(leitura.toLatin1());
        if (balanca) {
            ASSERT_TRUE(servirAte([&] { return view.status.count(QStringLiteral("Lendo Peso...")) > pesagens; }));
            balanca();
        }
        ASSERT_TRUE(servirAte([&] { return view.grades > caixas; })) << leitura.toStdString();
    }
    static QString caixa(int produto, int preEtiqueta)
    {
        return sim::leituraPreEtiqueta(produto, preEtiqueta, QLatin1Char('R'), QLatin1Char('1'), 4);
    }
    static void exec(const QString& sql)
    {
        db::Query q;
        q.setSql(sql);
        q.execSql();
    }

    QTemporaryDir m_tmp;
    std::vector<std::pair<const char*, QByteArray>> m_ambiente;
    sim::PseudoTerminal balanca, leitor;
};

TEST_P(LeitorBalancaTest, WeighsReadBoxesRejectsSilentScaleAndShortReadingThenStops)
{
    ViewGravada view;
    ExecucaoEstacao execucao(view, criarEtapasPadrao, parametros());
    view.acompanhar(execucao);
    execucao.iniciar(linha(5, "", 0), QStringLiteral("DEMO-STATION"));
    EXPECT_TRUE(view.mensagens.isEmpty()) << view.mensagens.join(QLatin1Char('\n')).toStdString();

    // Silent first, before the scale streams at all.
    bool balancaLigada = false;
    double kg = 12.5;
    QTimer quadros;
    QObject::connect(&quadros, &QTimer::timeout, [&] {
        if (balancaLigada) balanca.enviar(sim::montarQuadro(sim::LayoutBalanca{}, kg, true));
    });
    quadros.start(50);

    const QString caixa1 = sim::leituraPreEtiqueta(1001, 500001, QLatin1Char('R'), QLatin1Char('1'), 4);
    const QString caixa2 = sim::leituraPreEtiqueta(1001, 500007, QLatin1Char('R'), QLatin1Char('1'), 4);
    const QString silenciosa = sim::leituraPreEtiqueta(1004, 500010, QLatin1Char('R'), QLatin1Char('1'), 4);
    lerCaixa(view, silenciosa);
    balancaLigada = true;
    lerCaixa(view, caixa1);
    kg = 12.75; // the next box on the scale
    lerCaixa(view, caixa2);
    lerCaixa(view, caixa1.left(24));

    execucao.parar();
    ASSERT_TRUE(servirAte([&] { return view.terminou; }));
    EXPECT_EQ(view.falha, QString());
    EXPECT_FALSE(execucao.emExecucao());
    const QString erro19 = textoErro(19) + QStringLiteral(": ") + caixa1.left(24);
    EXPECT_EQ(novosEventos(), (QStringList{textoErro(2), QStringLiteral("Gerado Lote Entrada"), QStringLiteral("Gerado Lote Entrada"),
                                           erro19}))
        << view.monitor.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(novosEventos(QStringLiteral("string_plc")), (QStringList{silenciosa, caixa1 + QStringLiteral("12500g"),
                                                caixa2 + QStringLiteral("12750g"), QStringLiteral("00000000000000000000000000000g")}));

    db::Query q;
    q.setSql(QStringLiteral("SELECT id_pre_etiqueta, peso, id_linha_producao FROM kordo_pcp.lote_entrada "
                            "WHERE id_pre_etiqueta IN (500001, 500007, 500010) ORDER BY id_pre_etiqueta"));
    q.open();
    ASSERT_EQ(q.recordCount(), 2);
    EXPECT_EQ(q.fieldByName(QStringLiteral("id_pre_etiqueta")).asFloat(), 500001);
    EXPECT_DOUBLE_EQ(q.fieldByName(QStringLiteral("peso")).asFloat(), 12.0); // 12.5 kg gross less the 0.5 kg box
    EXPECT_EQ(q.fieldByName(QStringLiteral("id_linha_producao")).asFloat(), 5);

    // the run closed both ports
    EXPECT_TRUE(devices::PortaSerialDisponivel(balanca.slavePath(), devices::ResolvedorPortas()));
    EXPECT_TRUE(devices::PortaSerialDisponivel(leitor.slavePath(), devices::ResolvedorPortas()));
}

// The one frame the scale sends is the first box's; the silent box after it
// must not take that weight.
TEST_P(LeitorBalancaTest, SilentScaleAfterAGoodBoxLendsItNoWeight)
{
    ViewGravada view;
    ExecucaoEstacao execucao(view, criarEtapasPadrao, parametros());
    view.acompanhar(execucao);
    execucao.iniciar(linha(5, "", 0), QStringLiteral("DEMO-STATION"));
    const QString boa = sim::leituraPreEtiqueta(1001, 500001, QLatin1Char('R'), QLatin1Char('1'), 4);
    const QString silenciosa = sim::leituraPreEtiqueta(1001, 500007, QLatin1Char('R'), QLatin1Char('1'), 4);

    ASSERT_TRUE(servirAte([&] { return view.monitor.contains(QStringLiteral("Aguardando leitura do leitor serial")); }));
    leitor.enviar(boa.toLatin1());
    ASSERT_TRUE(servirAte([&] { return view.status.contains(QStringLiteral("Lendo Peso...")); })); // its weighing window is open
    balanca.enviar(sim::montarQuadro(sim::LayoutBalanca{}, 12.5, true));
    ASSERT_TRUE(servirAte([&] { return view.grades > 0; }));
    lerCaixa(view, silenciosa);

    execucao.parar();
    ASSERT_TRUE(servirAte([&] { return view.terminou; }));
    EXPECT_EQ(novosEventos(), (QStringList{QStringLiteral("Gerado Lote Entrada"), textoErro(2)}));
    EXPECT_EQ(novosEventos(QStringLiteral("string_plc")), (QStringList{boa + QStringLiteral("12500g"), silenciosa}));
    EXPECT_EQ(novosEventos(QStringLiteral("id_pre_etiqueta")).last(), QStringLiteral("500007")) << "the refused box is named";
}

// A network scale that is not up when the run starts, or drops during it: the
// operator is told once, the boxes weighed meanwhile are refused, and the
// scale weighs the next box once it is back. A scale that still shows the
// weight the previous box took (that box still on it) weighs nothing.
TEST_P(LeitorBalancaTest, NetworkScaleDownIsWarnedOnceAndWeighsAgainWhenBack)
{
    const int porta = portaLivre();
    exec(QStringLiteral("UPDATE kordo_pcp.parametro_balanca_item SET padrao = 1 - padrao"));
    exec(QStringLiteral("UPDATE kordo_pcp.parametro_balanca_item SET ip_porta = %1 WHERE id_parametro_balanca_item = 2").arg(porta));
    sim::LayoutBalanca layout;
    layout.fim = 0;
    layout.tamanho = 10;
    layout.posicaoPeso = 2;
    QTcpServer servidor;
    QTcpSocket* balanca = nullptr;
    auto ligar = [&] {
        ASSERT_TRUE(servidor.listen(QHostAddress::LocalHost, quint16(porta)));
        ASSERT_TRUE(servirAte([&] { return servidor.hasPendingConnections(); }));
        balanca = servidor.nextPendingConnection();
    };
    // A settled weight: repeated until the parser judges it stable.
    auto pesar = [&](double kg) {
        return [&, kg] {
            for (int i = 0; i < 4; ++i) balanca->write(sim::montarQuadro(layout, kg, true));
            balanca->flush();
        };
    };

    ViewGravada view;
    ExecucaoEstacao execucao(view, criarEtapasPadrao, parametros());
    view.acompanhar(execucao);
    execucao.iniciar(linha(5, "", 0), QStringLiteral("DEMO-STATION"));
    EXPECT_EQ(view.mensagens, QStringList{QStringLiteral("Porta de Comunicação parametrizada \"127.0.0.1:%1\" não existe ou está "
                                                         "indisponível.").arg(porta)});
    lerCaixa(view, caixa(1001, 500013)); // not up yet
    ligar();
    lerCaixa(view, caixa(1001, 500001), pesar(12.5));

    // the previous box is still on the scale when the next one is read
    ASSERT_TRUE(servirAte([&] { return view.monitor.count(QStringLiteral("Aguardando leitura do leitor serial")) > view.grades; }));
    pesar(12.5)();
    ASSERT_TRUE(balanca->waitForBytesWritten(1000) || balanca->bytesToWrite() == 0);
    lerCaixa(view, caixa(1001, 500019));

    servidor.close();
    balanca->abort();
    const QString endereco = QStringLiteral("127.0.0.1:%1").arg(porta);
    ASSERT_TRUE(servirAte([&] { return view.avisos.size() == 1; }));
    EXPECT_TRUE(view.avisos[0].startsWith(QStringLiteral("Balança \"%1\" desconectada").arg(endereco))) << view.avisos[0].toStdString();
    lerCaixa(view, caixa(1004, 500010)); // dropped
    ligar();
    lerCaixa(view, caixa(1001, 500007), pesar(11.75));
    EXPECT_EQ(view.resolvidos, QStringList{endereco}) << "the warning goes when the scale is back";

    execucao.parar();
    ASSERT_TRUE(servirAte([&] { return view.terminou; }));
    EXPECT_EQ(view.mensagens.size(), 1) << "no message box during the run: " << view.mensagens.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(view.chavesAvisos, QStringList{endereco});
    const QString erro2 = textoErro(2);
    EXPECT_EQ(novosEventos(), (QStringList{erro2, QStringLiteral("Gerado Lote Entrada"), erro2, erro2, QStringLiteral("Gerado Lote Entrada")}));
    EXPECT_EQ(novosEventos(QStringLiteral("id_pre_etiqueta")),
              (QStringList{QStringLiteral("500013"), QStringLiteral("500001"), QStringLiteral("500019"), QStringLiteral("500010"),
                           QStringLiteral("500007")}));
    EXPECT_EQ(novosEventos(QStringLiteral("string_plc")).last(), caixa(1001, 500007) + QStringLiteral("11750g"));
}

// The device check's warning is the one box the operator sees; the start then ends silently.
TEST_P(LeitorBalancaTest, WorkstationWithoutScalesAbandonsTheStartAfterOneWarning)
{
    ViewGravada view;
    ExecucaoEstacao execucao(view, criarEtapasPadrao, parametros());
    view.acompanhar(execucao);
    EXPECT_THROW(execucao.iniciar(linha(5, "", 0), QStringLiteral("OUTRA-ESTACAO")), InicioAbortado);
    EXPECT_EQ(view.mensagens, QStringList{QStringLiteral("ATENÇÃO! Não existem balanças parametrizadas. Por favor verifique.")});
    EXPECT_FALSE(execucao.emExecucao());
}

INSTANTIATE_TEST_SUITE_P(Engines, WorkerTest, ::testing::ValuesIn(kordo::test::engines()), kordo::test::engineName);
INSTANTIATE_TEST_SUITE_P(Engines, LeitorBalancaTest, ::testing::ValuesIn(kordo::test::engines()), kordo::test::engineName);
