#include "labels/SinkImpressora.h"
#include "labels/SaidaImpressora.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace labels;
using kordo::test::SinkImpressora;

namespace {

QString mensagemDe(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

TEST(PortaImpressora, NamesLeadToDevicesFilesAndTcpPrinters)
{
    qputenv("KORDO_PORTAS", "LPT2=/tmp/zebra-lpt2");
    using T = DestinoPorta::Tipo;
    const struct { const char* porta; T tipo; const char* alvo; int tcp; bool criar; } casos[] = {
        {"LPT1", T::Arquivo, "/dev/usb/lp0", 0, false},
        {"lpt2", T::Arquivo, "/tmp/zebra-lpt2", 0, false},
        {"COM3", T::Arquivo, "/dev/ttyS2", 0, false},
        {"zebra01:9100", T::Tcp, "zebra01", 9100, false},
        {"tcp://10.0.0.7:6101", T::Tcp, "10.0.0.7", 6101, false},
        {"tsprn", T::Arquivo, "tsprn", 0, true},
        {"/var/spool/etq.zpl", T::Arquivo, "/var/spool/etq.zpl", 0, true},
    };
    for (const auto& c : casos) {
        const DestinoPorta d = ResolverPortaImpressora(QString::fromUtf8(c.porta));
        EXPECT_EQ(d.tipo, c.tipo) << c.porta;
        EXPECT_EQ(d.tipo == T::Tcp ? d.host : d.caminho, QString::fromUtf8(c.alvo)) << c.porta;
        EXPECT_EQ(d.porta, c.tcp) << c.porta;
        EXPECT_EQ(d.criar, c.criar) << c.porta;
    }
    EXPECT_THROW(ResolverPortaImpressora(QStringLiteral("\\\\servidor\\zebra")), ErroSaida);
    EXPECT_THROW(ResolverPortaImpressora(QStringLiteral("h:70000")), ErroSaida);
    qunsetenv("KORDO_PORTAS");
}

TEST(EnviarDadosPorta, LabelArrivesByteExactOverTcp)
{
    SinkImpressora sink;
    const QString zpl = QStringLiteral("^XA^CI28^FDPeso Líquido: 12,500 kg^FS^XZ");
    EnviarDadosPorta(zpl, sink.endereco());
    EnviarDadosPorta(zpl, QStringLiteral("tcp://127.0.0.1:%1").arg(sink.porta()));
    EnviarDadosPorta(QStringLiteral("   "), sink.endereco()); // blank: nothing sent
    const auto jobs = sink.aguardar(2);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0], zpl.toUtf8() + "\r\n");
    EXPECT_EQ(jobs[1], jobs[0]);
}

TEST(EnviarDadosPorta, RefusedOrStalledPrinterFailsWithTheOperatorsMessage)
{
    const TimeoutsImpressora antes = timeoutsImpressora();
    definirTimeoutsImpressora({1000, 300});
    int livre = 0;
    {
        SinkImpressora fechado;
        livre = fechado.porta();
    }
    const QString recusada = QStringLiteral("127.0.0.1:%1").arg(livre);
    EXPECT_EQ(mensagemDe([&] { EnviarDadosPorta(QStringLiteral("^XA^XZ"), recusada); }),
              QStringLiteral("Problemas ao abrir conexão com a porta ") + recusada + QStringLiteral(" da impressora !"));

    // accepts, then never reads: the write times out instead of hanging
    SinkImpressora parado(false);
    const QString grande(16 * 1024 * 1024, QLatin1Char('A'));
    EXPECT_EQ(mensagemDe([&] { EnviarDadosPorta(grande, parado.endereco()); }),
              QStringLiteral("Problemas ao abrir conexão com a porta ") + parado.endereco() + QStringLiteral(" da impressora !"));
    definirTimeoutsImpressora(antes);
}

TEST(EnviarDadosPorta, LowerCaseTsprnIsAFileOfThatName)
{
    QTemporaryDir dir;
    const QString antes = QDir::currentPath();
    QDir::setCurrent(dir.path());
    EnviarDadosPorta(QStringLiteral("^XA^XZ"), QStringLiteral("tsprn"));
    QDir::setCurrent(antes);
    QFile f(dir.filePath(QStringLiteral("tsprn")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("^XA^XZ\r\n"));
}

TEST(EnviarArquivoPorta, LinesAreJoinedAndAMissingFileIsAFailure)
{
    SinkImpressora sink;
    QTemporaryDir dir;
    const QString arquivo = dir.filePath(QStringLiteral("etiqueta_1"));
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("^XA\r\n^FDCaixa 1^FS\r\n^XZ\r\n");
    f.close();
    QStringList mensagens;
    auto mensagem = [&](const QString& t, int) { mensagens << t; };
    EXPECT_FALSE(EnviarArquivoPorta(arquivo, sink.endereco(), mensagem));
    const auto jobs = sink.aguardar(1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0], QByteArray("^XA^FDCaixa 1^FS^XZ\r\n"));
    EXPECT_TRUE(EnviarArquivoPorta(dir.filePath(QStringLiteral("nada")), sink.endereco(), mensagem));
    EXPECT_TRUE(mensagens.isEmpty());

    EXPECT_TRUE(EnviarArquivoPorta(arquivo, QStringLiteral("\\\\servidor\\zebra"), mensagem));
    EXPECT_EQ(mensagens, QStringList{QStringLiteral("Problemas ao abrir a porta \\\\servidor\\zebra da impressora !")});
}

// A CUPS scheduler of the test run (CUPS_SERVER) with a raw queue named
// KORDO_TEST_CUPS_QUEUE whose device is a TCP printer on 127.0.0.1 at
// KORDO_TEST_CUPS_SINK_PORT, where each test listens.
class Spooler : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("KORDO_TEST_CUPS_QUEUE")) GTEST_SKIP() << "KORDO_TEST_CUPS_QUEUE is not set";
        fila = qEnvironmentVariable("KORDO_TEST_CUPS_QUEUE");
        sink = std::make_unique<SinkImpressora>(true, qEnvironmentVariableIntValue("KORDO_TEST_CUPS_SINK_PORT"));
    }
    QString fila;
    std::unique_ptr<SinkImpressora> sink;
};

TEST_F(Spooler, LabelsReachThePrinterThroughTheQueue)
{
    const QString zpl = QStringLiteral("^XA^FDCaixa 00001234007 12,500 kg^FS^XZ");
    EnviarDadosPorta(zpl, QStringLiteral("generic")); // any case: the queue whose name holds "Generic"
    EXPECT_EQ(ImpressoraAtual(), fila);
    auto jobs = sink->aguardar(1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0], zpl.toUtf8());

    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("etiqueta_9")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("^XA\r\n^XZ\r\n");
    f.close();
    QStringList mensagens;
    EXPECT_EQ(EnviarArquivoSpool(f.fileName(), QString(), [&](const QString& t, int) { mensagens << t; }), 0);
    jobs = sink->aguardar(2);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[1], QByteArray("^XA\r\n^XZ\r\n")); // queued unchanged
    EXPECT_TRUE(mensagens.isEmpty());

    // exactly "TSPRN": a text page of the current printer
    EnviarDadosPorta(QStringLiteral("Caixa 1"), QStringLiteral("TSPRN"));
    jobs = sink->aguardar(3);
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(jobs[2], QByteArray("Caixa 1\r\n"));
}

TEST_F(Spooler, AnUnknownPrinterIsAnErrorNeverAnotherPrinter)
{
    EXPECT_THROW(EnviarSpoolRaw(QStringLiteral("NAO-EXISTE"), "x"), std::runtime_error);
    QStringList mensagens;
    EXPECT_NE(EnviarArquivoSpool(QStringLiteral("/nao/existe"), QStringLiteral("NAO-EXISTE"), [&](const QString& t, int) { mensagens << t; }), 0);
    ASSERT_EQ(mensagens.size(), 1);
    EXPECT_TRUE(mensagens[0].startsWith(QStringLiteral("Impressora Padrão não localizada !")));
    EXPECT_TRUE(sink->trabalhos().empty());
}

} // namespace
