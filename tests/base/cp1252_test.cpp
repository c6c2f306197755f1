#include "base/Cp1252.h"
#include "Windows1252.h"

#include <gtest/gtest.h>

using namespace base;

TEST(Cp1252, RepliesAndGarbageSurviveTheCodePage)
{
    const QString texto = QStringLiteral("400: ERROR_0026: Falha comunicaçõa balança (ERRO3) Torfresma €");
    const QByteArray bytes = paraCp1252(texto);
    EXPECT_EQ(bytes.size(), texto.size());               // one byte per character
    EXPECT_EQ(quint8(bytes[bytes.size() - 1]), 0x80);    // euro sign
    EXPECT_EQ(quint8(bytes.at(int(texto.indexOf(QChar(0xE7))))), 0xE7);
    EXPECT_EQ(deCp1252(bytes), texto);
    EXPECT_EQ(paraCp1252(QStringLiteral("日")), QByteArray("?"));
    // one character outside the page, one '?', also beyond 16 bits: fixed-width label records keep their columns
    EXPECT_EQ(paraCp1252(QStringLiteral("a\U0001F969b")), QByteArray("a?b"));
    EXPECT_EQ(paraCp1252(QString(QChar(0xD83E)) + QLatin1Char('x')), QByteArray("?x")); // a lone half
    // every byte decodes and goes back to itself, NUL and the unassigned ones included
    QByteArray todos;
    for (int b = 0; b < 256; ++b) todos.append(char(b));
    EXPECT_EQ(deCp1252(todos).size(), 256);
    EXPECT_EQ(paraCp1252(deCp1252(todos)), todos);
}

// The conveyor simulator keeps a table of its own; the two must read and
// write every byte alike, or a fault in one would pass unseen in the other.
TEST(Cp1252, TheSimulatorsTableAgreesOnEveryByte)
{
    for (int b = 0; b < 256; ++b) {
        const QByteArray byte(1, char(b));
        const QString texto = deCp1252(byte);
        EXPECT_EQ(sim::deWindows1252(byte), texto) << "byte " << b;
        EXPECT_EQ(sim::paraWindows1252(texto), byte) << "byte " << b;
    }
    const QString foraDaPagina = QStringLiteral("日\u0080\u2603");
    EXPECT_EQ(sim::paraWindows1252(foraDaPagina), paraCp1252(foraDaPagina));
}
