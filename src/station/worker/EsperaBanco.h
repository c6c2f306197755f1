#pragma once
#include "db/EventoProducao.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <vector>

namespace station::worker {

// A run whose database went away: the attempts to reach it again, paced by a
// growing pause, and the event rows that could not be written meanwhile, kept
// in order until it is back.
class EsperaBanco {
public:
    using Relogio = std::chrono::steady_clock;

    EsperaBanco(const QString& causa, int pausaInicialMs, int pausaMaximaMs);

    QString causa() const { return m_causa; }
    // The server's latest word, as another attempt failed.
    void novaCausa(const QString& causa) { m_causa = causa; }
    // When the next attempt is due.
    Relogio::time_point proximaTentativa() const { return m_proxima; }
    bool tentativaVencida() const { return Relogio::now() >= m_proxima; }
    // One attempt: true when the database answered; else the pause grows.
    bool tentar(const std::function<void()>& consulta);

    void guardar(const db::EventoProducao& evento) { m_pendentes.push_back(evento); }
    // Writes the kept rows in order, each through `gravar`. Returns what could
    // not be written (the rest, from the first row that failed) for the log.
    QStringList gravarPendentes(const std::function<void(const db::EventoProducao&)>& gravar);
    std::size_t pendentes() const { return m_pendentes.size(); }

private:
    QString m_causa;
    int m_pausaMs;
    int m_pausaMaximaMs;
    Relogio::time_point m_proxima;
    std::vector<db::EventoProducao> m_pendentes;
};

} // namespace station::worker
