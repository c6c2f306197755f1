/*
 * Exercises the helpers beneath the scale and reader code with no real device attached: port names
 * turned into device paths, text into numbers, a character stream into packets, and settings
 * records into serial settings that survive an INI file. It also checks a private temporary folder
 * and the keep-alive options of a TCP socket. The packet tests feed one separator chunk after
 * chunk, so what a call returns depends on the calls before it. The folder and keep-alive tests
 * change state of the whole process, TMPDIR and the probe times, and save the old value first.
 */
#include "support/QtPrinters.h"
#include "devices/ConexaoViva.h"
#include "devices/NomesPorta.h"
#include "devices/PortaSerial.h"
#include "devices/Rotinas.h"
#include "devices/SeparadorPacotes.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>

using namespace devices;

namespace {

TEST(NomesPorta, ComNamesAreUpperCasedPathsKeepTheirCase)
{
    // Only the COM form is upper-cased. File names on Linux are case-sensitive, so a path in
    // capitals would name another device.
    EXPECT_EQ(NormalizarNomePorta(QStringLiteral("com3")), QStringLiteral("COM3"));
    EXPECT_EQ(NormalizarNomePorta(QStringLiteral("/dev/ttyUSB0")), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(NormalizarNomePorta(QStringLiteral("/tmp/Kordo/balanca")), QStringLiteral("/tmp/Kordo/balanca"));
}

TEST(NomesPorta, Resolver)
{
    // Entries are split at ";" and trimmed, and names match in either case. "lixo" has no "=",
    // "=x" no name and "COM9=" no device; such entries are passed over without spoiling the rest.
    const ResolvedorPortas r = ResolvedorPortas::deLista(QStringLiteral("com2=/dev/ttyUSB1; COM7 = /tmp/pty7 ;lixo;=x;COM9="));
    // Without an entry, COMn is ttyS(n-1), so COM12 gives ttyS11, and COM9 falls back to ttyS8
    // because its entry was empty. Ports count from 1: COM0 and LPT0 have no device and come back
    // unchanged, as a path does.
    struct { const char* nome; const char* dispositivo; } casos[] = {
        {"COM1", "/dev/ttyS0"},
        {"com12", "/dev/ttyS11"},
        {"COM2", "/dev/ttyUSB1"},
        {"Com7", "/tmp/pty7"},
        {"COM9", "/dev/ttyS8"},
        {"/dev/ttyACM0", "/dev/ttyACM0"},
        {"COM0", "COM0"},
        {"LPT1", "/dev/usb/lp0"},
        {"LPT0", "LPT0"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(r.dispositivo(QString::fromLatin1(c.nome)), QString::fromLatin1(c.dispositivo)) << c.nome;
}

TEST(Rotinas, NumbersFromText)
{
    EXPECT_EQ(SomenteNumeros(QStringLiteral("A1-2 b3\x01")), QStringLiteral("123"));
    // The dot groups thousands and the comma marks decimals, so "12.345" is 12345. The second
    // argument is the answer for text that is not wholly a number, as "12a" shows.
    EXPECT_DOUBLE_EQ(TextoParaReal(QStringLiteral("12.345"), -1), 12345);
    EXPECT_DOUBLE_EQ(TextoParaReal(QStringLiteral("12,5"), -1), 12.5);
    EXPECT_DOUBLE_EQ(TextoParaReal(QStringLiteral("12a"), -1), -1);
    // Control characters at the ends go along with the blanks: here STX, a space, CR and LF.
    EXPECT_EQ(Aparar(QStringLiteral("\x02 012500\r\n")), QStringLiteral("012500"));
}

// One framing case: an empty start or stop text means that side has no delimiter.
struct CasoPacote {
    // Doubles as the suffix of the test's name, which googletest limits to letters, digits and
    // underscores.
    const char* nome;
    const char* inicio;
    const char* fim;
    std::vector<const char*> pedacos;
    std::vector<const char*> pacotes;
    const char* ocioso; // what a quiet line delivers afterwards
};

class SeparadorTest : public ::testing::TestWithParam<CasoPacote> {};

TEST_P(SeparadorTest, Packets)
{
    const CasoPacote& k = GetParam();
    SeparadorPacotes s;
    s.definir(QString::fromLatin1(k.inicio), QString::fromLatin1(k.fim));
    QStringList obtidos;
    // A chunk may complete no packet, one or several; only their order over all chunks is
    // compared.
    for (const char* p : k.pedacos) obtidos << s.receber(QString::fromLatin1(p));
    QStringList esperados;
    for (const char* p : k.pacotes) esperados << QString::fromLatin1(p);
    EXPECT_EQ(obtidos, esperados);
    // A rest is delivered on silence only where no stop text is set. "StopOnly" keeps back its
    // "ABC", while "StartOnlyNextStartCloses" hands out "C".
    EXPECT_EQ(s.descarregarOcioso(), QString::fromLatin1(k.ocioso));
}

// Chunk borders mean nothing: "0125" and "00" join into 012500, and "<<" is recognised although
// its two characters come in separate chunks. Literals such as "\x02" "0125" are split because a
// hex escape would swallow the digits after it.
INSTANTIATE_TEST_SUITE_P(Framing, SeparadorTest, ::testing::Values(
    CasoPacote{"StartAndStop", "\x02", "\x03", {"lixo\x02" "0125", "00\x03\x02" "013000\x03\x02" "01"}, {"012500", "013000"}, ""},
    CasoPacote{"StopOnly", "", "\r", {"000001001", "0000500001R1004%\rABC"}, {"0000010010000500001R1004%"}, ""},
    CasoPacote{"StartOnlyNextStartCloses", "#", "", {"x#A1#B2#C"}, {"A1", "B2"}, "C"},
    CasoPacote{"NeitherQuietLineCloses", "", "", {"0000010010000", "500001R1004%"}, {}, "0000010010000500001R1004%"},
    CasoPacote{"MultiCharacterTexts", "<<", ">>", {"<", "<abc>", ">"}, {"abc"}, ""}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST(Separador, NoiseNeverGrowsTheBuffer)
{
    SeparadorPacotes comInicio;
    comInicio.definir(QStringLiteral("\x02"), QStringLiteral("\x03"));
    EXPECT_TRUE(comInicio.receber(QString(1 << 20, QLatin1Char('7'))).isEmpty());
    // a start without an end for a megabyte is dropped, and the next frame still comes
    EXPECT_TRUE(comInicio.receber(QStringLiteral("\x02") + QString(1 << 20, QLatin1Char('7'))).isEmpty());
    EXPECT_EQ(comInicio.receber(QStringLiteral("\x02" "012500\x03")), QStringList{QStringLiteral("012500")});
    // a packet past the bound that arrives whole in one chunk is noise as well
    const QString longo = QString(SeparadorPacotes::kLimite + 1, QLatin1Char('7'));
    // The overlong packet is lost although its stop text is there, but the scan goes on behind it
    // and still finds 013000 in the same chunk.
    EXPECT_EQ(comInicio.receber(QStringLiteral("\x02") + longo + QStringLiteral("\x03\x02" "013000\x03")),
              QStringList{QStringLiteral("013000")});

    // a line past the bound is noise up to its stop text however it comes:
    // in pieces as in one chunk, its tail is no packet
    SeparadorPacotes soFim;
    soFim.definir(QString(), QStringLiteral("\r"));
    // Three halves make one and a half times the bound with no stop text yet. The first "\r"
    // afterwards only ends that noise, so 012500 is the first packet.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(soFim.receber(QString(SeparadorPacotes::kLimite / 2, QLatin1Char('7'))).isEmpty());
    EXPECT_EQ(soFim.receber(QStringLiteral("\r" "012500\r")), QStringList{QStringLiteral("012500")});

    SeparadorPacotes semTextos;
    semTextos.receber(QString(1 << 20, QLatin1Char('7')));
    // With no delimiter to wait for, the buffer stops at the bound, and silence delivers exactly
    // that many characters.
    EXPECT_EQ(semTextos.descarregarOcioso().size(), SeparadorPacotes::kLimite);
}

// Without texts a quiet line ends a packet: one purged half way is dropped up
// to that quiet line, and the packet after it comes whole.
TEST(Separador, APurgeHalfWayThroughAPacketDropsItsRest)
{
    SeparadorPacotes s;
    s.definir(QString(), QString());
    s.receber(QStringLiteral("0012"));
    s.purgar();
    EXPECT_TRUE(s.receber(QStringLiteral("50")).isEmpty());
    // Nothing is left to deliver, yet the separator still asks for the quiet line, because only
    // that ends the drop.
    EXPECT_TRUE(s.aguardaOcioso());
    EXPECT_EQ(s.descarregarOcioso(), QString());
    s.receber(QStringLiteral("001260"));
    s.purgar();
    EXPECT_EQ(s.descarregarOcioso(), QString()); // the line went quiet: the drop ends there
    s.receber(QStringLiteral("001270"));
    EXPECT_EQ(s.descarregarOcioso(), QStringLiteral("001270"));
}

TEST(ConfiguracaoPorta, RecordToPortSettings)
{
    TParametrizacaoPeriferico p;
    p.BitsSegundos = 57600;
    p.BitsSegundosLeitor = 57600;
    p.BitsDados = 7;
    // Nine data bits is no valid setting; the reader ends up with 8.
    p.BitsDadosLeitor = 9;
    p.BitsParada = 1.5;
    // Zero stop bits is not refused: the reader gets two.
    p.BitsParadaLeitor = 0;
    p.Paridade = TParidadePeriferico::ppImpar;
    p.ControleFluxoLeitor = TControleFluxo::cfSoftware;

    // The base both conversions start from; a value they refuse leaves the base's own, here 9600.
    const ConfiguracaoSerial novo;
    const ConfiguracaoSerial balanca = ConfiguracaoBalanca(p, novo);
    EXPECT_EQ(balanca.velocidade, 57600);
    EXPECT_EQ(balanca.bitsDados, 7);
    EXPECT_EQ(balanca.bitsParada, TBitsParada::UmEMeio);
    EXPECT_EQ(balanca.paridade, TParidadePeriferico::ppImpar);

    const ConfiguracaoSerial leitor = ConfiguracaoLeitor(p, novo);
    EXPECT_EQ(leitor.velocidade, 9600); // not a reader speed: unchanged
    EXPECT_EQ(leitor.bitsDados, 8);
    EXPECT_EQ(leitor.bitsParada, TBitsParada::Dois);
    EXPECT_EQ(leitor.controleFluxo, TControleFluxo::cfSoftware);
    p.BitsSegundosLeitor = 4800;
    // The same field is taken once it holds a reader speed, so the 57600 above was judged and not
    // merely ignored.
    EXPECT_EQ(ConfiguracaoLeitor(p, novo).velocidade, 4800);
}

TEST(ConfiguracaoPorta, PortIniRoundTripAndDamage)
{
    QTemporaryDir pasta;
    ConfiguracaoSerial c;
    c.nome = QStringLiteral("/dev/pts/Xy");
    // 19200 and 7 differ from the 9600 and 8 that damaged values fall back to, so a field lost in
    // the file would show.
    c.velocidade = 19200;
    c.bitsDados = 7;
    c.bitsParada = TBitsParada::UmEMeio;
    c.paridade = TParidadePeriferico::ppEspaco;
    c.controleFluxo = TControleFluxo::cfHardware;
    GravarConfiguracaoPorta(c, pasta.path(), QStringLiteral("PORT.INI"));
    EXPECT_EQ(LerConfiguracaoPorta(pasta.path(), QStringLiteral("PORT.INI")), c);

    // A file that is not there gives no settings at all, unlike a damaged one, which still gives
    // some.
    EXPECT_FALSE(LerConfiguracaoPorta(pasta.path(), QStringLiteral("NADA.INI")));
    QFile estragado(pasta.path() + QStringLiteral("/RUIM.INI"));
    ASSERT_TRUE(estragado.open(QIODevice::WriteOnly));
    // Damage is mended value by value: the name is kept and normalised to COM4, while -5 and 99
    // give way to 9600 and 8.
    estragado.write("[Porta]\nNome=com4\nVelocidade=-5\nBitsDados=99\n");
    estragado.close();
    const auto lido = LerConfiguracaoPorta(pasta.path(), QStringLiteral("RUIM.INI"));
    ASSERT_TRUE(lido);
    EXPECT_EQ(lido->nome, QStringLiteral("COM4"));
    EXPECT_EQ(lido->velocidade, 9600);
    EXPECT_EQ(lido->bitsDados, 8);
}

TEST(PastaTemporaria, PrivateToTheUserAndRefusedWhenOpenToOthers)
{
    QTemporaryDir raiz;
    const QByteArray tmpAntes = qgetenv("TMPDIR");
    // Moves the folder under this test's own root, so the chmod and removal below never touch the
    // user's real one.
    qputenv("TMPDIR", QFile::encodeName(raiz.path()));
    const QString pasta = PastaTemporaria();
    EXPECT_TRUE(pasta.endsWith(QStringLiteral("/DORVANEX/")));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(pasta).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ::chmod(QFile::encodeName(pasta).constData(), 0777);
    // A folder open to others is refused, not quietly tightened back to 0700.
    EXPECT_THROW(PastaTemporaria(), std::runtime_error);
    ::chmod(QFile::encodeName(pasta).constData(), 0700);

    // a planted link in place of the folder is not followed
    QDir(pasta).removeRecursively();
    // The path ends in "/", which a link's name cannot, hence chopped(1). The target is itself
    // private to the user, so the refusal comes from the link and not from the permissions.
    ASSERT_TRUE(QFile::link(raiz.path(), pasta.chopped(1)));
    EXPECT_THROW(PastaTemporaria(), std::runtime_error);
    qputenv("TMPDIR", tmpAntes);
}

// The probes a link asks for are the ones its connected socket carries.
TEST(ConexaoViva, ConnectedSocketCarriesTheProbeTimes)
{
    const TemposConexaoViva antes = temposConexaoViva();
    // Idle time plus all unanswered probes is how long a silent peer goes unnoticed.
    EXPECT_LT(antes.ociosoS + antes.sondas * antes.intervaloS, 30);
    EXPECT_LT(antes.semRespostaS, 30);
    // Four different numbers, so that two options swapped on the way to the socket would show.
    definirTemposConexaoViva({4, 2, 5, 7});
    QTcpServer servidor;
    ASSERT_TRUE(servidor.listen(QHostAddress::LocalHost));
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, servidor.serverPort());
    // The kernel completes the connection from the listen queue; the server need not accept it.
    ASSERT_TRUE(s.waitForConnected(5000));
    ManterConexaoViva(s);
    // The times were copied to the socket by the call above, so restoring them here does not alter
    // what is read below.
    definirTemposConexaoViva(antes);

    auto opcao = [&](int nivel, int nome) {
        // If getsockopt fails this stays -1, which matches no expected value.
        int valor = -1;
        socklen_t tamanho = sizeof valor;
        ::getsockopt(int(s.socketDescriptor()), nivel, nome, &valor, &tamanho);
        return valor;
    };
    EXPECT_EQ(opcao(SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(opcao(IPPROTO_TCP, TCP_KEEPIDLE), 4);
    EXPECT_EQ(opcao(IPPROTO_TCP, TCP_KEEPINTVL), 2);
    EXPECT_EQ(opcao(IPPROTO_TCP, TCP_KEEPCNT), 5);
    // This option counts milliseconds, so 7 s reads as 7000; the keep-alive times above are in
    // seconds.
    EXPECT_EQ(opcao(IPPROTO_TCP, TCP_USER_TIMEOUT), 7000);
}

} // namespace
