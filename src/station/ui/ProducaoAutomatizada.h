#pragma once
#include "station/StationRunner.h"
#include "station/StationView.h"
#include "base/UmaVezPorRajada.h"
#include "station/http/ServidorEstado.h"

#include <QDialog>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QTimer;
class QToolButton;

namespace station::ui {

class ModeloEventos;

// Builds the run the screen drives; whoever assembles the station chooses it.
using FabricaRunner = std::function<std::unique_ptr<StationRunner>(StationView&)>;
// Prints the table of error codes, the screen as parent.
using ImpressaoTabelaErros = std::function<void(QWidget*)>;

// The automated-production station: line and day, start/stop, status line,
// the day's box events coloured by error code, the monitor log. The run's life
// (its restarts included) belongs to the StationRunner; the screen follows it.
class TF_ProducaoAutomatizada : public QDialog, public StationView {
    Q_OBJECT
public:
    explicit TF_ProducaoAutomatizada(const FabricaRunner& fabrica, QWidget* parent = nullptr);
    ~TF_ProducaoAutomatizada() override;

    void setImpressaoTabelaErros(ImpressaoTabelaErros impressao) { m_impressaoTabelaErros = std::move(impressao); }

    // StationView: the core's calls, on the main thread.
    void mostrarStatus(const QString& texto) override;
    void atualizarGrade() override;
    void registrarMonitor(const QString& texto) override;
    void exibirMensagem(const QString& texto, MessageKind tipo) override;
    void aviso(const QString& chave, const QString& texto) override;
    void avisoResolvido(const QString& chave) override;

    // The monitor log; may be called from any thread.
    void Monitoragem(const QString& mensagem);

    bool processoEmExecucao() const { return m_runner->estado() == StationRunner::Estado::Executando; }
    // Stopped, and the worker still finishing what it had: no start until it has ended.
    bool processoTerminando() const { return m_runner->estado() == StationRunner::Estado::Terminando; }
    // The line of the line box's current row.
    LinhaSelecionada linhaAtual() const;
    // Stops the run and joins it now, the screen left stopped. Used before the
    // library goes.
    void encerrarProcesso();

    void FormShow();
    void btnInicioClick();
    void btnatualizarClick();
    void btnTabelaErrosClick();
    // The shift report of the chosen line, for a period asked for, in the report preview.
    void btnRelatorioTurnoClick();
    void AtualizarBotaoInicio();
    void Q_EmpresaAfterScroll();
    void ControlarProcesso(bool iniciar);

    QComboBox* DBLookupComboBox1 = nullptr;
    QDateEdit* cxDateEdit1 = nullptr;
    QLineEdit* edtestacao = nullptr;
    QLineEdit* edtprogresso = nullptr;
    QToolButton* btnatualizar = nullptr;
    QToolButton* btnTabelaErros = nullptr;
    QToolButton* btnRelatorioTurno = nullptr;
    QTableView* cxGrid1DBTableView1 = nullptr;
    ModeloEventos* MainTable = nullptr;
    QFrame* pnERROR_9999 = nullptr;
    QFrame* pnERROR_0005 = nullptr;
    QFrame* pnInicio = nullptr;
    QPushButton* btnInicio = nullptr;
    QCheckBox* cbMonitorar = nullptr;
    QWidget* pnlLog = nullptr;
    QPlainTextEdit* mmMonitorar = nullptr;
    QLabel* pnAvisos = nullptr; // the faults the line runs on with, one per line, while they last

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void changeEvent(QEvent* e) override;
    void reject() override;

private:
    void montarTela();
    void retraduzir();
    void abrirLinhas();
    void definirCorInicio(const QColor& cor);
    void edtprogressoChange();
    void tratarFalha(std::exception_ptr falha);
    void mostrarAvisos();
    void mostrarParado();
    void fimDaExecucao(const QString& falha);

    std::unique_ptr<StationRunner> m_runner;
    std::unique_ptr<http::ServidorEstado> m_servidorEstado; // when the workstation's KORDO_HTTP asks for it
    ImpressaoTabelaErros m_impressaoTabelaErros;
    std::vector<LinhaSelecionada> m_linhas;
    std::optional<ProcessoLinha> m_processo; // Q_Processo of the current line
    QLabel* m_rotulos[8] = {};
    bool m_mostrada = false;
    bool m_fecharAoTerminar = false; // closed while the run was ending
    std::vector<std::pair<QString, QString>> m_avisos; // key, text; oldest first
    base::UmaVezPorRajada m_recargaGrade{this, [this] { btnatualizarClick(); }};
    std::atomic<bool> m_monitorar{false};
};

// The one station screen of the process, while it exists.
extern QPointer<TF_ProducaoAutomatizada> F_ProducaoAutomatizada;

} // namespace station::ui
