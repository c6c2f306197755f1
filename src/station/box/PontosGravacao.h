#pragma once
#include <functional>

namespace station {

// Points of a box's recording transaction, each right after the statement
// whose answer the rest of the box relies on. A test may hold a station at one
// of them while another station runs; nothing watches them in a plant.
enum class PontoGravacao {
    PreEtiquetaVerificada, // the pre-label is locked and not yet recorded
    LoteLido,              // the product's current lot and its totals are read
    NumeroLoteLido,        // the day's highest lot number is read, the new lot not yet inserted
};

// Watches the points the calling thread passes; an empty function stops it.
void observarPontosGravacao(std::function<void(PontoGravacao)> observador);
void passarPor(PontoGravacao ponto);

} // namespace station
