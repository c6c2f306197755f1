#pragma once
#include <QString>

// Small text and file helpers of the device code.
namespace devices {

// The characters 0 to 9 of the text, in their order.
QString SomenteNumeros(const QString& texto);

// A number in the station format after every full stop is dropped
// ("12.345" -> 12345, "12,5" -> 12.5); padrao when the text does not convert.
double TextoParaReal(const QString& texto, double padrao);

// The text without leading and trailing blanks and control characters
// (every character up to the space), as device packets are cleaned.
QString Aparar(const QString& texto);

// The station's private temporary folder, ending with "/": a folder of the
// user's own (0700, owned by the user, not a link) under the system's
// temporary folder, holding "DORVANEX". Created when missing; throws
// std::runtime_error when a folder on the way belongs to someone else or is
// open to others, so no planted file or link is ever followed.
QString PastaTemporaria();

} // namespace devices
