#pragma once
#include "devices/Balanca.h"

#include <QString>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace devices {

// How one box's weighing window ended.
struct ResultadoPesagem {
    enum class Tipo {
        Peso,       // pesoKg is the box's weight
        SemLeitura, // no frame of its own: the box gets ERROR_0002
        Falha,      // the scale's link is down: mensagem says which
    } tipo = Tipo::SemLeitura;
    double pesoKg = 0;
    bool estavel = false;  // stability of that frame (informative: it never holds a weight back)
    int leituras = 0;      // frames that counted for the box
    QString mensagem;
};

// The weighing of box after box on one scale, for one run. Every frame is
// parsed as it arrives, between boxes too, so a scale that sends once when the
// weight settles (before the box's pre-label is read) still weighs its box.
// A box needs a new weighing: once a box took its weight W, frames count for
// the next box only after the scale showed a change (a frame with no weight
// or unstable, zero or near zero, or a weight off W by more than the last
// digit); from then on the last valid frame is the next box's weight. The
// first box of the run takes any valid frame since the run started. So a
// silent scale never lends a box's weight to the next one, each frame weighs
// at most one box, and two boxes of exactly the same weight on a scale that
// never shows anything between them are refused. Thread-safe: the scale's
// link delivers on its thread, the worker weighs on its own.
class Pesagem {
public:
    // Before the link delivers.
    void configurar(const TBalanca::Configuracao& c, bool tcp);

    // From the scale's link: one packet of a serial scale, or a receipt of a
    // TCP scale's stream, appended to the frame buffer and cut into frames.
    void receber(const QString& texto);
    // The link went down: every window ends at once with Falha and the
    // message until restabelecer(). A stream that broke off leaves no half
    // frame behind to join the next connection's text.
    void sinalizarFalha(const QString& mensagem);
    void restabelecer();

    // The weighing window of one box (on the worker thread): waits until
    // `limite` has passed or the link is down, never polling; at least one
    // look when `limite` is 0. A weight found is taken: the next box needs a
    // new weighing.
    ResultadoPesagem pesar(std::chrono::milliseconds limite);

private:
    // One frame through the parser, counted for the next box by the rule above.
    void LeituraGenerica(const QString& leitura);
    bool mudouDesde(double pesoTomado) const;

    std::mutex m_mutex;
    std::condition_variable m_cond;
    TBalanca m_balanca;
    bool m_tcp = false;
    QString m_falha;
    std::optional<double> m_pesoTomado; // W: the weight the last weighed box took
    bool m_mudou = true;                // the scale showed a change since (true for the run's first box)
    struct Quadro {
        double pesoKg;
        bool estavel;
    };
    std::optional<Quadro> m_ultimo;     // the last valid frame since the change
    int m_leituras = 0;                 // frames since the change
};

// The box string with the weight appended in grams, station number format,
// then "g": "…" + "1250" + "g".
QString AnexarPesoGramas(const QString& caixa, double pesoKg);

} // namespace devices
