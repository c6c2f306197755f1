/*
 * Converts text to and from Windows-1252 with a single table of exceptions, used in both
 * directions; codes outside it map to the same number, as in Latin-1.
 */
#include "Windows1252.h"

namespace sim {
namespace {

// Where Windows-1252 departs from Latin-1: the printable characters it puts
// in 0x80..0x9F. The five bytes it leaves out stay the C1 controls of Latin-1.
struct Troca {
    unsigned char byte;
    char16_t unicode;
};
constexpr Troca kTrocas[] = {
    {0x80, u'€'}, {0x82, u'‚'}, {0x83, u'ƒ'}, {0x84, u'„'}, {0x85, u'…'}, {0x86, u'†'}, {0x87, u'‡'},
    {0x88, u'ˆ'}, {0x89, u'‰'}, {0x8A, u'Š'}, {0x8B, u'‹'}, {0x8C, u'Œ'}, {0x8E, u'Ž'},
    {0x91, u'‘'}, {0x92, u'’'}, {0x93, u'“'}, {0x94, u'”'}, {0x95, u'•'}, {0x96, u'–'}, {0x97, u'—'},
    {0x98, u'˜'}, {0x99, u'™'}, {0x9A, u'š'}, {0x9B, u'›'}, {0x9C, u'œ'}, {0x9E, u'ž'}, {0x9F, u'Ÿ'},
};

const Troca* porByte(unsigned char b)
{
    for (const Troca& t : kTrocas)
        if (t.byte == b) return &t;
    return nullptr;
}

} // namespace

QByteArray paraWindows1252(const QString& texto)
{
    QByteArray bytes;
    bytes.reserve(texto.size());
    for (const QChar c : texto) {
        const char16_t u = c.unicode();
        char b = '?';
        for (const Troca& t : kTrocas)
            if (t.unicode == u) b = char(t.byte);
        if (u <= 0xFF && !porByte((unsigned char)u)) b = char(u);
        bytes.append(b);
    }
    return bytes;
}

QString deWindows1252(const QByteArray& bytes)
{
    QString texto;
    texto.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        const Troca* t = porByte(b);
        texto.append(QChar(t ? t->unicode : char16_t(b)));
    }
    return texto;
}

} // namespace sim
