#pragma once
#include "devices/ChamadaEntreThreads.h"
#include "station/StationView.h"

#include <QMetaObject>
#include <QObject>

namespace station::worker {

// Lives on the main thread and hands the worker's status procedures to the
// view there, in the order they were queued, without the worker waiting.
class PonteView : public QObject {
public:
    explicit PonteView(StationView& view) : m_view(view) {}

    StationView& view() { return m_view; }

    void status(const QString& texto) { postar([this, texto] { m_view.mostrarStatus(texto); }); }
    void atualizarGrade() { postar([this] { m_view.atualizarGrade(); }); }
    void monitor(const QString& texto) { postar([this, texto] { m_view.registrarMonitor(texto); }); }
    void mensagem(const QString& texto, MessageKind tipo) { postar([this, texto, tipo] { m_view.exibirMensagem(texto, tipo); }); }

    // Runs f on the main thread after everything queued before it.
    template <class F> void postar(F&& f) { devices::chamarNaThread(this, std::forward<F>(f)); }

private:
    StationView& m_view;
};

} // namespace station::worker
