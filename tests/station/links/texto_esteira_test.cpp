/*
 * Checks how conveyor text becomes a result: keywords map to an error code that depends on the
 * supplier, and a frame of fixed columns becomes a box string or an error code. The pre-label
 * look-up is passed in as a function, so the frame cases need no database. The last test covers
 * the bounded queue that hands messages from one thread to another.
 */
#include "station/links/FilaMensagens.h"
#include "station/links/TextoEsteira.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <thread>

using namespace station::links;

TEST(TextoEsteira, ErrorKeywordsPerSupplier)
{
    struct Caso { Fornecedor f; const char* texto; int codigo; };
    // Code 0 means that no keyword of that supplier is in the text: NO READ is an error for
    // WRAutomacao but not for Torfresma, and ERRO3 the reverse.
    const Caso casos[] = {
        {Fornecedor::Torfresma, "xxERRO1", 24}, {Fornecedor::Torfresma, "ERRO2", 25},
        {Fornecedor::Torfresma, "..ERRO3..", 26}, {Fornecedor::Torfresma, "ERRO4", 27},
        {Fornecedor::Torfresma, "ERRO4 ERRO1", 24}, // first in the list wins
        {Fornecedor::Torfresma, "NO READ", 0}, {Fornecedor::WRAutomacao, "NO READ", 28},
        {Fornecedor::WRAutomacao, "ERRO3", 0}, {Fornecedor::Torfresma, "0000010010000200001R1004%12500g", 0},
    };
    for (const Caso& c : casos) EXPECT_EQ(codigoPalavraErro(c.f, QString::fromUtf8(c.texto)), c.codigo) << c.texto;
    EXPECT_EQ(fornecedorDoTexto(QStringLiteral("WR Automação")), Fornecedor::WRAutomacao);
    EXPECT_EQ(fornecedorDoTexto(QStringLiteral("TODAS")), Fornecedor::Nenhum);
}

TEST(TextoEsteira, AplipackFrameBecomesTheBoxString)
{
    QString pedido;
    const BuscaPreEtiquetaAlfa busca = [&](const QString& id, QString& numero) {
        pedido = id;
        numero = QStringLiteral("987");
        return 0;
    };
    //                                    1234567890123456789012345
    const CaixaAplipack r = montarCaixaAplipack(QStringLiteral("01ABC1234 001234012 1.250"), busca);
    EXPECT_EQ(r.codigoErro, 0);
    EXPECT_EQ(pedido, QStringLiteral("ABC1234"));
    // Columns 11 to 16 give product 001234, padded to nine digits; the looked-up 987 is padded to
    // ten; columns 17 to 19 give the 012 after R1, and 1.250 becomes 1250. That makes 9 + 10 + 11
    // = 30 characters.
    EXPECT_EQ(r.caixa, QStringLiteral("000001234") + QStringLiteral("0000000987") + QStringLiteral("R1012%1250g"));
    EXPECT_EQ(r.caixa.size(), 30);
}

TEST(TextoEsteira, AplipackFrameErrors)
{
    const BuscaPreEtiquetaAlfa achou = [](const QString&, QString& n) { n = QStringLiteral("1"); return 0; };
    const BuscaPreEtiquetaAlfa naoAchou = [](const QString&, QString&) { return 4; };
    struct Caso { const char* frame; int codigo; bool achar; };
    const Caso casos[] = {
        {"xx NO LEIDO xx", 23, true},
        {"01000000  001234012 1.250", 1, true},    // no pre-label id
        {"01", 1, true},                            // a short frame has no id either
        {"01ABC1234 001234012 00000", 2, true},
        {"01ABC1234 001234012", 2, true},           // no weight field
        {"01ABC1234 001234012 1,x5#", 2, true},     // unreadable weight
        {"01ABC1234 001234012 1.250", 4, false},    // the look-up's own code
        {"01ABC1234 00X234012 1.250", 4, false},    // an unknown pre-label before an unreadable product
    };
    for (const Caso& c : casos) {
        const CaixaAplipack r = montarCaixaAplipack(QString::fromUtf8(c.frame), c.achar ? achou : naoAchou);
        EXPECT_EQ(r.codigoErro, c.codigo) << c.frame;
        EXPECT_TRUE(r.caixa.isEmpty()) << c.frame;
    }
    // The last row's frame again, now with a look-up that succeeds, so the product is reached and
    // its X is what fails.
    const CaixaAplipack letras = montarCaixaAplipack(QStringLiteral("01ABC1234 00X234012 1.250"), achou);
    EXPECT_EQ(letras.codigoErro, 29); // refused, not the end of the run
    EXPECT_EQ(letras.detalhe, QStringLiteral("'00X234' não é um código de produto válido"));
}

TEST(FilaMensagens, KeepsOrderCountsOverflowAndWakesOnStop)
{
    FilaMensagens fila(2);
    // With room for two, a and b stay while c and d are dropped and counted: the newest messages
    // are lost, not the oldest.
    for (const char* t : {"a", "b", "c", "d"}) fila.colocar({MensagemEsteira::Tipo::Caixa, QString::fromLatin1(t), 7, {}});
    auto m = fila.aguardar();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->tipo, MensagemEsteira::Tipo::Recusada); // told about the drop before anything else
    EXPECT_TRUE(m->texto.contains(QStringLiteral("2 mensagem")));
    EXPECT_EQ(fila.aguardar()->texto, QStringLiteral("a"));
    EXPECT_EQ(fila.aguardar()->texto, QStringLiteral("b"));

    // Starts with a value, so an empty result can only come from aguardar(). The thread writes it
    // and the test reads it after join(), so it needs no lock.
    std::optional<MensagemEsteira> recebida{MensagemEsteira{}};
    std::thread espera([&] { recebida = fila.aguardar(); });
    // Gives the thread time to be waiting on the empty queue before the stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    fila.interromper();
    espera.join();
    EXPECT_FALSE(recebida.has_value());
    EXPECT_TRUE(fila.esperarInterrupcao(10000)); // returns at once once stopped
}
