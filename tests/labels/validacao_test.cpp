/*
 * Runs label jobs through the label builder against a real database and checks what it refuses,
 * what it shows on the panel and what it leaves in the tables. A test inserts its rows, fills a
 * job, runs it with rodar or recusa and then reads the recorded messages and the rows. Dates come
 * from the server clock read in SetUp, so the base setup has to run first. The second fixture
 * inherits these helpers and adds jobs that record boxes, plus triggers that make a chosen write
 * fail. Both suites are repeated for every engine that the test support lists.
 */
#include "support/SqlDoTeste.h"
#include "support/TestDatabase.h"
#include "db/DbUtils.h"
#include "db/Query.h"
#include "labels/GeraEtiquetaTesteira.h"

#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <mutex>

using namespace labels;
using kordo::test::DatabaseTest;

namespace {

// The font size is kept with the text because the tests check it too: 35 for a closed item, 18 for
// a missing balance, 25 for yield and return refusals.
struct Mensagem {
    QString texto;
    int tamanho;
};

// Stands in for the operator's panel and keeps messages instead of showing them. The builder can
// call it from its own thread while the test holds the same object, so both sides go through the
// mutex.
class PainelGravado : public PainelEtiqueta {
public:
    void mostraMensagem(const QString& texto, int tamanhoFonte, bool som) override
    {
        std::lock_guard lock(m_mutex);
        // Checked on each message as it arrives, so a silent one fails the test that caused it
        // even if its text is right.
        EXPECT_TRUE(som);
        m_mensagens.push_back({texto, tamanhoFonte});
    }
    std::vector<Mensagem> mensagens()
    {
        std::lock_guard lock(m_mutex);
        // Hands the messages over and leaves the list empty, so a second call returns just what
        // came in between. Loops over cases rely on this: a refusal in one case is not counted
        // again in the next.
        return std::exchange(m_mensagens, {});
    }

private:
    std::mutex m_mutex;
    std::vector<Mensagem> m_mensagens;
};

// Each test inserts the few rows its case needs into an empty schema.
class ValidacaoTest : public DatabaseTest, protected kordo::test::SqlDoTeste {
protected:
    // The group goes into the statement as bare SQL text, which is why its default is the word
    // NULL; the code and the unit are put in quotes. The first arg call fills both %1 marks, so
    // product 10 gets the description P10, and the second fills %2 to %4 in one go.
    void produto(int seq, const QString& codigo, const QString& grupo = QStringLiteral("NULL"), const QString& unidade = QStringLiteral("KG"))
    {
        exec(QStringLiteral("INSERT INTO kordo_ven.produto (sequencial_produto, codigo_produto, descricao, id_grupo, codigo_unidade_medida) "
                            "VALUES (%1, '%2', 'P%1', %3, '%4')").arg(seq).arg(codigo, grupo, unidade));
    }
    // The company and the date are fixed; the tests tell orders apart by id alone.
    void ordem(int id)
    {
        exec(QStringLiteral("INSERT INTO kordo_pcp.tabela_pcp (id_tabela_pcp, codigo_empresa, data_programacao) "
                            "VALUES (%1, 1, TO_DATE('05/03/2024', 'DD/MM/YYYY'))").arg(id));
    }
    // The extra columns and their values are spliced in as they are, so each text must begin with
    // a comma and both must list the same number of entries. They are numbered %4 and %5 so that
    // the three ids are filled first, although %4 stands earlier in the statement.
    void item(int id, int ordemId, int seq, const QString& resto = QString(), const QString& valores = QString())
    {
        exec(QStringLiteral("INSERT INTO kordo_pcp.item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp, sequencial_produto%4) VALUES (%1, %2, %3%5)")
                 .arg(id).arg(ordemId).arg(seq).arg(resto, valores));
    }
    // A recorded box: its id, product, order, item, weight and pieces.
    void caixa(int id, int seq, const QString& ordemId, const QString& itemId, double peso, int pecas, const QString& resto = QString(),
               const QString& valores = QString())
    {
        // Order and item are passed as text so that a test can write NULL for a box without them.
        // The box number comes from the id: box 70 is CX70. As in item, the extra texts start with
        // a comma and must match in length.
        exec(QStringLiteral("INSERT INTO kordo_pcp.lote_entrada (id_lote_entrada, numero_caixa, sequencial_produto, id_tabela_pcp, "
                            "id_item_tabela_pcp, peso, quantidade%7) VALUES (%1, 'CX%1', %2, %3, %4, %5, %6%8)")
                 .arg(id).arg(seq).arg(ordemId, itemId).arg(peso).arg(pecas).arg(resto, valores));
    }
    // A job that only validates, with dates that pass.
    TEtiqueta job()
    {
        TEtiqueta e;
        e.validaTesteira = true;
        e.numeroCaixa = QStringLiteral("CX-VAL");
        e.origemProcessoLinha = QStringLiteral("T");
        e.qtdPC = 1;
        // Thirty days ahead of the server clock keeps the validity check quiet, so a refusal comes
        // from what the test itself changed. It needs the time that SetUp has read.
        e.dataValidade = agora.addDays(30);
        e.dataProducao = agora;
        return e;
    }
    // A job of a deboning line that goes through the order checks.
    TEtiqueta jobDaOrdem(int ordemId, int itemId, int seq, const QString& codigo)
    {
        // The lot parameter has the fixed id 1 and the number 12, which the job repeats in
        // numeroLote. Call this once per test and change the returned job inside the loop, as the
        // callers do.
        exec(QStringLiteral("INSERT INTO kordo_pcp.parametro_lote (id_parametro_lote, numero_lote) VALUES (1, '12')"));
        TEtiqueta e = job();
        e.origemProcessoLinha = QStringLiteral("D");
        e.operacaoProcessoTela = QStringLiteral("PR");
        e.idTabelaPcp = ordemId;
        e.idItemTabelaPcp = itemId;
        e.sequencialProduto = seq;
        e.codigoProduto = codigo;
        e.numeroLote = 12;
        return e;
    }
    // Waits for the job to end before returning, so the caller can read the panel and the tables
    // straight away.
    ResultadoEtiqueta rodar(const TEtiqueta& e) { return TGeraEtiquetaTesteira::CriarEtq(e, false, painel)->aguardar(); }
    // The one message a refused job showed; empty when it passed.
    QString recusa(const TEtiqueta& e, int* tamanho = nullptr)
    {
        // The job must finish before the messages are taken, as they are what it leaves behind. A
        // refusal without a message fails here, and so does a message on a job that passed.
        const bool passou = rodar(e).retornoValidacaoTesteira;
        const auto m = painel->mensagens();
        EXPECT_EQ(passou, m.empty());
        if (m.empty()) return {};
        EXPECT_EQ(m.size(), 1u) << m.back().texto.toStdString();
        // Written only when there was a message. A caller that starts with 0 therefore still has 0
        // after a job that passed, which the tolerance test checks.
        if (tamanho) *tamanho = m.front().tamanho;
        return m.front().texto;
    }

    void SetUp() override
    {
        DatabaseTest::SetUp();
        // A skip raised in the base setup returns from that function alone, so this one goes on
        // and has to ask before it uses the database.
        if (!IsSkipped()) agora = db::DataHoraServidor();
    }

    // The server's time, not this process's, because the dates of the jobs are judged against it.
    // It is read once, so all jobs and expected texts of a test agree on the day.
    QDateTime agora;
    // A new fixture is built for each test, so no message is carried from one test to another.
    std::shared_ptr<PainelGravado> painel = std::make_shared<PainelGravado>();
};

TEST_P(ValidacaoTest, ReprocessingSkipsTheOrderChecksWhileDatesStillCount)
{
    const QDateTime meiaNoite(agora.date(), QTime(0, 0));
    const QString vencida = QStringLiteral("Data de Validade(%1) inválida!!").arg(agora.date().toString(QStringLiteral("dd/MM/yyyy")));
    // RE and RP pass without an order, yet an expired date still stops them. PR is the
    // counter-case: the same job has to be refused for its missing order, which shows that the
    // checks are really in force.
    const struct { const char* operacao; bool venceHoje; QString esperado; } casos[] = {
        {"RE", false, {}},
        {"RP", false, {}},
        {"RP", true, vencida}, // today's midnight has passed
        {"RE", true, vencida},
        {"PR", false, QStringLiteral("Ordem de Produção não informada!\rÉ necessário Informar!")},
    };
    for (const auto& c : casos) {
        TEtiqueta e = job();
        e.origemProcessoLinha = QStringLiteral("D");
        e.operacaoProcessoTela = QString::fromLatin1(c.operacao);
        // The job has no pieces, and the weight check is on with no weight given. RE and RP are
        // still expected to pass, and PR must name the missing order and nothing else, since
        // recusa accepts a single message.
        e.qtdPC = 0;
        e.validaPeso = true;
        if (c.venceHoje) e.dataValidade = meiaNoite;
        EXPECT_EQ(recusa(e), c.esperado) << c.operacao << c.venceHoje;
    }
}

TEST_P(ValidacaoTest, ProductionDateGoesNoFurtherThanTheStockDays)
{
    // The limit is found through a chain: product An is kept in warehouse n, which belongs to
    // company n, whose parameters hold the days. Company 1 has 2 days, company 2 a row with NULL,
    // and company 3 no row at all.
    exec(QStringLiteral("INSERT INTO kordo_mat.almoxarifado (codigo_almoxarifado, codigo_empresa, descricao) VALUES (1, 1, 'A1')"));
    exec(QStringLiteral("INSERT INTO kordo_mat.almoxarifado (codigo_almoxarifado, codigo_empresa, descricao) VALUES (2, 2, 'A2')"));
    exec(QStringLiteral("INSERT INTO kordo_mat.almoxarifado (codigo_almoxarifado, codigo_empresa, descricao) VALUES (3, 3, 'A3')"));
    exec(QStringLiteral("INSERT INTO kordo_mat.parametro_materiais (codigo_empresa, dias_futuros_estoque) VALUES (1, 2)"));
    exec(QStringLiteral("INSERT INTO kordo_mat.parametro_materiais (codigo_empresa, dias_futuros_estoque) VALUES (2, NULL)"));
    for (int a = 1; a <= 3; ++a)
        exec(QStringLiteral("INSERT INTO kordo_ven.produto (sequencial_produto, codigo_produto, descricao, codigo_almoxarifado) "
                            "VALUES (%1, 'A%1', 'P', %1)").arg(a));
    // limite is the number of days from today that the message must name, and -1 means that the
    // job passes. For {1, 3, 2}, a date three days ahead is refused and the text gives today plus
    // two as the latest.
    const struct { int almoxarifado; int dias; int limite; } casos[] = {
        {1, 2, -1}, {1, 3, 2}, // two stock days
        {2, 0, -1}, {2, 1, 0}, // none set: today at most
        {3, 30, -1},           // a company without materials parameters is not checked
    };
    for (const auto& c : casos) {
        TEtiqueta e = job();
        // The refusals expected here concern the production date, although the flag is named after
        // the validity date. The validity set by job() is left alone and passes.
        e.validarDataValidade = true;
        e.codigoProduto = QStringLiteral("A%1").arg(c.almoxarifado);
        e.dataProducao = agora.addDays(c.dias);
        const QString esperado = c.limite < 0 ? QString()
            : QStringLiteral("Data de Produção(%1) inválida!!\rA maior data possível setada nos parâmetros de Materiais (parâmetro \"Dias Futuro "
                             "Estoque\") é %2.\rAltere o parâmetro ou modifique a data de produção na Ordem de Produção.")
                  .arg(e.dataProducao.toString(QStringLiteral("dd/MM/yyyy")), agora.addDays(c.limite).toString(QStringLiteral("dd/MM/yyyy")));
        EXPECT_EQ(recusa(e), esperado) << c.almoxarifado << " " << c.dias;
    }
}

// The latest production date is today plus the stock days on the calendar,
// also across a change of the clock: here tomorrow is skipped (the clock goes
// forward a whole day at midnight), and two stock days still end the day after.
TEST_P(ValidacaoTest, StockDaysCountCalendarDaysAcrossAClockChange)
{
    if (GetParam() != db::Dialect::SQLite) GTEST_SKIP() << "only SQLite's clock follows this process's time zone";
    // Changes the process's time zone for one scope. The destructor puts the old one back even
    // when an ASSERT leaves the test early, so later tests in the same process keep their clock.
    struct Fuso {
        // Both members are read before the body overwrites TZ. The separate flag is needed because
        // qgetenv returns an empty array for a variable that is unset as well as for one that is
        // set but empty.
        explicit Fuso(const QByteArray& tz) : tinha(qEnvironmentVariableIsSet("TZ")), antes(qgetenv("TZ"))
        {
            qputenv("TZ", tz);
            // The C library keeps its own copy of the zone rules and has to be told to read TZ
            // again.
            tzset();
        }
        ~Fuso()
        {
            // An unset TZ means the system's zone while an empty one is a setting of its own, so
            // the variable is removed rather than set to nothing.
            if (tinha) qputenv("TZ", antes);
            else qunsetenv("TZ");
            tzset();
        }
        bool tinha;
        QByteArray antes;
    };
    // The zone's standard time is twelve hours behind UTC. At 05:00 UTC on 10 May it is 17:00 on 9
    // May there, so today is 9 May.
    const QDate hoje = QDateTime::currentDateTimeUtc().addSecs(-12 * 3600).date(); // in the zone's standard time
    // dayOfYear counts from 1, so today's number is already tomorrow's number counted from 0. On 5
    // March 2024 it is 65, which names 6 March. The remainder turns the last day of the year into
    // 0, the first of January.
    const int amanha = hoje.dayOfYear() % hoje.daysInYear();                      // zero-based day of the year
    // In a TZ string the sign is reversed: AAA12 is UTC-12 and BBB-12 is UTC+12, a jump of 24
    // hours. With today 5 March, the clock goes from the end of that day straight to 7 March
    // 00:00. Adding 48 elapsed hours to noon on the 5th would give noon on the 8th, while two
    // calendar days give the 7th. The switch back comes 100 days later, far from the dates tested.
    const Fuso fuso(QStringLiteral("AAA12BBB-12,%1/0,%2/0").arg(amanha).arg((amanha + 100) % 365).toLatin1());
    // Read again under the new zone; it hides the fixture's member, which SetUp read under the old
    // one.
    const QDateTime agora = db::DataHoraServidor();
    // Stops the test if the server clock does not follow the zone, as the dates worked out below
    // would then mean nothing.
    ASSERT_EQ(agora.date(), hoje);

    exec(QStringLiteral("INSERT INTO kordo_mat.almoxarifado (codigo_almoxarifado, codigo_empresa, descricao) VALUES (1, 1, 'A1')"));
    exec(QStringLiteral("INSERT INTO kordo_mat.parametro_materiais (codigo_empresa, dias_futuros_estoque) VALUES (1, 2)"));
    exec(QStringLiteral("INSERT INTO kordo_ven.produto (sequencial_produto, codigo_produto, descricao, codigo_almoxarifado) VALUES (1, 'A1', 'P', 1)"));
    const QDate limite = hoje.addDays(2);
    // The limit itself must pass and the day after it must be refused, with the limit named in the
    // message.
    for (int alem : {0, 1}) {
        TEtiqueta e = job();
        e.validarDataValidade = true;
        e.codigoProduto = QStringLiteral("A1");
        // job() took its dates from the fixture's member, read before the zone changed, so both
        // are replaced. Noon keeps them away from the midnight at which the clock jumps.
        e.dataValidade = QDateTime(hoje.addDays(30), QTime(12, 0));
        e.dataProducao = QDateTime(limite.addDays(alem), QTime(12, 0));
        const QString esperado = alem == 0 ? QString()
            : QStringLiteral("Data de Produção(%1) inválida!!\rA maior data possível setada nos parâmetros de Materiais (parâmetro \"Dias Futuro "
                             "Estoque\") é %2.\rAltere o parâmetro ou modifique a data de produção na Ordem de Produção.")
                  .arg(e.dataProducao.toString(QStringLiteral("dd/MM/yyyy")), limite.toString(QStringLiteral("dd/MM/yyyy")));
        EXPECT_EQ(recusa(e), esperado) << alem;
    }
}

TEST_P(ValidacaoTest, GenericItemClosesPastItsToleranceAndRefusesTheNextLabel)
{
    produto(10, QStringLiteral("1010"));
    ordem(1);
    // 100 kg to produce with a tolerance of 10 puts the limit at 110 kg. The two boxes below
    // already make 105 kg, which leaves 5.
    item(5, 1, 10, QStringLiteral(", situacao, quantidade_produzir, tolerancia"), QStringLiteral(", 'A', 100, 10"));
    caixa(1, 10, QStringLiteral("1"), QStringLiteral("5"), 60, 1);
    caixa(2, 10, QStringLiteral("1"), QStringLiteral("5"), 45, 1);
    TEtiqueta e = jobDaOrdem(1, 5, 10, QStringLiteral("1010"));
    e.OrdemProducaoGenerica = true;
    const struct { double peso; QString esperado; const char* situacao; } casos[] = {
        {5, {}, "A"}, // 110 kg is still within the tolerance
        {6, {}, "C"}, // 111 kg closes the item; the label passes
        {1, QStringLiteral("Item já concluído!"), "C"},
    };
    // The order of the cases matters. The job only validates and records no box, so each weight is
    // added to the same 105 kg: 5 gives 110 and 6 gives 111. The second case closes the item in
    // the table, and the third is refused because of that, although 106 kg would fit.
    for (const auto& c : casos) {
        e.pesoLiquido = c.peso;
        int tamanho = 0;
        EXPECT_EQ(recusa(e, &tamanho), c.esperado) << c.peso;
        EXPECT_EQ(tamanho, c.esperado.isEmpty() ? 0 : 35);
        // Read after each job, because the label that closes the item passes without a message and
        // the change shows only in the table.
        EXPECT_EQ(valor(QStringLiteral("SELECT situacao FROM kordo_pcp.item_tabela_pcp WHERE id_item_tabela_pcp = 5")).toString(),
                  QString::fromLatin1(c.situacao)) << c.peso;
    }
}

TEST_P(ValidacaoTest, OriginBalanceRefusesOnlyWhatIsWeighedInKilograms)
{
    exec(QStringLiteral("INSERT INTO kordo_ven.recepcao_produto (id_recepcao_produto, codigo_empresa, data_recepcao) "
                        "VALUES (77, 1, TO_DATE('04/03/2024', 'DD/MM/YYYY'))"));
    // The balance is 10 - 5.5 = 4.5 kg. A label of exactly 4.5 passes and 4.51 does not. The
    // lower-case kg counts as kilograms as well, while UN and CX pass with weights far above the
    // balance.
    const struct { const char* unidade; double peso; bool recusa; } casos[] = {
        {"KG", 4.5, false}, {"KG", 4.51, true}, {"kg", 9, true}, {"UN", 9, false}, {"CX", 1000, false},
    };
    int seq = 20;
    for (const auto& c : casos) {
        // Each case gets its own product, and the same number serves as trace id, so the boxes of
        // one case do not enter the balance of another.
        ++seq;
        produto(seq, QStringLiteral("P%1").arg(seq), QStringLiteral("NULL"), QString::fromLatin1(c.unidade));
        exec(QStringLiteral("INSERT INTO kordo_pcp.recepcao_item_rastreado (id_recepcao_item_rastreado, id_recepcao_produto, sequencial_produto) "
                            "VALUES (%1, 77, %1)").arg(seq));
        // 10 kg received, 5.5 kg produced; a returned box does not count
        caixa(seq * 10, seq, QStringLiteral("NULL"), QStringLiteral("NULL"), 10, 1, QStringLiteral(", id_rastreio_origem, id_item_recepcao_produto"),
              QStringLiteral(", %1, 1").arg(seq));
        // An order number and no reception item make this a produced box; the one above has a
        // reception item and no order, and counts as received.
        caixa(seq * 10 + 1, seq, QStringLiteral("3"), QStringLiteral("NULL"), 5.5, 1, QStringLiteral(", id_rastreio_origem"), QStringLiteral(", %1").arg(seq));
        // If this returned box counted, 7.5 kg would be produced and 2.5 kg left, and the first
        // case, 4.5 kg, would be refused.
        caixa(seq * 10 + 2, seq, QStringLiteral("3"), QStringLiteral("NULL"), 2, 1, QStringLiteral(", id_rastreio_origem, id_item_lote_devolucao"),
              QStringLiteral(", %1, 9").arg(seq));
        TEtiqueta e = job();
        e.idRastreioOrigem = seq;
        e.pesoLiquido = c.peso;
        int tamanho = 0;
        const QString texto = recusa(e, &tamanho);
        if (!c.recusa) {
            EXPECT_TRUE(texto.isEmpty()) << c.unidade << c.peso;
            continue;
        }
        // The message writes both weights with a decimal comma and two places, and ends with the
        // trace id of this case.
        EXPECT_EQ(texto, QStringLiteral("Atenção! Saldo a produzir insuficiente! Quantidade recepcionada: 10,00 Kg, Quantidade Produzida 5,50 Kg. "
                                        "Ordem de Recebimento 77 de 04/03/2024 ID. Rastreio: %1").arg(seq));
        EXPECT_EQ(tamanho, 18);
    }
}

TEST_P(ValidacaoTest, TraceablePiecesAllowTheRemainderAndNoMore)
{
    // Heads in: 7 deboning weighings (an eighth is on a line that does not debone) and 1 carcass, times the item's factor 2.
    exec(QStringLiteral("INSERT INTO kordo_pcp.linha_producao (id_linha_producao, codigo_empresa, descricao, tipo_processo) VALUES (1, 1, 'D', 'D')"));
    exec(QStringLiteral("INSERT INTO kordo_pcp.linha_producao (id_linha_producao, codigo_empresa, descricao, tipo_processo) VALUES (2, 1, 'M', 'M')"));
    produto(10, QStringLiteral("1010"), QStringLiteral("100"));
    produto(11, QStringLiteral("1011"), QStringLiteral("100")); // same group
    produto(12, QStringLiteral("1012"), QStringLiteral("200")); // its group composes the product
    produto(13, QStringLiteral("1013"), QStringLiteral("300")); // composes the product's group
    produto(14, QStringLiteral("1014"), QStringLiteral("400")); // unrelated
    exec(QStringLiteral("INSERT INTO kordo_pcp.familia_composicao_produto (id_grupo, sequencial_produto) VALUES (200, 10)"));
    exec(QStringLiteral("INSERT INTO kordo_pcp.familia_composicao_produto (id_grupo, sequencial_produto) VALUES (100, 13)"));
    ordem(1);
    // The two factors differ on purpose: pieces boxed under item 6 have to be converted before
    // they are taken off the product's balance.
    item(5, 1, 10, QStringLiteral(", fator_rastreabilidade_desossa"), QStringLiteral(", 2"));
    item(6, 1, 11, QStringLiteral(", fator_rastreabilidade_desossa"), QStringLiteral(", 4"));
    exec(QStringLiteral("INSERT INTO kordo_pcp.ordem_producao (id_ordem_producao, id_tabela_pcp, id_linha_producao, codigo_empresa) VALUES (1, 1, 1, 1)"));
    exec(QStringLiteral("INSERT INTO kordo_pcp.ordem_producao (id_ordem_producao, id_tabela_pcp, id_linha_producao, codigo_empresa) VALUES (2, 1, 2, 1)"));
    for (int i = 1; i <= 8; ++i)
        exec(QStringLiteral("INSERT INTO kordo_pec.pesagem_desossa (id_pesagem_desossa, id_ordem_producao, sequencial_produto, peso) "
                            "VALUES (%1, %2, 14, 30)").arg(i).arg(i == 8 ? 2 : 1));
    exec(QStringLiteral("INSERT INTO kordo_pec.ordem_compra_gado (id_ordem_compra_gado, codigo_empresa, data_abate) "
                        "VALUES (1, 1, TO_DATE('05/03/2024', 'DD/MM/YYYY'))"));
    exec(QStringLiteral("INSERT INTO kordo_pec.lote_abate (id_lote_abate, id_ordem_compra_gado, codigo_empresa) VALUES (1, 1, 1)"));
    exec(QStringLiteral("INSERT INTO kordo_pec.registro_abate (id_registro_abate, id_lote_abate, codigo_empresa, data_abate) "
                        "VALUES (1, 1, 1, TO_DATE('05/03/2024', 'DD/MM/YYYY'))"));
    // The carcass is tied to the item directly and counts as one head, worth two pieces at factor
    // 2. Counted once for each of the two destinations below, it would raise the remainder from 8
    // to 10.
    exec(QStringLiteral("INSERT INTO kordo_pec.carcaca_pesagem (id_carcaca_pesagem, id_registro_abate, id_linha_producao, id_item_tabela_pcp) "
                        "VALUES (1, 1, 2, 5)"));
    // two internal-market deboning destinations: the carcass still counts once
    for (int d = 1; d <= 2; ++d)
        exec(QStringLiteral("INSERT INTO kordo_pec.destino_abate (id_destino_abate, descricao, mercado_interno, tipo_destino) "
                            "VALUES (%1, 'MI', 1, 'D')").arg(d));
    // Out: 2 pieces of the product, 4 of the group (factor 4: 1, times 2), 3 + 1 composing.
    caixa(1, 10, QStringLiteral("1"), QStringLiteral("5"), 10, 2);
    // Four pieces at factor 4 are one head, and one head is two pieces of the product at factor 2.
    // Taken as they are, they would lower the remainder to 6.
    caixa(2, 11, QStringLiteral("1"), QStringLiteral("6"), 10, 4);
    caixa(3, 12, QStringLiteral("1"), QStringLiteral("NULL"), 10, 3);
    caixa(4, 13, QStringLiteral("1"), QStringLiteral("NULL"), 10, 1);
    // Its group neither composes the product nor is the product's own. Its 7 pieces would bring
    // the remainder down to 1 if they counted.
    caixa(5, 14, QStringLiteral("1"), QStringLiteral("NULL"), 10, 7);
    caixa(6, 10, QStringLiteral("2"), QStringLiteral("NULL"), 10, 7); // another order
    // R = (7 + 1) * 2 - (2 + 2 + 4) = 8
    TEtiqueta e = job();
    e.validaPcPrdRastreabilidade = true;
    e.codigoProduto = QStringLiteral("1010");
    e.idItemTabelaPcp = 5;
    // The remainder itself is still allowed, and one piece more is refused.
    const struct { int pecas; bool recusa; } casos[] = {{8, false}, {9, true}};
    for (const auto& c : casos) {
        e.qtdPC = c.pecas;
        int tamanho = 0;
        const QString texto = recusa(e, &tamanho);
        if (!c.recusa) {
            EXPECT_TRUE(texto.isEmpty()) << texto.toStdString();
            continue;
        }
        EXPECT_EQ(texto, QStringLiteral("Rastreabilidade Ativada para esta OP!\r\rQuantidade de Peças informada (9) ultrapassou a quantidade "
                                        "restante possível(8) em Relação a Matéria Prima que Entrou na Produção!"));
        EXPECT_EQ(tamanho, 18);
    }
    // a raw-material return counts its labels
    e.etiquetaRetornoMateriaPrima = true;
    // The pieces alone, 1, would fit in the remainder of 8. The refusal that names 9 shows that
    // the number of labels was used instead.
    e.qtdPC = 1;
    e.qtdEtiquetas = 9;
    EXPECT_TRUE(recusa(e).contains(QStringLiteral("informada (9)")));
}

TEST_P(ValidacaoTest, YieldNeedsAStartedOrderAndAYieldParameter)
{
    produto(10, QStringLiteral("1010"), QStringLiteral("100"));
    ordem(1);
    const QString naoIniciada = QStringLiteral("Ordem de Produção não Iniciada pelo Controle de Produção!");
    const QString semRendimento = QStringLiteral("Rendimento ativado!!!\rProduto 1010 não possui \"parâmetro de rendimento\" cadastrado.\rProcesso abortado!");
    TEtiqueta e = job();
    e.origemProcessoLinha = QStringLiteral("D");
    // RP passes the order checks by, as the first test shows, so the refusals below come from the
    // yield option.
    e.operacaoProcessoTela = QStringLiteral("RP");
    e.utilizaRendimento = true;
    e.idTabelaPcp = 1;
    e.sequencialProduto = 10;
    // The blanks around the code have to be dropped, both to find the product and in the message,
    // which names it as 1010.
    e.codigoProduto = QStringLiteral(" 1010 ");
    e.producao = 1;
    EXPECT_EQ(recusa(e), naoIniciada); // no history
    exec(QStringLiteral("INSERT INTO kordo_pcp.historico_horas_tabela_pcp (id_historico_horas_tabela_pcp, id_tabela_pcp, situacao, data_inicio) "
                        "VALUES (1, 1, 'I', SYSDATE)"));
    int tamanho = 0;
    EXPECT_EQ(recusa(e, &tamanho), semRendimento);
    EXPECT_EQ(tamanho, 25);
    // These rows link the product's group 100 to family 1, and the family to raw material 900,
    // which is also product 90. Together they are the yield parameter that the message asked for.
    exec(QStringLiteral("INSERT INTO kordo_pcp.familia (id_familia, descricao) VALUES (1, 'F')"));
    exec(QStringLiteral("INSERT INTO kordo_pcp.grupo (id_grupo, id_familia, descricao) VALUES (100, 1, 'G')"));
    exec(QStringLiteral("INSERT INTO kordo_mat.material (codigo_material, descricao) VALUES (900, 'MP')"));
    exec(QStringLiteral("INSERT INTO kordo_pcp.familia_materia_prima (id_familia, codigo_material) VALUES (1, 900)"));
    exec(QStringLiteral("INSERT INTO kordo_ven.produto (sequencial_produto, codigo_produto, descricao, codigo_material) VALUES (90, '900', 'MP', 900)"));
    EXPECT_EQ(recusa(e), QString());
    // the order checked again for a return; it was paused meanwhile
    exec(QStringLiteral("UPDATE kordo_pcp.historico_horas_tabela_pcp SET data_fim = SYSDATE"));
    e.utilizaRendimento = false;
    e.etiquetaRetornoMateriaPrima = true;
    EXPECT_EQ(recusa(e), naoIniciada);
}

TEST_P(ValidacaoTest, ReturnNeedsItsBalanceOfDeboningInput)
{
    produto(10, QStringLiteral("1010"));
    exec(QStringLiteral("INSERT INTO kordo_ven.produto (sequencial_produto, codigo_produto, descricao, tipo_peca) VALUES (11, '1011', 'Q', 'DIANT')"));
    ordem(1);
    exec(QStringLiteral("INSERT INTO kordo_pcp.parametros (codigo_empresa) VALUES (1)"));
    // The return product 10 is tied to piece type DIANT, and the weighings below are of product
    // 11, which has that type. This is how input of another product counts for the return.
    exec(QStringLiteral("INSERT INTO kordo_pcp.parametros_produto_retorno (codigo_empresa, sequencial_produto, tipo_peca_retorno) VALUES (1, 10, 'DIANT')"));
    exec(QStringLiteral("INSERT INTO kordo_pcp.ordem_producao (id_ordem_producao, id_tabela_pcp, codigo_empresa) VALUES (1, 1, 1)"));
    // 1.300 kg in over two weighings, 200 kg already back: 1.100 kg left
    exec(QStringLiteral("INSERT INTO kordo_pec.pesagem_desossa (id_pesagem_desossa, id_ordem_producao, sequencial_produto, peso) VALUES (1, 1, 11, 700)"));
    exec(QStringLiteral("INSERT INTO kordo_pec.pesagem_desossa (id_pesagem_desossa, id_ordem_producao, sequencial_produto, peso) VALUES (2, 1, 11, 600)"));
    exec(QStringLiteral("INSERT INTO kordo_pec.entrada_desossa_retorno (id_entrada_desossa_retorno, id_ordem_producao, peso_retorno) VALUES (1, 1, 200)"));
    exec(QStringLiteral("INSERT INTO kordo_pcp.historico_horas_tabela_pcp (id_historico_horas_tabela_pcp, id_tabela_pcp, situacao, data_inicio) "
                        "VALUES (1, 1, 'I', SYSDATE)"));
    TEtiqueta e = job();
    e.etiquetaRetornoMateriaPrima = true;
    e.idTabelaPcp = 1;
    e.sequencialProduto = 10;
    e.pesoLiquido = 100;
    // the builder takes each label's weight off what is left to return
    e.pesoRetornoMateriaPrima = 1100;
    EXPECT_EQ(recusa(e), QString());
    // 2334.5 - 1100 = 1234.5, the shortfall that the message gives as 1.234,500Kg. The label's own
    // 100 kg is not added to it.
    e.pesoRetornoMateriaPrima = 2334.5;
    int tamanho = 0;
    EXPECT_EQ(recusa(e, &tamanho), QStringLiteral("Atenção! Não há saldo para realizar o Retorno de Estoque. Para esta operação é necessário "
                                                  "que exista ao menos 1.234,500Kg lançados na Entrada da Produção !"));
    EXPECT_EQ(tamanho, 25);
}

TEST_P(ValidacaoTest, LanguageConditionTakesOnlyANumber)
{
    produto(10, QStringLiteral("1010"));
    ordem(1);
    item(5, 1, 10);
    exec(QStringLiteral("INSERT INTO kordo_ven.produto_pcp (sequencial_produto, id_idioma, descricao) VALUES (10, 2, 'ES')"));
    TEtiqueta e = jobDaOrdem(1, 5, 10, QStringLiteral("1010"));
    e.validaIdiomaProduto = true;
    const QString semIdioma = QStringLiteral("Idioma não cadastrado para o produto selecionado!");
    // The product has language 2 and no other. The number passes as an integer or as text, while 3
    // and an unset value find nothing. The last two texts would match the row if they were pasted
    // into the condition, so their refusal shows that text which is not a number does not become
    // part of the statement.
    const struct { QVariant idioma; QString esperado; } casos[] = {
        {2, {}},
        {QStringLiteral("2"), {}},
        {3, semIdioma},
        {QVariant(), semIdioma},
        {QStringLiteral("2 OR 1 = 1"), semIdioma},
        {QStringLiteral("0) OR (1 = 1"), semIdioma},
    };
    for (const auto& c : casos) {
        e.idIdioma = c.idioma;
        EXPECT_EQ(recusa(e), c.esperado) << c.idioma.toString().toStdString();
    }
}

// Repeats each test of this fixture once per engine, and GetParam gives the dialect. Tests belong
// to the fixture named in their macro, so the derived fixture needs its own line at the end and
// does not run these again.
INSTANTIATE_TEST_SUITE_P(Engines, ValidacaoTest, ::testing::ValuesIn(kordo::test::engines()), kordo::test::engineName);

} // namespace

// Recording a job's box and what comes with it.
class GravacaoTest : public ValidacaoTest {
protected:
    // The opposite of job(): it records a box and leaves validaTesteira alone, so product 10 need
    // not exist in the tables of these tests.
    TEtiqueta jobGravacao(const QString& numero)
    {
        TEtiqueta e;
        e.geraLoteEntrada = true;
        e.numeroCaixa = numero;
        e.sequencialProduto = 10;
        e.pesoLiquido = 12.5;
        e.qtdPC = 4;
        e.dataProducao = agora;
        return e;
    }
    // The slot that holds the box, 0 when none.
    int slotDaCaixa(const QVariant& idLoteEntrada)
    {
        return valor(QStringLiteral("SELECT id_item_prateleira FROM kordo_pcp.item_prateleira WHERE id_lote_entrada = %1")
                         .arg(idLoteEntrada.toDouble())).toInt();
    }
    // A failure the database raises when a row of a kordo_pcp table, as it is
    // written, links a box.
    void recusarVinculo(const QString& tabela, const QString& quando, const QString& mensagem)
    {
        // The statements go straight to the driver, so each engine gets its own text: SQLite has
        // the schema in the table name and the failure inside the trigger, while PostgreSQL needs
        // a function first. Both test for a linked box, so rows written with NULL go through.
        QSqlQuery q(session().connection());
        const QString gatilho = QStringLiteral("recusa_") + tabela;
        const QStringList comandos = GetParam() == db::Dialect::SQLite
            ? QStringList{QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON kordo_pcp__%3 WHEN NEW.id_lote_entrada IS NOT NULL "
                                         "BEGIN SELECT RAISE(ABORT, '%4'); END").arg(gatilho, quando, tabela, mensagem)}
            : QStringList{QStringLiteral("CREATE FUNCTION kordo_pcp.%1() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                                         "IF NEW.id_lote_entrada IS NOT NULL THEN RAISE EXCEPTION '%2'; END IF; "
                                         "RETURN NEW; END $$").arg(gatilho, mensagem),
                          QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON kordo_pcp.%3 "
                                         "FOR EACH ROW EXECUTE FUNCTION kordo_pcp.%1()").arg(gatilho, quando, tabela)};
        // A failed ASSERT leaves this helper and not the test that called it, so the test would go
        // on without its trigger.
        for (const QString& c : comandos) ASSERT_TRUE(q.exec(c)) << q.lastError().text().toStdString();
    }
    // Released slots pass.
    void bloquearPrateleiras()
    {
        recusarVinculo(QStringLiteral("item_prateleira"), QStringLiteral("UPDATE OF id_lote_entrada"), QStringLiteral("prateleira bloqueada"));
    }
};

TEST_P(GravacaoTest, BoxTakesTheNextFreeSlotOfItsShelves)
{
    // product 10's shelves: number 1 in aisle 2, number 2 in aisle 1; number 3 takes any product
    exec(QStringLiteral("INSERT INTO kordo_pcp.prateleira (id_prateleira, numero_prateleira, corredor, sequencial_produto) VALUES (1, 1, 2, 10)"));
    exec(QStringLiteral("INSERT INTO kordo_pcp.prateleira (id_prateleira, numero_prateleira, corredor, sequencial_produto) VALUES (2, 2, 1, 10)"));
    exec(QStringLiteral("INSERT INTO kordo_pcp.prateleira (id_prateleira, numero_prateleira, corredor, sequencial_produto) VALUES (3, 3, 1, NULL)"));
    // The box that stands in the slots marked as taken; the shelves do not care that it is the
    // same one in several.
    caixa(900, 10, QStringLiteral("NULL"), QStringLiteral("NULL"), 1, 1);
    // slot ids: shelf * 10 + position; listed: the slots taken
    const struct { const char* tipo; std::vector<int> ocupados; int esperado; } casos[] = {
        {"P", {12, 13, 21, 23}, 22},         // full (shelf 1's last slot is taken): lowest free per shelf, aisle 1 first
        {"P", {11, 12, 13, 21, 22}, 23},     // full: shelf 1 has no free slot left
        {"P", {11}, 22},                     // not full: after the highest taken position, aisle 1 first
        {"P", {}, 21},
        {"A", {}, 31},
        {"A", {31}, 32},
        {"X", {}, 0},
    };
    int numero = 0;
    // In the first case slot 13, the last of shelf 1, is taken, so gaps are used: 11 is free in
    // aisle 2 and 22 in aisle 1, and aisle 1 wins. In the third the highest taken position is 1,
    // so the choice is between 12 and 22, and aisle 1 wins again. Type A turns to shelf 3, which
    // has no product, and X takes no slot.
    for (const auto& c : casos) {
        // Also frees the slot that the previous round's box took, so each case starts from exactly
        // the slots it lists.
        exec(QStringLiteral("DELETE FROM kordo_pcp.item_prateleira"));
        for (int prateleira = 1; prateleira <= 3; ++prateleira)
            for (int ordem = 1; ordem <= 3; ++ordem) {
                const int id = prateleira * 10 + ordem;
                const bool ocupado = std::find(c.ocupados.begin(), c.ocupados.end(), id) != c.ocupados.end();
                exec(QStringLiteral("INSERT INTO kordo_pcp.item_prateleira (id_item_prateleira, id_prateleira, ordem, id_lote_entrada) "
                                    "VALUES (%1, %2, %3, %4)").arg(id).arg(prateleira).arg(ordem).arg(ocupado ? QStringLiteral("900") : QStringLiteral("NULL")));
            }
        TEtiqueta e = jobGravacao(QStringLiteral("PRAT%1").arg(++numero));
        e.atualizaPrateleira = true;
        e.tipoPrateleira = QString::fromLatin1(c.tipo);
        const ResultadoEtiqueta r = rodar(e);
        // A box that gets no slot, as with type X, is still recorded and is no refusal.
        EXPECT_TRUE(r.retornoValidacaoTesteira) << numero;
        EXPECT_EQ(slotDaCaixa(r.idLoteEntradaGerado), c.esperado) << numero;
    }
    EXPECT_TRUE(painel->mensagens().empty());
}

TEST_P(GravacaoTest, BoxWithoutASlotIsTakenBackAndGetsNoLabel)
{
    exec(QStringLiteral("INSERT INTO kordo_pcp.prateleira (id_prateleira, numero_prateleira, corredor, sequencial_produto) VALUES (1, 1, 1, 10)"));
    exec(QStringLiteral("INSERT INTO kordo_pcp.item_prateleira (id_item_prateleira, id_prateleira, ordem) VALUES (11, 1, 1)"));
    // Set after the slot exists. The slot is free and would be chosen, so the failure comes from
    // the write that links the box to it.
    bloquearPrateleiras();
    TEtiqueta e = jobGravacao(QStringLiteral("SEM-VAGA"));
    e.atualizaPrateleira = true;
    e.tipoPrateleira = QStringLiteral("P");
    e.imprimeTesteira = true;
    e.idLayoutImpressao = 77; // a print would complain that it does not exist
    const ResultadoEtiqueta r = rodar(e);
    // This failure refuses the label without aborting the job and without a message on the panel.
    // The reason is kept in etiqueta_nao_impressa, where it starts with 01- and carries the
    // database's own text.
    EXPECT_FALSE(r.retornoValidacaoTesteira);
    EXPECT_FALSE(r.abortado);
    EXPECT_TRUE(painel->mensagens().empty());
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM kordo_pcp.lote_entrada")).toInt(), 0);
    const QString motivo = valor(QStringLiteral("SELECT motivo FROM kordo_pcp.etiqueta_nao_impressa WHERE numero_caixa = 'SEM-VAGA'")).toString();
    EXPECT_TRUE(motivo.startsWith(QStringLiteral("01-")) && motivo.contains(QStringLiteral("prateleira bloqueada"))) << motivo.toStdString();
}

TEST_P(GravacaoTest, RecordedBoxTakesTheCallersInternalLabels)
{
    // Labels 1 and 2 are free, and label 3 already belongs to box 555, so the caller's query lists
    // two.
    for (int id = 1; id <= 3; ++id)
        exec(QStringLiteral("INSERT INTO kordo_pcp.etiqueta_interna (id_etiqueta_interna, id_lote_entrada) VALUES (%1, %2)")
                 .arg(id).arg(id == 3 ? QStringLiteral("555") : QStringLiteral("NULL")));
    auto internas = std::make_shared<db::Query>();
    internas->setSql(QStringLiteral("SELECT id_etiqueta_interna ID FROM kordo_pcp.etiqueta_interna WHERE id_lote_entrada IS NULL"));
    internas->open();
    ASSERT_EQ(internas->recordCount(), 2);
    TEtiqueta e = jobGravacao(QStringLiteral("INTERNA"));
    e.Q_EtiquetaInterna = internas;
    const ResultadoEtiqueta r = rodar(e); // on the builder's own thread and connection
    ASSERT_TRUE(r.retornoValidacaoTesteira);
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM kordo_pcp.etiqueta_interna WHERE id_lote_entrada = %1")
                        .arg(r.idLoteEntradaGerado.toDouble())).toInt(), 2);
    // The query must still be open and must have been read again: its condition takes only free
    // labels, and both are linked by now. Without a fresh read it would still hold the two old
    // rows.
    EXPECT_TRUE(internas->active());
    EXPECT_TRUE(internas->isEmpty()) << "reopened after the link";
}

TEST_P(GravacaoTest, ACancelledBoxGivesItsInternalLabelsBack)
{
    for (int id = 1; id <= 3; ++id)
        exec(QStringLiteral("INSERT INTO kordo_pcp.etiqueta_interna (id_etiqueta_interna, id_lote_entrada) VALUES (%1, %2)")
                 .arg(id).arg(id == 3 ? QStringLiteral("555") : QStringLiteral("NULL")));
    // the box's event, written after the links, fails: the box is taken back
    recusarVinculo(QStringLiteral("producao_automatica"), QStringLiteral("INSERT"), QStringLiteral("evento recusado"));
    auto internas = std::make_shared<db::Query>();
    internas->setSql(QStringLiteral("SELECT id_etiqueta_interna ID FROM kordo_pcp.etiqueta_interna WHERE id_lote_entrada IS NULL"));
    internas->open();
    TEtiqueta e = jobGravacao(QStringLiteral("INTERNA"));
    e.Q_EtiquetaInterna = internas;
    e.geraProducaoAutomatica = true;
    e.idLinhaProducao = 1;
    const ResultadoEtiqueta r = rodar(e);
    // Unlike the shelf failure, this one aborts the job.
    EXPECT_TRUE(r.abortado);
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM kordo_pcp.lote_entrada")).toInt(), 0);
    // Labels 1 and 2 are free again. Clearing the links of more than this box would give 3 here.
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM kordo_pcp.etiqueta_interna WHERE id_lote_entrada IS NULL")).toInt(), 2);
    EXPECT_EQ(valor(QStringLiteral("SELECT id_lote_entrada FROM kordo_pcp.etiqueta_interna WHERE id_etiqueta_interna = 3")).toInt(), 555)
        << "another box's label stays with it";
}

TEST_P(GravacaoTest, SlaughterLotsGoWithTheFirstBoxOnly)
{
    TEtiqueta e = jobGravacao(QStringLiteral("ISENTO"));
    e.qtdEtiquetas = 2;
    e.atualizaLoteAbate = 1;
    // Lot 7 appears twice and must end up as one row with 3 + 2 = 5 pieces. With lot 8 that makes
    // two rows for three entries.
    e.listaLoteAbate = {{QVariant(7), QVariant(3)}, {QVariant(8), QVariant(1)}, {QVariant(7), QVariant(2)}};
    ASSERT_TRUE(rodar(e).retornoValidacaoTesteira);
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM kordo_pcp.lote_entrada WHERE numero_caixa = 'ISENTO'")).toInt(), 2);
    // Two labels record two boxes with the same number, so the first is recognised by its smaller
    // id.
    const QVariant primeira = valor(QStringLiteral("SELECT MIN(id_lote_entrada) FROM kordo_pcp.lote_entrada"));
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM kordo_pcp.lote_entrada_lote_abate")).toInt(), 2);
    EXPECT_EQ(valor(QStringLiteral("SELECT quantidade_peca FROM kordo_pcp.lote_entrada_lote_abate WHERE id_lote_entrada = %1 AND id_lote_abate = 7")
                        .arg(primeira.toDouble())).toInt(), 5);
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM kordo_pcp.lote_entrada_lote_abate WHERE id_lote_entrada <> %1").arg(primeira.toDouble())).toInt(), 0);
}

// A box of the job that cannot be recorded is taken back, and only that box:
// here the draw of its id fails once the first box is in.
TEST_P(GravacaoTest, ABoxWhoseIdCannotBeDrawnTakesBackNoEarlierBoxOfTheJob)
{
    // Still records messages like its base, and adds a hook on the call by which the builder
    // refreshes the panel. This lets the test change the database in the middle of a job.
    struct PainelQueQuebra : PainelGravado {
        std::function<void()> depoisDaEtiqueta;
        void atualizaConsultas() override { depoisDaEtiqueta(); }
    };
    auto quebra = std::make_shared<PainelQueQuebra>();
    // Removes the source of box ids: a row of a table on SQLite, a real sequence on PostgreSQL.
    // The first box has its id by then, and the second cannot get one.
    quebra->depoisDaEtiqueta = [this] {
        QSqlQuery q(session().connection());
        ASSERT_TRUE(q.exec(GetParam() == db::Dialect::SQLite ? QStringLiteral("DELETE FROM kordo_sequences WHERE name = 'kordo_pcp.sq_lote_entrada'")
                                                              : QStringLiteral("DROP SEQUENCE kordo_pcp.sq_lote_entrada")))
            << q.lastError().text().toStdString();
    };
    TEtiqueta e = jobGravacao(QStringLiteral("ISENTO"));
    e.qtdEtiquetas = 2;
    const ResultadoEtiqueta r = TGeraEtiquetaTesteira::ExecutarNaThread(e, false, quebra); // the hook needs this thread's connection
    EXPECT_TRUE(r.abortado);
    EXPECT_EQ(quebra->mensagens().size(), 1u);
    // Two labels were asked for. The first box stays, and undoing the whole job would leave 0.
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM kordo_pcp.lote_entrada WHERE numero_caixa = 'ISENTO'")).toInt(), 1);
}

TEST_P(GravacaoTest, ZeroOriginsAreRecordedAsNull)
{
    // Zero and an unset value both mean no origin and must read back as null. The 7 shows that a
    // real origin is kept.
    const struct { QVariant origem; QVariant esperado; } casos[] = {{0, QVariant()}, {QVariant(), QVariant()}, {7, 7.0}};
    int n = 0;
    for (const auto& c : casos) {
        TEtiqueta e = jobGravacao(QStringLiteral("ORIGEM%1").arg(++n));
        e.idRecepcaoOrigem = c.origem;
        e.idRastreioOrigem = c.origem;
        const QVariant id = rodar(e).idLoteEntradaGerado;
        for (const char* coluna : {"id_recepcao_origem", "id_rastreio_origem"})
            EXPECT_EQ(valor(QStringLiteral("SELECT %1 FROM kordo_pcp.lote_entrada WHERE id_lote_entrada = %2").arg(QLatin1String(coluna)).arg(id.toDouble())),
                      c.esperado) << coluna << n;
    }
}

TEST_P(GravacaoTest, CancellingAJobThatRecordedNothingTouchesNothing)
{
    // a field layout whose data finds no row: the label is cancelled
    exec(QStringLiteral("INSERT INTO kordo_ven.layout_exp (id_layout_exp, descricao, sql, ativo, novo_layout) "
                        "VALUES (60, 'VAZIO', 'SELECT 1 X FROM DUAL WHERE 1 = 0', 1, 0)"));
    // Box 70 has the number that the job carries, and box 71 is marked as reprocessed and
    // cancelled. Both are what a cancellation would change if it took the ids in the job at their
    // word.
    caixa(70, 10, QStringLiteral("NULL"), QStringLiteral("NULL"), 12.5, 4);
    caixa(71, 10, QStringLiteral("NULL"), QStringLiteral("NULL"), 12.5, 4, QStringLiteral(", reprocessamento, cancelado"), QStringLiteral(", 1, 1"));
    exec(QStringLiteral("INSERT INTO kordo_pcp.prateleira (id_prateleira, numero_prateleira, corredor) VALUES (1, 1, 1)"));
    exec(QStringLiteral("INSERT INTO kordo_pcp.item_prateleira (id_item_prateleira, id_prateleira, ordem, id_lote_entrada) VALUES (11, 1, 1, 70)"));
    // Built from scratch and without geraLoteEntrada, so the job records no box of its own and has
    // nothing to undo.
    TEtiqueta e;
    e.numeroCaixa = QStringLiteral("CX70");
    e.imprimeTesteira = true;
    e.idLayoutImpressao = 60;
    e.idLoteEntradaGerado = 70; // what a recording job would have made
    e.idLoteAnteriorRep = 71;
    const ResultadoEtiqueta r = rodar(e);
    EXPECT_FALSE(r.etiquetaImpressa);
    const auto m = painel->mensagens();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_TRUE(m[0].texto.startsWith(QStringLiteral("Etiqueta não impressa, faça a pesagem novamente.Layout (60)"))) << m[0].texto.toStdString();
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM kordo_pcp.lote_entrada")).toInt(), 2);
    // Box 70 keeps its slot, so the cancellation did not release it.
    EXPECT_EQ(slotDaCaixa(70), 11);
    // Both flags of box 71 are 1, so the sum stays at 2 only if neither was reset.
    EXPECT_EQ(valor(QStringLiteral("SELECT reprocessamento + cancelado FROM kordo_pcp.lote_entrada WHERE id_lote_entrada = 71")).toInt(), 2);
    // The message on the panel is the only trace; no row is logged, unlike for the recorded box
    // that found its shelf blocked.
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM kordo_pcp.etiqueta_nao_impressa")).toInt(), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, GravacaoTest, ::testing::ValuesIn(kordo::test::engines()), kordo::test::engineName);
