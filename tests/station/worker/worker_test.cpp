#include "db/Query.h"
#include "station/StationView.h"
#include "station/links/Cp1252.h"
#include "station/worker/EtapasPadrao.h"
#include "station/worker/ExecucaoEstacao.h"
#include "support/TestDatabase.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>

using namespace station;
using namespace station::worker;

namespace {

class ViewGravada final : public StationView {
public:
    void mostrarStatus(const QString& t) override { status << t; }
    void atualizarGrade() override { ++grades; }
    void registrarMonitor(const QString&) override {}
    void exibirMensagem(const QString& t, MessageKind) override { mensagens << t; }
    void fimDaExecucao(const QString& f) override { falha = f; terminou = true; }
    QStringList status, mensagens;
    int grades = 0;
    bool terminou = false;
    QString falha;
};

bool servirAte(const std::function<bool()>& pronto, int ms = 20000)
{
    QDeadlineTimer prazo(ms);
    while (!pronto() && !prazo.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return pronto();
}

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

// Sends one message as the conveyor does and collects what comes back within the wait.
QString enviar(QTcpSocket& s, const QString& texto, int esperaMs = 10000)
{
    s.write(links::paraCp1252(texto));
    s.waitForBytesWritten(2000);
    QByteArray r;
    servirAte([&] { return s.waitForReadyRead(10) || s.bytesAvailable() > 0; }, esperaMs);
    r += s.readAll();
    servirAte([&] { return !s.waitForReadyRead(50); }, 300);
    r += s.readAll();
    return links::deCp1252(r);
}

QStringList eventos()
{
    db::Query q;
    q.setSql(QStringLiteral("SELECT mensagem_erro, id_linha_producao FROM kordo_pcp.producao_automatica ORDER BY id_producao_automatica"));
    q.open();
    QStringList r;
    for (q.first(); !q.eof(); q.next()) r << q.fieldByName(QStringLiteral("mensagem_erro")).asString();
    return r;
}

class FalhaNaCaixa final : public EtapasCaixa {
public:
    QString processar(const QString&, ContextoCaixa&, DadosGravacao&) override { throw std::runtime_error("banco caiu"); }
};

class WorkerTest : public kordo::test::DemoDatabaseTest {
protected:
    void SetUp() override
    {
        DemoDatabaseTest::SetUp();
        if (!IsSkipped()) m_antes = eventos().size();
    }
    QStringList novosEventos() { return eventos().mid(m_antes); }
    int m_antes = 0;
};

} // namespace

TEST_P(WorkerTest, TorfresmaRepliesOncePerBoxAndStopsWhileWaiting)
{
    ViewGravada view;
    ExecucaoEstacao execucao(view, criarEtapasPadrao, parametros());
    const int porta = portaLivre();
    execucao.iniciar(linha(2, "Torfresma", porta), QStringLiteral("DEMO-STATION"));

    QTcpSocket esteira;
    esteira.connectToHost(QHostAddress::LocalHost, quint16(porta));
    ASSERT_TRUE(esteira.waitForConnected(5000));
    const QString caixa = QStringLiteral("0000010010000200001R1004%12500g");
    EXPECT_EQ(enviar(esteira, caixa), QStringLiteral("200: Transação OK"));
    EXPECT_EQ(enviar(esteira, caixa, 500), QString()); // a repeat gets no box and no reply
    const QString erro3 = QStringLiteral("ERROR_0026: Falha comunicaçõa balança (ERRO3) Torfresma");
    EXPECT_EQ(enviar(esteira, QStringLiteral("ERRO3")), QStringLiteral("400: ") + erro3);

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

TEST_P(WorkerTest, FailureEndsTheRunWithItsEventAndThe500Reply)
{
    ViewGravada view;
    ExecucaoEstacao execucao(view, [](const ContextoExecucao&) { return std::make_unique<FalhaNaCaixa>(); }, parametros());
    const int porta = portaLivre();
    execucao.iniciar(linha(3, "WR Automação", porta), QStringLiteral("DEMO-STATION"));
    QTcpSocket esteira;
    esteira.connectToHost(QHostAddress::LocalHost, quint16(porta));
    ASSERT_TRUE(esteira.waitForConnected(5000));
    EXPECT_EQ(enviar(esteira, QStringLiteral("0000010010000300001R1004%12500g")),
              QStringLiteral("500: ERROR_9999: Erro geral-banco caiu"));
    ASSERT_TRUE(servirAte([&] { return view.terminou; }));
    EXPECT_EQ(view.falha, QStringLiteral("ERROR_9999: Erro geral-banco caiu"));
    EXPECT_EQ(novosEventos(), QStringList{QStringLiteral("ERROR_9999: Erro geral-banco caiu")});
    EXPECT_FALSE(execucao.emExecucao());
}

TEST_P(WorkerTest, AsuanWithoutTheOpcLibraryAbandonsTheStart)
{
    ViewGravada view;
    ParametrosExecucao p = parametros();
    p.pastaBibliotecaOpc = QStringLiteral("/nonexistent");
    ExecucaoEstacao execucao(view, criarEtapasPadrao, p);
    EXPECT_THROW(execucao.iniciar(linha(4, "Asuan", 0), QStringLiteral("DEMO-STATION")), std::runtime_error);
    EXPECT_FALSE(execucao.emExecucao());
    EXPECT_EQ(novosEventos(), QStringList{QStringLiteral("ERROR_9994: Erro ao buscar nomes da tag's na tabela de parâmetros")});
}

INSTANTIATE_TEST_SUITE_P(Engines, WorkerTest, ::testing::ValuesIn(kordo::test::engines()), kordo::test::engineName);
