/*
 * Checks the box arithmetic as plain functions, without a database. The first group cuts the box
 * string into parts by position and turns them into a product code, a pre-label number, pieces and
 * kilograms. The second follows the weight through limits, tare, net weight and its checks, then
 * covers the piece range, the production day, the box dates and the expiry. The check functions
 * return numeric codes, with 0 for a good box, and the table rows pin which side of each limit is
 * still accepted.
 */
#include "support/QtPrinters.h"
#include "station/box/CalculosCaixa.h"
#include "station/box/StringCaixa.h"

#include <gtest/gtest.h>

using namespace station;

TEST(StringCaixaTest, PartsByPositionAndShortStringsHaveEmptyParts)
{
    // Nine characters of product, ten of pre-label, then R, the line type 1, one character that
    // belongs to none of the parts checked here, two of pieces, a percent sign, and the weight up
    // to the end.
    const StringCaixa s{QStringLiteral("0000010010000500001R1004%12500g")};
    EXPECT_EQ(s.parteProduto(), QStringLiteral("000001001"));
    EXPECT_EQ(s.partePreEtiqueta(), QStringLiteral("0000500001"));
    EXPECT_EQ(s.temperatura(), QStringLiteral("R"));
    EXPECT_EQ(s.tipoLinha(), QStringLiteral("1"));
    EXPECT_EQ(s.partePecas(), QStringLiteral("04"));
    EXPECT_EQ(s.partePeso(), QStringLiteral("12500g"));

    const StringCaixa curta{QStringLiteral("0000010")};
    EXPECT_EQ(curta.parteProduto(), QStringLiteral("0000010"));
    EXPECT_TRUE(curta.partePreEtiqueta().isEmpty());
    EXPECT_TRUE(curta.partePeso().isEmpty());
    EXPECT_EQ(stringCaixaZerada(), QStringLiteral("00000000000000000000000000000g"));
}

TEST(StringCaixaTest, ProductPartDropsLeadingZerosAndRejectsLetters)
{
    // Leading zeros go, but a part made only of zeros keeps one, so "0" stays distinct from the
    // empty result of an empty part.
    EXPECT_EQ(codigoProdutoDaParte(QStringLiteral("000012345")), QStringLiteral("12345"));
    EXPECT_EQ(codigoProdutoDaParte(QStringLiteral("000000000")), QStringLiteral("0"));
    EXPECT_EQ(codigoProdutoDaParte(QString()), QString());
    // A sign or a leading space would pass an ordinary integer conversion, so the part has to be
    // checked for digits alone.
    for (const char* ruim : {"00001A345", "-00001234", " 00001234", "0000012,5"})
        EXPECT_THROW(codigoProdutoDaParte(QString::fromLatin1(ruim)), CaixaInvalida) << ruim;
}

TEST(StringCaixaTest, PreLabelPiecesAndWeightParts)
{
    EXPECT_TRUE(preEtiquetaVazia(QString()));
    EXPECT_TRUE(preEtiquetaVazia(QStringLiteral("0000000000")));
    EXPECT_FALSE(preEtiquetaVazia(QStringLiteral("0000500001")));
    EXPECT_EQ(numeroPreEtiqueta(QStringLiteral("0000500001")), 500001);
    // An unreadable pre-label gives 0 and does not throw, unlike the product part.
    EXPECT_EQ(numeroPreEtiqueta(QStringLiteral("00005X0001")), 0);

    EXPECT_EQ(pecasDaParte(QStringLiteral("04")), 4);
    EXPECT_EQ(pecasDaParte(QStringLiteral(" 4")), 4);
    EXPECT_FALSE(pecasDaParte(QStringLiteral("  ")));
    EXPECT_FALSE(pecasDaParte(QStringLiteral("4A")));

    struct Caso { const char* parte; std::optional<double> kg; };
    // The number is in grams, with or without the g, and the comma is its decimal separator:
    // "12,5g" is 12.5 g, so 0.0125 kg. A point is refused rather than guessed to be a decimal or a
    // thousands mark.
    const Caso casos[] = {
        {"12500g", 12.5}, {"0g", 0.0}, {"-500g", -0.5}, {"1000000000000g", 1e9},
        {"12500", 12.5}, {"12,5g", 0.0125}, {"abcg", std::nullopt}, {"", std::nullopt}, {"g", std::nullopt},
        {"12.500g", std::nullopt}, {"1.250,5g", std::nullopt},
    };
    for (const Caso& c : casos) {
        const auto kg = pesoKgDaParte(QString::fromLatin1(c.parte));
        // Presence is compared first, so both optionals hold a value when they are dereferenced
        // below.
        ASSERT_EQ(kg.has_value(), c.kg.has_value()) << c.parte;
        if (kg) {
            EXPECT_DOUBLE_EQ(*kg, *c.kg) << c.parte;
        }
    }
}

TEST(CalculosCaixaTest, LimitsFallBackToTheGrossWeight)
{
    const LimitesPeso proprios = limitesPeso(10, 13, 12.5);
    EXPECT_EQ(proprios.minimo, 10);
    EXPECT_EQ(proprios.maximo, 13);
    // Zero limits count as not set and give way to 70% and 170% of the gross weight: 8.75 and
    // 21.25 kg for 12.5 kg.
    const LimitesPeso padrao = limitesPeso(0, 0, 12.5);
    EXPECT_DOUBLE_EQ(padrao.minimo, 12.5 * 0.7);
    EXPECT_DOUBLE_EQ(padrao.maximo, 12.5 * 1.7);
}

TEST(CalculosCaixaTest, TareWithFilmTrolleyAndHanger)
{
    TaraEmbalagem filme;
    filme.utilizaEmbalagemPlastica = 1;
    filme.pesoEmbalagem = 0.4;
    filme.pesoEmbalagemPlastica = 0.05;
    filme.taraTotal = 0.6;
    const TaraCaixa t = calcularTara(filme, {});
    // The packaging less its film is taken off the total tare: 0.6 - (0.4 - 0.05) = 0.25.
    EXPECT_NEAR(t.total, 0.25, 1e-12);
    EXPECT_EQ(t.agregada, 0.4);
    EXPECT_EQ(t.filme, 0.05);

    TaraEmbalagem programada;
    programada.taraEmbalagemPrg = 0.7;
    programada.taraTotal = 0.6;
    // A tare programmed on the order replaces the total of 0.6 instead of being added to it.
    EXPECT_EQ(calcularTara(programada, {}).total, 0.7);

    // The product has no trolley weight of its own, so 2.1 is used. The hanger's 0.4 stays out
    // while utilizaGancheira is false.
    TaraPendurado cco{QStringLiteral("CCO"), 0, false, 0, 2.1, 0.4};
    TaraCaixa c = calcularTara({}, cco);
    EXPECT_EQ(c.carretilha, 2.1);
    EXPECT_EQ(c.gancheira, 0);
    EXPECT_EQ(c.total, 2.1);

    cco.taraCarretilhaProduto = 1.8;
    cco.utilizaGancheira = true;
    c = calcularTara({}, cco);
    EXPECT_EQ(c.carretilha, 1.8);
    EXPECT_EQ(c.gancheira, 0.4);
    cco.taraGancheiraProduto = 0.35;
    // The product's own weights take precedence over the general ones: 1.8 + 0.35 = 2.15.
    EXPECT_NEAR(calcularTara({}, cco).total, 2.15, 1e-12);

    // Trolley and hanger weigh only for the right classification; with CSO the same figures add
    // nothing.
    cco.tipoClassificacao = QStringLiteral("CSO");
    EXPECT_EQ(calcularTara({}, cco).total, 0);
}

TEST(CalculosCaixaTest, WeightChecks)
{
    EXPECT_EQ(pesoLiquido(12.5, 0.5), 12.0);
    EXPECT_EQ(pesoLiquido(12.3, 0.3), 12.0); // not 12.000000000000002

    struct Caso { double liquido, minimo, maximo; int erro; };
    // Code 8 is below the minimum and 9 above the maximum, and a weight equal to either limit
    // passes.
    const Caso casos[] = {
        {12.0, 10, 13, 0}, {12.0, 10, 11.9, 9}, {12.0, 12.0, 13, 0}, {13.0, 10, 13.0, 0},
        {9.999, 10, 13, 8}, {1e9, 10, 13, 9}, {-0.5, 0, 0, 8},
    };
    for (const Caso& c : casos) {
        const ResultadoPeso r = validarPeso(c.liquido, {}, c.minimo, c.maximo);
        EXPECT_EQ(r.erro, c.erro) << c.liquido << " in " << c.minimo << ".." << c.maximo;
        // The weight to record is filled in even when the check fails, so callers must look at
        // erro first.
        EXPECT_EQ(r.pesoGravar, c.liquido);
        EXPECT_EQ(r.pesoPadraoReal, 0);
    }

    // Standard 12 with 0.3 allowed below and 0.2 above accepts 11.7 to 12.2 kg. With "V" the
    // standard is recorded and the real weight kept in pesoPadraoReal; with "F" the real weight is
    // recorded.
    const PesoPadrao padrao{true, QStringLiteral("V"), 12, 0.3, 0.2};
    const ResultadoPeso dentro = validarPeso(11.8, padrao, 100, 200); // ordinary limits do not apply
    EXPECT_EQ(dentro.erro, 0);
    EXPECT_EQ(dentro.pesoGravar, 12);
    EXPECT_EQ(dentro.pesoPadraoReal, 11.8);
    EXPECT_EQ(validarPeso(pesoLiquido(12.25, 0), padrao, 0, 100).erro, 15);
    EXPECT_EQ(validarPeso(pesoLiquido(12.5, 0.8), padrao, 0, 100).erro, 0); // 11.7: the window is inclusive
    EXPECT_EQ(validarPeso(11.8, PesoPadrao{true, QStringLiteral("F"), 12, 0.3, 0.2}, 10, 13).pesoGravar, 11.8);
}

TEST(CalculosCaixaTest, PieceRange)
{
    EXPECT_EQ(validarFaixaPecas(4, 1, 6), 0);
    EXPECT_EQ(validarFaixaPecas(0, 1, 6), 11);
    EXPECT_EQ(validarFaixaPecas(7, 1, 6), 12);
    // Zero limits are taken literally here, so any piece is too many, whereas limitesPeso replaces
    // zeros with defaults.
    EXPECT_EQ(validarFaixaPecas(5, 0, 0), 12); // an item without piece limits
}

TEST(CalculosCaixaTest, ProductionDayStartsAtTheShiftStart)
{
    const QDate hoje(2024, 3, 5);
    struct Caso { const char* hora; const char* inicio; QDate esperado; };
    // Before the shift start a box belongs to the day before, and the start itself already opens
    // the new day. An empty start means the calendar day.
    const Caso casos[] = {
        {"05:30:00", "06:00", hoje.addDays(-1)}, {"06:00:00", "06:00", hoje}, {"23:59:59", "06:00", hoje},
        {"00:10:00", "", hoje}, {"00:10:00", "00:00", hoje},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(diaProducao(QDateTime(hoje, QTime::fromString(QString::fromLatin1(c.hora))), QString::fromLatin1(c.inicio)),
                  c.esperado) << c.hora << " " << c.inicio;
}

TEST(CalculosCaixaTest, DatesPreferTheOrders)
{
    const QDate dia(2024, 3, 4);
    const QDateTime agora(QDate(2024, 3, 5), QTime(5, 30));
    // Without an order the production date is the production day at midnight, while the slaughter
    // date keeps the current instant, time included.
    const DatasCaixa semOrdem = definirDatas(dia, agora, {});
    EXPECT_EQ(semOrdem.dataProducao, QDateTime(dia, QTime(0, 0)));
    EXPECT_EQ(semOrdem.dataAbate, agora);
    EXPECT_EQ(semOrdem.dataImpressa, semOrdem.dataProducao);

    const QDateTime producao(QDate(2024, 3, 1), QTime(0, 0)), abate(QDate(2024, 2, 28), QTime(0, 0)),
        etiqueta(QDate(2024, 3, 2), QTime(0, 0));
    // The third date is the label's own; when it is missing the printed date follows the
    // production date.
    const DatasCaixa comOrdem = definirDatas(dia, agora, {producao, abate, std::nullopt});
    EXPECT_EQ(comOrdem.dataProducao, producao);
    EXPECT_EQ(comOrdem.dataAbate, abate);
    EXPECT_EQ(comOrdem.dataImpressa, producao);
    EXPECT_EQ(definirDatas(dia, agora, {producao, abate, etiqueta}).dataImpressa, etiqueta);
}

TEST(CalculosCaixaTest, Expiry)
{
    const QDateTime pData(QDate(2024, 3, 5), QTime(0, 0));
    const QDateTime ordem(QDate(2024, 6, 1), QTime(0, 0));
    const std::optional<double> produto = 30;

    // With false, the order's date comes first, then the 90 days, then the product's 30 when the
    // days are 0. From 5 March that gives 1 June, 3 June and 4 April.
    EXPECT_EQ(dataValidade(false, ordem, 90, pData, produto), ordem);
    EXPECT_EQ(dataValidade(false, std::nullopt, 90, pData, produto), pData.addDays(90));
    EXPECT_EQ(dataValidade(false, std::nullopt, 0, pData, produto), pData.addDays(30));
    EXPECT_EQ(dataValidade(true, ordem, 7, pData, produto), pData.addDays(7));
    // With true only the given days count: neither the order's date nor the product's 30 days
    // steps in, so there is no expiry.
    EXPECT_FALSE(dataValidade(true, ordem, std::nullopt, pData, produto));
    EXPECT_FALSE(dataValidade(false, std::nullopt, std::nullopt, pData, std::nullopt));
}
