#pragma once
#include <QString>
#include <optional>
#include <stdexcept>

namespace station {

// A box that cannot be handled as it came (a product part with letters, a
// piece part that is not a number, a product the station cannot find). The
// box is refused with ERROR_0029 and mensagem(); the run goes on: one bad
// message from a peer must not stop a line.
class CaixaInvalida : public std::runtime_error {
public:
    explicit CaixaInvalida(const QString& mensagem) : std::runtime_error(mensagem.toStdString()), m_mensagem(mensagem) {}
    QString mensagem() const { return m_mensagem; }

private:
    QString m_mensagem;
};

// The box string every source is normalised into (1-based positions):
// 1-9 product code, 10-19 pre-label number, 20 temperature, 21 line type,
// 23-24 pieces, 26.. the scale reading in grams followed by "g". A short
// string simply has empty parts.
struct StringCaixa {
    QString texto;

    static constexpr int TamanhoLeitura = 25; // what a serial reader delivers

    QString parteProduto() const { return texto.mid(0, 9); }
    QString partePreEtiqueta() const { return texto.mid(9, 10); }
    QString temperatura() const { return texto.mid(19, 1); }
    QString tipoLinha() const { return texto.mid(20, 1); }
    QString partePecas() const { return texto.mid(22, 2); }
    QString partePeso() const { return texto.mid(25); }
};

// Recorded instead of a reader text of the wrong length: 29 zeros and "g".
QString stringCaixaZerada();

// Product part as the code the ERP keeps (no leading zeros): "000012345" ->
// "12345"; empty stays empty, all zeros give "0". Throws CaixaInvalida when the
// part holds anything but digits.
QString codigoProdutoDaParte(const QString& parte);

// True when the pre-label part names no pre-label (empty or "0000000000").
bool preEtiquetaVazia(const QString& parte);

// The pre-label number as the database keeps it; 0 when the part is not a
// number of at most ten digits.
double numeroPreEtiqueta(const QString& parte);

// The piece part as a number; nullopt when it holds anything but digits
// (spaces around them allowed) or nothing.
std::optional<int> pecasDaParte(const QString& parte);

// Weight part in kilograms: the first "g" removed, the grams read in the
// station's number format, divided by 1000; nullopt when not a number.
std::optional<double> pesoKgDaParte(const QString& parte);

} // namespace station
