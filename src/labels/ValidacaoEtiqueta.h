#pragma once
#include <QDateTime>
#include <QString>

namespace labels {

// The balance of a traced received item: what came in, what was already
// produced from it, and what is left, in the received product's unit.
struct TRastreioOrigem {
    double idOrdemRecebimento = 0;
    QDateTime dataRecebimento;
    double idRastreioOrigem = 0;
    double pesoRecepcionado = 0;
    double pesoProduzido = 0;
    double saldoProduzir = 0;
    QString unidadeMedida;
};

// Reads the balance of the received item on the shared session. An item that
// is ignored or has no boxes yet reads as zeros with an empty unit.
void BuscarRastreioOrigem(TRastreioOrigem& rastreio, double idRastreioOrigem);

// Pieces an order item under traceability still takes: the heads that came in
// times the item's factor, less the pieces of the product, its group's other
// products (each through its own item's factor, then the item's) and its
// composition. Rounded to two places as the ledger is.
struct PecasRastreaveis {
    double fator = 1;
    double cabecas = 0;
    double produzidas = 0;
    double grupo = 0;
    double composicao = 0;
};
double PecasRestantes(const PecasRastreaveis& p);

} // namespace labels
