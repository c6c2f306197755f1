#pragma once
#include <QString>
#include <optional>
#include <vector>

namespace station {

// One code of the station: the text a rejected box records, and how the
// printed error table shows it.
struct CodigoErro {
    int codigo;              // 1 .. 29, 9992 .. 9999
    const char* texto;       // recorded text, "ERROR_nnnn: ..."
    const char* impresso;    // printed description when it differs from the text after the prefix
    bool naTabelaImpressa;   // 0023 .. 0029 are not in the printed table
    bool levantado;          // false for the codes no check of the station raises
    const char* amostra1;    // sample lines of what the PLC reports (printed table)
    const char* amostra2;
};

// All codes in ascending order.
const std::vector<CodigoErro>& tabelaErros();

const CodigoErro* buscarCodigoErro(int codigo);

// "ERROR_0005"
QString codigoErroTexto(int codigo);
// The full recorded text of a code; throws std::out_of_range for an unknown one.
QString textoErro(int codigo);
// The text of a code with what was found: "ERROR_0029: Dados da caixa inválidos: " + detalhe.
QString textoErro(int codigo, const QString& detalhe);
// The description the printed error table shows; empty for codes it leaves out.
QString descricaoImpressa(int codigo);
// A failure of the run: "ERROR_9999: Erro geral" + "-" + the failure's message.
QString textoFalhaGeral(const QString& mensagem);

// The code written at characters 7 to 10 of an event message, when there is one.
std::optional<int> codigoDaMensagem(const QString& mensagem);

// The grid's colour classes of an event row.
enum class ClasseErro { Nenhuma, CaixaJaUtilizada, ErrosGerais };
ClasseErro classeDaMensagem(const QString& mensagem);

// Message of the success event of a recorded box.
inline const char* const MensagemSucesso = "Gerado Lote Entrada";

} // namespace station
