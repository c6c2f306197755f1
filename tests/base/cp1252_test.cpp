#include "base/Cp1252.h"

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
    // every byte decodes and goes back to itself, NUL and the unassigned ones included
    QByteArray todos;
    for (int b = 0; b < 256; ++b) todos.append(char(b));
    EXPECT_EQ(deCp1252(todos).size(), 256);
    EXPECT_EQ(paraCp1252(deCp1252(todos)), todos);
}
