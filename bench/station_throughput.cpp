// kordo-bench-station: runs the Torfresma line of the demo plant with a
// conveyor client in the same process that sends boxes one after the other,
// each as soon as the previous reply came back. Prints boxes per second, the
// time from sending a box to its reply, the time from sending it to the worker
// taking it, and the CPU the station uses while it waits without boxes.
// SQLite always; PostgreSQL too when KORDO_TEST_PG_URL names a server.
#include "ReaderSim.h"
#include "db/DatabaseUrl.h"
#include "db/ErpGateway.h"
#include "db/Query.h"
#include "db/SchemaInstaller.h"
#include "db/Session.h"
#include "station/StationView.h"
#include "base/Cp1252.h"
#include "station/worker/EtapasPadrao.h"
#include "station/worker/ExecucaoEstacao.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QEventLoop>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace station;
using namespace station::worker;
using Relogio = std::chrono::steady_clock;

namespace {

// One stream for the whole process, created on first use, so the station's messages and the
// results share a buffer and keep their order.
QTextStream& out() { static QTextStream s(stdout); return s; }

// Has to be the line that pre-label 200001 belongs to, since criarCaixas copies that row's line
// into each new pre-label.
constexpr double kLinhaTorfresma = 2;
constexpr qint64 kPrimeiraPreEtiqueta = 2100001; // above the demo plant's own pre-labels

// Drops the status, grid and monitor updates, so that console output adds nothing to the measured
// times. Messages and warnings are still printed, so a run that stops tells why.
class ViewSilenciosa final : public StationView {
public:
    void mostrarStatus(const QString&) override {}
    void atualizarGrade() override {}
    void registrarMonitor(const QString&) override {}
    void exibirMensagem(const QString& t, MessageKind) override { out() << "station: " << t << Qt::endl; }
    void aviso(const QString&, const QString& t) override { out() << "station: " << t << Qt::endl; }
    void avisoResolvido(const QString&) override {}
};

// When the worker took each box: the per-box steps start right after the
// worker has taken the box from the conveyor link.
struct Tomadas {
    std::mutex mutex;
    // Keyed by the box string itself. This works as a key because each box carries its own
    // pre-label number; emplace keeps the first time if a string ever comes twice.
    std::map<QString, Relogio::time_point> quando;
};

// Wraps the station's real steps and adds only a time stamp, so the run measured does the same
// work as a normal one.
class EtapasCronometradas final : public EtapasDelegadas {
public:
    EtapasCronometradas(std::unique_ptr<EtapasCaixa> etapas, Tomadas& t) : EtapasDelegadas(std::move(etapas)), m_tomadas(t) {}
    QString processar(const QString& caixa, DadosGravacao& g) override
    {
        // Read before the lock is asked for, so that waiting for the mutex does not count as time
        // until the box was taken.
        const auto agora = Relogio::now();
        {
            // Held only for the insert: the box's own processing runs after the lock is released.
            std::lock_guard lock(m_tomadas.mutex);
            m_tomadas.quando.emplace(caixa, agora);
        }
        return EtapasDelegadas::processar(caixa, g);
    }

private:
    // Not owned: it must outlive the steps, which is why medir declares it ahead of the station.
    Tomadas& m_tomadas;
};

// A database of its own for one engine, with the demo plant; dropped at the end.
class BancoBench {
public:
    // For SQLite the database is a file in the temporary folder and m_nomePg stays empty, which
    // tells the destructor that there is no server database to drop. For PostgreSQL a new database
    // is created through the server URL in the environment.
    explicit BancoBench(db::Dialect engine)
    {
        if (engine == db::Dialect::SQLite) {
            m_url = QStringLiteral("sqlite:") + m_pasta.filePath(QStringLiteral("bench.db"));
            return;
        }
        m_admin = QString::fromLocal8Bit(qgetenv("KORDO_TEST_PG_URL"));
        // The process id keeps simultaneous runs apart: process 4321 works in kordo_bench_4321.
        // The DROP that follows clears a database left by an earlier process with the same id.
        m_nomePg = QStringLiteral("kordo_bench_%1").arg(QCoreApplication::applicationPid());
        admin(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(m_nomePg));
        admin(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'").arg(m_nomePg));
        // Only the path, which is the database name, is replaced; host, user and options stay
        // those of the server URL.
        QUrl u(m_admin);
        u.setPath(QLatin1Char('/') + m_nomePg);
        m_url = u.toString();
    }
    // FORCE ends connections still open on the database, which would otherwise make the server
    // refuse the drop. A failure is only printed, because an exception leaving a destructor would
    // end the program.
    ~BancoBench()
    {
        if (m_nomePg.isEmpty()) return;
        try {
            admin(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_nomePg));
        } catch (const std::exception& e) {
            out() << "could not drop " << m_nomePg << ": " << e.what() << Qt::endl;
        }
    }
    QString url() const { return m_url; }

private:
    // Connects to the database named in the server URL, not to the benchmark's own: PostgreSQL
    // does not drop the database a session is connected to. Throws with the server's text on
    // failure.
    void admin(const QString& sql)
    {
        // Run as written: the server takes no CREATE/DROP DATABASE through a prepared statement.
        db::Session s(QStringLiteral("kordo-bench-admin"));
        s.open(db::DatabaseUrl::parse(m_admin));
        QSqlQuery q(s.connection());
        if (!q.exec(sql)) throw std::runtime_error(q.lastError().text().toStdString());
    }

    QTemporaryDir m_pasta;
    QString m_admin, m_nomePg, m_url;
};

// Pre-labels of line 2, copies of its first one, one per box to send.
QStringList criarCaixas(int quantidade)
{
    // One transaction for the whole preparation, so that the inserts do not each pay for a commit.
    db::runInTransaction(db::Session::named(db::Session::DefaultName), [&] {
        db::Query q;
        // Only the two identifiers are new; the other columns come from pre-label 200001. Without
        // that row the SELECT yields nothing and no pre-label is inserted, so the demo plant must
        // be loaded first.
        q.setSql(QStringList{
            QStringLiteral("INSERT INTO kordo_pcp.pre_etiqueta (id_pre_etiqueta, id_alfa, id_linha_producao, sequencial_produto,"),
            QStringLiteral("       id_tabela_pcp, data_criacao, usuario_criacao, amostra, amostra_automatica, ultima_etiqueta_lote)"),
            QStringLiteral("SELECT :id, :alfa, id_linha_producao, sequencial_produto, id_tabela_pcp, data_criacao, usuario_criacao,"),
            QStringLiteral("       amostra, amostra_automatica, ultima_etiqueta_lote"),
            QStringLiteral("  FROM kordo_pcp.pre_etiqueta WHERE id_pre_etiqueta = 200001")});
        for (int i = 0; i < quantidade; ++i) {
            // Box 0 gets id 2100001 and alfa B2100001, box 1 gets 2100002 and B2100002. A double
            // holds whole numbers of this size exactly.
            q.paramByName(QStringLiteral("id")).setFloat(double(kPrimeiraPreEtiqueta + i));
            q.paramByName(QStringLiteral("alfa")).setText(QStringLiteral("B%1").arg(kPrimeiraPreEtiqueta + i));
            q.execSql();
        }
        // The order item (counted in kilograms) must not be completed by the run itself.
        db::Query item;
        // Adds 100 kg per box while each box string says 12500 g: 300 boxes add 30000 kg to the
        // order and weigh 3750 kg.
        item.setSql(QStringLiteral("UPDATE kordo_pcp.item_tabela_pcp SET quantidade_produzir = quantidade_produzir + :kg "
                                   "WHERE id_tabela_pcp IN (SELECT id_tabela_pcp FROM kordo_pcp.pre_etiqueta WHERE id_pre_etiqueta = 200001)"));
        item.paramByName(QStringLiteral("kg")).setFloat(quantidade * 100.0);
        item.execSql();
    });
    QStringList caixas;
    for (int i = 0; i < quantidade; ++i)
        caixas << sim::leituraPreEtiqueta(1001, kPrimeiraPreEtiqueta + i, QLatin1Char('R'), QLatin1Char('1'), 4) + QStringLiteral("12500g");
    return caixas;
}

// Port 0 lets the system choose a free port. The server closes on return, which releases the port
// for the station to listen on.
int portaLivre()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// The station may not be listening yet when this is called, so it tries up to 50 times with 100 ms
// between tries, about 5 s, and then throws. The caller owns the returned descriptor and closes
// it.
int conectar(int porta)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(quint16(porta));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int tentativa = 0; tentativa < 50; ++tentativa) {
        // A fresh socket for each try, since the state of a socket after a failed connect is
        // unspecified.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            // Without TCP_NODELAY the system may hold back small packets, and that delay would
            // show up in the measured times.
            const int um = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &um, sizeof um);
            return fd;
        }
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    throw std::runtime_error("the station does not listen");
}

// One completed exchange; a box whose reply never came leaves no entry.
struct Envio {
    Relogio::time_point enviada, respondida;
    QString resposta;
};

// The conveyor: one box, wait for its reply, the next box.
std::vector<Envio> enviarCaixas(int fd, const QStringList& caixas)
{
    std::vector<Envio> envios;
    envios.reserve(std::size_t(caixas.size()));
    char buffer[4096];
    // Stops at the first failure instead of skipping the box, so envios[i] always belongs to
    // caixas[i]; medir relies on this to match the times.
    for (const QString& caixa : caixas) {
        const QByteArray bytes = base::paraCp1252(caixa);
        Envio e;
        e.enviada = Relogio::now();
        // MSG_NOSIGNAL turns a closed connection into an error result; otherwise SIGPIPE would end
        // the whole process, station included.
        if (::send(fd, bytes.constData(), std::size_t(bytes.size()), MSG_NOSIGNAL) != bytes.size()) break;
        // Blocks until bytes arrive. Zero means that the station closed the connection, a negative
        // value an error; what one call returns counts as the reply.
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        e.respondida = Relogio::now();
        if (n <= 0) break;
        e.resposta = base::deCp1252(QByteArray(buffer, int(n)));
        envios.push_back(e);
    }
    return envios;
}

// User plus system time of all threads in the process, the conveyor client's included, so the
// difference between two calls means the station's use only while the client is quiet.
double cpuProcessoMs()
{
    rusage r{};
    ::getrusage(RUSAGE_SELF, &r);
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
    return ms(r.ru_utime) + ms(r.ru_stime);
}

// Runs an event loop instead of sleeping, so that calls the worker queues for the main thread are
// still served.
void servir(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

double emMs(Relogio::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Returns the median, not the mean, and the 99th percentile by nearest rank. With 300 values these
// are the sorted entries 150 and 296 (297 - 1), counted from 0. An empty list returns early, as
// there is no entry to index.
QString mediaEp99(std::vector<double> v)
{
    if (v.empty()) return QStringLiteral("n/a");
    std::sort(v.begin(), v.end());
    const double mediana = v[v.size() / 2];
    const double p99 = v[std::size_t(std::ceil(0.99 * double(v.size()))) - 1];
    return QStringLiteral("median %1 ms, p99 %2 ms").arg(mediana, 0, 'f', 3).arg(p99, 0, 'f', 3);
}

// One run on one engine; false when the station failed.
bool medir(db::Dialect engine, int quantidade, int ociosoS)
{
    const QString nome = engine == db::Dialect::SQLite ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL");
    BancoBench banco(engine);
    db::Session sessao;
    sessao.open(db::DatabaseUrl::parse(banco.url()));
    {
        db::SchemaInstaller instalador(sessao);
        instalador.install();
        instalador.loadDemo();
    }
    // Comes after loadDemo, which brings the pre-label that is copied, and before the station
    // starts.
    const QStringList caixas = criarCaixas(quantidade);
    db::ErpGateway::daSessao()->setEmpresa(1);

    LinhaSelecionada linha;
    linha.idLinhaProducao = kLinhaTorfresma;
    linha.fornecedorEsteira = QStringLiteral("Torfresma");
    linha.portAutomatizacao = portaLivre();
    linha.imprimeEtiquetaErro = 1;
    ParametrosExecucao parametros;
    parametros.enderecoEscuta = QStringLiteral("127.0.0.1");

    // This and the view are used by reference from the station, so both are declared outside the
    // block that holds it.
    Tomadas tomadas;
    ViewSilenciosa view;
    bool ok = true;
    {
        ExecucaoEstacao execucao(
            view, [&](const ContextoExecucao& ctx) { return std::make_unique<EtapasCronometradas>(criarEtapasPadrao(ctx), tomadas); },
            parametros);
        QEventLoop esperaFim;
        QString falha;
        // With esperaFim as context the lambda runs in the main thread, where falha is read later.
        // An empty text means that the run ended without failure.
        QObject::connect(&execucao, &StationRunner::terminou, &esperaFim, [&](const QString& f) {
            falha = f;
            esperaFim.quit();
        });
        execucao.iniciar(linha, QStringLiteral("DEMO-STATION"));

        const int fd = conectar(linha.portAutomatizacao);
        QEventLoop esperaEsteira;
        std::vector<Envio> envios;
        // Sending blocks on each reply, and the worker needs the main thread to answer its status
        // calls, so the conveyor gets its own thread.
        std::thread esteira([&] {
            envios = enviarCaixas(fd, caixas);
            // Queued because the loop belongs to the main thread. The event also waits for exec()
            // if the conveyor finishes before the loop starts.
            QMetaObject::invokeMethod(&esperaEsteira, &QEventLoop::quit, Qt::QueuedConnection);
        });
        esperaEsteira.exec(); // the main thread serves the worker's status procedures meanwhile
        esteira.join();

        // Idle: the conveyor stays connected, no boxes come.
        servir(300);
        // Read after 300 ms of settling, so that what remains of the last box's work is not
        // counted as idle use.
        const double cpuAntes = cpuProcessoMs();
        const auto inicioOcioso = Relogio::now();
        servir(ociosoS * 1000);
        const double cpuOcioso = cpuProcessoMs() - cpuAntes;
        // The time that really passed, not the time asked for, is the divisor for the percentage.
        const double duracaoOcioso = emMs(Relogio::now() - inicioOcioso);

        // The wait that follows depends on emExecucao: a quit() sent before exec() has no effect,
        // so entering the loop after the run had ended would wait forever.
        execucao.parar();
        if (execucao.emExecucao()) esperaFim.exec(); // the worker finishes what it holds, the main thread serving its status procedures
        ::close(fd);
        if (!falha.isEmpty()) {
            out() << nome << ": the run failed: " << falha << Qt::endl;
            ok = false;
        }

        std::vector<double> idaVolta, ateTomada;
        int aceitas = 0;
        for (const Envio& e : envios) {
            idaVolta.push_back(emMs(e.respondida - e.enviada));
            if (e.resposta.startsWith(QLatin1String("200"))) ++aceitas;
        }
        {
            // Pairs box i with its sending time. A box that has no recorded start is left out of
            // this figure but stays in the round-trip one.
            std::lock_guard lock(tomadas.mutex);
            for (int i = 0; i < int(envios.size()); ++i)
                if (auto t = tomadas.quando.find(caixas[i]); t != tomadas.quando.end()) ateTomada.push_back(emMs(t->second - envios[std::size_t(i)].enviada));
        }
        // From the first sending to the last reply, so gaps between boxes count too: 300 boxes in
        // 60 s print as 5.0 boxes/s.
        const double total = envios.empty() ? 0 : emMs(envios.back().respondida - envios.front().enviada) / 1000.0;
        out() << nome << ": " << envios.size() << " boxes sent, " << aceitas << " answered \"200\", in "
              << QString::number(total, 'f', 2) << " s: " << QString::number(total > 0 ? double(envios.size()) / total : 0, 'f', 1)
              << " boxes/s" << Qt::endl;
        // One reply that does not start with 200 is enough to fail the run; only the first such
        // reply is printed.
        if (aceitas != int(envios.size()) && !envios.empty()) {
            for (const Envio& e : envios)
                if (!e.resposta.startsWith(QLatin1String("200"))) {
                    out() << "  first other reply: " << e.resposta << Qt::endl;
                    break;
                }
            ok = false;
        }
        out() << "  sent -> reply received:    " << mediaEp99(idaVolta) << Qt::endl;
        out() << "  sent -> worker takes box:  " << mediaEp99(ateTomada) << Qt::endl;
        // Both figures are in milliseconds: 25 ms of CPU over 5000 ms prints as 0.500 % of one
        // core.
        out() << "  idle CPU, " << QString::number(duracaoOcioso / 1000.0, 'f', 1) << " s without boxes: "
              << QString::number(cpuOcioso, 'f', 1) << " ms (" << QString::number(100.0 * cpuOcioso / duracaoOcioso, 'f', 3)
              << " % of one core)" << Qt::endl;
    }
    // The station is already destroyed here, and the database is dropped only when banco goes out
    // of scope after this.
    sessao.close();
    return ok;
}

int usage()
{
    QTextStream(stderr) << "usage: kordo-bench-station [--boxes N] [--idle-seconds S]\n"
                           "  PostgreSQL is measured too when KORDO_TEST_PG_URL is set\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int quantidade = 300, ocioso = 5;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        // Starts as "a value follows"; toInt then overwrites it with whether the value is a
        // number. A trailing --boxes, --boxes abc and --boxes 0 all lead to the usage text.
        bool ok = i + 1 < args.size();
        if (args[i] == QLatin1String("--boxes") && ok) quantidade = args[++i].toInt(&ok);
        else if (args[i] == QLatin1String("--idle-seconds") && ok) ocioso = args[++i].toInt(&ok);
        else ok = false;
        if (!ok || quantidade <= 0 || ocioso <= 0) return usage();
    }
    std::vector<db::Dialect> engines{db::Dialect::SQLite};
    if (!qEnvironmentVariableIsEmpty("KORDO_TEST_PG_URL")) engines.push_back(db::Dialect::PostgreSQL);
    bool ok = true;
    for (db::Dialect e : engines) {
        try {
            // medir stands first in the condition so that it runs even when the engine before it
            // failed.
            ok = medir(e, quantidade, ocioso) && ok;
        } catch (const std::exception& ex) {
            // Caught per engine, so an exception on SQLite still lets PostgreSQL be measured; the
            // exit code reports the failure.
            out() << "failed: " << ex.what() << Qt::endl;
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
