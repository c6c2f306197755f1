/*
 * Holds the station's fixed table of error codes, turns codes into text and reads the code back
 * out of a recorded message. Going out, a number finds its table row, and the row gives the
 * recorded text, the printed description or the text with a detail appended. Coming back, the code
 * is found by position: the four digits after a six-character prefix, from which the grid's colour
 * class follows. The two directions agree only while the recorded texts keep the shape
 * "ERROR_nnnn: ", so a new row has to follow it.
 */
#include "ErrorCodes.h"

#include <stdexcept>

namespace station {
namespace {

// The samples differ in the part that could not be read: zeros in place of the label for code 1, a
// weight of 00000g for code 2.
constexpr const char* kCB1Zero = "CB1_Balanza = 0000000000000000000000 Peso = 12345g";
constexpr const char* kCB1SemPeso = "CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 00000g";
constexpr const char* kCB1 = "CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 12345g";
constexpr const char* kStr = "CCCCCCCCCSSSSSSSSSSTPP%12345g";

} // namespace

// Built once, on the first call, and const from then on, so row pointers handed out by
// buscarCodigoErro stay valid between calls.
const std::vector<CodigoErro>& tabelaErros()
{
    // Rows are filled by position, and the two adjacent flags are easy to swap: the first puts the
    // code in the printed table, the second says a check raises it. Code 3 has true, false; code
    // 23 has false, true.
    static const std::vector<CodigoErro> t = {
        {1, "ERROR_0001: Não leitura de pré-etiqueta na balança", nullptr, true, true, kCB1Zero, "0000000000000000000000%12345g"},
        {2, "ERROR_0002: Não leitura de peso na balança", nullptr, true, true, kCB1SemPeso, "CCCCCCCCCSSSSSSSSSSTPP%00000g"},
        {3, "ERROR_0003: Peso fora do range ou diferente com o primário", nullptr, true, false, kCB1, kStr},
        {4, "ERROR_0004: Código não gerado no encaixotamento (Caixa não existe)", nullptr, true, true, kCB1, kStr},
        {5, "ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)", nullptr, true, true, kCB1, kStr},
        {6, "ERROR_0006: Código sem ordem de produção", nullptr, true, true, kCB1, "CCCCCCCCCSSSSSSSSSSTPP"},
        {7, "ERROR_0007: Peso médio não coincide com pesagem", nullptr, true, false, kCB1, kStr},
        {8, "ERROR_0008: Peso abaixo do permitido", nullptr, true, true, kCB1, kStr},
        {9, "ERROR_0009: Peso acima do permitido", nullptr, true, true, kCB1, kStr},
        {10, "ERROR_0010: Não leitura de quantidade de peças", "ERROR_0010: Não leitura de quantidade de peças", true, true,
         kCB1, "CCCCCCCCCSSSSSSSSSST00%12345g"},
        {11, "ERROR_0011: Quantidade de peças abaixo do permitido", nullptr, true, true, "", ""},
        {12, "ERROR_0012: Quantidade de peças acima do permitido", nullptr, true, true, "", ""},
        {13, "ERROR_0013: Quantidade de OP acima do permitido", nullptr, true, false, "", ""},
        {14, "ERROR_0014: Linha de produção não está ativa ou não pertence a linha automática", nullptr, true, true, "", ""},
        {15, "ERROR_0015: Utilização de peso padrão fora do limite mínimo e máximo permitidos", nullptr, true, true, "", ""},
        {16, "ERROR_0016: Item já concluído!", nullptr, true, true, "", ""},
        {17, "ERROR_0017: Quantidade de peça informada ultrapassou a quantidade restante possível em relação a matéria prima que entrou na produção!",
         nullptr, true, true, "", ""},
        {18, "ERROR_0018: Coleta de amostra não realizada!", nullptr, true, true, "", ""},
        {19, "ERROR_0019: Layout de etiqueta com diferença no tamanho de caracteres permitidos.", nullptr, true, true, "", ""},
        {20, "ERROR_0020: Caixa selecionada para amostra.", "Caixa selecionada para Coleta de Amostra.", true, true, "", ""},
        {21, "ERROR_0021: Esta O.P já atingiu a quantidade de peso programada para este produto!",
         "O.P já atingiu a quantidade de peso programada para este produto.", true, true, "", ""},
        // the lot step records its own longer 0022 text; this constant is only printed
        {22, "ERROR_0022: Falta pesar o restante da O.P", nullptr, true, false, "", ""},
        {23, "ERROR_0023: Não leitura de pré-etiqueta na Aplipack", nullptr, false, true, "", ""},
        {24, "ERROR_0024: Timeout do leitor (ERRO1) Torfresma", nullptr, false, true, "", ""},
        {25, "ERROR_0025: Falha na leitura (ERRO2) Torfresma", nullptr, false, true, "", ""},
        {26, "ERROR_0026: Falha comunicaçõa balança (ERRO3) Torfresma", nullptr, false, true, "", ""},
        {27, "ERROR_0027: Falha balança (ERRO4) Torfresma", nullptr, false, true, "", ""},
        {28, "ERROR_0028: Timeout do leitor (No Read) WR", nullptr, false, true, "", ""},
        // a box string or conveyor message the station cannot read: refused, the run goes on
        {29, "ERROR_0029: Dados da caixa inválidos", nullptr, false, true, "", ""},
        {9992, "ERROR_9992: Erro na impressão da etiqueta testeira", nullptr, true, true, "", ""},
        {9993, "ERROR_9993: Erro ao montar estrutura de leitura: Quantidade de tag's divergente", nullptr, true, true, "", ""},
        {9994, "ERROR_9994: Erro ao buscar nomes da tag's na tabela de parâmetros", nullptr, true, true, "", ""},
        {9995, "ERROR_9995: Tag referente ao servidor divergente ou não parametrizada", nullptr, true, true, "", ""},
        {9996, "ERROR_9996: Tag referente ao identificador de leitura divergente ou não parametrizada", nullptr, true, true, "", ""},
        {9997, "ERROR_9997: Tag referente aos dados da balança divergente ou não parametrizada", nullptr, true, true, "", ""},
        {9998, "ERROR_9998: Tag referente a confirmação de leitura divergente ou não parametrizada", nullptr, true, false, "", ""},
        {9999, "ERROR_9999: Erro geral", nullptr, true, true, "", ""},
    };
    return t;
}

// Returns nullptr for a number in the gap of the table, such as 30 or 9991; callers test for it
// before reading the row.
const CodigoErro* buscarCodigoErro(int codigo)
{
    for (const CodigoErro& c : tabelaErros())
        if (c.codigo == codigo) return &c;
    return nullptr;
}

QString codigoErroTexto(int codigo)
{
    // Pads to four decimal digits without consulting the table, so a number that has no row is
    // formatted too.
    return QStringLiteral("ERROR_%1").arg(codigo, 4, 10, QLatin1Char('0'));
}

QString textoErro(int codigo)
{
    const CodigoErro* c = buscarCodigoErro(codigo);
    // An unknown code throws here, while descricaoImpressa answers the same case with an empty
    // string.
    if (!c) throw std::out_of_range("código de erro desconhecido: " + std::to_string(codigo));
    return QString::fromUtf8(c->texto);
}

QString textoErro(int codigo, const QString& detalhe)
{
    // The one-argument overload runs first, so an unknown code throws here as well.
    return textoErro(codigo) + QStringLiteral(": ") + detalhe;
}

QString descricaoImpressa(int codigo)
{
    const CodigoErro* c = buscarCodigoErro(codigo);
    if (!c || !c->naTabelaImpressa) return QString();
    // A separate printed text is returned whole, with nothing cut off: code 20 shows its own
    // wording, and code 10 keeps its prefix.
    if (c->impresso) return QString::fromUtf8(c->impresso);
    // The prefix is 6 + 4 + 2 = 12 characters, so code 8 prints "Peso abaixo do permitido".
    return QString::fromUtf8(c->texto).mid(12); // after "ERROR_nnnn: "
}

QString textoFalhaGeral(const QString& mensagem)
{
    // The number stays at its usual position, so codigoDaMensagem still reads 9999 from the
    // result.
    return textoErro(9999) + QLatin1Char('-') + mensagem;
}

std::optional<int> codigoDaMensagem(const QString& mensagem)
{
    // From a shorter text mid() would return fewer than four characters, and "ERROR_001" would
    // pass as code 1.
    if (mensagem.size() < 10) return std::nullopt;
    const QString digits = mensagem.mid(6, 4);
    // toInt() alone would also accept a sign or leading spaces, such as "+123"; only the digits 0
    // to 9 count as a code here.
    for (QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    return digits.toInt();
}

ClasseErro classeDaMensagem(const QString& mensagem)
{
    const auto c = codigoDaMensagem(mensagem);
    // The digits 0000 give no class, and neither does the success message, whose characters 7 to
    // 10 are " Lot".
    if (!c || *c < 1) return ClasseErro::Nenhuma;
    return *c == 5 ? ClasseErro::CaixaJaUtilizada : ClasseErro::ErrosGerais;
}

} // namespace station
