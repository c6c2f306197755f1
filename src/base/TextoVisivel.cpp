/*
 * Copies text character by character, escaping control codes in two hexadecimal digits: a line
 * feed becomes \x0a, a backslash stays unchanged.
 */
#include "TextoVisivel.h"

namespace base {

QString textoVisivel(const QString& texto)
{
    QString visivel;
    visivel.reserve(texto.size());
    for (const QChar c : texto) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F)) visivel += QStringLiteral("\\x%1").arg(unsigned(u), 2, 16, QLatin1Char('0'));
        else visivel += c;
    }
    return visivel;
}

} // namespace base
