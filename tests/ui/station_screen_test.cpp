/*
 * Drives the production screen through its real widgets against a demo database, once per engine,
 * and checks what the operator would see. The fixture builds the screen with a scripted runner
 * that only records calls and changes state, so a test decides when a run ends or fails; one test
 * swaps in the real run and talks to it over TCP. Errors handed to the application handler collect
 * in erros. Tests choose a line first and then press refresh to load its rows, and let the event
 * loop run where the screen defers its work. The last test needs neither screen nor database.
 */
#include "support/TestDatabase.h"
#include "ui/FechaDialogos.h"
#include "db/DbUtils.h"
#include "db/Query.h"
#include "forms/TratadorExcecoes.h"
#include "station/etiquetas/EtiquetasDaEstacao.h"
#include "station/ErrorCodes.h"
#include "db/EventoProducao.h"
#include "station/ui/GradeEventos.h"
#include "forms/Preview.h"
#include "station/turno/RelatorioTurno.h"
#include "station/ui/ProducaoAutomatizada.h"
#include "station/ui/RelatorioTurnoTela.h"
#include "station/worker/ExecucaoEstacao.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTest>

#include <cmath>
#include <optional>
#include <vector>

using namespace station;
using namespace station::ui;

namespace {

// Records what the screen asks of a run; the test ends it with terminar().
struct RunnerDeTeste : StationRunner {
    explicit RunnerDeTeste(StationView& v) : view(v) {}
    // The monitor line and the count come before the possible throw, so inicios includes failed
    // attempts, while m_estado stays Parada and ultimaLinha keeps its old value when the start
    // fails.
    void iniciar(const LinhaSelecionada& linha, const QString& estacao) override
    {
        view.registrarMonitor(QStringLiteral("Criando o processo"));
        ++inicios;
        if (falharAoIniciar) throw std::runtime_error("Nenhuma balança configurada");
        ultimaLinha = linha;
        ultimaEstacao = estacao;
        m_estado = Estado::Executando;
    }
    // With terminaAoParar true, terminou is emitted before this call returns, so a test can check
    // the stopped screen at once. With false the runner stays in Terminando until the test calls
    // terminar().
    void parar() override
    {
        ++paradas;
        m_estado = Estado::Terminando;
        if (terminaAoParar) terminar({});
    }
    // Goes straight to Parada without emitting terminou, unlike terminar().
    void encerrar() override { m_estado = Estado::Parada; }
    Estado estado() const override { return m_estado; }
    // The state changes before the signal, so a slot that asks estado() already sees Parada. An
    // empty falha is a normal end; other text is the reason the screen shows in pnAvisos.
    void terminar(const QString& falha)
    {
        m_estado = Estado::Parada;
        emit terminou(falha);
    }
    // Also true while the run is in Terminando, not just while it executes.
    bool rodando() const { return m_estado != Estado::Parada; }
    StationView& view;
    LinhaSelecionada ultimaLinha;
    QString ultimaEstacao;
    bool falharAoIniciar = false;
    bool terminaAoParar = true; // false: the run goes on finishing until the test ends it
    int inicios = 0;
    int paradas = 0;

private:
    Estado m_estado = Estado::Parada;
};

// Makes the protected initStyleOption callable, so a test can read the background chosen for a row
// without painting the grid.
struct DelegateExposto : DelegateErros {
    using DelegateErros::DelegateErros;
    using DelegateErros::initStyleOption;
};

// Each test gets a freshly built, visible screen on the engine given by the test parameter.
class StationScreenTest : public kordo::test::DemoDatabaseTest {
protected:
    void SetUp() override
    {
        DemoDatabaseTest::SetUp();
        // A skip in the base SetUp only leaves that function, so without this check the screen
        // would be built with no database behind it.
        if (IsSkipped()) return;
        // Set before the screen is built, because the tests expect this name in edtestacao and as
        // the station passed to the runner.
        qputenv("ClientName", "DEMO-STATION");
        forms::instalarTratadorExcecoes([this](const std::exception& e) { erros << forms::mensagemDaExcecao(e); });
        // The screen owns the runner; the fixture keeps only a plain pointer to it. That pointer
        // is valid just as long as this screen, so it must not be used once tela is reset or
        // replaced.
        tela = std::make_unique<TF_ProducaoAutomatizada>([this](StationView& v) {
            auto r = std::make_unique<RunnerDeTeste>(v);
            runner = r.get();
            return r;
        });
        tela->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // The screen goes first, while its error handler and the database are still there. The
        // handler is then replaced because it captures this fixture. After a skipped SetUp tela is
        // null and the reset does nothing.
        tela.reset();
        forms::instalarTratadorExcecoes({});
        DemoDatabaseTest::TearDown();
    }
    // Matches by the start of the item text. There is no break, so the last match wins, and with
    // no match the current selection stays as it was.
    void escolherLinha(const QString& descricaoInicio)
    {
        auto* combo = tela->DBLookupComboBox1;
        for (int i = 0; i < combo->count(); ++i)
            if (combo->itemText(i).startsWith(descricaoInicio)) combo->setCurrentIndex(i);
    }
    // Gives an invalid QColor for a row without a background. A brush with no style still reports
    // black as its colour, so the style has to be tested first for isValid() to tell plain rows
    // from coloured ones.
    QColor corDaLinha(int linha)
    {
        DelegateExposto d(tela->pnERROR_0005, tela->pnERROR_9999, nullptr);
        QStyleOptionViewItem opcao;
        d.initStyleOption(&opcao, tela->MainTable->index(linha, 0));
        return opcao.backgroundBrush.style() == Qt::NoBrush ? QColor() : opcao.backgroundBrush.color();
    }

    std::unique_ptr<TF_ProducaoAutomatizada> tela;
    RunnerDeTeste* runner = nullptr;
    QStringList erros;
};

TEST_P(StationScreenTest, ShowsTheUsersLinesTheServerDayAndTheWorkstation)
{
    QStringList linhas;
    for (int i = 0; i < tela->DBLookupComboBox1->count(); ++i) linhas << tela->DBLookupComboBox1->itemText(i);
    EXPECT_TRUE(linhas.contains(QStringLiteral("TODAS"))) << linhas.join(',').toStdString();
    EXPECT_EQ(linhas.size(), 6) << "five active automated lines plus TODAS; the inactive line is left out";
    // Compared with the database server's date rather than this machine's, so a difference between
    // the two clocks does not matter.
    EXPECT_EQ(tela->cxDateEdit1->date(), db::DataHoraServidor().date());
    EXPECT_EQ(tela->edtestacao->text(), QStringLiteral("DEMO-STATION"));
    EXPECT_EQ(tela->edtprogresso->text(), QStringLiteral("Aguardando iniciar o processo..."));
    EXPECT_EQ(tela->windowTitle(), QStringLiteral("Produção Automática - Conexão Balança/Leitor Serial"));
    EXPECT_TRUE(tela->pnInicio->isEnabled());
    EXPECT_TRUE(erros.isEmpty()) << erros.join('\n').toStdString();
}

TEST_P(StationScreenTest, GridListsTheDaysEventsNewestFirstColouredByCode)
{
    db::EventoProducao caixaUsada;
    caixaUsada.idLinhaProducao = 5;
    caixaUsada.idPreEtiqueta = 500099;
    caixaUsada.mensagemErro = QStringLiteral("ERROR_0005: Caixa já utilizada");
    InsereProducaoAutomatica(caixaUsada);
    db::EventoProducao outraLinha;
    outraLinha.idLinhaProducao = 2;
    outraLinha.mensagemErro = QStringLiteral("ERROR_0014: Ordem de produção não encontrada");
    InsereProducaoAutomatica(outraLinha);

    escolherLinha(QStringLiteral("LINHA 05"));
    tela->btnatualizarClick();
    ModeloEventos& m = *tela->MainTable;
    ASSERT_EQ(m.rowCount(), 4);
    EXPECT_EQ(m.mensagem(0), QStringLiteral("ERROR_0005: Caixa já utilizada"));
    EXPECT_EQ(m.mensagem(3), QStringLiteral("Gerado Lote Entrada"));
    // The recorded box: gross = net + tare, weights with three decimals.
    EXPECT_EQ(m.index(3, ModeloEventos::PesoBruto).data().toString(), QStringLiteral("12,500"));
    EXPECT_EQ(m.index(3, ModeloEventos::PesoLiquido).data().toString(), QStringLiteral("12,000"));
    EXPECT_EQ(m.index(3, ModeloEventos::Serial).data().toString(), QStringLiteral("500099"));

    const QColor amarelo(255, 255, 128), vermelho(255, 117, 117);
    // ERROR_0005 has a colour of its own, yellow; the other error codes checked here are red, and
    // a row without an error code has no background.
    EXPECT_EQ(corDaLinha(0), amarelo);
    EXPECT_EQ(corDaLinha(1), vermelho);  // ERROR_0004, no pre-label
    EXPECT_EQ(corDaLinha(2), vermelho);  // ERROR_0009
    EXPECT_FALSE(corDaLinha(3).isValid());

    escolherLinha(QStringLiteral("TODAS"));
    tela->btnatualizarClick();
    ASSERT_EQ(m.rowCount(), 5);
    EXPECT_EQ(m.mensagem(0), QStringLiteral("ERROR_0014: Ordem de produção não encontrada"));
    EXPECT_EQ(corDaLinha(0), vermelho);

    // Another day: nothing, until the refresh button is pressed.
    tela->cxDateEdit1->setDate(tela->cxDateEdit1->date().addDays(-1));
    EXPECT_EQ(m.rowCount(), 5);
    tela->btnatualizarClick();
    EXPECT_EQ(m.rowCount(), 0);
}

// Walks one full cycle: started by mouse, stopped by F10. Line and date are locked in between, and
// the panel goes from red while running to green when a start is possible.
TEST_P(StationScreenTest, StartAndStopFollowTheButtonAndF10)
{
    escolherLinha(QStringLiteral("LINHA 05"));
    QTest::mouseClick(tela->btnInicio, Qt::LeftButton);
    EXPECT_TRUE(runner->rodando());
    EXPECT_EQ(runner->ultimaLinha.idLinhaProducao, 5);
    EXPECT_EQ(runner->ultimaEstacao, QStringLiteral("DEMO-STATION"));
    EXPECT_EQ(tela->btnInicio->text(), QStringLiteral("Parar"));
    EXPECT_EQ(tela->edtprogresso->text(), QStringLiteral("Aguardando a pesagem..."));
    EXPECT_FALSE(tela->DBLookupComboBox1->isEnabled());
    EXPECT_FALSE(tela->cxDateEdit1->isEnabled());
    EXPECT_EQ(tela->pnInicio->palette().color(QPalette::Window), QColor(204, 0, 0));
    // The close request is refused while the run is active, so the window must still be visible
    // afterwards.
    tela->close();
    EXPECT_TRUE(tela->isVisible()) << "the frame cannot close a running station";

    // The scripted runner ends inside parar(), so the stopped state can be checked without waiting
    // for events.
    QTest::keyClick(tela.get(), Qt::Key_F10);
    EXPECT_FALSE(runner->rodando());
    EXPECT_EQ(tela->btnInicio->text(), QStringLiteral("Iniciar"));
    EXPECT_EQ(tela->edtprogresso->text(), QStringLiteral("Parado"));
    EXPECT_EQ(tela->edtprogresso->palette().color(QPalette::Text), QColor(Qt::red));
    EXPECT_TRUE(tela->DBLookupComboBox1->isEnabled());
    EXPECT_EQ(tela->pnInicio->palette().color(QPalette::Window), QColor(0, 128, 0));
}

// Stopped while the run still finishes its boxes: neither the button nor F10
// starts another, and closing waits for the end, then closes.
TEST_P(StationScreenTest, NoStartWhileTheLastRunIsEnding)
{
    // Holds the run in Terminando after the stop, the state in which the button already reads
    // Iniciar but its panel is grey and disabled.
    runner->terminaAoParar = false;
    escolherLinha(QStringLiteral("LINHA 02"));
    QTest::mouseClick(tela->btnInicio, Qt::LeftButton);
    QTest::keyClick(tela.get(), Qt::Key_F10);
    ASSERT_EQ(runner->paradas, 1);
    EXPECT_EQ(tela->btnInicio->text(), QStringLiteral("Iniciar"));
    EXPECT_FALSE(tela->pnInicio->isEnabled());
    EXPECT_EQ(tela->pnInicio->palette().color(QPalette::Window), QColor(160, 160, 164));
    QTest::keyClick(tela.get(), Qt::Key_F10);
    QTest::mouseClick(tela->btnInicio, Qt::LeftButton);
    // Called directly because a disabled button swallows the mouse click; the slot itself must
    // also refuse to start while the run is ending.
    tela->btnInicioClick();
    EXPECT_EQ(runner->inicios, 1) << "a start while the run ends";
    // This request is remembered: the window stays now and goes by itself after terminar() below,
    // without a second close().
    tela->close();
    EXPECT_TRUE(tela->isVisible()) << "the screen goes once the run has ended";

    runner->terminar({});
    EXPECT_TRUE(tela->pnInicio->isEnabled());
    // Waits up to two seconds, since the postponed close may need a turn of the event loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tela->isVisible(); }, 2000));
    EXPECT_EQ(runner->inicios, 1);
}

// The real run on the Torfresma line with the printer off for fifty boxes:
// every box recorded and answered, the grid and status keep up, and the
// operator sees one warning on the screen, no dialog.
TEST_P(StationScreenTest, APrinterThatIsOffIsOneWarningAndTheScreenKeepsUp)
{
    constexpr int kCaixas = 50;
    const auto executar = [](const QString& sql) {
        db::Query q;
        q.setSql(sql);
        q.execSql();
    };
    // Binding to port 0 lets the system pick a free port. The server is destroyed on return, so
    // nothing listens there until someone else binds it.
    const auto portaLivre = [] {
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        return s.serverPort();
    };
    executar(QStringLiteral(
        "INSERT INTO kordo_pcp.pre_etiqueta (id_pre_etiqueta, id_alfa, id_linha_producao, sequencial_produto, id_tabela_pcp, "
        "data_criacao, usuario_criacao, amostra, amostra_automatica, ultima_etiqueta_lote) "
        "WITH RECURSIVE n (i) AS (SELECT 0 FROM DUAL UNION ALL SELECT i + 1 FROM n WHERE i + 1 < %1) "
        "SELECT 3000001 + n.i, 'B' || (3000001 + n.i), 2, p.sequencial_produto, p.id_tabela_pcp, p.data_criacao, "
        "p.usuario_criacao, p.amostra, p.amostra_automatica, p.ultima_etiqueta_lote "
        "FROM n, kordo_pcp.pre_etiqueta p WHERE p.id_pre_etiqueta = 200001").arg(kCaixas));
    // Raises the quantity to produce far above the fifty boxes this test adds.
    executar(QStringLiteral("UPDATE kordo_pcp.item_tabela_pcp SET quantidade_produzir = quantidade_produzir + 10000 "
                            "WHERE id_tabela_pcp IN (SELECT id_tabela_pcp FROM kordo_pcp.pre_etiqueta WHERE id_pre_etiqueta = 200001)"));
    const quint16 porta = portaLivre();
    executar(QStringLiteral("UPDATE kordo_pcp.linha_producao SET port_automatizacao = %1, host_automatizacao = '127.0.0.1' "
                            "WHERE id_linha_producao = 2").arg(porta));
    executar(QStringLiteral("UPDATE kordo_pcp.parametro_balanca SET porta_impressora_1 = '127.0.0.1:%1' "
                            "WHERE estacao = 'DEMO-STATION'").arg(portaLivre())); // nothing listens there

    // A dialog would block the test inside its own event loop. This one closes it and keeps its
    // text, so an unexpected dialog shows up as a failed comparison of vistos instead of a hang.
    kordo::test::FechaDialogos dialogos;
    // Replaces the fixture's screen and destroys its scripted runner with it, so runner must not
    // be touched in the rest of this test.
    tela = std::make_unique<TF_ProducaoAutomatizada>([](StationView& v) { // the station's own run
        return std::make_unique<worker::ExecucaoEstacao>(v, etiquetas::criarEtapasComEtiquetas);
    });
    tela->show();
    QCoreApplication::processEvents();
    escolherLinha(QStringLiteral("LINHA 02"));
    tela->btnatualizarClick();
    const int linhasAntes = tela->MainTable->rowCount();
    tela->btnInicioClick();
    ASSERT_TRUE(tela->processoEmExecucao()) << erros.join(QLatin1Char('\n')).toStdString();

    QTcpSocket esteira;
    esteira.connectToHost(QHostAddress::LocalHost, porta);
    ASSERT_TRUE(esteira.waitForConnected(5000));
    // The two answers arrive back to back with no separator: the recording succeeded, then the
    // label failed with code 9992.
    const QString gravada = QStringLiteral("200: Transação OK"), semEtiqueta = QStringLiteral("400: ") + textoErro(9992);
    for (int i = 0; i < kCaixas; ++i) {
        // The 3 before the marker and the six padded digits form the pre-label id: i = 0 gives
        // 3000001, i = 49 gives 3000050. QString::arg fills only the lowest marker, %1, so the %12
        // in "%12500g" stays as text.
        esteira.write(QStringLiteral("0000010010003%1R1004%12500g").arg(i + 1, 6, 10, QLatin1Char('0')).toLatin1());
        QString r;
        // TCP may deliver the answers in pieces, so they are gathered until both lengths are
        // reached. Waiting this way also runs the event loop the screen depends on, and the next
        // box is sent only after this one is answered.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            r += QString::fromLatin1(esteira.readAll());
            return r.size() >= gravada.size() + semEtiqueta.size();
        }, 10000)) << i << ": " << r.toStdString();
        EXPECT_EQ(r, gravada + semEtiqueta) << i;
    }
    // Two rows per box, so fifty boxes add 100 to linhasAntes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return tela->MainTable->rowCount() == linhasAntes + 2 * kCaixas; }, 5000))
        << "each box's recording and its ERROR_9992 row: " << tela->MainTable->rowCount();
    // A coalesced reload can show the last box's rows before its status line arrives.
    EXPECT_TRUE(QTest::qWaitFor([&] { return tela->edtprogresso->text() == QStringLiteral("ERP Disponível - Aguardando..."); }, 5000))
        << tela->edtprogresso->text().toStdString();
    EXPECT_TRUE(tela->pnAvisos->isVisible());
    EXPECT_FALSE(tela->pnAvisos->text().isEmpty());
    // No line break means fifty print failures are shown as a single warning line, not one per
    // box.
    EXPECT_FALSE(tela->pnAvisos->text().contains(QLatin1Char('\n'))) << tela->pnAvisos->text().toStdString();
    EXPECT_EQ(dialogos.vistos, QStringList());

    QTest::keyClick(tela.get(), Qt::Key_F10);
    // The real run ends some time after the stop is asked for; the panel is enabled again only
    // once it has ended.
    EXPECT_TRUE(QTest::qWaitFor([&] { return tela->pnInicio->isEnabled(); }, 10000));
    EXPECT_FALSE(tela->pnAvisos->isVisible()) << "the run's warnings end with it";
    EXPECT_EQ(dialogos.vistos, QStringList());
}

// A run that ends by itself with a reason must leave the screen as after a normal stop, plus the
// reason in pnAvisos, which the next start clears.
TEST_P(StationScreenTest, AWorkerFailureStopsTheScreen)
{
    tela->btnInicioClick();
    ASSERT_TRUE(tela->processoEmExecucao());
    runner->terminar(QStringLiteral("ERROR_9999: Erro geral-porta fechada"));
    EXPECT_FALSE(tela->processoEmExecucao());
    EXPECT_EQ(tela->edtprogresso->text(), QStringLiteral("Parado"));
    EXPECT_EQ(tela->btnInicio->text(), QStringLiteral("Iniciar"));
    EXPECT_TRUE(tela->pnInicio->isEnabled());
    EXPECT_EQ(tela->pnAvisos->text(), QStringLiteral("ERROR_9999: Erro geral-porta fechada")) << "says why until the next start";
    tela->btnInicioClick();
    EXPECT_FALSE(tela->pnAvisos->isVisible());
}

TEST_P(StationScreenTest, StartIsRefusedWithoutAWorkstationOrWhenTheRunCannotStart)
{
    runner->falharAoIniciar = true;
    tela->btnInicioClick();
    // The exception thrown by iniciar() must reach the handler exactly once and leave the screen
    // ready for another start.
    EXPECT_EQ(erros, QStringList{QStringLiteral("Nenhuma balança configurada")});
    EXPECT_EQ(tela->btnInicio->text(), QStringLiteral("Iniciar"));

    runner->falharAoIniciar = false;
    tela->edtestacao->clear();
    // Called by hand so that the button state reflects the station name just cleared.
    tela->AtualizarBotaoInicio();
    EXPECT_FALSE(tela->pnInicio->isEnabled());
    EXPECT_EQ(tela->pnInicio->palette().color(QPalette::Window), QColor(160, 160, 164));
    // F10 does not pass through the disabled button, so the shortcut needs its own check.
    QTest::keyClick(tela.get(), Qt::Key_F10);
    EXPECT_FALSE(runner->rodando());
}

TEST_P(StationScreenTest, ADatabaseFailureReachesTheHandlerAndTheScreenStaysUsable)
{
    escolherLinha(QStringLiteral("LINHA 05"));
    tela->btnatualizarClick();
    ASSERT_EQ(tela->MainTable->rowCount(), 3);
    session().close(); // the database went away under the open screen
    tela->btnatualizarClick();
    // Exactly one report for one failed refresh, and the rows loaded before it must not be
    // cleared.
    ASSERT_EQ(erros.size(), 1);
    EXPECT_EQ(tela->MainTable->rowCount(), 3) << "the rows shown stay";
    // The scripted runner needs no database, so this shows only that the screen itself still
    // accepts a start.
    tela->btnInicioClick();
    EXPECT_TRUE(runner->rodando());
}

TEST_P(StationScreenTest, ABurstOfBoxesReloadsTheGridOnce)
{
    escolherLinha(QStringLiteral("LINHA 05"));
    int recargas = 0;
    // A model reset stands for one reload of the grid, so counting resets counts reloads.
    QObject::connect(tela->MainTable, &QAbstractItemModel::modelReset, [&] { ++recargas; });
    StationView& view = *tela;
    // Five requests before the event loop runs must leave the count at 0, then collapse into one
    // reload when events are processed: 0, then 1. The request after that is a new burst and makes
    // 2.
    for (int i = 0; i < 5; ++i) view.atualizarGrade();
    EXPECT_EQ(recargas, 0) << "reloaded once the burst is over";
    QCoreApplication::processEvents();
    EXPECT_EQ(recargas, 1);
    EXPECT_EQ(tela->MainTable->rowCount(), 3);
    view.atualizarGrade();
    QCoreApplication::processEvents();
    EXPECT_EQ(recargas, 2) << "a later box reloads again";
}

TEST_P(StationScreenTest, MonitorLogStampsEachLineAndIsClearedWhenChecked)
{
    tela->Monitoragem(QStringLiteral("Finalizando Processo"));
    // The line is looked for only after the event loop has run, as the log may be filled with a
    // delay.
    QCoreApplication::processEvents();
    const QString log = tela->mmMonitorar->toPlainText();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d:\\d{3}: Finalizando Processo$"))
                    .match(log).hasMatch()) << log.toStdString();
    tela->cbMonitorar->setChecked(false);
    // Unchecking and checking again empties the log; the tick is what starts a fresh one.
    tela->cbMonitorar->setChecked(true);
    EXPECT_TRUE(tela->mmMonitorar->toPlainText().isEmpty());

    // a new worker starts a fresh log, its own lines kept
    escolherLinha(QStringLiteral("LINHA 05"));
    tela->Monitoragem(QStringLiteral("do processo anterior"));
    // The old log must be cleared before the runner's iniciar() is called, because that call
    // writes "Criando o processo" and the line has to survive.
    tela->btnInicioClick();
    QCoreApplication::processEvents();
    EXPECT_FALSE(tela->mmMonitorar->toPlainText().contains(QStringLiteral("do processo anterior")));
    EXPECT_TRUE(tela->mmMonitorar->toPlainText().endsWith(QStringLiteral(": Criando o processo")))
        << tela->mmMonitorar->toPlainText().toStdString();
}

// The shift report of the chosen line from the screen: a period of the
// screen's day unless changed, then the report preview with the pages the
// report draws; printed, they carry the figures kordo-host writes for the same rows.
TEST_P(StationScreenTest, ShiftReportOpensInThePreviewWithTheHostsFigures)
{
    escolherLinha(QStringLiteral("TODAS"));
    EXPECT_FALSE(tela->btnRelatorioTurno->isEnabled()) << "TODAS is no line of its own";
    escolherLinha(QStringLiteral("LINHA 05"));
    ASSERT_TRUE(tela->btnRelatorioTurno->isEnabled());

    QTemporaryDir pasta;
    const QString pdf = pasta.filePath(QStringLiteral("preview.pdf"));
    QDateTime de, ate;
    bool periodoInvertidoAceito = true;
    int paginas = 0;
    QString status;
    QImage imagem;
    // btnRelatorioTurnoClick() blocks in modal dialogs, so the answers come from this timer while
    // those dialogs run their event loops. What it sees is stored in the variables above and
    // checked after the call returns.
    QTimer respostas;
    QObject::connect(&respostas, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* periodo = qobject_cast<DialogoPeriodoTurno*>(modal)) {
            de = periodo->de();
            ate = periodo->ate();
            // Sets the end equal to the start to see whether Ok is disabled, then restores the
            // end, because Ok must be enabled for the click to have an effect.
            periodo->edtAte->setDateTime(de);
            periodoInvertidoAceito = periodo->botoes->button(QDialogButtonBox::Ok)->isEnabled();
            periodo->edtAte->setDateTime(ate);
            periodo->botoes->button(QDialogButtonBox::Ok)->click();
        } else if (auto* preview = qobject_cast<forms::TF_Preview*>(modal)) {
            // A fixed size and one round of events let the layout settle before the page count and
            // the picture are taken.
            preview->setWindowState(Qt::WindowNoState);
            preview->resize(900, 1000);
            QCoreApplication::processEvents();
            paginas = preview->numeroPaginas();
            status = preview->L_Status->text();
            imagem = preview->grab().toImage();
            // Saved before accept(), while the preview and its pages still exist.
            preview->paginas()->salvarPdf(pdf); // what its print button prints
            preview->accept();
        }
    });
    respostas.start(20);
    tela->btnRelatorioTurnoClick();
    respostas.stop();
    ASSERT_TRUE(erros.isEmpty()) << erros.join('\n').toStdString();

    const QDate dia = tela->cxDateEdit1->date();
    // The default period runs from the start of the screen's day to the start of the next one.
    EXPECT_EQ(de, dia.startOfDay());
    EXPECT_EQ(ate, dia.addDays(1).startOfDay());
    EXPECT_FALSE(periodoInvertidoAceito) << "a period that ends where it starts";
    ASSERT_GE(paginas, 1);
    EXPECT_EQ(status, QStringLiteral("Página 1 de %1").arg(paginas));
    ASSERT_FALSE(imagem.isNull());
    imagem.save(QStringLiteral("shift_report_preview.png")); // to be looked at

    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // Also false when the program could not be started. The checks above have run by then; only
    // the comparison of figures is skipped.
    if (!pdftotext.waitForFinished(30000)) GTEST_SKIP() << "pdftotext not available";
    const QString texto = QString::fromUtf8(pdftotext.readAllStandardOutput());
    EXPECT_TRUE(texto.contains(QStringLiteral("Linha 5 – LINHA 05"))) << texto.toStdString();

    // Reads the same line and period as the report, so both sides are built from the same rows.
    const turno::DadosTurno dados = turno::lerTurno(5, de, ate);
    ASSERT_FALSE(dados.produtos.empty()) << "the demo plant's line 5 has boxes today";
    const QStringList csv = turno::csvTurno(dados).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QStringList titulos = csv.first().split(QLatin1Char(';'));
    for (const QString& linha : csv.mid(1)) {
        const QStringList campos = linha.split(QLatin1Char(';'));
        for (const char* coluna : {"aceitas", "recusadas", "liquido_total_kg", "media_kg", "desvio_padrao_kg", "giveaway_kg"}) {
            // Columns are found by title, not position. A missing title gives index -1, for which
            // value() returns an empty string, so it is skipped just like an empty cell.
            const QString valor = campos.value(titulos.indexOf(QLatin1String(coluna)));
            if (valor.isEmpty()) continue;
            EXPECT_TRUE(texto.contains(valor)) << coluna << " " << valor.toStdString() << " of " << linha.toStdString();
        }
    }
}

// Weights come from the database. Values so large that the scale's step is
// below their precision must still give pages (a sum of steps would stall), and
// so must a span their precision swallows or a weight that is not a number
// (PostgreSQL's numeric holds NaN): no class index is converted from either.
TEST(ShiftReportPages, WeightsTheScaleCannotPlaceStillGivePages)
{
    // Near 1e16 neighbouring doubles are 2 apart, so adding a smaller step changes nothing and a
    // loop that sums steps would not advance. The second case has equal weights and so a span of
    // zero; the last two put NaN first, where it can upset a search for the smallest and largest.
    const struct { const char* caso; std::vector<double> pesos; std::optional<double> declarado; } casos[] = {
        {"step below the precision", {1e16, 1e16 + 2}, std::nullopt},
        {"span swallowed by the precision", {1e16, 1e16}, std::nullopt},
        {"not a number", {std::nan(""), 12.0}, 12.0},
        {"not a number first of several", {std::nan(""), 11.9, 12.0, 12.1}, 12.0},
    };
    for (const auto& c : casos) {
        turno::ProdutoTurno produto;
        produto.codigo = QStringLiteral("1");
        produto.pesosLiquidos = c.pesos;
        produto.pesoDeclarado = c.declarado;
        turno::DadosTurno dados;
        dados.idLinha = 5;
        dados.produtos = {produto};
        // The pages are built from data made in memory; reaching the next line already shows that
        // the layout came to an end.
        const turno::PaginasTurno paginas(dados);
        EXPECT_GE(paginas.numeroPaginas(), 1) << c.caso;
    }
}

// Runs each StationScreenTest case once per entry of engines(), with the engine's name in the test
// name. ShiftReportPages is a plain TEST and runs once.
INSTANTIATE_TEST_SUITE_P(Engines, StationScreenTest, ::testing::ValuesIn(kordo::test::engines()), kordo::test::engineName);

} // namespace
