/*
 * Feeds text readings to TBalanca and checks the weight, validity and stability it reports, with
 * no port or network involved. configurar() sets where the weight lies and how stability is
 * judged, then processarString() parses one reading at a time. The object keeps its last good
 * weight, so many tests send a good reading first and watch what the next one does to it. The
 * BalancaTcp tests add the step before: geraStringLeitura() gathers stream text in a buffer until
 * it can return a whole frame, which then goes to processarString().
 */
#include "support/QtPrinters.h"
#include "devices/Balanca.h"

#include <gtest/gtest.h>

using devices::TBalanca;

namespace {

// The demo scale: weight in 1..6, 3 decimals, stability from repeats.
TBalanca::Configuracao seisDigitos()
{
    TBalanca::Configuracao c;
    // Positions count from 1. With six digits and three decimals, "001250" is 1250 / 1000 = 1.25
    // kg.
    c.FPosicaoInicioPeso = 1;
    c.FTamanhoPeso = 6;
    c.FCasasDecimaisPeso = 3;
    return c;
}

// Returns a scale that has already parsed one reading. The configuration has to come first, as an
// unconfigured scale finds no weight.
TBalanca comPesoRetido(TBalanca::Configuracao c, const QString& primeira)
{
    TBalanca b;
    b.configurar(c);
    b.processarString(primeira);
    return b;
}

struct CasoLeitura {
    const char* nome;
    // The length a reading must reach; 0 sets no such rule.
    int tamanhoBuffer;
    const char* leitura;
    double peso;       // after a first reading of 9.999 kg
    bool valida;
};

class LeituraTest : public ::testing::TestWithParam<CasoLeitura> {};

TEST_P(LeituraTest, WeightOrHeldWeight)
{
    const CasoLeitura& k = GetParam();
    TBalanca::Configuracao c = seisDigitos();
    c.FTamanhoBuffer = qint16(k.tamanhoBuffer);
    // Fourteen characters, so this first reading is long enough for the largest buffer in the
    // table, 12.
    TBalanca b = comPesoRetido(c, QStringLiteral("009999xxxxxxxx"));
    ASSERT_DOUBLE_EQ(b.peso(), 9.999);
    // Latin-1 turns each byte into one character, so the noise case keeps its six characters.
    b.processarString(QString::fromLatin1(k.leitura));
    EXPECT_DOUBLE_EQ(b.peso(), k.peso);
    EXPECT_EQ(b.leituraValida(), k.valida);
}

// Rows marked false must leave 9.999 in place. One separator may be dropped: "01.250" becomes
// 01250, but "1.2.50" still has a point after that and is refused. With a buffer of 12,
// "0012500000" fails because it has ten characters, although its first six would make a good
// weight.
INSTANTIATE_TEST_SUITE_P(Frames, LeituraTest, ::testing::Values(
    CasoLeitura{"Plain", 0, "001250", 1.25, true},
    CasoLeitura{"PointInsideIsDecoration", 0, "01.250", 1.25, true},
    CasoLeitura{"CommaInsideIsDecoration", 0, "1,250", 1.25, true},
    CasoLeitura{"LeadingBlanks", 0, "  1250", 1.25, true},
    CasoLeitura{"CarriageReturnsRemovedFirst", 0, "\r00\n1250", 1.25, true},
    CasoLeitura{"MinusSign", 0, "-01250", 9.999, false},
    CasoLeitura{"Letter", 0, "00A250", 9.999, false},
    CasoLeitura{"BlankBetweenDigits", 0, "00 250", 9.999, false},
    CasoLeitura{"ThreePoints", 0, "1.2.5.", 9.999, false},
    CasoLeitura{"TwoCommas", 0, "1,2,50", 9.999, false},
    CasoLeitura{"PointLeftAfterOneRemoved", 0, "1.2.50", 9.999, false},
    CasoLeitura{"Empty", 0, "", 9.999, false},
    CasoLeitura{"BinaryNoise", 0, "\x01\xff\x7f\x80\x02\x03", 9.999, false},
    CasoLeitura{"ShorterThanBuffer", 12, "0012500000", 9.999, false},
    CasoLeitura{"LongerThanBufferIsCut", 12, "001250ABCDEF-X", 1.25, true},
    CasoLeitura{"ExactBuffer", 12, "001250ABCDEF", 1.25, true}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST(Balanca, DecimalsComeFromTheParametersOnly)
{
    TBalanca::Configuracao c = seisDigitos();
    // The point in the text doesn't count: 01250 with one decimal is 125.0.
    c.FCasasDecimaisPeso = 1;
    EXPECT_DOUBLE_EQ(comPesoRetido(c, QStringLiteral("01.250")).peso(), 125.0);
    c.FCasasDecimaisPeso = 0;
    EXPECT_DOUBLE_EQ(comPesoRetido(c, QStringLiteral("001250")).peso(), 1250.0);
}

TEST(Balanca, FieldBeyondTheReadingKeepsTheHeldWeight)
{
    TBalanca::Configuracao c = seisDigitos();
    // The field now covers characters 8 to 13. The first reading has thirteen and gives 1.0; the
    // second has six and doesn't reach the field.
    c.FPosicaoInicioPeso = 8;
    TBalanca b = comPesoRetido(c, QStringLiteral("xxxxxxx001000"));
    b.processarString(QStringLiteral("001250"));
    EXPECT_DOUBLE_EQ(b.peso(), 1.0);
    EXPECT_FALSE(b.leituraValida());
}

TEST(Balanca, StabilityModes)
{
    // Character mode: position 7 holds 'S' when stable.
    TBalanca::Configuracao porCaracter = seisDigitos();
    porCaracter.FUtilizaEstabilizacaoBalanca = 1;
    porCaracter.FPosicaoCaracterEstabilizacao = 7;
    porCaracter.FCaracterPesoEstavel = QStringLiteral("S");
    EXPECT_TRUE(comPesoRetido(porCaracter, QStringLiteral("001250S")).pesoEstavel());
    EXPECT_FALSE(comPesoRetido(porCaracter, QStringLiteral("001250M")).pesoEstavel());

    // Repeat mode: the third equal reading after the first makes it stable.
    TBalanca::Configuracao porRepeticao = seisDigitos();
    // The first reading sets the weight and counts as no repeat. The second is repeat 1 and the
    // third is repeat 2, which reaches the configured number.
    porRepeticao.FQuantidadeVerificacoesPeso = 2;
    TBalanca b = comPesoRetido(porRepeticao, QStringLiteral("001250"));
    EXPECT_FALSE(b.pesoEstavel());
    b.processarString(QStringLiteral("001250"));
    EXPECT_FALSE(b.pesoEstavel());
    b.processarString(QStringLiteral("001250"));
    EXPECT_TRUE(b.pesoEstavel());
    b.processarString(QStringLiteral("-junk-")); // an invalid reading repeats the held weight
    EXPECT_TRUE(b.pesoEstavel());
    // A different weight starts the count again.
    b.processarString(QStringLiteral("001300"));
    EXPECT_FALSE(b.pesoEstavel());

    // Repeat mode with no repeats asked: never stable, the weight still comes.
    TBalanca semRepeticao = comPesoRetido(seisDigitos(), QStringLiteral("001250"));
    semRepeticao.processarString(QStringLiteral("001250"));
    EXPECT_FALSE(semRepeticao.pesoEstavel());
    EXPECT_DOUBLE_EQ(semRepeticao.peso(), 1.25);

    // Protocol 1: every reading is stable.
    TBalanca::Configuracao prt1 = seisDigitos();
    // A single reading is enough here, with no stability character and no repeats.
    prt1.FUtilizaProtocoloPrt1 = true;
    EXPECT_TRUE(comPesoRetido(prt1, QStringLiteral("001250")).pesoEstavel());
}

TEST(Balanca, ParserWithoutLayoutReadsNothing)
{
    // A routine other than "G" leaves the parser unset: no reading carries a weight.
    TBalanca b;
    b.processarString(QStringLiteral("001250"));
    EXPECT_FALSE(b.leituraValida());
    // With no earlier good reading to hold, the weight is zero.
    EXPECT_DOUBLE_EQ(b.peso(), 0.0);
}

TBalanca::Configuracao tcpDemo()
{
    TBalanca::Configuracao c;
    // Code 2 is the \x02 that opens a frame in the streams below.
    c.FCaracterInicioString = 2;
    // The start character isn't counted: " 001250 kg" is ten characters without it, and the weight
    // begins at the second.
    c.FTamanhoBuffer = 10;
    c.FPosicaoInicioPeso = 2;
    c.FTamanhoPeso = 6;
    c.FCasasDecimaisPeso = 3;
    return c;
}

TEST(BalancaTcp, FrameAfterNoiseGivesItsWeight)
{
    TBalanca b;
    b.configurar(tcpDemo());
    const QString quadro = b.geraStringLeitura(QStringLiteral("ru\x01do\x02 001250 kg"));
    EXPECT_EQ(quadro, QStringLiteral(" 001250 kg"));
    // The frame used up the whole buffer, and the noise before its start was discarded.
    EXPECT_EQ(b.bufferTcp(), QString());
    b.processarString(quadro);
    EXPECT_DOUBLE_EQ(b.peso(), 1.25);
}

TEST(BalancaTcp, IncompleteFrameWaitsFromItsStart)
{
    TBalanca b;
    b.configurar(tcpDemo());
    EXPECT_EQ(b.geraStringLeitura(QStringLiteral("lixo lixo\x02 0012")), QString());
    // Five of the ten characters have come. They wait together with their start character, while
    // the noise is gone.
    EXPECT_EQ(b.bufferTcp(), QStringLiteral("\x02 0012"));
    // The chunk brings the missing five and the start of another frame, which stays buffered until
    // the next call completes it.
    EXPECT_EQ(b.geraStringLeitura(QStringLiteral("50 kg\x02 0013")), QStringLiteral(" 001250 kg"));
    EXPECT_EQ(b.geraStringLeitura(QStringLiteral("00 kg")), QStringLiteral(" 001300 kg"));
}

TEST(BalancaTcp, BufferIsBoundedWithoutAStart)
{
    TBalanca b;
    b.configurar(tcpDemo());
    EXPECT_EQ(b.geraStringLeitura(QString(230, QLatin1Char('x'))), QString());
    EXPECT_EQ(b.bufferTcp().size(), TBalanca::kLimiteBufferTcp);

    // One huge chunk must be cut as well, not just text that piles up over several calls.
    const QString megabyte(1 << 20, QLatin1Char('7'));
    EXPECT_EQ(b.geraStringLeitura(megabyte), QString());
    EXPECT_EQ(b.bufferTcp().size(), TBalanca::kLimiteBufferTcp);
}

TEST(BalancaTcp, NoBufferSizeMeansFramesOf25AndNoLengthRule)
{
    TBalanca::Configuracao c = tcpDemo();
    c.FTamanhoBuffer = 0;
    TBalanca b;
    b.configurar(c);
    // Seven characters plus eighteen blanks make the 25 of a full frame; the first twenty alone
    // return nothing.
    const QString corpo = QStringLiteral(" 002500") + QString(18, QLatin1Char(' '));
    EXPECT_EQ(b.geraStringLeitura(QStringLiteral("\x02") + corpo.left(20)), QString());
    const QString quadro = b.geraStringLeitura(corpo.mid(20));
    EXPECT_EQ(quadro.size(), 25);
    b.processarString(QStringLiteral(" 002500")); // shorter than 25 is still parsed
    EXPECT_DOUBLE_EQ(b.peso(), 2.5);
}

} // namespace
