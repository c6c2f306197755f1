/*
 * Runs label jobs from a TEtiqueta request to the bytes at the printer, against the demo database
 * and a TCP sink. A test stores the rows and layout it needs, fills a request, and lets CriarEtq
 * build and print it while PainelGravado records what the operator would see. The checks then
 * compare three results: the returned ResultadoEtiqueta, the jobs in the sink and the rows left in
 * the database. rodar waits for the job's result, so the database and the panel are inspected
 * after it.
 */
#include "labels/SinkImpressora.h"
#include "support/SqlDoTeste.h"
#include "support/TestDatabase.h"
#include "db/Query.h"
#include "labels/GeraEtiquetaTesteira.h"

#include <QRegularExpression>
#include <mutex>

using namespace labels;
using kordo::test::DemoDatabaseTest;
using kordo::test::SinkImpressora;

namespace {

// Records the operator's messages and status texts. The lock lets a job report from another thread
// while the test reads. Each message is also checked on arrival: it must ask for sound and carry a
// positive font size.
class PainelGravado : public PainelEtiqueta {
public:
    void mostraMensagem(const QString& texto, int tamanhoFonte, bool som) override
    {
        std::lock_guard lock(m_mutex);
        m_mensagens << texto;
        EXPECT_TRUE(som);
        EXPECT_GT(tamanhoFonte, 0);
    }
    void iniciaStatus(const QString& texto) override { std::lock_guard lock(m_mutex); m_status << texto; }
    QStringList mensagens() { std::lock_guard lock(m_mutex); return m_mensagens; }
    QStringList status() { std::lock_guard lock(m_mutex); return m_status; }

private:
    std::mutex m_mutex;
    QStringList m_mensagens, m_status;
};

class RotuloTest : public DemoDatabaseTest, protected kordo::test::SqlDoTeste {
protected:
    void caixa(const QString& numero, int sequencialProduto)
    {
        exec(QStringLiteral("INSERT INTO kordo_pcp.lote_entrada (id_lote_entrada, numero_caixa, sequencial_produto, peso, quantidade, tara_total, "
                            "data_producao, data_validade, id_linha_producao, producao) VALUES (900, '%1', %2, 12.5, 4, 0.6, "
                            "TO_DATE('05/03/2024', 'DD/MM/YYYY'), TO_DATE('05/04/2024', 'DD/MM/YYYY'), 1, 1)")
                 .arg(numero)
                 .arg(sequencialProduto));
    }
    // A ZPL layout that prints the job's box number.
    void layoutNumero(int id)
    {
        // The query's column CAIXA fills the mark of the same name, so box A1 prints as just A1
        // and a line end, and a test can compare whole jobs.
        exec(QStringLiteral("INSERT INTO kordo_ven.layout_exp (id_layout_exp, descricao, sql, ativo, novo_layout, layout_etiqueta) "
                            "VALUES (%1, 'N', 'SELECT :NUMERO_CAIXA CAIXA FROM DUAL', 1, 1, '<<CAIXA>>')").arg(id));
    }
    TEtiqueta job(double layout)
    {
        TEtiqueta e;
        e.imprimeTesteira = true;
        e.idLayoutImpressao = layout;
        e.portaImpressora = sink.endereco();
        e.idLinhaProducao = 1;
        return e;
    }
    ResultadoEtiqueta rodar(const TEtiqueta& e) { return TGeraEtiquetaTesteira::CriarEtq(e, false, painel)->aguardar(); }

    // The fixture is built anew for each test, so job counts and messages start from zero.
    SinkImpressora sink;
    std::shared_ptr<PainelGravado> painel = std::make_shared<PainelGravado>();
};

TEST_P(RotuloTest, FieldLayoutWritesOneLinePerRecordWithDecimalComma)
{
    const int pernil = valor(QStringLiteral("SELECT p.sequencial_produto FROM kordo_ven.produto p WHERE p.codigo_material = 9004")).toInt();
    caixa(QStringLiteral("00001234002"), pernil);
    TEtiqueta e = job(2); // the layout of the pernil's material
    e.numeroCaixa = QStringLiteral("00001234002");
    EXPECT_TRUE(rodar(e).retornoValidacaoTesteira);
    const auto jobs = sink.aguardar(1);
    // In the byte check below, the letter after \xE7 is written \x61 because a hex escape takes
    // every hex digit that follows, and a plain a would become part of it.
    ASSERT_EQ(jobs.size(), 1u);
    // the printers of these layouts read Windows-1252
    EXPECT_TRUE(jobs[0].contains("Peso L\xEDquido: 12,500 kg   Pe\xE7\x61s: 4^FS")) << jobs[0].constData();
    // Latin-1 turns each byte into one character and agrees with Windows-1252 on the accented
    // letters used here, so the text can be compared as a string.
    const QString texto = QString::fromLatin1(jobs[0]);
    EXPECT_TRUE(texto.startsWith(QStringLiteral("^XA^CI28^PW799^LL559^FO30,20"))) << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("Produção: 05/03/2024   Validade: 05/04/2024^FS"))) << texto.toStdString();
    EXPECT_TRUE(texto.endsWith(QStringLiteral("\r\n")));
    // The closing CR LF is cut off first; any line feed left would mean the layout's lines had not
    // been joined.
    EXPECT_FALSE(texto.chopped(2).contains(QLatin1Char('\n'))); // lines joined for the port
}

TEST_P(RotuloTest, UnprintedFieldLabelUndoesTheBoxItRecorded)
{
    int livre = 0;
    {
        // Takes a free port and releases it at the end of the block, so that connecting to it
        // afterwards is refused.
        SinkImpressora fechado;
        livre = fechado.porta();
    }
    TEtiqueta e = job(2);
    e.portaImpressora = QStringLiteral("127.0.0.1:%1").arg(livre);
    e.geraLoteEntrada = true;
    e.sequencialProduto = 101;
    e.pesoLiquido = 12.5;
    e.qtdPC = 4;
    e.dataProducao = QDateTime(QDate(2024, 3, 5), QTime(10, 0));
    e.numeroCaixa = QStringLiteral("CX-FALHA");
    const ResultadoEtiqueta r = rodar(e);
    EXPECT_FALSE(r.retornoValidacaoTesteira);
    EXPECT_FALSE(r.etiquetaImpressa);
    // The request asked for the box to be recorded, so a count of 0 shows that no row outlives the
    // failed print.
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM kordo_pcp.lote_entrada WHERE numero_caixa = 'CX-FALHA'")).toInt(), 0);
    EXPECT_EQ(painel->mensagens(), QStringList{QStringLiteral("Problemas ao abrir a porta ") + e.portaImpressora + QStringLiteral(" da impressora !")});
}

TEST_P(RotuloTest, CountsNumbersAndSecondaryLayouts)
{
    layoutNumero(50);
    // secundaria is the id of a second layout printed besides the first: one label of B2 with
    // layout 50 gives two jobs. Box numbers differ between cases so that a failure message
    // identifies its case.
    const struct { int qtd; const char* numero; double secundaria; std::vector<QByteArray> esperado; } casos[] = {
        {0, "A1", 0, {"A1\r\n"}},                     // 0 labels prints one
        {2, "isento", 0, {"isento\r\n", "isento\r\n"}}, // ISENTO in any case is kept
        {1, "B1", 0.9, {"B1\r\n"}},                   // a secondary whose whole part is 0: none
        {1, "B2", 50, {"B2\r\n", "B2\r\n"}},
        {2, "C1", 0, {"C1\r\n", "<gerado>"}},         // later labels get numbers: 8-digit sequence + factory code
    };
    // The sink keeps the jobs of all cases, so the wait uses a running total: 1, 3, 4, 6 and 8
    // after the five cases. Only the last esperado.size() jobs belong to the current one.
    size_t total = 0;
    for (const auto& c : casos) {
        TEtiqueta e = job(50);
        e.qtdEtiquetas = c.qtd;
        e.numeroCaixa = QString::fromUtf8(c.numero);
        e.idLayoutImpressaoSecundaria = c.secundaria;
        EXPECT_TRUE(rodar(e).retornoValidacaoTesteira) << c.numero;
        total += c.esperado.size();
        const auto jobs = sink.aguardar(total);
        ASSERT_EQ(jobs.size(), total) << c.numero;
        const std::vector<QByteArray> deste(jobs.end() - std::ptrdiff_t(c.esperado.size()), jobs.end());
        for (size_t i = 0; i < deste.size(); ++i) {
            // A generated number differs from run to run, so only its form is checked: 11 digits,
            // of which 8 are the sequence and 3 the factory code.
            if (c.esperado[i] == "<gerado>") EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{11}\r\n$")).match(QString::fromLatin1(deste[i])).hasMatch()) << deste[i].constData();
            else EXPECT_EQ(deste[i], c.esperado[i]) << c.numero;
        }
    }
    // The status shows the count as requested: the first case asked for 0 and still prints label
    // 1.
    EXPECT_EQ(painel->status().value(0), QStringLiteral("Etiquetas : 1 de 0"));
}

// The builder numbers by the station's rule: a factory code that is no number
// stops the job with its cause before anything is recorded or printed.
TEST_P(RotuloTest, ABoxNumberTheLineCannotMakeStopsTheJob)
{
    layoutNumero(50);
    exec(QStringLiteral("UPDATE kordo_pcp.linha_producao SET codigo_fabrica = 'F7' WHERE id_linha_producao = 1"));
    // numeroCaixa stays empty, which forces the builder to make a number from the line's factory
    // code.
    TEtiqueta e = job(50);
    e.geraLoteEntrada = true;
    e.sequencialProduto = 101;
    e.pesoLiquido = 12.5;
    // Counted before the run, since the demo data may already hold boxes; an equal count
    // afterwards means none was recorded.
    const QVariant caixas = valor(QStringLiteral("SELECT COUNT(*) FROM kordo_pcp.lote_entrada"));
    const ResultadoEtiqueta r = rodar(e);
    EXPECT_TRUE(r.abortado);
    EXPECT_EQ(painel->mensagens(), QStringList{QStringLiteral("Número de caixa não gerado: linha de produção 1: código de fábrica 'F7' da linha não é um número")});
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM kordo_pcp.lote_entrada")), caixas);
    EXPECT_TRUE(sink.trabalhos().empty());
}

TEST_P(RotuloTest, RecordedLabelWritesItsEventAndAMissingLayoutStopsTheRun)
{
    layoutNumero(50);
    TEtiqueta e = job(50);
    e.geraLoteEntrada = true;
    e.geraProducaoAutomatica = true;
    e.sequencialProduto = 101;
    e.pesoLiquido = 12.5;
    e.numeroCaixa = QStringLiteral("CX-EVT");
    e.PreEtiquetasLeitura = QStringLiteral("0000010010000500001R1004");
    e.PreEtiquetaQtdePecas = 4;
    // A source id of 0 means none and is stored as NULL, which the last check on this box
    // confirms.
    e.idRecepcaoOrigem = 0;
    const ResultadoEtiqueta r = rodar(e);
    EXPECT_TRUE(r.retornoValidacaoTesteira);
    // The event text is the pre-label string followed by the pieces in two digits and the weight
    // in grams: 4 becomes 04 and 12.5 becomes 12500g.
    EXPECT_EQ(valor(QStringLiteral("SELECT string_plc FROM kordo_pcp.producao_automatica WHERE id_lote_entrada = %1")
                        .arg(r.idLoteEntradaGerado.toDouble())).toString(),
              QStringLiteral("0000010010000500001R1004%04%12500g"));
    EXPECT_EQ(valor(QStringLiteral("SELECT origem_automatica FROM kordo_pcp.producao_automatica WHERE id_lote_entrada = %1")
                        .arg(r.idLoteEntradaGerado.toDouble())).toInt(), 0);
    EXPECT_TRUE(valor(QStringLiteral("SELECT id_recepcao_origem FROM kordo_pcp.lote_entrada WHERE numero_caixa = 'CX-EVT'")).isNull());

    // No layout 77 was stored, so the job aborts. The exact list comparison also shows that the
    // successful job before it reported no message.
    TEtiqueta semLayout = job(77);
    semLayout.numeroCaixa = QStringLiteral("CX-77");
    EXPECT_TRUE(rodar(semLayout).abortado);
    EXPECT_EQ(painel->mensagens(), QStringList{QStringLiteral("Verifique a existência do Layout Informado(77)!")});
}

TEST_P(RotuloTest, StopRequestEndsTheWait)
{
    layoutNumero(50);
    std::stop_source parar;
    // The stop is requested before the wait starts, so the overload with a token returns an empty
    // optional instead of a result.
    parar.request_stop();
    TEtiqueta e = job(50);
    e.numeroCaixa = QStringLiteral("S1");
    const auto g = TGeraEtiquetaTesteira::CriarEtq(e, false, painel);
    EXPECT_FALSE(g->aguardar(parar.get_token()).has_value());
}

INSTANTIATE_TEST_SUITE_P(Engines, RotuloTest, ::testing::ValuesIn(kordo::test::engines()), kordo::test::engineName);

} // namespace
