#include "support/TestDatabase.h"
#include "ui/FechaDialogos.h"
#include "db/DbUtils.h"
#include "db/Query.h"
#include "forms/TratadorExcecoes.h"
#include "station/EventoProducao.h"
#include "station/ui/GradeEventos.h"
#include "station/ui/ProducaoAutomatizada.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QRegularExpression>
#include <QTest>

using namespace station;
using namespace station::ui;

namespace {

// Records what the screen asks of a run.
struct RunnerDeTeste : StationRunner {
    explicit RunnerDeTeste(StationView& v) : view(v) {}
    void iniciar(const LinhaSelecionada& linha, const QString& estacao) override
    {
        view.registrarMonitor(QStringLiteral("Criando o processo"));
        if (falharAoIniciar) throw std::runtime_error("Nenhuma balança configurada");
        ultimaLinha = linha;
        ultimaEstacao = estacao;
        rodando = true;
    }
    void parar() override { rodando = false; ++paradas; }
    bool emExecucao() const override { return rodando; }
    void aguardarFim() override {}
    StationView& view;
    LinhaSelecionada ultimaLinha;
    QString ultimaEstacao;
    bool rodando = false;
    bool falharAoIniciar = false;
    int paradas = 0;
};

struct DelegateExposto : DelegateErros {
    using DelegateErros::DelegateErros;
    using DelegateErros::initStyleOption;
};

class StationScreenTest : public kordo::test::DemoDatabaseTest {
protected:
    void SetUp() override
    {
        DemoDatabaseTest::SetUp();
        if (IsSkipped()) return;
        qputenv("ClientName", "DEMO-STATION");
        forms::instalarTratadorExcecoes([this](const std::exception& e) { erros << forms::mensagemDaExcecao(e); });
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
        tela.reset();
        forms::instalarTratadorExcecoes({});
        DemoDatabaseTest::TearDown();
    }
    void escolherLinha(const QString& descricaoInicio)
    {
        auto* combo = tela->DBLookupComboBox1;
        for (int i = 0; i < combo->count(); ++i)
            if (combo->itemText(i).startsWith(descricaoInicio)) combo->setCurrentIndex(i);
    }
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
    EXPECT_EQ(tela->cxDateEdit1->date(), db::DataHoraServidor().date());
    EXPECT_EQ(tela->edtestacao->text(), QStringLiteral("DEMO-STATION"));
    EXPECT_EQ(tela->edtprogresso->text(), QStringLiteral("Aguardando iniciar o processo..."));
    EXPECT_EQ(tela->windowTitle(), QStringLiteral("Produção Automática - Conexão Balança/Leitor Serial"));
    EXPECT_TRUE(tela->pnInicio->isEnabled());
    EXPECT_TRUE(erros.isEmpty()) << erros.join('\n').toStdString();
}

TEST_P(StationScreenTest, GridListsTheDaysEventsNewestFirstColouredByCode)
{
    EventoProducao caixaUsada;
    caixaUsada.idLinhaProducao = 5;
    caixaUsada.idPreEtiqueta = 500099;
    caixaUsada.mensagemErro = QStringLiteral("ERROR_0005: Caixa já utilizada");
    InsereProducaoAutomatica(caixaUsada);
    EventoProducao outraLinha;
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

TEST_P(StationScreenTest, StartAndStopFollowTheButtonAndF10)
{
    escolherLinha(QStringLiteral("LINHA 05"));
    QTest::mouseClick(tela->btnInicio, Qt::LeftButton);
    EXPECT_TRUE(runner->rodando);
    EXPECT_EQ(runner->ultimaLinha.idLinhaProducao, 5);
    EXPECT_EQ(runner->ultimaEstacao, QStringLiteral("DEMO-STATION"));
    EXPECT_EQ(tela->btnInicio->text(), QStringLiteral("Parar"));
    EXPECT_EQ(tela->edtprogresso->text(), QStringLiteral("Aguardando a pesagem..."));
    EXPECT_FALSE(tela->DBLookupComboBox1->isEnabled());
    EXPECT_FALSE(tela->cxDateEdit1->isEnabled());
    EXPECT_EQ(tela->pnInicio->palette().color(QPalette::Window), QColor(204, 0, 0));
    tela->close();
    EXPECT_TRUE(tela->isVisible()) << "the frame cannot close a running station";

    QTest::keyClick(tela.get(), Qt::Key_F10);
    EXPECT_FALSE(runner->rodando);
    EXPECT_EQ(tela->btnInicio->text(), QStringLiteral("Iniciar"));
    EXPECT_EQ(tela->edtprogresso->text(), QStringLiteral("Parado"));
    EXPECT_EQ(tela->edtprogresso->palette().color(QPalette::Text), QColor(Qt::red));
    EXPECT_TRUE(tela->DBLookupComboBox1->isEnabled());
    EXPECT_EQ(tela->pnInicio->palette().color(QPalette::Window), QColor(0, 128, 0));
}

TEST_P(StationScreenTest, AWorkerFailureStopsTheScreen)
{
    tela->btnInicioClick();
    ASSERT_TRUE(tela->processoEmExecucao());
    runner->rodando = false;
    tela->fimDaExecucao(QStringLiteral("ERROR_9999: Erro geral-porta fechada"));
    EXPECT_FALSE(tela->processoEmExecucao());
    EXPECT_EQ(tela->edtprogresso->text(), QStringLiteral("Parado"));
    EXPECT_TRUE(tela->vErroThread);
}

TEST_P(StationScreenTest, StartIsRefusedWithoutAWorkstationOrWhenTheRunCannotStart)
{
    runner->falharAoIniciar = true;
    tela->btnInicioClick();
    EXPECT_EQ(erros, QStringList{QStringLiteral("Nenhuma balança configurada")});
    EXPECT_EQ(tela->btnInicio->text(), QStringLiteral("Iniciar"));

    runner->falharAoIniciar = false;
    tela->edtestacao->clear();
    tela->AtualizarBotaoInicio();
    EXPECT_FALSE(tela->pnInicio->isEnabled());
    EXPECT_EQ(tela->pnInicio->palette().color(QPalette::Window), QColor(160, 160, 164));
    QTest::keyClick(tela.get(), Qt::Key_F10);
    EXPECT_FALSE(runner->rodando);
}

TEST_P(StationScreenTest, ADatabaseFailureReachesTheHandlerAndTheScreenStaysUsable)
{
    escolherLinha(QStringLiteral("LINHA 05"));
    tela->btnatualizarClick();
    ASSERT_EQ(tela->MainTable->rowCount(), 3);
    session().close(); // the database went away under the open screen
    tela->btnatualizarClick();
    ASSERT_EQ(erros.size(), 1);
    EXPECT_EQ(tela->MainTable->rowCount(), 3) << "the rows shown stay";
    tela->btnInicioClick();
    EXPECT_TRUE(runner->rodando);
}

TEST_P(StationScreenTest, ABurstOfBoxesReloadsTheGridOnce)
{
    escolherLinha(QStringLiteral("LINHA 05"));
    int recargas = 0;
    QObject::connect(tela->MainTable, &QAbstractItemModel::modelReset, [&] { ++recargas; });
    StationView& view = *tela;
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
    QCoreApplication::processEvents();
    const QString log = tela->mmMonitorar->toPlainText();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d:\\d{3}: Finalizando Processo$"))
                    .match(log).hasMatch()) << log.toStdString();
    tela->cbMonitorar->setChecked(false);
    tela->cbMonitorar->setChecked(true);
    EXPECT_TRUE(tela->mmMonitorar->toPlainText().isEmpty());

    // a new worker starts a fresh log, its own lines kept
    escolherLinha(QStringLiteral("LINHA 05"));
    tela->Monitoragem(QStringLiteral("do processo anterior"));
    tela->btnInicioClick();
    QCoreApplication::processEvents();
    EXPECT_FALSE(tela->mmMonitorar->toPlainText().contains(QStringLiteral("do processo anterior")));
    EXPECT_TRUE(tela->mmMonitorar->toPlainText().endsWith(QStringLiteral(": Criando o processo")))
        << tela->mmMonitorar->toPlainText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engines, StationScreenTest, ::testing::ValuesIn(kordo::test::engines()), kordo::test::engineName);

} // namespace
