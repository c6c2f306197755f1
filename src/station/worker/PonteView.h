#pragma once
#include "base/TextoVisivel.h"
#include "station/StationView.h"

#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <mutex>

namespace station::worker {

// Lives on the main thread and hands the worker's status procedures to the
// view there, in the order they were queued, without the worker waiting.
// A busy line queues several per box: the main thread is woken for the first
// and then takes what came meanwhile once per pause, instead of being woken
// for every status line.
class PonteView : public QObject {
public:
    explicit PonteView(StationView& view);

    StationView& view() { return m_view; }

    void status(const QString& texto) { postar([this, texto] { m_view.mostrarStatus(texto); }); }
    void atualizarGrade() { postar([this] { m_view.atualizarGrade(); }); }
    // Monitor lines carry peers' bytes: control characters are shown escaped.
    void monitor(const QString& texto) { postar([this, t = base::textoVisivel(texto)] { m_view.registrarMonitor(t); }); }
    void mensagem(const QString& texto, MessageKind tipo) { postar([this, texto, tipo] { m_view.exibirMensagem(texto, tipo); }); }

    // Runs f on the main thread after everything queued before it.
    void postar(std::function<void()> f);

private:
    void executarFila();

    StationView& m_view;
    QTimer m_pausa;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_fila;
    bool m_agendada = false; // woken, or within the pause: the queue will be taken without another wake
};

} // namespace station::worker
