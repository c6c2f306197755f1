// kordo-station: the station without a screen. Runs one production line,
// prints the status texts and one line per handled box, and stops on
// SIGINT/SIGTERM as the stop button does.
#include "db/DatabaseUrl.h"
#include "db/DbError.h"
#include "db/DbUtils.h"
#include "db/ErpGateway.h"
#include "base/NumeroDecimal.h"
#include "base/TextoVisivel.h"
#include "base/UmaVezPorRajada.h"
#include "db/Query.h"
#include "db/Segredos.h"
#include "db/Session.h"
#include "station/LinhasProducao.h"
#include "station/StationView.h"
#include "station/http/ServidorEstado.h"
#include "station/worker/EtapasPadrao.h"
#include "station/worker/ExecucaoEstacao.h"
#include "station/etiquetas/EtiquetasDaEstacao.h"
#include "FusoHorario.h"
#include "PadraoLog.h"
#include "base/PedidoParada.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QTextStream>
#include <QTimer>
#include <limits>

namespace {

QTextStream& out() { static QTextStream s(stdout); return s; }
QTextStream& err() { static QTextStream s(stderr); return s; }

// Exit codes a service manager acts on: a configuration that is wrong stays
// wrong however often the station starts; anything else may pass.
enum CodigoSaida {
    SaidaNormal = 0,
    SaidaTentarDeNovo = 75,   // EX_TEMPFAIL: the run ended on a failure, or the database could not be reached
    SaidaConfiguracao = 78,   // EX_CONFIG: arguments, database URL, line or devices wrong
};

void textoUso(QTextStream& s)
{
    s << "uso: kordo-station --db URL --line ID [--workstation NOME] [--date DD/MM/AAAA]\n"
         "                     [--max-boxes N] [--idle-exit SEGUNDOS] [--listen ENDERECO] [--http ENDERECO:PORTA] [--monitor]\n"
         "  --line 0 escolhe \"TODAS\"; --listen: endereço de escuta das esteiras Torfresma/WR (padrão: KORDO_LISTEN, senão todos)\n"
         "  --http: status em /metrics, /status e / (padrão: KORDO_HTTP; sem ela, desligado; PORTA só: 127.0.0.1)\n"
         "  --date: o dia cujas caixas são listadas, como a Data de Produção da tela (padrão: hoje no servidor)\n"
         "  a senha do banco vem de KORDO_DB_PASSWORD (ou PGPASSWORD), nunca da URL\n"
         "  o banco de dados que cai durante a execução é esperado, e a execução recomeça quando ele volta\n"
         "códigos de saída: 0 parada normal; 75 falha, tentar de novo (execução terminada por falha, banco\n"
         "  inalcançável na partida); 78 configuração errada, não adianta reiniciar (argumentos, URL, linha,\n"
         "  periféricos)\n";
    s.flush();
}

// the idle timer counts milliseconds in an int
constexpr int kOciosoMaximoS = std::numeric_limits<int>::max() / 1000;

int usage()
{
    textoUso(err());
    return SaidaConfiguracao;
}

// What is wrong in how the station was set up: starting again will not help.
class ConfiguracaoErrada : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

QString agora() { return QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss:zzz")); }

// The date as the screen's date box shows it; the ISO form is taken too.
QDate lerData(const QString& texto)
{
    const QDate d = QDate::fromString(texto, QStringLiteral("dd/MM/yyyy"));
    return d.isValid() ? d : QDate::fromString(texto, Qt::ISODate);
}

// Prints what the core reports, and one line per event row of the line and day,
// as the screen's grid lists them.
class ViewConsole final : public station::StationView {
public:
    ViewConsole(double idLinha, const QDate& dia, bool monitor) : m_idLinha(idLinha), m_dia(dia), m_monitor(monitor)
    {
        db::Query q;
        q.setSql(QStringLiteral("SELECT NVL(MAX(id_producao_automatica), 0) ultimo FROM kordo_pcp.producao_automatica"));
        q.open();
        m_ultimoEvento = q.fieldByName(QStringLiteral("ultimo")).asFloat();
    }

    std::function<void()> aoTratarCaixa;

    void mostrarStatus(const QString& texto) override
    {
        if (texto == m_status) return;
        m_status = texto;
        out() << agora() << "  status: " << texto << "\n";
        gravarEmSeguida();
    }
    // Boxes are counted as they come; the rows are read once per burst: the
    // worker reports faster than one query per box is worth.
    void atualizarGrade() override
    {
        m_leitura.pedir();
        if (aoTratarCaixa) aoTratarCaixa();
    }
    void registrarMonitor(const QString& texto) override
    {
        if (!m_monitor) return;
        out() << agora() << ": " << texto << "\n";
        gravarEmSeguida();
    }
    void exibirMensagem(const QString& texto, station::MessageKind tipo) override
    {
        err() << (tipo == station::MessageKind::Information ? "Informação: " : ".:: Advertência ::. ") << texto << "\n";
        err().flush();
    }
    // Once when a fault begins and once when it is over: a line that runs on
    // with a printer off does not fill its log with the same warning.
    void aviso(const QString& chave, const QString& texto) override
    {
        m_avisos[chave] = texto;
        exibirMensagem(texto, station::MessageKind::Warning);
    }
    void avisoResolvido(const QString& chave) override
    {
        out() << agora() << "  resolvido: " << m_avisos.take(chave) << "\n";
        gravarEmSeguida();
    }
    // The run has ended: the last rows and the status go out before the program does.
    void fimDaExecucao()
    {
        m_leitura.cumprirPendente(); // the loop may end before a pending read runs
        mostrarStatus(QStringLiteral("Parado"));
        out().flush();
    }

private:
    void lerNovasLinhas()
    {
        try {
            imprimirNovasLinhas();
        } catch (const db::DatabaseError& e) {
            err() << ".:: Advertência ::. lista de caixas não lida: " << e.message() << "\n"; // read again on the next box
            err().flush();
        }
    }
    // The rows after the last one printed, found through the key a window at a
    // time: a range on the creation date would go through all of the day's rows
    // on every read. Rows of another day are passed over here.
    void imprimirNovasLinhas()
    {
        constexpr int kJanela = 64;
        for (;;) {
            db::Query q;
            q.setSql(QStringList{
                QStringLiteral("SELECT id_producao_automatica, id_pre_etiqueta, string_plc, mensagem_erro, data_criacao"),
                QStringLiteral("  FROM kordo_pcp.producao_automatica"),
                QStringLiteral(" WHERE id_producao_automatica > :ultimo"),
                QStringLiteral("   AND (:id_linha = 0 OR NVL(id_linha_producao, 0) IN (0, :id_linha))"),
                QStringLiteral(" ORDER BY id_producao_automatica")});
            q.paramByName(QStringLiteral("ultimo")).setFloat(m_ultimoEvento);
            q.paramByName(QStringLiteral("id_linha")).setFloat(m_idLinha);
            q.openWindow(0, kJanela);
            for (q.first(); !q.eof(); q.next()) {
                m_ultimoEvento = q.fieldByName(QStringLiteral("id_producao_automatica")).asFloat();
                if (q.fieldByName(QStringLiteral("data_criacao")).asDateTime().date() != m_dia) continue;
                out() << agora() << "  caixa: evento " << q.fieldByName(QStringLiteral("id_producao_automatica")).asString()
                      << "  pré-etiqueta " << q.fieldByName(QStringLiteral("id_pre_etiqueta")).asString() << "  \""
                      << base::textoVisivel(q.fieldByName(QStringLiteral("string_plc")).asString()) << "\"  "
                      << base::textoVisivel(q.fieldByName(QStringLiteral("mensagem_erro")).asString()) << "\n";
            }
            if (q.recordCount() < kJanela) break;
        }
        gravarEmSeguida();
    }
    // One write per burst of lines instead of one per line, still at once.
    void gravarEmSeguida() { m_gravacao.pedir(); }

    double m_idLinha;
    QDate m_dia;
    bool m_monitor;
    double m_ultimoEvento = 0;
    QString m_status;
    QHash<QString, QString> m_avisos; // the faults warned of and not over, by key
    QObject m_contexto; // the pending reads and writes go with the view
    base::UmaVezPorRajada m_leitura{&m_contexto, [this] { lerNovasLinhas(); }};
    base::UmaVezPorRajada m_gravacao{&m_contexto, [] { out().flush(); }};
};

} // namespace

int main(int argc, char** argv)
{
    fixarFusoHorarioDoSistema();
    fixarPadraoDoLog();
    db::segredos::protegerProcesso();
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString url, estacao;
    double idLinha = -1;
    QDate dia;
    int maxCaixas = 0, ocioso = 0;
    bool monitor = false;
    station::worker::ParametrosExecucao parametros = station::worker::lerParametrosExecucao();
    parametros.retomaAposQuedaBanco = true; // nobody stands by to press start again
    std::optional<station::http::EnderecoHttp> enderecoHttp;
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args[i];
        auto valor = [&]() -> QString { return i + 1 < args.size() ? args[++i] : QString(); };
        bool ok = true;
        if (a == QLatin1String("--db")) url = valor();
        else if (a == QLatin1String("--line")) {
            const auto n = base::parseNumber(valor());
            ok = n.has_value();
            idLinha = n.value_or(-1);
        }
        else if (a == QLatin1String("--workstation")) estacao = valor();
        else if (a == QLatin1String("--date")) ok = (dia = lerData(valor())).isValid();
        else if (a == QLatin1String("--max-boxes")) maxCaixas = valor().toInt(&ok);
        else if (a == QLatin1String("--idle-exit")) ocioso = valor().toInt(&ok);
        else if (a == QLatin1String("--listen")) parametros.enderecoEscuta = valor();
        else if (a == QLatin1String("--http")) {
            QString erro;
            enderecoHttp = station::http::lerEnderecoHttp(valor(), erro);
            ok = enderecoHttp.has_value();
        }
        else if (a == QLatin1String("--monitor")) monitor = true;
        else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            textoUso(out());
            return SaidaNormal;
        }
        else ok = false;
        if (!ok || maxCaixas < 0 || ocioso < 0 || ocioso > kOciosoMaximoS) {
            err() << "argumento inválido: " << a << "\n";
            return usage();
        }
    }
    if (url.isEmpty() || idLinha < 0) return usage();

    db::Session sessao;
    std::unique_ptr<station::http::ServidorEstado> servidorHttp; // goes before the session it reads
    std::unique_ptr<station::worker::ExecucaoEstacao> execucao;
    int codigoSaida = SaidaNormal;
    try {
        db::DatabaseUrl enderecoBanco;
        try {
            enderecoBanco = db::DatabaseUrl::parse(url);
        } catch (const db::DatabaseError& e) {
            throw ConfiguracaoErrada(e.message().toStdString());
        }
        sessao.open(enderecoBanco);
        db::segredos::esquecerSenhasDoAmbiente(); // the session keeps it for its own logins
        if (estacao.isEmpty()) estacao = db::NomeEstacao();
        servidorHttp = enderecoHttp ? std::make_unique<station::http::ServidorEstado>(*enderecoHttp)
                                    : station::http::ServidorEstado::doAmbiente();
        if (servidorHttp) out() << agora() << "  status em " << servidorHttp->url() << "\n";
        station::LinhaSelecionada linha;
        try {
            linha = station::lerLinha(idLinha);
        } catch (const db::DatabaseError&) {
            throw;
        } catch (const std::runtime_error& e) {
            throw ConfiguracaoErrada(e.what()); // no such line, or not an automated one
        }
        linha.processo = station::processoCorrente(idLinha);
        db::ErpGateway::daSessao()->setEmpresa(linha.codigoEmpresa);

        // the screen starts its date box on the server's day
        if (!dia.isValid()) dia = db::DataHoraServidor().date();
        ViewConsole view(idLinha, dia, monitor);
        execucao = std::make_unique<station::worker::ExecucaoEstacao>(view, station::etiquetas::criarEtapasComEtiquetas, parametros);

        QTimer ociosidade;
        ociosidade.setSingleShot(true);
        QObject::connect(&ociosidade, &QTimer::timeout, &app, [&] {
            out() << agora() << "  sem caixas há " << ocioso << " s: parando\n";
            execucao->parar();
        });
        int caixas = 0;
        view.aoTratarCaixa = [&] {
            if (ocioso > 0) ociosidade.start(ocioso * 1000);
            if (maxCaixas > 0 && ++caixas == maxCaixas) execucao->parar();
        };
        QObject::connect(execucao.get(), &station::StationRunner::terminou, &app, [&](const QString& falha) {
            view.fimDaExecucao();
            if (!falha.isEmpty()) err() << "execução terminada com falha: " << falha << "\n";
            app.exit(falha.isEmpty() ? SaidaNormal : SaidaTentarDeNovo);
        });

        const base::PedidoParada parada([&] {
            out() << agora() << "  parada pedida\n";
            out().flush();
            execucao->parar();
        });

        out() << agora() << "  linha " << linha.descricao << " (" << (linha.fornecedorEsteira.isEmpty() ? QStringLiteral("leitor e balança") : linha.fornecedorEsteira)
              << "), estação " << estacao << "\n";
        out().flush();
        view.mostrarStatus(QStringLiteral("Aguardando a pesagem..."));
        execucao->iniciar(linha, estacao);
        if (ocioso > 0) ociosidade.start(ocioso * 1000);
        codigoSaida = app.exec();
        execucao.reset();
    } catch (const station::InicioAbortado&) {
        codigoSaida = SaidaConfiguracao; // the warning is already out: the workstation's devices
    } catch (const ConfiguracaoErrada& e) {
        err() << "configuração errada: " << QString::fromStdString(e.what()) << "\n";
        codigoSaida = SaidaConfiguracao;
    } catch (const db::DatabaseError& e) {
        err() << "erro de banco de dados: " << e.message() << "\n";
        codigoSaida = SaidaTentarDeNovo;
    } catch (const std::exception& e) {
        err() << QString::fromStdString(e.what()) << "\n";
        codigoSaida = SaidaTentarDeNovo;
    }
    err().flush();
    out().flush();
    return codigoSaida;
}
