#include "support/QtPrinters.h"
#include "devices/Balanca.h"
#include "devices/Pesagem.h"
#include "devices/ReceiveSlot.h"

#include <gtest/gtest.h>
#include <thread>

using namespace devices;
using namespace std::chrono_literals;
using Tipo = ResultadoPesagem::Tipo;

namespace {

class PesagemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TBalanca::Configuracao c;
        c.FPosicaoInicioPeso = 1;
        c.FTamanhoPeso = 6;
        c.FCasasDecimaisPeso = 3;
        balanca.configurar(c);
    }
    TBalanca balanca;
    ReceiveSlot slot;
};

TEST_F(PesagemTest, ZeroWindowIsOneLookAtWhatTheBoxAlreadyHas)
{
    slot.escrever(QStringLiteral("012500"));
    const ResultadoPesagem r = LeituraPeso(balanca, slot, false, 0ms);
    EXPECT_EQ(r.tipo, Tipo::Peso);
    EXPECT_DOUBLE_EQ(r.pesoKg, 12.5);
    EXPECT_EQ(r.leituras, 1);
    EXPECT_EQ(AnexarPesoGramas(QStringLiteral("caixa"), r.pesoKg), QStringLiteral("caixa12500g"));
    EXPECT_EQ(AnexarPesoGramas(QString(), 1.251), QStringLiteral("1251g"));
    EXPECT_EQ(AnexarPesoGramas(QString(), 0.0125), QStringLiteral("12,5g"));

    slot.limpar();
    EXPECT_EQ(LeituraPeso(balanca, slot, false, 0ms).tipo, Tipo::SemLeitura);
}

TEST_F(PesagemTest, SilentScaleNeverGivesThePreviousBoxsWeight)
{
    slot.escrever(QStringLiteral("012500"));
    ASSERT_EQ(LeituraPeso(balanca, slot, false, 0ms).tipo, Tipo::Peso);
    slot.limpar(); // next box
    EXPECT_EQ(LeituraPeso(balanca, slot, false, 100ms).tipo, Tipo::SemLeitura);
    slot.escrever(QStringLiteral("-ERRO-")); // only invalid readings: the held weight is not taken
    EXPECT_EQ(LeituraPeso(balanca, slot, false, 50ms).tipo, Tipo::SemLeitura);
}

TEST_F(PesagemTest, LastValidReadingOfTheWindowWins)
{
    std::thread balancaViva([this] {
        slot.escrever(QStringLiteral("012500"));
        std::this_thread::sleep_for(50ms);
        slot.escrever(QStringLiteral("012600"));
        std::this_thread::sleep_for(50ms);
        slot.escrever(QStringLiteral("01?600")); // noise after it changes nothing
    });
    const ResultadoPesagem r = LeituraPeso(balanca, slot, false, 2s);
    balancaViva.join();
    EXPECT_EQ(r.tipo, Tipo::Peso);
    EXPECT_DOUBLE_EQ(r.pesoKg, 12.6);
    EXPECT_GE(r.leituras, 2);
}

TEST_F(PesagemTest, CancelAndPortFailureEndTheWindowAtOnce)
{
    std::thread parada([this] {
        std::this_thread::sleep_for(50ms);
        slot.cancelar();
    });
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_EQ(LeituraPeso(balanca, slot, false, 60s).tipo, Tipo::Cancelado);
    parada.join();
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 30s);
    slot.rearmar();

    // A scale that is down refuses every box until its link is back, whatever the boxes clear.
    slot.sinalizarFalha(QStringLiteral("Porta de Comunicação \"COM1\" desconectada"));
    for (int caixa = 0; caixa < 2; ++caixa) {
        slot.limpar();
        const ResultadoPesagem r = LeituraPeso(balanca, slot, false, 60s);
        EXPECT_EQ(r.tipo, Tipo::Falha);
        EXPECT_EQ(r.mensagem, QStringLiteral("Porta de Comunicação \"COM1\" desconectada"));
    }
    slot.restabelecer();
    slot.escrever(QStringLiteral("012500"));
    EXPECT_EQ(LeituraPeso(balanca, slot, false, 0ms).tipo, Tipo::Peso);
}

TEST_F(PesagemTest, TcpWindowCutsFramesAndDropsThePreviousBoxsText)
{
    TBalanca::Configuracao c = balanca.configuracao();
    c.FCaracterInicioString = 2;
    c.FTamanhoBuffer = 10;
    c.FPosicaoInicioPeso = 2;
    balanca.configurar(c);
    balanca.geraStringLeitura(QStringLiteral("\x02 0099")); // half a frame left by the previous box

    slot.escrever(QStringLiteral("99 kg\x02 001250 kg\x02 001300 kg\x02 00"));
    const ResultadoPesagem r = LeituraPeso(balanca, slot, true, 0ms);
    EXPECT_EQ(r.tipo, Tipo::Peso);
    EXPECT_DOUBLE_EQ(r.pesoKg, 1.3);
    EXPECT_EQ(r.leituras, 2);
}

} // namespace
