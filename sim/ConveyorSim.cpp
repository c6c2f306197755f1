/*
 * Plays the conveyor's side of the link with a station. runConveyor reads the options and picks
 * the direction: for torfresma and wr it connects to the station and waits for a reply after each
 * box, while for aplipack it listens and only sends frames to the station that connects. The
 * strings come from FonteCaixas and travel as Windows-1252. The result is 0 after a full run, 1
 * when the connection or the box source fails, and 2 for a wrong option or supplier.
 */
#include "ConveyorSim.h"
#include "CaixasDemo.h"
#include "Windows1252.h"

#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QThread>

namespace sim {
namespace {

QTextStream& out()
{
    static QTextStream s(stdout);
    return s;
}

// Keeps trying until the limit, so the simulator may be started before the station. abort() resets
// the socket so that the next try can use it again.
bool conectar(QTcpSocket& s, const QString& host, quint16 porta, int limiteMs)
{
    QDeadlineTimer prazo(limiteMs);
    while (!prazo.hasExpired()) {
        s.connectToHost(host, porta);
        if (s.waitForConnected(1000)) return true;
        s.abort();
        QThread::msleep(200);
    }
    return false;
}

// Everything the station sends within a short quiet gap after its first byte.
QString lerResposta(QTcpSocket& s, int limiteMs)
{
    // An empty result means that nothing came within the limit. TCP keeps no message borders, so
    // pieces are joined until 150 ms pass in silence, a wait that each answered box pays.
    if (!s.waitForReadyRead(limiteMs)) return {};
    QByteArray r = s.readAll();
    while (s.waitForReadyRead(150)) r += s.readAll();
    return deWindows1252(r);
}

int clienteTorfresma(const QString& host, quint16 porta, const QStringList& caixas, int intervalo, int limiteResposta)
{
    QTcpSocket s;
    if (!conectar(s, host, porta, 15000)) {
        QTextStream(stderr) << "esteira: a estação não aceitou conexão em " << host << ":" << porta << "\n";
        return 1;
    }
    out() << "esteira: conectada à estação " << host << ":" << porta << Qt::endl;
    int respostas = 0;
    for (const QString& caixa : caixas) {
        // Notices a close that happened while waiting for the previous reply. Silence alone does
        // not end the run.
        if (s.state() != QAbstractSocket::ConnectedState) {
            out() << "esteira: a estação fechou a conexão" << Qt::endl;
            return 1;
        }
        s.write(paraWindows1252(caixa));
        s.flush();
        out() << "esteira: enviado  " << caixa << Qt::endl;
        const QString r = lerResposta(s, limiteResposta);
        if (r.isEmpty()) out() << "esteira: sem resposta" << Qt::endl;
        else {
            ++respostas;
            out() << "esteira: resposta " << r << Qt::endl;
        }
        QThread::msleep(ulong(intervalo));
    }
    out() << "esteira: " << caixas.size() << " enviadas, " << respostas << " respostas" << Qt::endl;
    s.disconnectFromHost();
    return 0;
}

int servidorAplipack(quint16 porta, const QStringList& frames, int intervalo)
{
    QTcpServer servidor;
    if (!servidor.listen(QHostAddress::Any, porta)) {
        QTextStream(stderr) << "esteira: não foi possível escutar na porta " << porta << "\n";
        return 1;
    }
    out() << "esteira Aplipack: aguardando a estação na porta " << porta << Qt::endl;
    if (!servidor.waitForNewConnection(30000)) {
        QTextStream(stderr) << "esteira: a estação não se conectou\n";
        return 1;
    }
    // The socket is a child of servidor, which deletes it, so it is not deleted here.
    QTcpSocket* s = servidor.nextPendingConnection();
    out() << "esteira Aplipack: estação conectada de " << s->peerAddress().toString() << Qt::endl;
    for (const QString& f : frames) {
        // Pauses before the first frame too, which leaves the station time after connecting.
        QThread::msleep(ulong(intervalo));
        s->write(paraWindows1252(f));
        // No event loop runs here, so this wait is what gets the bytes written.
        s->waitForBytesWritten(1000);
        out() << "esteira Aplipack: enviado " << f << Qt::endl;
    }
    QThread::msleep(ulong(intervalo));
    s->disconnectFromHost();
    return 0;
}

} // namespace

int runConveyor(const QStringList& args)
{
    QString fornecedor = QStringLiteral("torfresma");
    QString host = QStringLiteral("127.0.0.1");
    // 0 and -1 stand for "not given": the defaults depend on the supplier, which is known only
    // after all options are read.
    int porta = 0, intervalo = 300, limiteResposta = -1;
    FonteCaixas fonte;
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args[i];
        const QString v = i + 1 < args.size() ? args[i + 1] : QString();
        if (a == QLatin1String("--supplier")) { fornecedor = v.toLower(); ++i; }
        else if (a == QLatin1String("--host")) { host = v; ++i; }
        else if (a == QLatin1String("--port")) { porta = v.toInt(); ++i; }
        else if (a == QLatin1String("--interval-ms")) { intervalo = v.toInt(); ++i; }
        else if (a == QLatin1String("--reply-timeout-ms")) { limiteResposta = v.toInt(); ++i; }
        else if (!fonte.opcao(args, i)) {
            QTextStream(stderr) << "opção desconhecida: " << a << "\n";
            return 2;
        }
    }
    // Also covers building the box list, which throws when the database cannot supply a pre-label.
    try {
        if (fornecedor == QLatin1String("aplipack"))
            return servidorAplipack(quint16(porta ? porta : 9101), fonte.framesAplipack(), intervalo);
        const bool wr = fornecedor == QLatin1String("wr");
        if (!wr && fornecedor != QLatin1String("torfresma")) {
            QTextStream(stderr) << "fornecedor desconhecido: " << fornecedor << " (torfresma, wr, aplipack)\n";
            return 2;
        }
        // WR hears back only on a failure of the run: do not wait long for silence.
        if (limiteResposta < 0) limiteResposta = wr ? 500 : 5000;
        return clienteTorfresma(host, quint16(porta ? porta : (wr ? 9103 : 9102)), fonte.caixas(), intervalo, limiteResposta);
    } catch (const std::exception& e) {
        QTextStream(stderr) << QString::fromStdString(e.what()) << "\n";
        return 1;
    }
}

} // namespace sim
