#pragma once
#include "base/TextoVisivel.h"
#include "station/StationView.h"

#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <mutex>
#include <set>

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
    // A fault the line runs on with: the view hears of a key once until it is
    // resolved, however often the fault repeats meanwhile (one warning per
    // outage). Any thread.
    void aviso(const QString& chave, const QString& texto);
    void avisoResolvido(const QString& chave);
    // The run ended: a fault seen again by the next run is told again.
    void esquecerAvisos();

    // Runs f on the main thread after everything queued before it.
    void postar(std::function<void()> f);
    // The run was ended without its view: what it queued is not shown.
    void descartarPendentes();

private:
    void enfileirar(std::unique_lock<std::mutex>& lock, std::function<void()> f);
    void executarFila();

    StationView& m_view;
    QTimer m_pausa;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_fila;
    bool m_agendada = false; // woken, or within the pause: the queue will be taken without another wake
    std::set<QString> m_avisosAtivos;
};

} // namespace station::worker
