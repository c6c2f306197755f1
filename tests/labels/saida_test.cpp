/*
 * Checks where a printer port name leads and what arrives there, over TCP, a character device,
 * spool files and a CUPS queue. ResolverPortaImpressora is tested on its own as a table of names,
 * while the sending functions are run against a real receiver: SinkImpressora, a pseudo-terminal
 * or a temporary folder. Failures surface in two ways, as an exception from EnviarDadosPorta or as
 * a return value and callback from the file functions. Environment variables, the current folder
 * and the printer timeouts belong to the whole process, so tests that change them put them back.
 */
#include "labels/SinkImpressora.h"
#include "labels/SaidaImpressora.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using namespace labels;
using kordo::test::SinkImpressora;

namespace {

// Returns the text of the exception that f throws, or an empty string if it throws none, so
// comparing with an expected message also fails when the call wrongly succeeds.
QString mensagemDe(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

// Environment settings of one test, put back as they were when it ends.
class Ambiente {
public:
    // The old value is read in the initializers, before the body overwrites it. Only the pointer
    // to the name is kept, so it must outlive the object, as a string literal does.
    Ambiente(const char* nome, const QString& valor) : m_nome(nome), m_antes(qgetenv(nome)), m_havia(qEnvironmentVariableIsSet(nome))
    {
        qputenv(nome, valor.toUtf8());
    }
    // m_havia separates a variable that was unset from one set to an empty value; the saved bytes
    // look the same for both.
    ~Ambiente() { m_havia ? void(qputenv(m_nome, m_antes)) : void(qunsetenv(m_nome)); }

private:
    const char* m_nome;
    QByteArray m_antes;
    bool m_havia;
};

// Names resolve in any letter case, through KORDO_PORTAS where it has an entry. Among the names
// refused at the end, h:70000 exceeds the highest TCP port, 65535.
TEST(PortaImpressora, APortLeadsToTcpADeviceOrTheSpoolFolderOnly)
{
    const Ambiente portas("KORDO_PORTAS", QStringLiteral("LPT2=/dev/serial/by-id/zebra;REDE=zebra02:9100;SPOOL=/srv/etiquetas/zebra.3"));
    const Ambiente spool("KORDO_SPOOL_DIR", QStringLiteral("/srv/etiquetas/"));
    using T = DestinoPorta::Tipo;
    // alvo is the host for TCP and the path otherwise. LPT and COM numbers count from 1 and
    // devices from 0, so COM3 is ttyS2. In spool names a space or dot becomes an underscore:
    // "linha 2.zpl" gives linha_2_zpl. A path with ".." is not taken as a spool file even though
    // it begins with the spool folder.
    const struct { const char* porta; T tipo; const char* alvo; const char* arquivo; int tcp; bool seguirLink; } casos[] = {
        {"LPT1", T::Dispositivo, "/dev/usb/lp0", "", 0, false},
        {"lpt2", T::Dispositivo, "/dev/serial/by-id/zebra", "", 0, true}, // the plant's own setting may name a link
        {"COM3", T::Dispositivo, "/dev/ttyS2", "", 0, false},
        {"/var/spool/etq.zpl", T::Dispositivo, "/var/spool/etq.zpl", "", 0, false}, // outside the spool: a device or nothing
        {"zebra01:9100", T::Tcp, "zebra01", "", 9100, false},
        {"tcp://10.0.0.7:6101", T::Tcp, "10.0.0.7", "", 6101, false},
        {"rede", T::Tcp, "zebra02", "", 9100, false},
        {"/srv/etiquetas/linha 2.zpl", T::Spool, "/srv/etiquetas", "linha_2_zpl", 0, false},
        {"/srv/etiquetas/../etc/passwd", T::Dispositivo, "/srv/etiquetas/../etc/passwd", "", 0, false},
        {"/srv/etiquetas/..", T::Dispositivo, "/srv/etiquetas/..", "", 0, false},
        {"spool", T::Spool, "/srv/etiquetas", "zebra_3", 0, false},
    };
    for (const auto& c : casos) {
        const DestinoPorta d = ResolverPortaImpressora(QString::fromUtf8(c.porta));
        EXPECT_EQ(d.tipo, c.tipo) << c.porta;
        EXPECT_EQ(d.tipo == T::Tcp ? d.host : d.caminho, QString::fromUtf8(c.alvo)) << c.porta;
        EXPECT_EQ(d.nomeArquivo, QString::fromUtf8(c.arquivo)) << c.porta;
        EXPECT_EQ(d.porta, c.tcp) << c.porta;
        EXPECT_EQ(d.seguirLink, c.seguirLink) << c.porta;
    }
    // a bare name is a mistyped printer, not a file
    for (const char* invalida : {"ZEBRA01", "tsprn", "..", "\\\\servidor\\zebra", "h:70000", "  "})
        EXPECT_THROW(ResolverPortaImpressora(QString::fromUtf8(invalida)), ErroSaida) << invalida;
}

// A pseudo-terminal in raw mode: what is written to its device is read back whole.
class Pty {
public:
    Pty()
    {
        // The device side can be opened only after grantpt and unlockpt. If any step fails, the
        // device name stays empty, and the test asserts on that.
        m_mestre = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_mestre < 0 || ::grantpt(m_mestre) != 0 || ::unlockpt(m_mestre) != 0) return;
        // Without raw mode the terminal layer would rewrite line ends on output, so a written CR
        // LF would be read back as CR CR LF.
        termios t{};
        ::tcgetattr(m_mestre, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(m_mestre, TCSANOW, &t);
        m_escravo = QString::fromLocal8Bit(::ptsname(m_mestre));
    }
    ~Pty() { if (m_mestre >= 0) ::close(m_mestre); }
    QString dispositivo() const { return m_escravo; }
    // Reads until tamanho bytes have come, two seconds pass in silence or the read fails. It
    // returns what it has, so a short label shows up as a mismatch and not as a hang.
    QByteArray ler(qsizetype tamanho)
    {
        QByteArray lido;
        while (lido.size() < tamanho) {
            pollfd p{m_mestre, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0) break;
            char b[4096];
            const ssize_t n = ::read(m_mestre, b, sizeof b);
            if (n <= 0) break;
            lido.append(b, n);
        }
        return lido;
    }

private:
    int m_mestre = -1;
    QString m_escravo;
};

// The marker keeps a missing file distinct from an empty one.
QByteArray conteudo(const QString& caminho)
{
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<ausente>");
}

TEST(PortaImpressora, ADatabasePortNeverWritesOverAFileOrCreatesOneOutsideTheSpool)
{
    QTemporaryDir dir;
    const QString alheio = dir.filePath(QStringLiteral("alheio"));
    {
        QFile f(alheio);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("dados de outro programa\n");
    }
    const QString link = dir.filePath(QStringLiteral("zebra-link"));
    ASSERT_TRUE(QFile::link(alheio, link));
    const QString antes = QDir::currentPath();
    // A bare name treated as a relative path would create its file in the current folder. Moving
    // into the temporary folder makes such a file appear in the listing below.
    QDir::setCurrent(dir.path());
    const Ambiente spool("KORDO_SPOOL_DIR", dir.filePath(QStringLiteral("spool")));
    // In order: a link to a regular file, the file itself, a bare name, a folder, and a path whose
    // parent does not exist. Each must fail with the same operator message.
    for (const QString& porta : {link, alheio, QStringLiteral("ZEBRA01"), dir.path(), dir.filePath(QStringLiteral("novo/lp0"))}) {
        EXPECT_EQ(mensagemDe([&] { EnviarDadosPorta(QStringLiteral("^XA^XZ"), porta); }),
                  QStringLiteral("Problemas ao abrir conexão com a porta ") + porta + QStringLiteral(" da impressora !"));
    }
    QDir::setCurrent(antes);
    EXPECT_EQ(conteudo(alheio), QByteArray("dados de outro programa\n"));
    // Only the two entries made by the test may remain, so no port created a file of its own.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("alheio"), QStringLiteral("zebra-link")}));
}

TEST(PortaImpressora, CharacterDevicesAndTheSpoolFolderTakeTheLabel)
{
    const QByteArray zpl("^XA^FDPeso 12,500 kg^FS^XZ");
    Pty pty;
    ASSERT_FALSE(pty.dispositivo().isEmpty());
    EnviarDadosPorta(QString::fromLatin1(zpl), pty.dispositivo());
    // The two extra bytes are the CR LF that sending adds to the label.
    EXPECT_EQ(pty.ler(zpl.size() + 2), zpl + "\r\n");

    // a link to the device: only through the plant's own port setting
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("zebra"));
    ASSERT_TRUE(QFile::link(pty.dispositivo(), link));
    // The link leads to a valid device, yet a port that names it directly is refused; the same
    // link works below as an entry of KORDO_PORTAS.
    EXPECT_THROW(EnviarDadosPorta(QString::fromLatin1(zpl), link), std::runtime_error);
    {
        const Ambiente portas("KORDO_PORTAS", QStringLiteral("ZEBRA=") + link);
        EnviarDadosPorta(QString::fromLatin1(zpl), QStringLiteral("zebra"));
        EXPECT_EQ(pty.ler(zpl.size() + 2), zpl + "\r\n");
    }

    const Ambiente spool("KORDO_SPOOL_DIR", dir.path());
    EnviarDadosPorta(QString::fromLatin1(zpl), dir.filePath(QStringLiteral("ZEBRA01")));
    // Sent twice on purpose: each label needs its own ZEBRA01_ file, so the second cannot replace
    // the first.
    EnviarDadosPorta(QString::fromLatin1(zpl), dir.filePath(QStringLiteral("ZEBRA01")));
    const QStringList arquivos = QDir(dir.path()).entryList({QStringLiteral("ZEBRA01_*")}, QDir::Files);
    ASSERT_EQ(arquivos.size(), 2) << arquivos.join(QLatin1Char(' ')).toStdString();
    for (const QString& a : arquivos) {
        EXPECT_EQ(conteudo(dir.filePath(a)), zpl + "\r\n");
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(a)).constData(), &st), 0);
        // The mask drops the file type and keeps the permission bits, which must allow reading and
        // writing to the owner only.
        EXPECT_EQ(st.st_mode & 07777, 0600u) << a.toStdString();
    }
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
    // Sent as UTF-8, so the accented letter takes two bytes, and closed with CR LF.
    EXPECT_EQ(jobs[0], zpl.toUtf8() + "\r\n");
    EXPECT_EQ(jobs[1], jobs[0]);
}

TEST(EnviarDadosPorta, RefusedOrStalledPrinterFailsWithTheOperatorsMessage)
{
    const TimeoutsImpressora antes = timeoutsImpressora();
    // Short limits keep the stalled case quick. They outlast this test unless reset, hence the
    // restore on the last line.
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
    // 16,777,216 characters, meant to be more than the socket buffers take in. A small label would
    // fit there and the send would succeed although nobody reads.
    const QString grande(16 * 1024 * 1024, QLatin1Char('A'));
    EXPECT_EQ(mensagemDe([&] { EnviarDadosPorta(grande, parado.endereco()); }),
              QStringLiteral("Problemas ao abrir conexão com a porta ") + parado.endereco() + QStringLiteral(" da impressora !"));
    definirTimeoutsImpressora(antes);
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
    // The result is true on failure, so false here means the file was sent.
    EXPECT_FALSE(EnviarArquivoPorta(arquivo, sink.endereco(), mensagem));
    const auto jobs = sink.aguardar(1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0], QByteArray("^XA^FDCaixa 1^FS^XZ\r\n"));
    // A missing file fails without a message, whereas the unusable port further down fails and
    // also reports through the callback.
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
        // The skip leaves SetUp at once and the test body does not run, so sink may stay null in
        // that case.
        if (qEnvironmentVariableIsEmpty("KORDO_TEST_CUPS_QUEUE")) GTEST_SKIP() << "KORDO_TEST_CUPS_QUEUE is not set";
        fila = qEnvironmentVariable("KORDO_TEST_CUPS_QUEUE");
        // Opened before the test prints, on the fixed port where the queue delivers its jobs.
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
    // The queue gets the label without the CR LF that is added for TCP and devices.
    EXPECT_EQ(jobs[0], zpl.toUtf8());

    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("etiqueta_9")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("^XA\r\n^XZ\r\n");
    f.close();
    QStringList mensagens;
    // Here 0 means success. No printer is named, and the job must still come out at this queue's
    // printer.
    EXPECT_EQ(EnviarArquivoSpool(f.fileName(), QString(), [&](const QString& t, int) { mensagens << t; }), 0);
    jobs = sink->aguardar(2);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[1], QByteArray("^XA\r\n^XZ\r\n")); // queued unchanged
    EXPECT_TRUE(mensagens.isEmpty());

    // exactly "TSPRN": a text page of the current printer
    EnviarDadosPorta(QStringLiteral("Caixa 1"), QStringLiteral("TSPRN"));
    jobs = sink->aguardar(3);
    ASSERT_EQ(jobs.size(), 3u);
    // A text page does end with CR LF. The capitals matter: ResolverPortaImpressora refuses
    // "tsprn" in the test above.
    EXPECT_EQ(jobs[2], QByteArray("Caixa 1\r\n"));
}

TEST_F(Spooler, AnUnknownPrinterIsAnErrorNeverAnotherPrinter)
{
    EXPECT_THROW(EnviarSpoolRaw(QStringLiteral("NAO-EXISTE"), "x"), std::runtime_error);
    QStringList mensagens;
    // Both the file and the printer are missing, and the single message is about the printer.
    EXPECT_NE(EnviarArquivoSpool(QStringLiteral("/nao/existe"), QStringLiteral("NAO-EXISTE"), [&](const QString& t, int) { mensagens << t; }), 0);
    ASSERT_EQ(mensagens.size(), 1);
    EXPECT_TRUE(mensagens[0].startsWith(QStringLiteral("Impressora Padrão não localizada !")));
    // Nothing may have gone to the queue that does exist.
    EXPECT_TRUE(sink->trabalhos().empty());
}

} // namespace
