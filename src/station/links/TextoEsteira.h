#pragma once
#include <QString>
#include <functional>

namespace station::links {

// Supplier of a run (vEsteira).
enum class Fornecedor { Nenhum, Asuan, Aplipack, Torfresma, WRAutomacao };

// "Asuan", "Aplipack", "Torfresma", "WR Automação"; anything else is Nenhum.
Fornecedor fornecedorDoTexto(const QString& texto);
QString nomeFornecedor(Fornecedor f);

// The error keyword a Torfresma or WR message carries, as the station's code
// (ERRO1..ERRO4 -> 24..27, "NO READ" -> 28); 0 when none. First match wins.
int codigoPalavraErro(Fornecedor f, const QString& texto);

// CompletaZeros: left-fills with "0" up to the length; longer texts stay as they are.
QString CompletaZeros(const QString& texto, int tamanho);

// Finds a pre-label by its alphanumeric id: returns 0 and fills the pre-label
// number, or the error code of the look-up (4 no pre-label, 14 line not usable).
using BuscaPreEtiquetaAlfa = std::function<int(const QString& idAlfanumerico, QString& numeroPreEtiqueta)>;

struct CaixaAplipack {
    int codigoErro = 0;  // 0 = clean
    QString caixa;       // the box string when clean
    QString detalhe;     // what was wrong, when the code alone does not say
};

// An Aplipack frame (already trimmed) to the box string of the common layout.
// A product code that is not a number refuses the frame (29), as a box string would be.
CaixaAplipack montarCaixaAplipack(const QString& frame, const BuscaPreEtiquetaAlfa& buscar);

} // namespace station::links
