#include "PlcSim.h"
#include "station/links/SessaoOpc.h"
#include "support/QtPrinters.h"

#include <QEventLoop>
#include <QTemporaryDir>
#include <future>
#include <gtest/gtest.h>
#include <thread>

using namespace station::links;

namespace {

// The simulated PLC on a thread of its own, as kordo-linesim runs it beside the
// station. A std::thread: joining it also waits for Qt's data of that thread to
// go, which QThread::wait() does not; the leak check at exit could find it.
class PlcEmThread {
public:
    PlcEmThread()
    {
        std::promise<void> pronto;
        // The loop and the PLC are created inside the thread so that they belong to it and queued
        // calls run there. Capturing pronto by reference holds because the constructor waits below
        // until it is set; m_laco and m_plc are filled by then.
        m_thread = std::thread([this, &pronto] {
            QEventLoop laco;
            m_laco = &laco;
            m_plc = new sim::PlcSimulado(QStringLiteral("Esteira04"));
            // Port 0 lets the system pick a free one; endereco() asks which.
            m_plc->escutar(QHostAddress::LocalHost, 0);
            pronto.set_value();
            laco.exec();
            delete m_plc;
        });
        pronto.get_future().wait();
    }
    ~PlcEmThread()
    {
        // Quitting from inside a queued call means exec() is already running; a quit() before
        // exec() would be lost and join() would hang.
        em([&] { m_laco->quit(); });
        m_thread.join();
    }
    // Runs f on the PLC's thread and waits for it to end, so f may capture locals by reference.
    // m_plc must be a live object, and a call from the PLC's own thread would deadlock.
    template <class F> void em(F f) { QMetaObject::invokeMethod(m_plc, f, Qt::BlockingQueuedConnection); }
    QString endereco()
    {
        quint16 p = 0;
        em([&] { p = m_plc->porta(); });
        return QStringLiteral("127.0.0.1:%1").arg(p);
    }
    QString tag(const QString& nome)
    {
        QString v;
        em([&] { v = m_plc->tag(nome); });
        return v;
    }
    sim::PlcSimulado* m_plc = nullptr;

private:
    QEventLoop* m_laco = nullptr;
    std::thread m_thread;
};

TagsPlc tagsDemo(const QString& servidor)
{
    return {servidor, QStringLiteral("Esteira04.Identificador"), QStringLiteral("Esteira04.Dados"), QStringLiteral("Esteira04.Pronto")};
}

} // namespace

TEST(SessaoOpc, MissingLibraryIsAnOpcSetupError)
{
    QTemporaryDir vazia;
    try {
        SessaoOpc s(vazia.path());
        FAIL() << "loaded a library from an empty folder";
    } catch (const ErroOpc& e) {
        EXPECT_EQ(e.codigo(), 9994);
        EXPECT_EQ(QString::fromStdString(e.what()), QStringLiteral("Ocorreu uma falha na carga da biblioteca dinâmica \"libWTClient.so\"!"));
    }
}

TEST(SessaoOpc, HandshakeWithTheSimulatedPlc)
{
    PlcEmThread plc;
    SessaoOpc s(QStringLiteral(KORDO_BIN_DIR));
    ASSERT_TRUE(s.conectar(plc.endereco()));
    EXPECT_EQ(s.itensDoServidor().size(), 34);
    s.adicionarItens(tagsDemo(plc.endereco()));

    QString caixa;
    EXPECT_FALSE(s.lerCaixa(caixa)); // identifier "0": nothing yet
    const QString enviada = QStringLiteral("0000010010000400001R1004%012500g");
    plc.em([&] { plc.m_plc->enfileirarCaixa(enviada); });
    EXPECT_FALSE(s.lerCaixa(caixa)); // the station has not said it is ready
    s.escrever(SessaoOpc::IndiceProntoTag, QStringLiteral("1"));
    ASSERT_TRUE(s.lerCaixa(caixa));
    EXPECT_EQ(caixa, enviada);

    s.escrever(SessaoOpc::IndiceProntoTag, QStringLiteral("0"));
    s.escrever(SessaoOpc::IndiceIdentTag, QStringLiteral("0"));
    EXPECT_EQ(plc.tag(QStringLiteral("Esteira04.Pronto")), QStringLiteral("0"));
    EXPECT_EQ(plc.tag(QStringLiteral("Esteira04.Identificador")), QStringLiteral("0"));
    EXPECT_FALSE(s.lerCaixa(caixa));
    s.desconectar();
    EXPECT_FALSE(s.conectado());
}

// A box string shorter than the 32 data tags ends at the first tag holding 0,
// as the PLC pads it: no NUL reaches the weight or the recorded string.
TEST(SessaoOpc, ShortBoxStringEndsAtTheFirstZeroCode)
{
    PlcEmThread plc;
    SessaoOpc s(QStringLiteral(KORDO_BIN_DIR));
    ASSERT_TRUE(s.conectar(plc.endereco()));
    s.adicionarItens(tagsDemo(plc.endereco()));
    const QString curta = QStringLiteral("0000010010000400001R1004%12500g"); // 31 characters
    plc.em([&] { plc.m_plc->enfileirarCaixa(curta); });
    s.escrever(SessaoOpc::IndiceProntoTag, QStringLiteral("1"));
    QString caixa;
    ASSERT_TRUE(s.lerCaixa(caixa));
    EXPECT_EQ(caixa, curta);
}

TEST(SessaoOpc, SetupAndReadFailuresCarryTheirCodes)
{
    PlcEmThread plc;
    SessaoOpc s(QStringLiteral(KORDO_BIN_DIR));
    // An unreachable server gives false, not an exception, and the same session can connect
    // afterwards.
    EXPECT_FALSE(s.conectar(QStringLiteral("127.0.0.1:1"))); // nobody there

    ASSERT_TRUE(s.conectar(plc.endereco()));
    TagsPlc errado = tagsDemo(plc.endereco());
    errado.ident = QStringLiteral("Esteira09.Identificador");
    try {
        s.adicionarItens(errado);
        FAIL();
    } catch (const ErroOpc& e) {
        EXPECT_EQ(e.codigo(), 9996);
    }
    s.desconectar();

    ASSERT_TRUE(s.conectar(plc.endereco()));
    TagsPlc longo = tagsDemo(plc.endereco());
    longo.read = QString(98, QLatin1Char('X'));
    try {
        s.adicionarItens(longo);
        FAIL();
    } catch (const ErroOpc& e) {
        EXPECT_EQ(e.codigo(), 9993);
    }
    s.desconectar();

    // the PLC goes away: the identifier read fails with 9996
    ASSERT_TRUE(s.conectar(plc.endereco()));
    s.adicionarItens(tagsDemo(plc.endereco()));
    // The new PLC is not told to listen, so nobody answers the session, yet em() still has a live
    // object for the destructor's last call.
    plc.em([&] { delete plc.m_plc; plc.m_plc = new sim::PlcSimulado(QStringLiteral("Esteira04")); });
    QString caixa;
    try {
        s.lerCaixa(caixa);
        FAIL();
    } catch (const ErroOpc& e) {
        EXPECT_EQ(e.codigo(), 9996);
    }
}
