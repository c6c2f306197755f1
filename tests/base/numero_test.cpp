#include "base/NumeroDecimal.h"

#include <gtest/gtest.h>

using namespace base;

TEST(StationNumbers, WrittenWithDecimalCommaAndReadStrictly)
{
    EXPECT_EQ(formatNumber(1250.5), QStringLiteral("1250,5"));
    EXPECT_EQ(formatNumber(-0.0), QStringLiteral("0"));
    // read as the ERP reads text: decimal comma, no grouping, nothing else in the text
    struct Read { const char* text; std::optional<double> value; };
    const Read reads[] = {
        {"12,5", 12.5}, {" -0,25 ", -0.25}, {"+3", 3.0}, {",5", 0.5}, {"5,", 5.0}, {"1250", 1250.0}, {"1,5E3", 1500.0},
        {"12.500", std::nullopt}, {"12.5", std::nullopt}, {"1.250,5", std::nullopt}, {"1,2,3", std::nullopt},
        {"12,5kg", std::nullopt}, {"1 250", std::nullopt}, {"", std::nullopt}, {",", std::nullopt}, {"-", std::nullopt},
        {"1e", std::nullopt}, {"1E999", std::nullopt}, {"nan", std::nullopt}, {"inf", std::nullopt}, {"0x10", std::nullopt},
    };
    for (const Read& r : reads)
        EXPECT_EQ(parseNumber(QString::fromLatin1(r.text)), r.value) << r.text;
}
