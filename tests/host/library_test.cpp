// The real plug-in, loaded as a host loads it: its own copy of the database
// layer, the host's Qt connection handed over by name.
#include "support/TestDatabase.h"
#include "ui/FechaDialogos.h"
#include "db/Query.h"

#include <QComboBox>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QCoreApplication>
#include <QWidget>
#include <cstdio>
#include <dlfcn.h>

namespace {

using FnDBSync = void (*)(void*, void*, void*);
using FnExibir = void (*)(void*, bool);

// Loads the library and looks up its entry points once, in the constructor. If the load fails the
// constructor stops early and every pointer stays null, so a test asserts handle before it calls
// through any of them.
struct Plugin {
    Plugin()
    {
        // RTLD_NOW resolves every undefined function here, so a library that lacks one fails with
        // a dlerror text instead of stopping in the middle of a test. RTLD_LOCAL keeps its symbols
        // out of the global lookup of libraries loaded later.
        handle = dlopen(KORDO_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        dbSync = reinterpret_cast<FnDBSync>(dlsym(handle, "DBSync"));
        exibir = reinterpret_cast<FnExibir>(dlsym(handle, "Ex_F_ProducaoAutomatizada"));
        libExit = reinterpret_cast<void (*)()>(dlsym(handle, "LibExit"));
    }
    void* handle = nullptr;
    FnDBSync dbSync = nullptr;
    FnExibir exibir = nullptr;
    void (*libExit)() = nullptr;
};

// The first caller triggers the load and later tests share the same instance, so what DBSync
// leaves behind, the attached connection and the language, carries over from one test to the next.
Plugin& plugin()
{
    static Plugin p; // loaded once per process, as a host does
    return p;
}

// The plug-in's windows are found through the process-wide Qt list, by object name, because the
// library hands out no pointer to them. Null means absent or merely hidden.
QWidget* telaAberta()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("F_ProducaoAutomatizada") && w->isVisible()) return w;
    return nullptr;
}

class LibraryTest : public kordo::test::DemoDatabaseTest {
protected:
    // Writes one hand-over row as a host would. ordem goes to n_value, which ranks rows that share
    // a name.
    void escrever(const QString& nome, const QString& valor, double ordem)
    {
        db::Query q;
        q.setSql(QStringLiteral("insert into kordo.kordo_session (name, c_value, n_value) values (:n, :c, :o)"));
        q.paramByName(QStringLiteral("n")).setText(nome);
        q.paramByName(QStringLiteral("c")).setText(valor);
        q.paramByName(QStringLiteral("o")).setFloat(ordem);
        q.execSql();
    }
    int linhasDeSessao()
    {
        db::Query q;
        // Only % is a wildcard in LIKE; the asterisks are literal, so this counts the rows whose
        // name begins with *BDE*.
        q.setSql(QStringLiteral("select count(*) n from kordo.kordo_session where name like '*BDE*%'"));
        q.open();
        return int(q.fieldByName(QStringLiteral("n")).asInteger());
    }
    // The entry point takes a raw char pointer, so callers keep the returned array in a local
    // variable for as long as the call lasts.
    QByteArray conexao() { return session().connection().connectionName().toUtf8(); }
};

TEST_P(LibraryTest, ExportsOnlyTheThreeEntryPoints)
{
    ASSERT_NE(plugin().handle, nullptr) << dlerror();
    EXPECT_NE(plugin().dbSync, nullptr);
    EXPECT_NE(plugin().exibir, nullptr);
    EXPECT_NE(plugin().libExit, nullptr);
    // These are the mangled names of host::Biblioteca::DBSync and db::Session::attach, both taking
    // a const QString reference. They must not resolve, or internal C++ functions would be visible
    // beside the C entry points.
    EXPECT_EQ(dlsym(plugin().handle, "_ZN4host10Biblioteca6DBSyncERK7QString"), nullptr);
    EXPECT_EQ(dlsym(plugin().handle, "_ZN2db7Session6attachERK7QString"), nullptr);
}

TEST_P(LibraryTest, DBSyncConsumesTheHandOverRowsAndSwitchesTheLanguage)
{
    ASSERT_NE(plugin().handle, nullptr);
    escrever(QStringLiteral("*BDE*DEFAULT COMPANY"), QStringLiteral("1"), 2);
    escrever(QStringLiteral("*BDE*LANGUAGE"), QStringLiteral("3"), 1);
    escrever(QStringLiteral("*BDE*LANGUAGE"), QStringLiteral("2"), 3); // the lower n_value wins
    QByteArray nome = conexao();
    plugin().dbSync(nullptr, nome.data(), nullptr);
    // The rows are gone after the call, which is why a second DBSync finds no language to apply.
    EXPECT_EQ(linhasDeSessao(), 0);
    // Translation goes through the application object that test and plug-in share. Of the two
    // language rows, "3" has n_value 1 and "2" has n_value 3, so "3" is used and gives the English
    // text.
    EXPECT_EQ(QCoreApplication::translate("station::ui::TF_ProducaoAutomatizada", "Iniciar"), QStringLiteral("Start"));

    // No rows the second time: empty list, Portuguese again; an odd value does the same.
    plugin().dbSync(nullptr, nome.data(), nullptr);
    EXPECT_EQ(QCoreApplication::translate("station::ui::TF_ProducaoAutomatizada", "Iniciar"), QStringLiteral("Iniciar"));
    escrever(QStringLiteral("*BDE*LANGUAGE"), QStringLiteral("x"), 1);
    plugin().dbSync(nullptr, nome.data(), nullptr);
    EXPECT_EQ(QCoreApplication::translate("station::ui::TF_ProducaoAutomatizada", "Iniciar"), QStringLiteral("Iniciar"));
}

TEST_P(LibraryTest, ABadConnectionNameIsReportedNotACrash)
{
    ASSERT_NE(plugin().handle, nullptr);
    // In place before the bad calls so that both reports land in vistos: entry 0 for the null
    // name, entry 1 for the unknown one.
    kordo::test::FechaDialogos fecha;
    plugin().dbSync(nullptr, nullptr, nullptr);
    char desconhecida[] = "no-such-connection";
    plugin().dbSync(nullptr, desconhecida, nullptr);
    ASSERT_EQ(fecha.vistos.size(), 2);
    EXPECT_TRUE(fecha.vistos[1].contains(QStringLiteral("no-such-connection"))) << fecha.vistos[1].toStdString();
    // The library is attached again for the next tests.
    QByteArray nome = conexao();
    plugin().dbSync(nullptr, nome.data(), nullptr);
}

TEST_P(LibraryTest, ModelessOpeningShowsOneStationWithTheLines)
{
    ASSERT_NE(plugin().handle, nullptr);
    QByteArray nome = conexao();
    plugin().dbSync(nullptr, nome.data(), nullptr);
    plugin().exibir(nullptr, false);
    QWidget* tela = telaAberta();
    ASSERT_NE(tela, nullptr);
    plugin().exibir(nullptr, false); // one station per process
    int abertas = 0;
    // Hidden windows count here too, unlike in telaAberta, so a second station that was created
    // but not shown would also fail the test.
    for (QWidget* w : QApplication::topLevelWidgets()) abertas += w->objectName() == QLatin1String("F_ProducaoAutomatizada");
    EXPECT_EQ(abertas, 1);
    auto* linhas = tela->findChild<QComboBox*>(QStringLiteral("DBLookupComboBox1"));
    ASSERT_NE(linhas, nullptr);
    EXPECT_GE(linhas->count(), 2);
    tela->close();
    // A deletion posted with deleteLater waits for an event loop, and none runs here. Delivering
    // it by hand keeps a closed window from lingering into the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(telaAberta(), nullptr);
}

// LibExit is final for the process, so it runs in a child process of its own:
// no test depends on running last. A running station is stopped first (its
// conveyor port closes), DBSync is refused while it runs, and every call
// after LibExit is reported.
TEST_P(LibraryTest, LibExitStopsTheRunningStationAndLaterCallsAreReported)
{
    ASSERT_NE(plugin().handle, nullptr);
    // In this style the child starts the test program afresh and runs this test up to the
    // statement, rather than continuing from a bare fork, so it loads a plug-in of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const auto exigir = [](bool ok, const char* o_que) {
                // A failed check in the child has to reach the parent through the exit code, so it
                // prints its cause and exits with 1.
                if (!ok) {
                    std::fprintf(stderr, "falhou: %s\n", o_que);
                    std::exit(1);
                }
            };
            quint16 porta = 0;
            {
                QTcpServer livre;
                livre.listen(QHostAddress::LocalHost, 0);
                porta = livre.serverPort();
            }
            db::Query q;
            q.setSql(QStringLiteral("UPDATE kordo_pcp.linha_producao SET port_automatizacao = :p WHERE id_linha_producao = 2"));
            q.paramByName(QStringLiteral("p")).setFloat(porta);
            q.execSql();

            kordo::test::FechaDialogos fecha;
            QByteArray nome = conexao();
            plugin().dbSync(nullptr, nome.data(), nullptr);
            plugin().exibir(nullptr, false);
            QWidget* tela = telaAberta();
            exigir(tela, "tela aberta");
            auto* linhas = tela->findChild<QComboBox*>(QStringLiteral("DBLookupComboBox1"));
            linhas->setCurrentIndex(linhas->findData(2.0));
            tela->findChild<QPushButton*>(QStringLiteral("btnInicio"))->click();
            QTcpSocket esteira;
            esteira.connectToHost(QHostAddress::LocalHost, porta);
            exigir(esteira.waitForConnected(5000), "esteira conectada à estação em execução");

            plugin().dbSync(nullptr, nome.data(), nullptr);
            // refused with the error dialog; the run goes on
            exigir(fecha.vistos.size() == 1 && fecha.vistos[0].startsWith(QStringLiteral("F_Erro|")), "DBSync recusado durante a execução");
            exigir(esteira.state() == QAbstractSocket::ConnectedState, "execução continua após o DBSync recusado");

            plugin().libExit();
            exigir(esteira.state() == QAbstractSocket::UnconnectedState || esteira.waitForDisconnected(5000), "porta da esteira fechada");
            exigir(telaAberta() == nullptr, "tela liberada");
            plugin().exibir(nullptr, true);
            exigir(!fecha.vistos.isEmpty() && fecha.vistos.last().contains(QStringLiteral("LibExit")), "chamada após LibExit relatada");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Each test runs once for every engine that engines() returns, with engineName supplying the
// suffix of its name.
INSTANTIATE_TEST_SUITE_P(Engines, LibraryTest, ::testing::ValuesIn(kordo::test::engines()), kordo::test::engineName);


} // namespace
