#include "RunnerIndisponivel.h"
#include "station/StationView.h"

#include <QCoreApplication>
#include <QTimer>

namespace station::ui {

void RunnerIndisponivel::iniciar(const LinhaSelecionada&, const QString&)
{
    m_emExecucao = true;
    m_view.registrarMonitor(QCoreApplication::translate("station::ui::RunnerIndisponivel",
                                                        "Leitura de caixas não instalada nesta estação."));
}

void RunnerIndisponivel::parar()
{
    if (!m_emExecucao) return;
    m_emExecucao = false;
    // The end of a run always reaches the screen after the stop, as a worker's would.
    StationView* view = &m_view;
    auto* contexto = dynamic_cast<QObject*>(view);
    if (!contexto) { view->fimDaExecucao(QString()); return; }
    // Tied to the screen's life: nothing runs once it is gone.
    QTimer::singleShot(0, contexto, [view] { view->fimDaExecucao(QString()); });
}

} // namespace station::ui
