#include "station/turno/RelatorioTurno.h"
#include "support/TestDatabase.h"
#include "db/DbError.h"
#include "db/Query.h"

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

// Records as a spreadsheet reads a ';' file: quotes hold separators, quotes
// and line breaks; outside them CR, LF or CR LF ends a record.
std::vector<QStringList> lerCsv(const QString& texto)
{
    std::vector<QStringList> registros;
    QStringList campos;
    QString campo;
    bool aspas = false;
    for (qsizetype i = 0; i < texto.size(); ++i) {
        const QChar c = texto[i];
        const bool seguinteAspas = i + 1 < texto.size() && texto[i + 1] == QLatin1Char('"');
        if (aspas && c == QLatin1Char('"')) {
            if (seguinteAspas) campo += c, ++i;
            else aspas = false;
        } else if (aspas) {
            campo += c;
        } else if (c == QLatin1Char('"')) {
            aspas = true;
        } else if (c == QLatin1Char(';')) {
            campos << campo;
            campo.clear();
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (c == QLatin1Char('\r') && i + 1 < texto.size() && texto[i + 1] == QLatin1Char('\n')) ++i;
            campos << campo;
            campo.clear();
            registros.push_back(campos);
            campos.clear();
        } else {
            campo += c;
        }
    }
    if (!campo.isEmpty() || !campos.isEmpty()) registros.push_back(campos << campo);
    return registros;
}

DadosTurno comDescricoes(const QStringList& descricoes)
{
    DadosTurno d;
    d.idLinha = 2;
    for (const QString& descricao : descricoes) {
        ProdutoTurno p = produto({11.9}, 12.0);
        p.codigo = QString::number(100 + d.produtos.size());
        p.descricao = descricao;
        d.produtos.push_back(p);
    }
    return d;
}

// Catalogue texts reach the CSV as they are: each product stays one record
// of as many fields as the header, whatever its description holds.
TEST(RelatorioTurno, CsvKeepsEveryDescriptionInItsOwnField)
{
    const QStringList descricoes{QStringLiteral("Picanha; maturada"), QStringLiteral("Alcatra \"premium\""), QStringLiteral("Costela\nem tiras"),
                                 QStringLiteral("Fraldinha\rresfriada"), QStringLiteral("Cupim\r\nbovino")};
    const std::vector<QStringList> registros = lerCsv(csvTurno(comDescricoes(descricoes)));
    ASSERT_EQ(registros.size(), std::size_t(descricoes.size() + 1)) << csvTurno(comDescricoes(descricoes)).toStdString();
    const qsizetype coluna = registros[0].indexOf(QStringLiteral("descricao"));
    for (qsizetype i = 0; i < descricoes.size(); ++i) {
        EXPECT_EQ(registros[std::size_t(i + 1)].size(), registros[0].size()) << i;
        EXPECT_EQ(registros[std::size_t(i + 1)].value(coluna), descricoes[i]) << i;
    }
}

// A catalogue text a spreadsheet would evaluate stays a text, marked by a
// leading apostrophe; the report's own numbers, negative ones too, stay numbers.
TEST(RelatorioTurno, CsvTextsNeverOpenAsFormulas)
{
    const QStringList descricoes{QStringLiteral("=cmd|' /C calc'!A0"), QStringLiteral("+SOMA(1;2)"), QStringLiteral("-2+3"),
                                 QStringLiteral("@SUM(A1)"), QStringLiteral("\t=1+1"), QStringLiteral("\r=1+1")};
    DadosTurno d = comDescricoes(descricoes);
    d.produtos[0].codigo = QStringLiteral("=1+1");
    const std::vector<QStringList> registros = lerCsv(csvTurno(d));
    ASSERT_EQ(registros.size(), std::size_t(descricoes.size() + 1));
    const qsizetype codigo = registros[0].indexOf(QStringLiteral("produto")), descricao = registros[0].indexOf(QStringLiteral("descricao")),
                    giveaway = registros[0].indexOf(QStringLiteral("giveaway_kg"));
    EXPECT_EQ(registros[1].value(codigo), QStringLiteral("'=1+1"));
    for (qsizetype i = 0; i < descricoes.size(); ++i) {
        const QStringList& r = registros[std::size_t(i + 1)];
        EXPECT_EQ(r.value(descricao), QLatin1Char('\'') + descricoes[i]) << i;
        EXPECT_EQ(r.value(giveaway), QStringLiteral("-0,100")) << i;
    }
}

// A recorded box whose weight is not a number (PostgreSQL's numeric holds NaN)
// would turn its product's every figure into NaN: the report names the box instead.
class ShiftReportDbTest : public kordo::test::DemoDatabaseTest {};

TEST_P(ShiftReportDbTest, ABoxWeightThatIsNoNumberIsNamedNotSummed)
{
    if (GetParam() != db::Dialect::PostgreSQL) GTEST_SKIP() << "SQLite keeps no NaN";
    db::Query q;
    q.setSql(QStringList{
        QStringLiteral("INSERT INTO kordo_pcp.lote_entrada (id_lote_entrada, numero_caixa, data_producao, sequencial_produto, peso,"),
        QStringLiteral("       tipo_movimento, quantidade, tara_total, producao, codigo_almoxarifado, data_etiqueta, usuario_criacao,"),
        QStringLiteral("       id_tabela_pcp, id_item_tabela_pcp, id_linha_producao)"),
        QStringLiteral("VALUES (900000001, 'CX-NAN', SYSDATE, 101, CAST('NaN' AS numeric), 1, 4, 0.4, 1, 10, SYSDATE, 'T', 5002, 50021, 2)")});
    q.execSql();
    q.setSql(QStringList{
        QStringLiteral("INSERT INTO kordo_pcp.producao_automatica (id_producao_automatica, id_linha_producao, id_lote_entrada,"),
        QStringLiteral("       data_producao, data_criacao, usuario_criacao, string_plc, mensagem_erro, id_tabela_pcp)"),
        QStringLiteral("VALUES (900000001, 2, 900000001, SYSDATE, SYSDATE, 'T', 'x', 'Gerado Lote Entrada', 5002)")});
    q.execSql();
    const QDate hoje = QDate::currentDate();
    try {
        lerTurno(2, hoje.addDays(-1).startOfDay(), hoje.addDays(2).startOfDay());
        FAIL() << "a NaN weight was summed";
    } catch (const db::DatabaseError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("caixa CX-NAN"))) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, ShiftReportDbTest, ::testing::ValuesIn(kordo::test::engines()), kordo::test::engineName);

} // namespace
