#include "support/QtPrinters.h"
#include "devices/Pesagem.h"

#include <gtest/gtest.h>
#include <thread>

using namespace devices;
using namespace std::chrono_literals;
using Tipo = ResultadoPesagem::Tipo;

namespace {

// Serial frames: six digits with three decimals, then the stability
// character ("S" stable, "M" in motion).
TBalanca::Configuracao serial()
{
    TBalanca::Configuracao c;
    c.FPosicaoInicioPeso = 1;
    c.FTamanhoPeso = 6;
    c.FCasasDecimaisPeso = 3;
    c.FUtilizaEstabilizacaoBalanca = 1;
    c.FPosicaoCaracterEstabilizacao = 7;
    c.FCaracterPesoEstavel = QStringLiteral("S");
    return c;
}

// The demo's TCP frame: STX, then 10 characters with the weight in 2..7.
TBalanca::Configuracao tcp()
{
    TBalanca::Configuracao c;
    c.FCaracterInicioString = 2;
    c.FTamanhoBuffer = 10;
    c.FPosicaoInicioPeso = 2;
    c.FTamanhoPeso = 6;
    c.FCasasDecimaisPeso = 3;
    c.FUtilizaProtocoloPrt1 = true;
    return c;
}

QString quadroTcp(const char* seisDigitos) { return QStringLiteral("\x02 %1 kg").arg(QLatin1String(seisDigitos)); }

// One step of a scale's day: a frame it sent, or a box weighed with a zero
// window (what it takes: a weight in kg, or 0 for ERROR_0002).
struct Passo {
    const char* quadro = nullptr;
    double caixa = -1;
};
Passo Q(const char* q) { return {q, -1}; }
Passo C(double kg) { return {nullptr, kg}; }

struct Caso {
    const char* nome;
    std::vector<Passo> passos;
};

TEST(PesagemTest, BoxAfterBoxTakesOnlyANewWeighing)
{
    const Caso casos[] = {
        {"the run's first box takes a frame sent before its reading", {Q("012500S"), C(12.5)}},
        {"no frame at all", {C(0)}},
        {"continuous scale falls silent: the box still on it lends nothing", {Q("012500S"), Q("012500S"), C(12.5), C(0), C(0)}},
        {"continuous scale, previous box still on it", {Q("012500S"), C(12.5), Q("012500S"), Q("012500S"), C(0)}},
        {"box taken off (zero, motion), next one on", {Q("012500S"), C(12.5), Q("000000S"), Q("012800M"), Q("012800S"), C(12.8)}},
        {"print-on-stable, boxes of different weights", {Q("012500S"), C(12.5), Q("012800S"), C(12.8), Q("011900S"), C(11.9)}},
        {"print-on-stable, two boxes of exactly one weight: the second refused", {Q("012500S"), C(12.5), Q("012500S"), C(0)}},
        {"one digit of wobble is no change; two are", {Q("012500S"), C(12.5), Q("012501S"), Q("012499S"), C(0), Q("012502S"), C(12.502)}},
        {"near zero between two equal boxes", {Q("012500S"), C(12.5), Q("000001S"), Q("012500S"), C(12.5)}},
        {"a frame in motion between two equal boxes", {Q("012500S"), C(12.5), Q("012500M"), Q("012500S"), C(12.5)}},
        {"a frame with no weight between two equal boxes", {Q("012500S"), C(12.5), Q("--ERR-S"), Q("012500S"), C(12.5)}},
        {"only the change itself, no weight after it", {Q("012500S"), C(12.5), Q("--ERR-S"), C(0)}},
        {"the last valid frame wins; noise after it changes nothing", {Q("012500M"), Q("012600S"), Q("01?600S"), C(12.6)}},
        {"a frame weighs one box only", {Q("012500S"), C(12.5), C(0)}},
        {"unstable weight still weighs (stability never holds it back)", {Q("012500M"), C(12.5)}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        Pesagem pesagem;
        pesagem.configurar(serial(), false);
        int n = 0;
        for (const Passo& p : caso.passos) {
            if (p.quadro) {
                pesagem.receber(QLatin1String(p.quadro));
                continue;
            }
            SCOPED_TRACE(::testing::Message() << "box " << ++n);
            const ResultadoPesagem r = pesagem.pesar(0ms);
            if (p.caixa == 0) {
                EXPECT_EQ(r.tipo, Tipo::SemLeitura) << r.pesoKg;
            } else {
                EXPECT_EQ(r.tipo, Tipo::Peso);
                EXPECT_DOUBLE_EQ(r.pesoKg, p.caixa);
            }
        }
    }
}

TEST(PesagemTest, TcpBytesAreAppendedAndCutIntoFrames)
{
    Pesagem pesagem;
    pesagem.configurar(tcp(), true);
    // Two receipts of one frame: joined, never one replacing the other.
    pesagem.receber(QStringLiteral("ru\x01do\x02 0012"));
    pesagem.receber(QStringLiteral("60 kg"));
    ResultadoPesagem r = pesagem.pesar(0ms);
    ASSERT_EQ(r.tipo, Tipo::Peso);
    EXPECT_DOUBLE_EQ(r.pesoKg, 1.26);
    EXPECT_EQ(AnexarPesoGramas(QStringLiteral("caixa"), r.pesoKg), QStringLiteral("caixa1260g"));
    EXPECT_EQ(AnexarPesoGramas(QString(), 1.251), QStringLiteral("1251g"));
    EXPECT_EQ(AnexarPesoGramas(QString(), 0.0125), QStringLiteral("12,5g"));

    // A burst far longer than the frame buffer is cut whole: the zero in its
    // middle is the box going off, the same weight after it a new box.
    QString rajada;
    for (int i = 0; i < 30; ++i) rajada += quadroTcp("001260");
    rajada += quadroTcp("000000");
    for (int i = 0; i < 30; ++i) rajada += quadroTcp("001260");
    pesagem.receber(rajada);
    r = pesagem.pesar(0ms);
    ASSERT_EQ(r.tipo, Tipo::Peso);
    EXPECT_DOUBLE_EQ(r.pesoKg, 1.26);
    EXPECT_EQ(r.leituras, 31);

    // A link that broke off mid-frame leaves nothing to join the next connection's text.
    pesagem.receber(QStringLiteral("\x02 0099"));
    pesagem.sinalizarFalha(QStringLiteral("Balança desconectada"));
    pesagem.restabelecer();
    pesagem.receber(QStringLiteral("12 kg\x02 001300 kg"));
    r = pesagem.pesar(0ms);
    ASSERT_EQ(r.tipo, Tipo::Peso);
    EXPECT_DOUBLE_EQ(r.pesoKg, 1.3);
    EXPECT_EQ(r.leituras, 1);
}

TEST(PesagemTest, FramesInsideTheWindowWeighTheBoxTooAndItsLastOneWins)
{
    Pesagem pesagem;
    pesagem.configurar(serial(), false);
    std::thread balanca([&] {
        std::this_thread::sleep_for(50ms);
        pesagem.receber(QStringLiteral("012500M"));
        std::this_thread::sleep_for(50ms);
        pesagem.receber(QStringLiteral("012600S"));
    });
    const ResultadoPesagem r = pesagem.pesar(1s);
    balanca.join();
    ASSERT_EQ(r.tipo, Tipo::Peso);
    EXPECT_DOUBLE_EQ(r.pesoKg, 12.6);
    EXPECT_TRUE(r.estavel);
    EXPECT_EQ(r.leituras, 2);
}

TEST(PesagemTest, AScaleThatIsDownEndsEveryWindowAtOnceUntilItIsBack)
{
    Pesagem pesagem;
    pesagem.configurar(serial(), false);
    pesagem.receber(QStringLiteral("012500S"));
    std::thread queda([&] {
        std::this_thread::sleep_for(50ms);
        pesagem.sinalizarFalha(QStringLiteral("Porta de Comunicação \"COM1\" desconectada"));
    });
    const auto inicio = std::chrono::steady_clock::now();
    ResultadoPesagem r = pesagem.pesar(60s);
    queda.join();
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 30s);
    EXPECT_EQ(r.tipo, Tipo::Falha);
    EXPECT_EQ(r.mensagem, QStringLiteral("Porta de Comunicação \"COM1\" desconectada"));
    EXPECT_EQ(pesagem.pesar(60s).tipo, Tipo::Falha); // box after box while it is away

    // Back: the frame that came before the fall was taken by no box.
    pesagem.restabelecer();
    r = pesagem.pesar(0ms);
    ASSERT_EQ(r.tipo, Tipo::Peso);
    EXPECT_DOUBLE_EQ(r.pesoKg, 12.5);
}

} // namespace
