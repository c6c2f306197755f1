#pragma once
#include <QString>
#include <chrono>
#include <optional>

namespace devices {

class ReceiveSlot;
class TBalanca;

// One reading through the parser: its weight in kg when the reading carried a
// weight of its own; nullopt when it only repeated the held weight.
std::optional<double> LeituraGenerica(TBalanca& balanca, const QString& leitura);

// How one box's weighing window ended.
struct ResultadoPesagem {
    enum class Tipo {
        Peso,       // pesoKg is the last valid reading of the window
        SemLeitura, // no valid reading: the box gets ERROR_0002
        Falha,      // the scale's link is down: mensagem says which
        Cancelado,  // the run is stopping
    } tipo = Tipo::SemLeitura;
    double pesoKg = 0;
    bool estavel = false;  // stability of that reading (informative: it never holds a weight back)
    int leituras = 0;      // readings parsed in the window
    QString mensagem;
};

// The weighing window of one box (on the worker thread). Takes the readings
// the scale's slot holds since it was last cleared (as the box's reading
// arrived) and every newer one until `limite` has passed, at least one look
// even when `limite` is 0; the last valid reading wins. `tcp` selects the
// frame cutter: its buffer is emptied first, so no frame of the previous box
// is used. Waits on the slot, never polls; a cancel or a scale that is down
// ends it at once.
ResultadoPesagem LeituraPeso(TBalanca& balanca, const ReceiveSlot& slotBalanca, bool tcp,
                             std::chrono::milliseconds limite);

// The box string with the weight appended in grams, station number format,
// then "g": "…" + "1250" + "g".
QString AnexarPesoGramas(const QString& caixa, double pesoKg);

} // namespace devices
