/*
 * Sends exceptions that escape a slot to one process-wide handler kept behind a mutex.
 * tratarExcecao rethrows the captured exception to learn its type, drops Abort, and passes the
 * rest to the installed handler or, when none is set, to tratadorPadrao.
 */
#include "TratadorExcecoes.h"
#include "forms/Log.h"
#include "db/DbError.h"

#include <QApplication>
#include <QMessageBox>
#include <mutex>

namespace forms {
namespace {

std::mutex g_mutex;
TratadorExcecoes g_tratador;

void tratadorPadrao(const std::exception& e)
{
    const QString texto = mensagemDaExcecao(e);
    qCWarning(lcForms, "%s", qUtf8Printable(texto));
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("Mensagem"), texto);
}

} // namespace

void instalarTratadorExcecoes(TratadorExcecoes tratador)
{
    std::lock_guard lock(g_mutex);
    g_tratador = std::move(tratador);
}

QString mensagemDaExcecao(const std::exception& e)
{
    if (auto* d = dynamic_cast<const db::DatabaseError*>(&e)) return d->message();
    return QString::fromUtf8(e.what());
}

void tratarExcecao(std::exception_ptr excecao)
{
    TratadorExcecoes tratador;
    {
        // The handler is copied under the lock and called after its release, so a handler that
        // waits in a message box or installs another one does not block on g_mutex.
        std::lock_guard lock(g_mutex);
        tratador = g_tratador;
    }
    if (!tratador) tratador = tratadorPadrao;
    try {
        std::rethrow_exception(excecao);
    } catch (const Abort&) {
    } catch (const std::exception& e) {
        tratador(e);
    } catch (...) {
        tratador(std::runtime_error("Erro desconhecido"));
    }
}

} // namespace forms
