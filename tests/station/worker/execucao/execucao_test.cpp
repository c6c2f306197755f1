// Whole runs of the worker: an Asuan line against the PLC simulator (a child
// kordo-linesim, talking to the worker through the simulated OPC library), its
// periodic stop-and-start, and the supplier a "TODAS" run settles on.
#include "ReaderSim.h"
#include "db/Query.h"
#include "db/SqlTranslator.h"
#include "station/ErrorCodes.h"
#include "station/StationView.h"
#include "station/worker/EtapasPadrao.h"
#include "station/worker/ExecucaoEstacao.h"
#include "station/worker/BancoCaiNaPrimeiraCaixa.h"
#include "station/worker/ViewGravada.h"
#include "support/ProcessoFilho.h"
#include "support/TestDatabase.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

using namespace station;
using namespace station::worker;

namespace {

using kordo::test::BancoCaiNaPrimeiraCaixa;
using kordo::test::servirAte;
using kordo::test::ViewGravada;

void executar(const QString& sql, std::map<QString, double> parametros = {})
{
    db::Query q;
    q.setSql(sql);
    for (const auto& [nome, valor] : parametros) q.paramByName(nome).setFloat(valor);
    q.execSql();
}

double contar(const QString& sql)
{
    db::Query q;
    q.setSql(sql);
    q.open();
    return q.fieldByName(QStringLiteral("n")).asFloat();
}

QStringList mensagensDosEventos()
{
    db::Query q;
    q.setSql(QStringLiteral("SELECT mensagem_erro FROM kordo_pcp.producao_automatica ORDER BY id_producao_automatica"));
    q.open();
    QStringList r;
    for (q.first(); !q.eof(); q.next()) r << q.fieldByName(QStringLiteral("mensagem_erro")).asString();
    return r;
}

// The 32 characters the PLC of line 4 puts in its data tags for a demo pre-label of product 1001.
QString caixaAsuan(qint64 preEtiqueta)
{
    return sim::leituraPreEtiqueta(1001, preEtiqueta, QLatin1Char('R'), QLatin1Char('1'), 4) + QStringLiteral("012500g");
}

// `kordo-linesim plc` as a child process with its boxes queued; what the
// station wrote into its tags is read back from the simulator's log.
class PlcFilho {
public:
    explicit PlcFilho(const QStringList& caixas, const QStringList& opcoes = {})
        : m_processo(QStringLiteral(KORDO_BIN_DIR "/kordo-linesim"), argumentos(caixas) + opcoes)
    {
    }

    // The OPC server name that reaches this PLC through the simulated library.
    QString endereco()
    {
        static const QRegularExpression escuta(QStringLiteral("^plc: tags .* em (127\\.0\\.0\\.1:\\d+)$"));
        QString r;
        servirAte([&] {
            for (const QString& l : m_processo.linhas())
                if (auto m = escuta.match(l); m.hasMatch()) r = m.captured(1);
            return !r.isEmpty() || !m_processo.rodando();
        });
        return r;
    }
    // "Pronto = 1", "Identificador = 0", ...: every change the station made to a tag, in order.
    QStringList escritas() const
    {
        const QString prefixo = QStringLiteral("plc: estação escreveu Esteira04.");
        QStringList r;
        for (const QString& l : m_processo.linhas())
            if (l.startsWith(prefixo)) r << l.mid(prefixo.size());
        return r;
    }
    int entregues() const { return int(m_processo.linhas().count(QStringLiteral("plc: caixa recebida pela estação"))); }

private:
    static QStringList argumentos(const QStringList& caixas)
    {
        QStringList args{QStringLiteral("plc"), QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--tags"), QStringLiteral("Esteira04")};
        for (const QString& c : caixas) args << QStringLiteral("--box") << c;
        return args;
    }
    kordo::test::ProcessoFilho m_processo;
};

LinhaSelecionada linhaAsuan()
{
    LinhaSelecionada l;
    l.idLinhaProducao = 4;
    l.fornecedorEsteira = QStringLiteral("Asuan");
    return l;
}

ParametrosExecucao parametrosAsuan()
{
    ParametrosExecucao p;
    p.pastaBibliotecaOpc = QStringLiteral(KORDO_BIN_DIR);
    return p;
}

// The station's own steps, counted: how many workers exist at once and which
// run handled each box. With caixaAteReinicio a box stays in hand until its
// run was asked to end, so every restart falls on a box in hand.
struct Contagem {
    std::mutex mutex;
    std::condition_variable mudou;
    int vivos = 0;
    int maximoVivos = 0;
    int execucoes = 0;
    std::map<int, int> caixasPorExecucao;
    std::set<int> interrompidas;
    bool caixaAteReinicio = false;
};

// The run's own source, telling the count when its run is asked to end.
class FonteObservada final : public FonteCaixas {
public:
    FonteObservada(std::unique_ptr<FonteCaixas> fonte, Contagem& c) : m_fonte(std::move(fonte)), m_contagem(c)
    {
        std::lock_guard lock(c.mutex);
        m_execucao = c.execucoes;
    }
    void abrir() override { m_fonte->abrir(); }
    CaixaLida proximaCaixa() override { return m_fonte->proximaCaixa(); }
    void aguardando() override { m_fonte->aguardando(); }
    void sincronizar() override { m_fonte->sincronizar(); }
    void responder(Desfecho d, const QString& t) override { m_fonte->responder(d, t); }
    void interromper() override
    {
        {
            std::lock_guard lock(m_contagem.mutex);
            m_contagem.interrompidas.insert(m_execucao);
        }
        m_contagem.mudou.notify_all();
        m_fonte->interromper();
    }
    void fechar() override { m_fonte->fechar(); }
    bool reiniciaPeriodicamente() const override { return m_fonte->reiniciaPeriodicamente(); }
    links::Fornecedor fornecedor() const override { return m_fonte->fornecedor(); }

private:
    std::unique_ptr<FonteCaixas> m_fonte;
    Contagem& m_contagem;
    int m_execucao = 0;
};

class EtapasContadas final : public EtapasDelegadas {
public:
    EtapasContadas(std::unique_ptr<EtapasCaixa> etapas, Contagem& c) : EtapasDelegadas(std::move(etapas)), m_contagem(c)
    {
        std::lock_guard lock(c.mutex);
        m_execucao = ++c.execucoes;
        c.maximoVivos = std::max(c.maximoVivos, ++c.vivos);
    }
    ~EtapasContadas() override
    {
        std::lock_guard lock(m_contagem.mutex);
        --m_contagem.vivos;
    }
    QString processar(const QString& caixa, DadosGravacao& g) override
    {
        {
            std::unique_lock lock(m_contagem.mutex);
            ++m_contagem.caixasPorExecucao[m_execucao];
            if (m_contagem.caixaAteReinicio)
                m_contagem.mudou.wait(lock, [&] { return m_contagem.interrompidas.count(m_execucao) > 0; });
        }
        return EtapasDelegadas::processar(caixa, g);
    }

private:
    Contagem& m_contagem;
    int m_execucao = 0;
};

class ExecucaoTest : public kordo::test::DemoDatabaseTest {
protected:
    void SetUp() override
    {
        DemoDatabaseTest::SetUp();
        if (!IsSkipped()) m_eventosDaPlanta = int(mensagensDosEventos().size());
    }
    // The event messages the run wrote, oldest first (the demo plant comes with some).
    QStringList eventosDaExecucao() const { return mensagensDosEventos().mid(m_eventosDaPlanta); }
    // A column of kordo_pcp that the station reads or writes goes under another name.
    void renomearColuna(const QString& tabela, const QString& de, const QString& para)
    {
        QSqlQuery q(session().connection());
        const QString nome = GetParam() == db::Dialect::SQLite ? db::sqliteObjectName(QStringLiteral("kordo_pcp"), tabela)
                                                               : QStringLiteral("kordo_pcp.") + tabela;
        ASSERT_TRUE(q.exec(QStringLiteral("ALTER TABLE %1 RENAME COLUMN %2 TO %3").arg(nome, de, para)))
            << q.lastError().text().toStdString();
    }
    int m_eventosDaPlanta = 0;
};

} // namespace

TEST_P(ExecucaoTest, AsuanRecordsBoxesWithTheHandshakeAndARepeatGetsNothingNew)
{
    const QString a = caixaAsuan(400001), b = caixaAsuan(400003);
    PlcFilho plc({a, b, b});
    const QString endereco = plc.endereco();
    ASSERT_FALSE(endereco.isEmpty()) << "PLC simulator did not start";
    executar(QStringLiteral("UPDATE kordo_pcp.parametro_balanca SET plc_tag_server = '%1' WHERE estacao = 'DEMO-STATION'").arg(endereco));

    ViewGravada view;
    ExecucaoEstacao execucao(view, criarEtapasPadrao, parametrosAsuan());
    view.acompanhar(execucao);
    execucao.iniciar(linhaAsuan(), QStringLiteral("DEMO-STATION"));
    ASSERT_TRUE(servirAte([&] { return view.grades >= 4; })) << view.monitor.join(QLatin1Char('\n')).toStdString();
    execucao.parar();
    ASSERT_TRUE(servirAte([&] { return view.terminou; }));
    EXPECT_EQ(view.falha, QString());

    // The repeat is refused as an unread pre-label; read again, it is a box already produced.
    EXPECT_EQ(eventosDaExecucao(), (QStringList{QStringLiteral("Gerado Lote Entrada"), QStringLiteral("Gerado Lote Entrada"),
                                                  textoErro(1), textoErro(5)}));
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) n FROM kordo_pcp.lote_entrada WHERE id_pre_etiqueta IN (400001, 400003)")), 2);

    // Ready at start; per box taken: busy, identifier cleared, ready again; the
    // repeat leaves the identifier alone; busy once the run has ended.
    const QStringList porCaixa{QStringLiteral("Pronto = 0"), QStringLiteral("Identificador = 0"), QStringLiteral("Pronto = 1")};
    const QStringList esperadas = QStringList{QStringLiteral("Pronto = 1")} + porCaixa + porCaixa + porCaixa + QStringList{QStringLiteral("Pronto = 0")};
    EXPECT_TRUE(servirAte([&] { return plc.escritas().size() >= esperadas.size(); }, 5000));
    EXPECT_EQ(plc.escritas(), esperadas);
    EXPECT_EQ(plc.entregues(), 3);
    EXPECT_TRUE(view.status.contains(QStringLiteral("Processando Retorno...")));
    EXPECT_EQ(view.status.last(), QStringLiteral("ERP Disponível - Aguardando Retorno..."));
}

TEST_P(ExecucaoTest, AsuanRestartEndsTheOldWorkerFirstAndLosesNoBox)
{
    const QList<qint64> preEtiquetas{400001, 400003, 400005, 400007, 400009, 400011};
    QStringList caixas;
    for (qint64 p : preEtiquetas) caixas << caixaAsuan(p);
    PlcFilho plc(caixas);
    const QString endereco = plc.endereco();
    ASSERT_FALSE(endereco.isEmpty()) << "PLC simulator did not start";
    executar(QStringLiteral("UPDATE kordo_pcp.parametro_balanca SET plc_tag_server = '%1' WHERE estacao = 'DEMO-STATION'").arg(endereco));

    Contagem contagem;
    contagem.caixaAteReinicio = true;
    ParametrosExecucao p = parametrosAsuan();
    p.intervaloReinicioAsuanMs = 250;
    ViewGravada view;
    ExecucaoEstacao execucao(
        view, [&](const ContextoExecucao& ctx) { return std::make_unique<EtapasContadas>(criarEtapasPadrao(ctx), contagem); }, p,
        [&](const ContextoExecucao& ctx, AmbienteFonte& a) { return std::make_unique<FonteObservada>(criarFonteCaixas(ctx, a), contagem); });
    view.acompanhar(execucao);
    execucao.iniciar(linhaAsuan(), QStringLiteral("DEMO-STATION"));
    ASSERT_TRUE(servirAte([&] { return view.grades >= int(preEtiquetas.size()); })) << view.monitor.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(view.terminou) << "a restart must not end the run for the screen";
    execucao.parar();
    ASSERT_TRUE(servirAte([&] { return view.terminou; }));
    EXPECT_EQ(view.falha, QString());

    std::lock_guard lock(contagem.mutex);
    EXPECT_EQ(contagem.maximoVivos, 1) << "a new worker was created before the old one had ended";
    EXPECT_EQ(contagem.caixasPorExecucao.size(), preEtiquetas.size()) << "each run takes one box and is restarted with it in hand";
    EXPECT_EQ(eventosDaExecucao(), QStringList(preEtiquetas.size(), QStringLiteral("Gerado Lote Entrada")));
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(DISTINCT id_pre_etiqueta) n FROM kordo_pcp.lote_entrada "
                                    "WHERE id_pre_etiqueta BETWEEN 400001 AND 400011")),
              preEtiquetas.size());
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) n FROM kordo_pcp.lote_entrada WHERE id_pre_etiqueta BETWEEN 400001 AND 400011")),
              preEtiquetas.size());
    EXPECT_EQ(plc.entregues(), int(preEtiquetas.size()));
}

// The PLC line's restart comes round while its database is away (no event row
// can be written): the worker waiting for the database is left to wait, and
// writes the row of the box it answered meanwhile once the database is back.
TEST_P(ExecucaoTest, AsuanRestartWaitsWhileTheDatabaseIsAwayAndLosesNoRow)
{
    PlcFilho plc({caixaAsuan(400001), caixaAsuan(400003)});
    const QString endereco = plc.endereco();
    ASSERT_FALSE(endereco.isEmpty()) << "PLC simulator did not start";
    executar(QStringLiteral("UPDATE kordo_pcp.parametro_balanca SET plc_tag_server = '%1' WHERE estacao = 'DEMO-STATION'").arg(endereco));
    renomearColuna(QStringLiteral("producao_automatica"), QStringLiteral("mensagem_erro"), QStringLiteral("mensagem_fora"));

    std::atomic<bool> caiu{false};
    std::atomic<int> workers{0};
    ParametrosExecucao p = parametrosAsuan();
    p.intervaloReinicioAsuanMs = 200;
    p.pausaInicialBancoMs = 1500; // the first attempt comes after several rounds of the restart
    ViewGravada view;
    ExecucaoEstacao execucao(
        view,
        [&](const ContextoExecucao& ctx) {
            ++workers;
            return std::make_unique<BancoCaiNaPrimeiraCaixa>(criarEtapasPadrao(ctx), &caiu);
        },
        p);
    view.acompanhar(execucao);
    execucao.iniciar(linhaAsuan(), QStringLiteral("DEMO-STATION"));
    ASSERT_TRUE(servirAte([&] { return caiu || view.terminou; }));
    servirAte([] { return false; }, 1000); // five rounds of the restart
    ASSERT_FALSE(view.terminou) << view.falha.toStdString();
    ASSERT_FALSE(view.status.contains(QStringLiteral("Banco de dados restabelecido - reiniciando o processo...")))
        << "the database was back before the rounds of the restart";
    EXPECT_EQ(workers, 1) << "restarted while waiting for the database";
    renomearColuna(QStringLiteral("producao_automatica"), QStringLiteral("mensagem_fora"), QStringLiteral("mensagem_erro"));
    const QString segunda = QStringLiteral("SELECT COUNT(*) n FROM kordo_pcp.lote_entrada WHERE id_pre_etiqueta = 400003");
    ASSERT_TRUE(servirAte([&] { return contar(segunda) == 1 || view.terminou; })) << view.monitor.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(servirAte([&] { return workers >= 2 || view.terminou; })) << "the restart came no more once the database was back";
    execucao.parar();
    ASSERT_TRUE(servirAte([&] { return view.terminou; }));
    EXPECT_EQ(view.falha, QString());

    EXPECT_EQ(eventosDaExecucao(),
              (QStringList{QStringLiteral("ERROR_9999: Erro geral-Banco de dados indisponível: server closed the connection unexpectedly"),
                           QStringLiteral("Gerado Lote Entrada")}));
    EXPECT_EQ(view.avisos.filter(QStringLiteral("Eventos não gravados")), QStringList()) << "rows were dropped at a restart";
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) n FROM kordo_pcp.lote_entrada WHERE id_pre_etiqueta = 400001")), 0);
}

class EtiquetasDeErroContadas final : public EtapasDelegadas {
public:
    EtiquetasDeErroContadas(std::unique_ptr<EtapasCaixa> etapas, std::atomic<int>& n) : EtapasDelegadas(std::move(etapas)), m_n(n) {}
    void etiquetaDeErro(double idEvento) override
    {
        ++m_n;
        EtapasDelegadas::etiquetaDeErro(idEvento);
    }

private:
    std::atomic<int>& m_n;
};

// A PLC that stops answering for a while, on a line with error labels: the
// outage is one ERROR_9996 event, one error label and one warning that goes
// when the PLC answers again; the boxes it then gives are recorded.
TEST_P(ExecucaoTest, AsuanPlcDownForAWhileIsOneEventOneLabelAndOneWarning)
{
    PlcFilho plc({caixaAsuan(400001), caixaAsuan(400003)},
                 {QStringLiteral("--down-at-ms"), QStringLiteral("0"), QStringLiteral("--down-for-ms"), QStringLiteral("1500")});
    const QString endereco = plc.endereco();
    ASSERT_FALSE(endereco.isEmpty()) << "PLC simulator did not start";
    executar(QStringLiteral("UPDATE kordo_pcp.parametro_balanca SET plc_tag_server = '%1' WHERE estacao = 'DEMO-STATION'").arg(endereco));

    std::atomic<int> etiquetasDeErro{0};
    ViewGravada view;
    ExecucaoEstacao execucao(
        view, [&](const ContextoExecucao& ctx) { return std::make_unique<EtiquetasDeErroContadas>(criarEtapasPadrao(ctx), etiquetasDeErro); },
        parametrosAsuan());
    view.acompanhar(execucao);
    LinhaSelecionada linha = linhaAsuan();
    linha.imprimeEtiquetaErro = 1;
    execucao.iniciar(linha, QStringLiteral("DEMO-STATION"));
    ASSERT_TRUE(servirAte([&] { return view.grades >= 3; })) << view.monitor.join(QLatin1Char('\n')).toStdString();
    execucao.parar();
    ASSERT_TRUE(servirAte([&] { return view.terminou; }));

    const QString g = QStringLiteral("Gerado Lote Entrada");
    EXPECT_EQ(eventosDaExecucao(), (QStringList{textoErro(9996), g, g}));
    EXPECT_EQ(etiquetasDeErro, 1);
    EXPECT_EQ(view.avisos, QStringList{textoErro(9996)});
    EXPECT_EQ(view.resolvidos, QStringList{QStringLiteral("plc")});
    EXPECT_EQ(view.monitor.filter(QStringLiteral("Comunicação com o PLC restabelecida")).size(), 1);
    EXPECT_GE(view.monitor.filter(QStringLiteral("Falha ao ler a tag")).size(), 3) << "the PLC was down for several reads";
}

// A PLC set-up that fails abandons the start: a failure of the library or of
// the tag parameters, a database error included, is an ERROR_9994 event and a
// message for the operator; a PLC that does not answer is its one warning
// box (ERROR_9995) and a silent end. Each case changes the plant a little more.
TEST_P(ExecucaoTest, AsuanSetUpFailuresAbandonTheStart)
{
    QTcpServer fechado; // a port nobody listens on once closed
    ASSERT_TRUE(fechado.listen(QHostAddress::LocalHost, 0));
    const QString semPlc = QStringLiteral("127.0.0.1:%1").arg(fechado.serverPort());
    fechado.close();

    const QString erro9994 = textoErro(9994);
    struct Caso {
        const char* nome;
        std::function<void()> preparar;
        bool silencioso;
        QStringList mensagens, eventos;
    };
    const std::vector<Caso> casos = {
        {"PLC not answering",
         [&] { executar(QStringLiteral("UPDATE kordo_pcp.parametro_balanca SET plc_tag_server = '%1' WHERE estacao = 'DEMO-STATION'").arg(semPlc)); },
         true, {textoErro(9995)}, {}},
        {"tag parameters missing",
         [] { executar(QStringLiteral("UPDATE kordo_pcp.parametro_balanca SET plc_tag_identificador = NULL WHERE estacao = 'DEMO-STATION'")); },
         false, {}, {erro9994}},
        {"database error reading the tags",
         [this] { renomearColuna(QStringLiteral("parametro_balanca"), QStringLiteral("plc_tag_server"), QStringLiteral("plc_tag_servidor")); },
         false, {}, {erro9994}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        caso.preparar();
        const int antes = int(mensagensDosEventos().size());
        ViewGravada view;
        ExecucaoEstacao execucao(view, criarEtapasPadrao, parametrosAsuan());
        view.acompanhar(execucao);
        try {
            execucao.iniciar(linhaAsuan(), QStringLiteral("DEMO-STATION"));
            ADD_FAILURE() << "start not abandoned";
        } catch (const InicioAbortado&) {
            EXPECT_TRUE(caso.silencioso) << "a failure the operator was not warned of ended silently";
        } catch (const std::exception& e) {
            EXPECT_FALSE(caso.silencioso) << "a second box: " << e.what();
            EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(erro9994)) << e.what();
        }
        EXPECT_FALSE(execucao.emExecucao());
        EXPECT_EQ(view.mensagens, caso.mensagens);
        EXPECT_EQ(mensagensDosEventos().mid(antes), caso.eventos);
    }
}

// "TODAS" takes the first supplier the user has an active automated line of,
// Aplipack before Torfresma before WR Automação, and the endpoint of that
// supplier's first line by description; with none, the reader and the scale.
// Each row changes the demo plant a little more.
TEST_P(ExecucaoTest, TodasSettlesTheSupplierFromTheUsersLines)
{
    using links::Fornecedor;
    // Client lines point at servers of the test, server lines at free ports.
    std::map<int, std::unique_ptr<QTcpServer>> servidores;
    std::map<int, int> portas;
    for (int linha : {1, 2, 3, 5}) {
        auto s = std::make_unique<QTcpServer>();
        ASSERT_TRUE(s->listen(QHostAddress::LocalHost, 0));
        portas[linha] = s->serverPort();
        if (linha == 1 || linha == 5) servidores[linha] = std::move(s);
        executar(QStringLiteral("UPDATE kordo_pcp.linha_producao SET host_automatizacao = '127.0.0.1', port_automatizacao = :porta "
                                "WHERE id_linha_producao = :linha"),
                 {{QStringLiteral("porta"), portas[linha]}, {QStringLiteral("linha"), linha}});
    }

    struct Caso {
        const char* mudanca;
        Fornecedor fornecedor;
        int linhaDoEndereco;
    };
    const Caso casos[] = {
        {"", Fornecedor::Aplipack, 1},
        {"UPDATE kordo_pcp.linha_producao SET fornecedor_esteira_automat = 'Aplipack', descricao = 'LINHA 00 - APLIPACK' "
         "WHERE id_linha_producao = 5",
         Fornecedor::Aplipack, 5},
        {"UPDATE kordo_pcp.linha_producao SET ativa = 0 WHERE id_linha_producao IN (1, 5)", Fornecedor::Torfresma, 2},
        {"DELETE FROM kordo_pcp.usuario_linha_producao WHERE id_linha_producao = 2", Fornecedor::WRAutomacao, 3},
        {"UPDATE kordo_pcp.linha_producao SET utiliza_esteira_automatizada = 0 WHERE id_linha_producao = 3", Fornecedor::Nenhum, 0},
    };

    ViewGravada view;
    PonteView ponte(view);
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.mudanca);
        if (*caso.mudanca) executar(QString::fromUtf8(caso.mudanca));
        ContextoExecucao ctx;
        ctx.linha.fornecedorEsteira = QStringLiteral("TODAS");
        ctx.nomeEstacao = QStringLiteral("OUTRA-ESTACAO"); // no scales: a reader-and-scale start is abandoned
        ctx.parametros.enderecoEscuta = QStringLiteral("127.0.0.1");
        if (caso.fornecedor == Fornecedor::Nenhum) {
            EXPECT_THROW({ TThreadLeitura w(ctx, ponte, criarEtapasPadrao(ctx)); }, InicioAbortado);
            continue;
        }
        TThreadLeitura worker(ctx, ponte, criarEtapasPadrao(ctx));
        EXPECT_EQ(worker.fonte().fornecedor(), caso.fornecedor);
        if (caso.fornecedor == Fornecedor::Aplipack) {
            QTcpServer& servidor = *servidores.at(caso.linhaDoEndereco);
            EXPECT_TRUE(servidor.hasPendingConnections() || servidor.waitForNewConnection(5000));
            delete servidor.nextPendingConnection();
        } else {
            QTcpSocket esteira;
            esteira.connectToHost(QHostAddress::LocalHost, quint16(portas.at(caso.linhaDoEndereco)));
            EXPECT_TRUE(esteira.waitForConnected(5000));
        }
    }
    for (auto& [linha, servidor] : servidores) EXPECT_FALSE(servidor->hasPendingConnections()) << "line " << linha;
}

// A refused OPC item records ERROR_9996 without a line; data-tag names too
// long to build record ERROR_9993 against the screen's line. Nothing else of
// the box is filled in, and the grid paints both as general errors.
TEST_P(ExecucaoTest, AsuanSetUpFailuresLeaveEventsTheGridPaints)
{
    PlcFilho plc({});
    const QString endereco = plc.endereco();
    ASSERT_FALSE(endereco.isEmpty()) << "PLC simulator did not start";
    const char* tags[] = {
        "plc_tag_identificador = 'Esteira09.Identificador'",
        "plc_tag_identificador = 'Esteira04.Identificador', plc_tag_read_item1 = RPAD('X', 98, 'X')",
    };
    for (const char* t : tags) {
        executar(QStringLiteral("UPDATE kordo_pcp.parametro_balanca SET plc_tag_server = '%1', %2 WHERE estacao = 'DEMO-STATION'")
                     .arg(endereco, QString::fromLatin1(t)));
        ViewGravada view;
        ExecucaoEstacao execucao(view, criarEtapasPadrao, parametrosAsuan());
        view.acompanhar(execucao);
        EXPECT_THROW(execucao.iniciar(linhaAsuan(), QStringLiteral("DEMO-STATION")), std::runtime_error) << t;
        EXPECT_FALSE(execucao.emExecucao());
    }
    EXPECT_EQ(eventosDaExecucao(), (QStringList{textoErro(9996), textoErro(9993)}));
    db::Query q;
    q.setSql(QStringLiteral("SELECT id_linha_producao, mensagem_erro FROM kordo_pcp.producao_automatica"
                            " WHERE mensagem_erro LIKE 'ERROR_999%' AND origem_automatica = 1 AND id_pre_etiqueta IS NULL"
                            " AND id_lote_entrada IS NULL AND data_producao IS NULL AND string_plc IS NULL AND id_tabela_pcp IS NULL"
                            " ORDER BY id_producao_automatica"));
    q.open();
    QStringList linhas;
    for (q.first(); !q.eof(); q.next()) {
        linhas << q.fieldByName(QStringLiteral("id_linha_producao")).asString();
        EXPECT_EQ(classeDaMensagem(q.fieldByName(QStringLiteral("mensagem_erro")).asString()), ClasseErro::ErrosGerais);
    }
    EXPECT_EQ(linhas, (QStringList{QStringLiteral("0"), QStringLiteral("4")}));
}

INSTANTIATE_TEST_SUITE_P(Engines, ExecucaoTest, ::testing::ValuesIn(kordo::test::engines()), kordo::test::engineName);
