#include "Cp1252.h"

namespace base {
namespace {

// 0x80..0x9F; 0 marks the bytes Windows leaves unassigned (kept as C1 controls).
constexpr char16_t kFaixa80[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

} // namespace

QByteArray paraCp1252(const QString& texto)
{
    QByteArray bytes;
    bytes.reserve(texto.size());
    for (qsizetype i = 0; i < texto.size(); ++i) {
        const char16_t u = texto[i].unicode();
        // a character beyond 16 bits is two halves: one '?' for both
        if (QChar::isHighSurrogate(u) && i + 1 < texto.size() && texto[i + 1].isLowSurrogate()) ++i;
        char b = '?';
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            b = char(u);
        } else if (u <= 0x9F && kFaixa80[u - 0x80] == 0) {
            b = char(u); // an unassigned byte came in as its C1 control: it goes out as itself
        } else {
            for (int i = 0; i < 32; ++i)
                if (kFaixa80[i] != 0 && kFaixa80[i] == u) { b = char(0x80 + i); break; }
        }
        bytes.append(b);
    }
    return bytes;
}

QString deCp1252(const QByteArray& bytes)
{
    QString texto;
    texto.reserve(bytes.size());
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 0x80 && b <= 0x9F && kFaixa80[b - 0x80] != 0) texto.append(QChar(kFaixa80[b - 0x80]));
        else texto.append(QChar(char16_t(b)));
    }
    return texto;
}

} // namespace base
