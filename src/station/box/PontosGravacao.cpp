/*
 * Keeps one optional observer per thread and calls it with each recording point that thread
 * passes.
 */
#include "PontosGravacao.h"

namespace station {
namespace {

thread_local std::function<void(PontoGravacao)> t_observador;

} // namespace

void observarPontosGravacao(std::function<void(PontoGravacao)> observador)
{
    t_observador = std::move(observador);
}

void passarPor(PontoGravacao ponto)
{
    if (t_observador) t_observador(ponto);
}

} // namespace station
