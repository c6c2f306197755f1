#pragma once
#include <QString>
#include <QStringList>

// The statements of box identification and weight, one place for all.
namespace station::comandos {

extern const char* const PreEtiquetaPorNumero;
extern const char* const PreEtiquetaPorAlfa;
extern const char* const OrdemProducaoDefault;   // Q_OrdemProducaoDefault
extern const char* const PrioridadeOP;           // Q_Prioridade_OP
extern const char* const OrdemProducao;          // Q_OrdemProducao
extern const char* const ValidarEtiqueta;        // Q_ValidarEtiqueta

// Which order item the product's details come with: the one the caller
// names (:id_item_tabela_pcp), or the first of the product in the order
// (:ordem_producao), the pre-label's order when the line takes it from there.
enum class ItemDosDetalhes { Informado, PrimeiroDaOrdem };
// Q_DetalhesProduto: the product with that item, its order and packaging
QString DetalhesProduto(ItemDosDetalhes item);
// The pre-label, whether its box was produced, and its destination's lot
// settings; with the next values of `sequencias` when named (columns S0, ...)
QString PreEtiquetaProduzida(const QStringList& sequencias = {});
// The pre-label with the user's line, the produced check, SIF and numbering
QString PreEtiquetaLinha();

} // namespace station::comandos
