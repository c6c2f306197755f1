/*
 * Checks how numbers are written and read with a decimal comma, and how number pictures format box
 * numbers and weights. Both tests run tables of cases, with an empty optional standing for refused
 * input.
 */
#include "base/NumeroDecimal.h"

#include <gtest/gtest.h>

using namespace base;

TEST(StationNumbers, WrittenWithDecimalCommaAndReadStrictly)
{
    EXPECT_EQ(formatNumber(1250.5), QStringLiteral("1250,5"));
    // Negative zero must lose its sign.
    EXPECT_EQ(formatNumber(-0.0), QStringLiteral("0"));
    // read as the ERP reads text: decimal comma, no grouping, nothing else in the text
    struct Read { const char* text; std::optional<double> value; };
    // Blanks around the number are accepted, blanks inside are not. 1E999 is refused as too large
    // instead of becoming infinity.
    const Read reads[] = {
        {"12,5", 12.5}, {" -0,25 ", -0.25}, {"+3", 3.0}, {",5", 0.5}, {"5,", 5.0}, {"1250", 1250.0}, {"1,5E3", 1500.0},
        {"12.500", std::nullopt}, {"12.5", std::nullopt}, {"1.250,5", std::nullopt}, {"1,2,3", std::nullopt},
        {"12,5kg", std::nullopt}, {"1 250", std::nullopt}, {"", std::nullopt}, {",", std::nullopt}, {"-", std::nullopt},
        {"1e", std::nullopt}, {"1E999", std::nullopt}, {"nan", std::nullopt}, {"inf", std::nullopt}, {"0x10", std::nullopt},
    };
    for (const Read& r : reads)
        EXPECT_EQ(parseNumber(QString::fromLatin1(r.text)), r.value) << r.text;
}

TEST(StationNumbers, PicturesOfBoxNumbersAndWeights)
{
    struct Caso { const char* mascara; double valor; std::optional<const char*> texto; };
    // In a picture the comma groups and the point marks decimals, but they print the station's
    // way: #,##0 gives 1.234.567. Literals keep their place counted from the right, so 123456789
    // in 0000-0000 gives 12345-6789. An empty result, as # gives for 0, differs from a refused
    // picture, such as one without digits or with an open quote.
    const Caso casos[] = {
        {"00000000", 1234, "00001234"},
        {"00000000", 123456789, "123456789"}, // more digits than the picture: all kept
        {"#0", 1234, "1234"},
        {"#0", 0, "0"},
        {"#", 0, ""},
        {"\"CX\"00000000", 1234, "CX00001234"},
        {"'CX'0000", 12, "CX0012"},
        {"0000-0000", 1234, "0000-1234"},
        {"0000-0000", 123456789, "12345-6789"},
        {"CX-#####", 77, "CX-77"},
        {"#,##0", 1234567, "1.234.567"},
        {"#,##0", 12, "12"},
        {"0.00", 12.5, "12,50"},
        {"#.##", 12.5, "12,5"},
        {"0.#", 3, "3"},
        {"0.00", 0.125, "0,13"},
        {"0", -7.4, "-7"},
        {"\"A\"\"B\"0", 5, "AB5"},
        {"", 1, std::nullopt},
        {"\"CX\"", 1, std::nullopt},
        {"\"CX0000", 1, std::nullopt},
    };
    for (const Caso& c : casos) {
        const std::optional<QString> esperado = c.texto ? std::optional<QString>(QString::fromUtf8(*c.texto)) : std::nullopt;
        EXPECT_EQ(formatarMascara(c.valor, QString::fromUtf8(c.mascara)), esperado) << c.mascara << " " << c.valor;
    }
}
