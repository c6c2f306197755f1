// The devices of a workstation end to end: the demo plant's reader and scale
// on pseudo-terminals (or the scale on TCP), through the links, into the
// weighing window.
#include "support/TestDatabase.h"
#include "db/Query.h"
#include "devices/Pesagem.h"
#include "devices/Perifericos.h"
#include "PseudoTerminal.h"
#include "ScaleSim.h"
#include "ReaderSim.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace devices;
using namespace std::chrono_literals;
using kordo::test::DemoDatabaseTest;

namespace {

QByteArray quadroDemo(double kg)
{
    // For 12.5 kg the digits are 012500.
    return sim::montarQuadro(sim::LayoutBalanca{}, kg, true); // STX + 6 digits, 3 decimals + ETX
}

// Gives the tests the demo database, a temporary folder and a list of the warnings raised. Devices
// are created inside each test, so they are gone before the fixture members their callbacks use.
class LinhaDispositivosTest : public DemoDatabaseTest {
protected:
    void SetUp() override
    {
        // The base runs first because it may skip the test. A skip there doesn't stop this
        // function by itself, hence the check that follows.
        DemoDatabaseTest::SetUp();
        if (IsSkipped()) return;
        // The old value must be saved before it is replaced, or TearDown couldn't put it back.
        m_tmpAntes = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(m_tmp.path())); // PORT.INI stays in the test's folder
    }
    void TearDown() override
    {
        // TearDown also runs after a skip, and then m_tmpAntes was never filled: writing it back
        // would blank the variable.
        if (!IsSkipped()) qputenv("TMPDIR", m_tmpAntes);
        DemoDatabaseTest::TearDown();
    }
    void exec(const QString& sql)
    {
        db::Query q;
        q.setSql(sql);
        q.execSql();
    }
    // Reads the port of one scale item straight from the table, to show what configurar() stored
    // or left alone.
    QString portaGravada(int item)
    {
        db::Query q;
        q.setSql(QStringLiteral("SELECT porta FROM kordo_pcp.parametro_balanca_item WHERE id_parametro_balanca_item = :ID"));
        q.paramByName(QStringLiteral("ID")).setInteger(item);
        q.open();
        return q.fieldByName(QStringLiteral("porta")).asString();
    }
    // Runs `trabalho` on a worker thread while this thread serves the ports' events.
    template <class F> void noTrabalhador(F trabalho)
    {
        QEventLoop loop;
        std::thread t([&] {
            trabalho();
            // The quit is queued to the loop's thread. If the work ends before exec() has started,
            // the event waits and still ends the loop; a direct call at that moment would be lost.
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        // Leaves the loop after 60 seconds even if the worker hasn't finished.
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        // The worker uses references to locals of this function and of the caller, so it must end
        // before they do.
        t.join();
    }
    // The callback keeps a pointer to the fixture and appends to avisos without a lock.
    Aviso coletar() { return [this](const QString& t) { avisos << t; }; }
    // The links run on their own thread: this one only watches.
    static bool esperar(const std::function<bool()>& pronto)
    {
        // Gives up after 20 seconds. The condition is polled about every 5 ms, with this thread's
        // events handled in between.
        const QDeadlineTimer prazo(20000);
        while (!pronto() && !prazo.hasExpired()) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(5ms);
        }
        // Asked once more, so a condition that became true just at the deadline still counts.
        return pronto();
    }

    // Holds PORT.INI and the device paths made up by the tests. The folder is deleted together
    // with the fixture.
    QTemporaryDir m_tmp;
    QByteArray m_tmpAntes;
    QStringList avisos;
};

TEST_P(LinhaDispositivosTest, ReaderAndSerialScaleWeighABox)
{
    // The terminals are declared before the devices and therefore destroyed after them, so the
    // links close while their lines still exist.
    sim::PseudoTerminal balanca, leitor;
    // The database speaks of COM1 and COM2; this map leads those names to the pseudo-terminals.
    Perifericos dispositivos(coletar(), ResolvedorPortas({{QStringLiteral("COM1"), balanca.slavePath()},
                                                          {QStringLiteral("COM2"), leitor.slavePath()}}));
    dispositivos.configurar(1, QStringLiteral("DEMO-STATION"));
    EXPECT_TRUE(avisos.isEmpty()) << avisos.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(dispositivos.leitor().aberto());
    ASSERT_TRUE(dispositivos.portaBalanca() && dispositivos.portaBalanca()->aberto());
    EXPECT_FALSE(dispositivos.balancaTcp());
    // held exclusively while open
    EXPECT_FALSE(PortaSerialDisponivel(QStringLiteral("COM1"), dispositivos.leitor().resolvedor()));

    const QString preEtiqueta = sim::leituraPreEtiqueta(1001, 500001, QLatin1Char('R'), QLatin1Char('1'), 4);
    // The reading comes in two chunks, without start or stop text: still one packet.
    QTimer::singleShot(20, [&] { leitor.enviar(preEtiqueta.left(11).toLatin1()); });
    QTimer::singleShot(30, [&] { leitor.enviar(preEtiqueta.mid(11).toLatin1()); });
    QTimer pesos;
    int enviados = 0;
    QObject::connect(&pesos, &QTimer::timeout, [&] {
        // Two noise bytes precede each frame. The first four frames say 12.5 and those from the
        // fifth on 12.6, as if the box were still settling.
        balanca.enviar(QByteArray("\x01\xfe") + quadroDemo(++enviados < 5 ? 12.5 : 12.6));
    });

    QString caixa;
    ResultadoPesagem r;
    // aguardar() and pesar() block, so they run on the worker while this thread fires the timers
    // that play the devices.
    noTrabalhador([&] {
        // Empties the slot, so the wait below can't be answered by an older reading.
        dispositivos.slotLeitor().limpar();
        const auto lido = dispositivos.slotLeitor().aguardar(0, ReceiveSlot::Relogio::now() + 30s);
        caixa = lido.texto;
        // A QTimer must be started and stopped from its own thread, so the worker posts both calls
        // to it.
        QMetaObject::invokeMethod(&pesos, [&pesos] { pesos.start(20); }, Qt::QueuedConnection);
        // At one frame per 20 ms the change to 12.6 comes after about 100 ms, early in the 1500 ms
        // given, so the later weight is the one expected.
        r = dispositivos.pesagem().pesar(1500ms);
        // Posted before the quit that noTrabalhador() queues, so the timer stops while the loop is
        // still running.
        QMetaObject::invokeMethod(&pesos, [&pesos] { pesos.stop(); }, Qt::QueuedConnection);
    });
    EXPECT_EQ(caixa, preEtiqueta);
    ASSERT_EQ(r.tipo, ResultadoPesagem::Tipo::Peso);
    EXPECT_DOUBLE_EQ(r.pesoKg, 12.6);
    // The weight is appended in whole grams: 12.6 kg becomes "12600g".
    EXPECT_EQ(AnexarPesoGramas(caixa, r.pesoKg), preEtiqueta + QStringLiteral("12600g"));

    dispositivos.fechar();
    EXPECT_TRUE(PortaSerialDisponivel(QStringLiteral("COM1"), dispositivos.leitor().resolvedor()));
    // the port closed last (the scale) is remembered
    QSettings ini(m_tmp.path() + QStringLiteral("/kordo-%1/DORVANEX/PORT.INI").arg(::geteuid()), QSettings::IniFormat);
    // Must be read after fechar(), which leaves the port name behind. The file sits below the
    // TMPDIR chosen in SetUp, in a folder carrying the effective user id.
    EXPECT_EQ(ini.value(QStringLiteral("Porta/Nome")).toString(), QStringLiteral("COM1"));
}

// The adapter is pulled and plugged back in at the same path (a pseudo-terminal
// closed, then a new one linked there): one word when it goes, refused boxes
// meanwhile, weighing again once it is back.
TEST_P(LinhaDispositivosTest, UnpluggedScaleIsReportedOnceAndReadAgainWhenPluggedBack)
{
    // A new pseudo-terminal gets a device path of its own. The link gives both of them one fixed
    // path, as with an adapter put back in the same socket.
    const QString caminho = m_tmp.path() + QStringLiteral("/balanca");
    auto balanca = std::make_unique<sim::PseudoTerminal>();
    balanca->criarLink(caminho);
    sim::PseudoTerminal leitor;
    // The links run on their own threads and report from there, so the list of changes is guarded.
    // Both are declared before the devices that use them.
    std::mutex mutex;
    QStringList mudancas;
    Perifericos dispositivos(coletar(), ResolvedorPortas({{QStringLiteral("COM1"), caminho}, {QStringLiteral("COM2"), leitor.slavePath()}}),
                             [&](const QString& dispositivo, const QString& texto, bool conectado) {
                                 std::lock_guard lock(mutex);
                                 // Stored as the device name, a plus or minus sign for connected
                                 // or not, then the text.
                                 mudancas << dispositivo + (conectado ? QStringLiteral(" +") : QStringLiteral(" -")) + texto;
                             });
    // Returns a copy made under the lock, so the checks can take their time without holding up a
    // link.
    auto vistas = [&] {
        std::lock_guard lock(mutex);
        return mudancas;
    };
    dispositivos.configurar(1, QStringLiteral("DEMO-STATION"));
    // The same link object is watched through the loss and the return: it opens again and isn't
    // replaced.
    LinkSerial& porta = *dispositivos.portaBalanca();
    ASSERT_TRUE(porta.aberto());
    // Both opening messages must be in before the line is cut, because the check further down
    // skips exactly two entries.
    ASSERT_TRUE(esperar([&] { return vistas().size() == 2; })) << "reader and scale opened"; // "+COM2", "+COM1"

    balanca->desligar();
    ASSERT_TRUE(esperar([&] { return !porta.aberto(); }));
    const ResultadoPesagem r = dispositivos.pesagem().pesar(20s);
    // A line that is down is a failure carrying the link's message, which differs from a scale
    // that merely sent nothing.
    EXPECT_EQ(r.tipo, ResultadoPesagem::Tipo::Falha);
    // a hung-up line leaves no true system text: the operator reads what happened
    EXPECT_EQ(r.mensagem, QStringLiteral("Porta de Comunicação \"COM1\" desconectada: dispositivo removido ou desligado"));
    // it keeps trying while the adapter is away
    ASSERT_TRUE(esperar([&] { return !porta.erro().contains(QStringLiteral("desconectada")); })) << porta.erro().toStdString();

    balanca = std::make_unique<sim::PseudoTerminal>();
    // The link appears at the path the port is configured with, so nothing has to be configured
    // again.
    balanca->criarLink(caminho);
    ASSERT_TRUE(esperar([&] { return porta.aberto(); }));
    const QStringList depois = vistas().mid(2);
    // One loss and one return: the failed attempts in between add no entry.
    ASSERT_EQ(depois.size(), 2) << depois.join(QLatin1Char('\n')).toStdString();
    // The refused box and the change handler give the operator the same words.
    EXPECT_EQ(depois[0], QStringLiteral("COM1 -") + r.mensagem);
    EXPECT_EQ(depois[1], QStringLiteral("COM1 +Porta de Comunicação \"COM1\" conectada"));
    EXPECT_TRUE(avisos.isEmpty()) << "the run's warnings go through the change handler only";

    // Sent once the port is open again, so this frame can only arrive over the new line.
    ASSERT_TRUE(balanca->enviar(quadroDemo(13.25)));
    const ResultadoPesagem volta = dispositivos.pesagem().pesar(1s);
    ASSERT_EQ(volta.tipo, ResultadoPesagem::Tipo::Peso);
    EXPECT_DOUBLE_EQ(volta.pesoKg, 13.25);
}

// What tells a pulled adapter from a read that found its input just purged:
// the port is closed at once for the first, kept for the second.
TEST(LinhaSerial, AHungUpLineIsLostAPurgedOneIsNot)
{
    sim::PseudoTerminal balanca;
    const int fd = ::open(balanca.slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(LinhaSerialPerdida(fd));
    ASSERT_TRUE(balanca.enviar(quadroDemo(12.5)));
    pollfd chegou{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&chegou, 1, 5000), 1) << "the frame reached the port";
    ASSERT_EQ(::tcflush(fd, TCIFLUSH), 0);
    char byte;
    EXPECT_LT(::read(fd, &byte, 1), 0) << "purged: nothing left to read";
    EXPECT_FALSE(LinhaSerialPerdida(fd));
    balanca.desligar();
    EXPECT_TRUE(LinhaSerialPerdida(fd));
    ::close(fd);
}

// A scale whose frames end with a stop text alone, purged after a box in the
// middle of a frame: the rest of that frame is no reading (it would show the
// next box a change the scale never made); a purge between frames loses nothing.
TEST(LinhaSerial, APurgeInsideAFrameDropsItsRest)
{
    sim::PseudoTerminal balanca;
    CanalIo io(QStringLiteral("teste-io"));
    std::mutex mutex;
    QStringList pacotes;
    LinkSerial porta(io, ResolvedorPortas({{QStringLiteral("COM1"), balanca.slavePath()}}), [&](const QString& p) {
        std::lock_guard lock(mutex);
        pacotes << p;
    });
    porta.definirPacote(QString(), QStringLiteral("\r"));
    porta.abrir();
    ASSERT_TRUE(porta.aberto());
    const auto recebidos = [&] {
        std::lock_guard lock(mutex);
        return pacotes;
    };
    const auto esperarPacotes = [&](int n) {
        const QDeadlineTimer prazo(10000);
        while (recebidos().size() < n && !prazo.hasExpired()) std::this_thread::sleep_for(1ms);
    };

    ASSERT_TRUE(balanca.enviar("  001250\r\n"));
    esperarPacotes(1);
    porta.purgar(); // between frames: only a line feed was left
    ASSERT_TRUE(balanca.enviar("  001260\r\n  0012"));
    esperarPacotes(2);
    porta.purgar(); // in the middle of the third frame
    ASSERT_TRUE(balanca.enviar("70\r\n  001280\r\n"));
    esperarPacotes(3);
    EXPECT_EQ(recebidos(), (QStringList{QStringLiteral("001250"), QStringLiteral("001260"), QStringLiteral("001280")}));
}

// A scale that sends once, when the box settles, before its reading: that
// frame weighs the box, and only that box.
TEST_P(LinhaDispositivosTest, AFrameSentBeforeTheReadingWeighsThatBoxOnly)
{
    sim::PseudoTerminal balanca, leitor;
    Perifericos dispositivos(coletar(), ResolvedorPortas({{QStringLiteral("COM1"), balanca.slavePath()},
                                                          {QStringLiteral("COM2"), leitor.slavePath()}}));
    dispositivos.configurar(1, QStringLiteral("DEMO-STATION"));
    // The only frame of this test, sent before any box has been read.
    ASSERT_TRUE(balanca.enviar(quadroDemo(12.5)));

    const QString preEtiqueta = sim::leituraPreEtiqueta(1001, 500001, QLatin1Char('R'), QLatin1Char('1'), 4);
    ASSERT_TRUE(leitor.enviar(preEtiqueta.toLatin1()));
    // Waits until the reading is in the slot, which fixes the order: frame, box, weighing.
    ASSERT_TRUE(esperar([&] { return dispositivos.slotLeitor().texto() == preEtiqueta; }));
    const ResultadoPesagem r = dispositivos.pesagem().pesar(1s);
    ASSERT_EQ(r.tipo, ResultadoPesagem::Tipo::Peso);
    EXPECT_DOUBLE_EQ(r.pesoKg, 12.5);
    // The first weighing used up the frame. With nothing new in 200 ms, the next box gets no
    // weight instead of the old 12.5.
    EXPECT_EQ(dispositivos.pesagem().pesar(200ms).tipo, ResultadoPesagem::Tipo::SemLeitura);
}

// The line is purged after every box while the scale streams: input flushed
// between the port's wake-up and its read, or a read the line turns away, is
// no unplugged scale, and the port goes on reading after it: the box after
// the purges is weighed by a frame sent after them.
TEST_P(LinhaDispositivosTest, PurgingAStreamingScaleKeepsItsLink)
{
    sim::PseudoTerminal balanca, leitor;
    std::mutex mutex;
    QStringList quedas;
    Perifericos dispositivos(coletar(), ResolvedorPortas({{QStringLiteral("COM1"), balanca.slavePath()},
                                                          {QStringLiteral("COM2"), leitor.slavePath()}}),
                             [&](const QString& dispositivo, const QString& texto, bool conectado) {
                                 std::lock_guard lock(mutex);
                                 if (!conectado) quedas << dispositivo + QLatin1Char(' ') + texto;
                             });
    dispositivos.configurar(1, QStringLiteral("DEMO-STATION"));
    ASSERT_TRUE(dispositivos.portaBalanca() && dispositivos.portaBalanca()->aberto());

    std::atomic<bool> fim{false}, proximaCaixa{false};
    std::thread escala([&] {
        while (!fim) {
            balanca.enviar(quadroDemo(proximaCaixa ? 13.0 : 12.5));
            std::this_thread::sleep_for(200us);
        }
    });
    for (int i = 0; i < 2000; ++i) dispositivos.purgar();
    dispositivos.pesagem().pesar(0ms); // the box weighed during the purges, if any
    proximaCaixa = true;
    const ResultadoPesagem r = dispositivos.pesagem().pesar(300ms);
    fim = true;
    escala.join();

    std::lock_guard lock(mutex);
    EXPECT_TRUE(quedas.isEmpty()) << quedas.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(dispositivos.portaBalanca()->aberto());
    ASSERT_EQ(r.tipo, ResultadoPesagem::Tipo::Peso) << r.mensagem.toStdString();
    EXPECT_DOUBLE_EQ(r.pesoKg, 13.0);
}

TEST_P(LinhaDispositivosTest, ScaleMovedToAnotherPortIsFoundAndWrittenBack)
{
    // Item 1 names COM4, which will lead nowhere, and has the search for the port switched on.
    exec(QStringLiteral("UPDATE kordo_pcp.parametro_balanca_item SET porta = 'COM4', detectar_porta_serial = 1"
                        " WHERE id_parametro_balanca_item = 1"));
    sim::PseudoTerminal balanca, leitor;
    QMap<QString, QString> portas{{QStringLiteral("COM2"), leitor.slavePath()}};
    // COM1 to COM20 except COM2 point at files that don't exist, so the search stays within the
    // test and never touches a real port of the machine.
    for (int n = 1; n <= 20; ++n)
        if (n != 2) portas.insert(QStringLiteral("COM%1").arg(n), m_tmp.path() + QStringLiteral("/sem-porta-%1").arg(n));
    // Replaces the missing path entered for COM7 by the loop.
    portas.insert(QStringLiteral("COM7"), balanca.slavePath());

    std::atomic<bool> fim{false};
    // The scale must be sending while configurar() runs, as the search happens in there and a
    // silent port isn't recognised.
    std::thread fluxo([&] {
        while (!fim) {
            balanca.enviar(quadroDemo(12.5));
            std::this_thread::sleep_for(10ms);
        }
    });
    Perifericos dispositivos(coletar(), ResolvedorPortas(portas));
    dispositivos.configurar(1, QStringLiteral("DEMO-STATION"));
    fim = true;
    fluxo.join();

    // The configured port is still reported, even though the scale is found elsewhere in the same
    // call.
    EXPECT_EQ(avisos, QStringList{QStringLiteral("Porta de Comunicação parametrizada \"COM4\" não existe ou está indisponível.")});
    ASSERT_TRUE(dispositivos.portaBalanca()->aberto());
    EXPECT_EQ(dispositivos.portaBalanca()->configuracao().nome, QStringLiteral("COM7"));
    // The new port is stored, so the next start finds the scale at COM7 directly.
    EXPECT_EQ(portaGravada(1), QStringLiteral("COM7"));
}

TEST_P(LinhaDispositivosTest, ScaleFoundNowhereWarnsAndWritesNothing)
{
    exec(QStringLiteral("UPDATE kordo_pcp.parametro_balanca_item SET detectar_porta_serial = 1 WHERE id_parametro_balanca_item = 1"));
    sim::PseudoTerminal balanca, leitor; // the scale is silent
    // COM1 can be opened but nothing is heard on it, so being able to open a port doesn't count as
    // finding the scale.
    QMap<QString, QString> portas{{QStringLiteral("COM1"), balanca.slavePath()}, {QStringLiteral("COM2"), leitor.slavePath()}};
    for (int n = 3; n <= 20; ++n) portas.insert(QStringLiteral("COM%1").arg(n), m_tmp.path() + QStringLiteral("/x%1").arg(n));
    Perifericos dispositivos(coletar(), ResolvedorPortas(portas));
    dispositivos.configurar(1, QStringLiteral("DEMO-STATION"));
    // Stops here if the list is empty, before its first entry is read.
    ASSERT_EQ(avisos.size(), 1);
    EXPECT_TRUE(avisos[0].startsWith(QStringLiteral("Atenção! Balança não localizada!")));
    // With no scale found, both the table and the link stay on the configured port.
    EXPECT_EQ(portaGravada(1), QStringLiteral("COM1"));
    EXPECT_EQ(dispositivos.portaBalanca()->configuracao().nome, QStringLiteral("COM1"));
}

TEST_P(LinhaDispositivosTest, MissingDevicesAndWorkstationsWarnOrAbandonTheStart)
{
    {
        // Neither path exists. Each device gives its own warning, the reader first, and
        // configurar() still returns normally.
        Perifericos semPortas(coletar(), ResolvedorPortas({{QStringLiteral("COM1"), m_tmp.path() + QStringLiteral("/a")},
                                                           {QStringLiteral("COM2"), m_tmp.path() + QStringLiteral("/b")}}));
        semPortas.configurar(1, QStringLiteral("DEMO-STATION"));
        EXPECT_EQ(avisos, (QStringList{QStringLiteral("Leitor Serial parametrizado \"COM2\" não existe ou está indisponível."),
                                       QStringLiteral("Porta de Comunicação parametrizada \"COM1\" não existe ou está indisponível.")}));
        EXPECT_FALSE(semPortas.leitor().aberto());
    }
    Perifericos outra(coletar());
    // The inner try checks the text of the exception and throws it again, so that EXPECT_THROW can
    // check its type.
    EXPECT_THROW(
        {
            try {
                outra.configurar(1, QStringLiteral("SEM-ESTACAO"));
            } catch (const InicioAbandonado& e) {
                EXPECT_EQ(e.aviso(), QStringLiteral("ATENÇÃO! Não existem balanças parametrizadas. Por favor verifique."));
                throw;
            }
        },
        InicioAbandonado);
    // There is no WHERE, so the flag applies to all the stations. The same station that starts in
    // the other tests now abandons its start.
    exec(QStringLiteral("UPDATE kordo_pcp.parametro_balanca SET terminal_sem_porta_serial = 1"));
    Perifericos semSerial(coletar());
    EXPECT_THROW(semSerial.configurar(1, QStringLiteral("DEMO-STATION")), InicioAbandonado);
}

TEST_P(LinhaDispositivosTest, TcpScaleWeighsEachFrameOnce)
{
    // Swaps the 0 and 1 flags, which turns the default from the serial scale to item 2, the TCP
    // one.
    exec(QStringLiteral("UPDATE kordo_pcp.parametro_balanca_item SET padrao = 1 - padrao"));
    QTcpServer servidor;
    // No port number is given, so the system picks a free one. It has to be stored in the item
    // before configurar() reads it.
    ASSERT_TRUE(servidor.listen(QHostAddress::LocalHost));
    exec(QStringLiteral("UPDATE kordo_pcp.parametro_balanca_item SET ip_porta = %1 WHERE id_parametro_balanca_item = 2")
             .arg(servidor.serverPort()));
    sim::PseudoTerminal leitor;
    // COM1 is left out of the map, since the scale no longer uses a serial port.
    Perifericos dispositivos(coletar(), ResolvedorPortas({{QStringLiteral("COM2"), leitor.slavePath()}}));
    dispositivos.configurar(1, QStringLiteral("DEMO-STATION"));
    EXPECT_TRUE(avisos.isEmpty()) << avisos.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(dispositivos.balancaTcp());
    ASSERT_TRUE(dispositivos.clienteBalanca().aberto());
    // The system completes connections while the server merely listens, so the client is already
    // open above and this call picks up the waiting connection.
    ASSERT_TRUE(servidor.waitForNewConnection(10000));
    // The server owns the socket, so it isn't deleted here.
    QTcpSocket* balanca = servidor.nextPendingConnection();

    // Describes the frame the TCP scale sends: ten characters, the weight from the second on and
    // no end character.
    sim::LayoutBalanca tcp;
    tcp.fim = 0;
    tcp.tamanho = 10;
    tcp.posicaoPeso = 2;
    ResultadoPesagem r;
    // The socket belongs to this thread, so the write is timed here while the worker waits for the
    // weight. Noise precedes the frame.
    QTimer::singleShot(50, [&] { balanca->write(QByteArray("ru\x01do") + sim::montarQuadro(tcp, 1.25, true)); });
    noTrabalhador([&] { r = dispositivos.pesagem().pesar(500ms); });
    ASSERT_EQ(r.tipo, ResultadoPesagem::Tipo::Peso);
    EXPECT_EQ(AnexarPesoGramas(QString(), r.pesoKg), QStringLiteral("1250g"));

    // the next box: the scale says nothing new
    noTrabalhador([&] { r = dispositivos.pesagem().pesar(200ms); });
    // The frame already weighed isn't used a second time.
    EXPECT_EQ(r.tipo, ResultadoPesagem::Tipo::SemLeitura);
}

INSTANTIATE_TEST_SUITE_P(Engines, LinhaDispositivosTest, ::testing::ValuesIn(kordo::test::engines()),
                         kordo::test::engineName);

} // namespace
