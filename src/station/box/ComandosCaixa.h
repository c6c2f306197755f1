#pragma once
#include <QString>

// The statements of box identification and weight, one place for all.
namespace station::comandos {

extern const char* const PreEtiquetaPorNumero;
extern const char* const PreEtiquetaPorAlfa;
extern const char* const OrdemProducaoDefault;   // Q_OrdemProducaoDefault
extern const char* const PrioridadeOP;           // Q_Prioridade_OP
extern const char* const OrdemProducao;          // Q_OrdemProducao
extern const char* const PreEtiquetaOP;          // Q_PreEtiquetaOP
extern const char* const DetalhesProduto;        // Q_DetalhesProduto
extern const char* const ValidarEtiqueta;        // Q_ValidarEtiqueta

// The pre-label, whether its box was produced, and its destination's lot settings
QString PreEtiquetaProduzida();
// The pre-label with the user's line, the produced check, SIF and numbering
QString PreEtiquetaLinha();

} // namespace station::comandos
