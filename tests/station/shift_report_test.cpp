#include "station/turno/RelatorioTurno.h"

#include <gtest/gtest.h>

using namespace station::turno;

namespace {

ProdutoTurno produto(std::vector<double> pesos, std::optional<double> declarado)
{
    ProdutoTurno p;
    p.pesosLiquidos = std::move(pesos);
    p.pesoDeclarado = declarado;
    return p;
}

TEST(RelatorioTurno, FiguresOfAProduct)
{
    const ProdutoTurno p = produto({11.9, 12.0, 12.3}, 12.0);
    EXPECT_EQ(p.aceitas(), 3);
    EXPECT_NEAR(p.totalLiquido(), 36.2, 1e-9);
    EXPECT_NEAR(p.media(), 12.066667, 1e-6);
    EXPECT_NEAR(p.desvioPadrao(), 0.208167, 1e-6); // sample deviation (n - 1)
    EXPECT_NEAR(*p.giveawayKg(), 0.2, 1e-9);       // the box under the declared weight counts against it
    EXPECT_NEAR(*p.giveawayPercentual(), 0.2 / 36.0 * 100, 1e-9);
    EXPECT_EQ(p.abaixoDoDeclarado(), 1);
}

TEST(RelatorioTurno, EdgeCasesOfTheFigures)
{
    // Binary noise below the declared weight is no shortfall; one box has no spread.
    const ProdutoTurno umaCaixa = produto({12.0 - 1e-12}, 12.0);
    EXPECT_EQ(umaCaixa.abaixoDoDeclarado(), 0);
    EXPECT_EQ(umaCaixa.desvioPadrao(), 0);
    // Without a declared weight there is no giveaway, and no box is under it.
    const ProdutoTurno semDeclarado = produto({11.0, 13.0}, std::nullopt);
    EXPECT_FALSE(semDeclarado.giveawayKg());
    EXPECT_FALSE(semDeclarado.giveawayPercentual());
    EXPECT_EQ(semDeclarado.abaixoDoDeclarado(), 0);
    // Only refusals: nothing weighed, nothing given away.
    ProdutoTurno soRecusas = produto({}, 12.0);
    soRecusas.recusas = {{5, 2}, {9, 1}};
    EXPECT_EQ(soRecusas.recusadas(), 3);
    EXPECT_EQ(soRecusas.media(), 0);
    EXPECT_FALSE(soRecusas.giveawayKg());
}

TEST(RelatorioTurno, ReadsTheShiftsMoments)
{
    const struct { const char* texto; QDateTime esperado; } casos[] = {
        {"15/12/2026 06:00", QDateTime(QDate(2026, 12, 15), QTime(6, 0))},
        {"15/12/2026 14:30:15", QDateTime(QDate(2026, 12, 15), QTime(14, 30, 15))},
        {"2026-12-15T22:00", QDateTime(QDate(2026, 12, 15), QTime(22, 0))},
        {"15/12/2026", QDateTime(QDate(2026, 12, 15), QTime(0, 0))},
        {"31/02/2026 06:00", QDateTime()},
        {"ontem", QDateTime()},
    };
    for (const auto& c : casos) EXPECT_EQ(lerMomento(QString::fromLatin1(c.texto)), c.esperado) << c.texto;
}

} // namespace
