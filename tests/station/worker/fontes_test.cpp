// The conveyor sources over a link the test fills: which messages become a
// box, which are the same box again, and what each outcome answers.
#include "LinkMemoria.h"
#include "station/ErrorCodes.h"
#include "station/worker/TThreadLeitura.h"
#include "station/worker/ViewGravada.h"
#include "station/worker/fontes/FonteEsteira.h"

#include <gtest/gtest.h>

using namespace station;
using namespace station::worker;
using kordo::test::LinkMemoria;

namespace {

// Alphanumeric ids "A<number>" name pre-labels; any other is unknown.
class EtapasAlfa final : public EtapasCaixa {
public:
    void novaCaixa() override {}
    ContextoCaixa caixaEmMaos() const override { return {}; }
    LeituraLeitor receberLeitura(const QString&) override { return {}; }
    double localizarPreEtiquetaAlfa(const QString& id, QString& erro) override
    {
        if (!id.startsWith(QLatin1Char('A'))) erro = textoErro(4);
        return id.mid(1).toDouble();
    }
    QString processar(const QString&, DadosGravacao&) override { return {}; }
};

struct Passo {
    const char* mensagem;
    const char* caixa;  // nullptr: no box (the source waits on)
    int erro;           // code of the error text, 0 for none
};

class FontesTest : public ::testing::Test {
protected:
    template <class Fonte> std::unique_ptr<Fonte> criar(links::Fornecedor f)
    {
        links::ConfiguracaoEsteira c;
        c.fornecedor = f;
        auto link = std::make_unique<LinkMemoria>(c);
        m_link = link.get();
        return std::make_unique<Fonte>(m_ambiente, c, std::move(link));
    }
    // Feeds the messages in order; every box must come out as the table says.
    void verificar(FonteCaixas& fonte, std::initializer_list<Passo> passos)
    {
        std::vector<CaixaLida> esperadas;
        for (const Passo& p : passos) {
            m_link->receber(QString::fromUtf8(p.mensagem));
            if (p.caixa) esperadas.push_back({QString::fromUtf8(p.caixa), p.erro ? textoErro(p.erro) : QString()});
        }
        for (const CaixaLida& e : esperadas) {
            const CaixaLida lida = fonte.proximaCaixa();
            EXPECT_EQ(lida.caixa, e.caixa);
            EXPECT_EQ(lida.erro, e.erro) << e.caixa.toStdString();
        }
        EXPECT_EQ(m_link->fila().tamanho(), 0u);
    }

    kordo::test::ViewGravada m_view;
    PonteView m_ponte{m_view};
    EtapasAlfa m_etapas;
    QStringList m_recusas;
    AmbienteFonte m_ambiente{m_ponte, m_etapas, [this](const QString& m) { m_recusas << m; }};
    LinkMemoria* m_link = nullptr;
};

} // namespace

TEST_F(FontesTest, TorfresmaTakesEachBoxOnceAndErrorKeywordsAlways)
{
    auto fonte = criar<FonteEsteiraServidor>(links::Fornecedor::Torfresma);
    verificar(*fonte, {
                          {"B1 ", "B1", 0},
                          {"B1", nullptr, 0},       // the conveyor sent it again
                          {"B2", "B2", 0},
                          {"ERRO3", "ERRO3", 26},
                          {"ERRO3", "", 26},        // an error is never skipped; the same one again names no box
                          {"  ", nullptr, 0},
                          {"B2", "B2", 0},
                          {"NO READ", "NO READ", 0}, // a WR keyword only
                      });
}

TEST_F(FontesTest, TorfresmaAnswersEveryOutcomeOnTheBoxConnectionAndWrOnlyFailures)
{
    auto torfresma = criar<FonteEsteiraServidor>(links::Fornecedor::Torfresma);
    LinkMemoria* link = m_link;
    link->receber(QStringLiteral("B1"), 3);
    torfresma->proximaCaixa();
    torfresma->responder(Desfecho::Gravada, {});
    link->receber(QStringLiteral("B2"), 4);
    torfresma->proximaCaixa();
    torfresma->responder(Desfecho::Recusada, textoErro(5));
    torfresma->responder(Desfecho::Falha, QStringLiteral("ERROR_9999: Erro geral-x"));
    EXPECT_EQ(link->respostas, (QStringList{QStringLiteral("3 200: Transação OK"), QStringLiteral("4 400: ") + textoErro(5),
                                            QStringLiteral("4 500: ERROR_9999: Erro geral-x")}));

    auto wr = criar<FonteEsteiraServidor>(links::Fornecedor::WRAutomacao);
    m_link->receber(QStringLiteral("B1"), 5);
    wr->proximaCaixa();
    wr->responder(Desfecho::Gravada, {});
    wr->responder(Desfecho::Recusada, textoErro(5));
    wr->responder(Desfecho::Falha, QStringLiteral("ERROR_9999: Erro geral-x"));
    EXPECT_EQ(m_link->respostas, QStringList{QStringLiteral("5 500: ERROR_9999: Erro geral-x")});
}

// The same box sent again on the connection its replies went to is the
// conveyor repeating itself; sent again on a new connection (the old one went
// before its replies came) it hears them again, once.
TEST_F(FontesTest, TorfresmaGivesABoxSentAgainItsRepliesOnlyOnANewConnection)
{
    auto fonte = criar<FonteEsteiraServidor>(links::Fornecedor::Torfresma);
    m_link->receber(QStringLiteral("B1"), 3);
    fonte->proximaCaixa();
    fonte->responder(Desfecho::Gravada, {});
    fonte->responder(Desfecho::Recusada, textoErro(9992));
    for (const std::uint64_t conexao : {3, 4, 4}) m_link->receber(QStringLiteral("B1"), conexao);
    m_link->receber(QStringLiteral("B2"), 4);
    EXPECT_EQ(fonte->proximaCaixa().caixa, QStringLiteral("B2"));
    const QString rotulo = QStringLiteral("400: ") + textoErro(9992);
    EXPECT_EQ(m_link->respostas, (QStringList{QStringLiteral("3 200: Transação OK"), QStringLiteral("3 ") + rotulo,
                                              QStringLiteral("4 200: Transação OK"), QStringLiteral("4 ") + rotulo}));
}

TEST_F(FontesTest, AplipackTakesTheSameFrameTwiceAsOneBox)
{
    auto fonte = criar<FonteEsteiraCliente>(links::Fornecedor::Aplipack);
    verificar(*fonte, {
                          {"01A100001 001001004 12.50", "0000010010000100001R1004%12500g", 0},
                          {"01A100001 001001004 12.50", nullptr, 0},
                          {"01A100003 001001004 11.25", "0000010010000100003R1004%11250g", 0},
                          {"01X100009 001001004 11.25", "", 4},
                          {"01A100001 001001004 12.50", "0000010010000100001R1004%12500g", 0}, // not the last frame: a box
                          {"NO LEIDO", "", 23},
                      });
    fonte->responder(Desfecho::Recusada, textoErro(4));
    EXPECT_TRUE(m_link->respostas.isEmpty()); // Aplipack is never answered
}

// A message the link refused on a connection is a box refused there; lost
// messages (no connection) are an event row of the run.
TEST_F(FontesTest, RefusedMessagesAreRefusedBoxesAndWrKnowsItsKeyword)
{
    auto fonte = criar<FonteEsteiraServidor>(links::Fornecedor::WRAutomacao);
    m_link->fila().colocar({links::MensagemEsteira::Tipo::Recusada, QStringLiteral("fila cheia"), 0, {}});
    m_link->fila().colocar({links::MensagemEsteira::Tipo::Recusada, QStringLiteral("byte de controle"), 9, QStringLiteral("a\\x00b")});
    const CaixaLida recusada = fonte->proximaCaixa();
    EXPECT_EQ(recusada.caixa, QStringLiteral("a\\x00b"));
    EXPECT_EQ(recusada.erro, textoErro(29, QStringLiteral("byte de controle")));
    fonte->responder(Desfecho::Recusada, recusada.erro);
    EXPECT_EQ(m_recusas, QStringList{QStringLiteral("fila cheia")});
    verificar(*fonte, {
                          {"B1", "B1", 0},
                          {"ERRO3", "ERRO3", 0},
                          {"xx NO READ", "xx NO READ", 28},
                      });
    EXPECT_TRUE(m_link->respostas.isEmpty()); // WR hears no refusal

    auto torfresma = criar<FonteEsteiraServidor>(links::Fornecedor::Torfresma);
    m_link->fila().colocar({links::MensagemEsteira::Tipo::Recusada, QStringLiteral("byte de controle"), 9, QStringLiteral("x")});
    torfresma->responder(Desfecho::Recusada, torfresma->proximaCaixa().erro);
    EXPECT_EQ(m_link->respostas, QStringList{QStringLiteral("9 400: ") + textoErro(29, QStringLiteral("byte de controle"))});
}

// The workstation's conveyor settings reach every run, the screen's too; a
// value that is not a number keeps the default.
TEST(ParametrosExecucaoTest, WorkstationSettingsComeFromTheEnvironment)
{
    const struct { const char* variavel; const char* valor; } ambiente[] = {
        {"KORDO_LISTEN", " 127.0.0.9 "}, {"KORDO_CONVEYOR_GAP_MS", "80"}, {"KORDO_CONVEYOR_MAX_PER_ADDRESS", "x"},
        {"KORDO_CONVEYOR_MAX_CONNECTIONS", "0"}, {"KORDO_CONVEYOR_IDLE_SECONDS", "30"},
    };
    for (const auto& a : ambiente) qputenv(a.variavel, a.valor);
    const ParametrosExecucao p = lerParametrosExecucao();
    for (const auto& a : ambiente) qunsetenv(a.variavel);
    EXPECT_EQ(p.enderecoEscuta, QStringLiteral("127.0.0.9"));
    EXPECT_EQ(p.intervaloMensagemMs, 80);
    EXPECT_EQ(p.conexoesPorEndereco, ParametrosExecucao{}.conexoesPorEndereco);
    EXPECT_EQ(p.conexoesTotal, ParametrosExecucao{}.conexoesTotal);
    EXPECT_EQ(p.conexaoOciosaMs, 30000);
}
