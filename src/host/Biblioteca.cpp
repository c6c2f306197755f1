/*
 * Carries out the host's three requests: attach a database session, open the single station
 * screen, and shut everything down. DBSync() and abrirEstacao() first pass exigirAplicacao() and
 * criarFormularios(), so a QApplication exists before any widget is built. DBSync() also makes the
 * error dialog the exception handler, while abrirEstacao() logs in by itself when no session is
 * connected. sair() is final: once it has set m_encerrada, both entries throw.
 */
#include "Biblioteca.h"
#include "DataModuleLibrary.h"
#include "Erro.h"
#include "db/DbError.h"
#include "db/DbUtils.h"
#include "forms/PesquisaGlobal.h"
#include "forms/TratadorExcecoes.h"
#include "station/etiquetas/EtiquetasDaEstacao.h"
#include "station/worker/ExecucaoEstacao.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <stdexcept>

namespace host {
namespace {

using station::ui::F_ProducaoAutomatizada;
using station::ui::TF_ProducaoAutomatizada;

// The product is computed in int before widening: 10,800,000 ms, well inside the int range.
constexpr qint64 kDiferencaMaximaMs = 3 * 3600 * 1000;

// The station the screen runs: the reading worker with the station's labels.
std::unique_ptr<station::StationRunner> execucaoDaEstacao(station::StationView& view)
{
    return std::make_unique<station::worker::ExecucaoEstacao>(view, station::etiquetas::criarEtapasComEtiquetas);
}

} // namespace

Biblioteca::Biblioteca() : m_dataModule(std::make_unique<TDataModule_Library>()) {}

Biblioteca::~Biblioteca()
{
    sair();
}

bool Biblioteca::relogiosCompativeis(const QDateTime& servidor, const QDateTime& local)
{
    // msecsTo() is signed, so qAbs() treats a server ahead and a server behind alike. With
    // 12:00:00 against 09:00:00 the gap is exactly 10,800,000 ms and passes; one millisecond more
    // fails.
    return qAbs(local.msecsTo(servidor)) <= kDiferencaMaximaMs;
}

void Biblioteca::exigirAplicacao(const char* entrada) const
{
    if (m_encerrada)
        throw std::runtime_error(std::string(entrada) + ": a biblioteca já foi encerrada (LibExit); carregue-a novamente.");
    // A null instance fails the cast as well, so this check must stay ahead of the thread check,
    // which dereferences instance().
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        throw std::runtime_error(std::string(entrada) + ": o programa principal precisa criar a QApplication antes de chamar a biblioteca.");
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
        throw std::runtime_error(std::string(entrada) + ": chamada fora da linha de execução da interface do programa principal.");
}

// Widgets need the host's QApplication, so the shared forms come with the
// first call instead of at load.
void Biblioteca::criarFormularios()
{
    // m_erro is built last and so marks the whole set as complete. If a constructor throws part
    // way it stays null, and the next call builds the set again.
    if (m_erro) return;
    m_pesquisaGlobal = std::make_unique<forms::TF_PesquisaGlobal>();
    m_pesquisaGlobal2 = std::make_unique<forms::TF_PesquisaGlobal2>();
    m_pesquisaGlobal5 = std::make_unique<forms::TF_PesquisaGlobal5>();
    m_pesquisaGlobal5Report = std::make_unique<forms::TF_PesquisaGlobal5Report>();
    // The globals only borrow the dialogs; the unique_ptr members own them.
    forms::F_PesquisaGlobal = m_pesquisaGlobal.get();
    forms::F_PesquisaGlobal2 = m_pesquisaGlobal2.get();
    forms::F_PesquisaGlobal5 = m_pesquisaGlobal5.get();
    forms::F_PesquisaGlobal5Report = m_pesquisaGlobal5Report.get();
    m_erro = std::make_unique<TF_Erro>();
}

void Biblioteca::DBSync(const QString& conexaoHost)
{
    exigirAplicacao("DBSync");
    criarFormularios();
    TF_Erro* erro = m_erro.get();
    // Installed before the checks below so that their failures already reach the dialog. The
    // lambda holds a raw pointer to m_erro, so the handler has to be removed before m_erro is
    // freed.
    forms::instalarTratadorExcecoes([erro](const std::exception& e) { erro->Translate(e); });
    // sincronizar() closes the current session before attaching the new one, which would cut off a
    // running process.
    if (F_ProducaoAutomatizada && F_ProducaoAutomatizada->processoEmExecucao())
        throw std::runtime_error(
            "A produção automática está em andamento: pare o processo antes de sincronizar o banco de dados (DBSync).");
    if (conexaoHost.isEmpty())
        throw db::DatabaseError(QStringLiteral("DBSync: o nome da conexão do programa principal não foi informado."));
    m_dataModule->sincronizar(conexaoHost);
}

void Biblioteca::abrirEstacao(bool modal)
{
    exigirAplicacao("Ex_F_ProducaoAutomatizada");
    criarFormularios();
    if (F_ProducaoAutomatizada) {
        // One station per process: the open one comes to the front.
        F_ProducaoAutomatizada->showNormal();
        // showNormal() first brings the window out of the minimized state; the maximized state is
        // then applied again.
        F_ProducaoAutomatizada->setWindowState(Qt::WindowMaximized);
        F_ProducaoAutomatizada->raise();
        F_ProducaoAutomatizada->activateWindow();
        return;
    }
    if (!m_dataModule->Database1.isConnected()) m_dataModule->conectarPorContaPropria();

    auto* tela = new TF_ProducaoAutomatizada(execucaoDaEstacao);
    if (!modal) {
        // No smart pointer owns the non-modal screen: closing it deletes it.
        tela->setAttribute(Qt::WA_DeleteOnClose);
        tela->show();
        return;
    }
    // The modal screen is owned here, so it is freed on the early return, on an exception from the
    // clock query and after exec().
    std::unique_ptr<TF_ProducaoAutomatizada> dona(tela);
    if (!relogiosCompativeis(db::DataHoraServidor(), QDateTime::currentDateTime())) {
        QMessageBox::warning(nullptr, QCoreApplication::translate("host::Biblioteca", "Mensagem"),
                             QCoreApplication::translate("host::Biblioteca",
                                                         "Data/hora do servidor é muito diferente do computador local."));
        return;
    }
    tela->exec();
}

void Biblioteca::sair()
{
    if (m_encerrada) return;
    // Set before the teardown, so a nested call or the later destructor returns at once.
    m_encerrada = true;
    // The worker uses the screen and the session: it ends before either goes.
    if (F_ProducaoAutomatizada) {
        F_ProducaoAutomatizada->encerrarProcesso();
        // A modal screen belongs to the call that is showing it.
        if (F_ProducaoAutomatizada->isModal()) F_ProducaoAutomatizada->done(QDialog::Rejected);
        else delete F_ProducaoAutomatizada.data();
    }
    // Must come before m_erro.reset(), because the installed lambda points at that dialog.
    forms::instalarTratadorExcecoes({});
    // Each global is cleared before its dialog is destroyed, so it never points at a freed object.
    forms::F_PesquisaGlobal = nullptr;
    m_pesquisaGlobal.reset();
    forms::F_PesquisaGlobal2 = nullptr;
    m_pesquisaGlobal2.reset();
    forms::F_PesquisaGlobal5 = nullptr;
    m_pesquisaGlobal5.reset();
    forms::F_PesquisaGlobal5Report = nullptr;
    m_pesquisaGlobal5Report.reset();
    m_erro.reset();
    // Released last, since its destructor closes the database session.
    m_dataModule.reset();
}

} // namespace host
