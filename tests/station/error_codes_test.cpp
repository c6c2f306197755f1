/*
 * Checks the station's error table through the texts it gives, its codes and flags, and the
 * printed table derived from it. Codes become text through textoErro, while classeDaMensagem goes
 * the other way and reads a grid class out of a finished message, so both directions depend on the
 * same "ERROR_" prefix and four digits. No database is needed.
 */
#include "station/ErrorCodes.h"

#include <gtest/gtest.h>
#include <set>

using namespace station;

namespace {

TEST(ErrorCodes, TextsAreTheStationsOwn)
{
    // Compared letter by letter, accents and spelling included, so a change to a text in the table
    // has to be repeated here.
    const struct { int code; const char* text; } cases[] = {
        {1, "ERROR_0001: Não leitura de pré-etiqueta na balança"},
        {5, "ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)"},
        {17, "ERROR_0017: Quantidade de peça informada ultrapassou a quantidade restante possível em relação a matéria prima que entrou na produção!"},
        {19, "ERROR_0019: Layout de etiqueta com diferença no tamanho de caracteres permitidos."},
        {26, "ERROR_0026: Falha comunicaçõa balança (ERRO3) Torfresma"},
        {9993, "ERROR_9993: Erro ao montar estrutura de leitura: Quantidade de tag's divergente"},
        {9999, "ERROR_9999: Erro geral"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textoErro(c.code), QString::fromUtf8(c.text));
    // 30 is one past the last code of the low block: an unknown code throws instead of giving an
    // empty text.
    EXPECT_THROW(textoErro(30), std::out_of_range);
    EXPECT_EQ(textoErro(29, QStringLiteral("'A1' não é um código de produto válido")),
              QStringLiteral("ERROR_0029: Dados da caixa inválidos: 'A1' não é um código de produto válido"));
    EXPECT_EQ(textoFalhaGeral(QStringLiteral("sem conexão")), QStringLiteral("ERROR_9999: Erro geral-sem conexão"));
}

TEST(ErrorCodes, TableIsCompleteOrderedAndPrefixed)
{
    // 29 low codes and 8 high ones make 37 rows; comparing vectors also catches a duplicate or a
    // row out of order.
    std::vector<int> expected;
    for (int c = 1; c <= 29; ++c) expected.push_back(c);
    for (int c = 9992; c <= 9999; ++c) expected.push_back(c);
    std::vector<int> got;
    std::set<int> neverRaised;
    for (const CodigoErro& c : tabelaErros()) {
        got.push_back(c.codigo);
        EXPECT_TRUE(QString::fromUtf8(c.texto).startsWith(codigoErroTexto(c.codigo) + QStringLiteral(": "))) << c.texto;
        if (!c.levantado) neverRaised.insert(c.codigo);
    }
    EXPECT_EQ(got, expected);
    // 0022 is only printed: the lot step records a longer text of its own
    EXPECT_EQ(neverRaised, (std::set<int>{3, 7, 13, 22, 9998}));
}

TEST(ErrorCodes, PrintedTableHasThirtyRowsWithItsOwnDescriptions)
{
    int rows = 0;
    for (const CodigoErro& c : tabelaErros()) {
        // 22 low codes and 8 high ones give the 30 rows; 23 to 29 are in the table but must have
        // an empty printed description.
        const bool printed = (c.codigo >= 1 && c.codigo <= 22) || c.codigo >= 9992;
        EXPECT_EQ(c.naTabelaImpressa, printed) << c.codigo;
        EXPECT_EQ(descricaoImpressa(c.codigo).isEmpty(), !printed) << c.codigo;
        rows += printed;
    }
    EXPECT_EQ(rows, 30);
    EXPECT_EQ(descricaoImpressa(5), QStringLiteral("Código com etiqueta de caixa gerada (Caixa já utilizada)"));
    // The printed description is not simply the text without its prefix: 10 keeps its code in
    // front, while 5 drops it.
    EXPECT_EQ(descricaoImpressa(10), QStringLiteral("ERROR_0010: Não leitura de quantidade de peças"));
    EXPECT_EQ(descricaoImpressa(20), QStringLiteral("Caixa selecionada para Coleta de Amostra."));
    EXPECT_EQ(descricaoImpressa(21), QStringLiteral("O.P já atingiu a quantidade de peso programada para este produto."));
    EXPECT_EQ(QString::fromUtf8(buscarCodigoErro(6)->amostra2), QStringLiteral("CCCCCCCCCSSSSSSSSSSTPP"));
    EXPECT_EQ(QString::fromUtf8(buscarCodigoErro(10)->amostra2), QStringLiteral("CCCCCCCCCSSSSSSSSSST00%12345g"));
}

TEST(ErrorCodes, GridClassComesFromCharactersSevenToTen)
{
    // In "ERROR_0005" the class comes from "0005". "ERROR_00" ends before the fourth digit and
    // 0000 belongs to no class, so both give Nenhuma.
    const struct { const char* message; ClasseErro klass; } cases[] = {
        {"ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)", ClasseErro::CaixaJaUtilizada},
        {"ERROR_0001: Não leitura de pré-etiqueta na balança", ClasseErro::ErrosGerais},
        {"ERROR_0022: Operação não permitida! A O.P ( 12 )", ClasseErro::ErrosGerais},
        {"ERROR_9999: Erro geral-falha", ClasseErro::ErrosGerais},
        {"Gerado Lote Entrada", ClasseErro::Nenhuma},
        {"ERROR_0000: nada", ClasseErro::Nenhuma},
        {"ERROR_00", ClasseErro::Nenhuma},
        {"", ClasseErro::Nenhuma},
    };
    for (const auto& c : cases)
        EXPECT_EQ(classeDaMensagem(QString::fromUtf8(c.message)), c.klass) << c.message;
}

} // namespace
