/*
 * Answers a line-based text protocol over TCP from a map of tags, and feeds queued boxes into
 * those tags through a two-flag handshake. Each received line goes to responder(), which reads or
 * changes the map and returns one reply line. A write also schedules avancar(), which loads the
 * next box once the station has set Pronto to 1 and the box before it has been taken. The map, the
 * queue and the flags have no lock, so calls must come from the thread the object lives in, with
 * its event loop running.
 */
#include "PlcSim.h"
#include "CaixasDemo.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>

namespace sim {

PlcSimulado::PlcSimulado(const QString& base, QObject* parent) : QObject(parent), m_base(base), m_servidor(new QTcpServer(this))
{
    // The order of this list is the index that NAME takes: 0 is Pronto, 1 is Identificador and 2
    // to 33 are the data tags, so LIST answers "OK 34".
    m_nomes << tagPronto() << tagIdent();
    for (int i = 0; i < 32; ++i) m_nomes << QStringLiteral("%1.Dados[%2]").arg(base).arg(i);
    // Pronto starting at "0" keeps every box in the queue until a station writes "1" to it.
    for (const QString& n : m_nomes) m_tags[n] = QStringLiteral("0");
    QObject::connect(m_servidor, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* s = m_servidor->nextPendingConnection()) {
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                while (s->canReadLine()) {
                    // trimmed() takes off the line end, so "\n" and "\r\n" both work; without it
                    // no tag name would match.
                    const QString pedido = QString::fromLatin1(s->readLine()).trimmed();
                    s->write(responder(pedido).toLatin1() + '\n');
                }
                if (s->bytesAvailable() > 4096) s->abort(); // no line in sight: not our client
            });
        }
    });
}

// A connection still open is closed without its "disconnected" handler: the
// deferred delete it would post outlives the object and, with a thread that
// ends next, the thread's event queue.
PlcSimulado::~PlcSimulado()
{
    // The server is the parent of the sockets it hands out, and it still exists here because
    // children are deleted later, in the QObject destructor.
    for (QTcpSocket* s : m_servidor->findChildren<QTcpSocket*>()) {
        s->disconnect();
        delete s;
    }
}

bool PlcSimulado::escutar(const QHostAddress& endereco, quint16 porta)
{
    // Port 0 lets the system pick a free port, which porta() then reports.
    return m_servidor->listen(endereco, porta);
}

quint16 PlcSimulado::porta() const
{
    return m_servidor->serverPort();
}

void PlcSimulado::enfileirarCaixa(const QString& caixa)
{
    // The box may go straight to the tags: avancar() takes it at once if the station is ready and
    // no other box is waiting to be collected.
    m_caixas.append(caixa);
    avancar();
}

void PlcSimulado::definirForaDoAr(bool foraDoAr)
{
    m_foraDoAr = foraDoAr;
    registrar(foraDoAr ? QStringLiteral("fora do ar") : QStringLiteral("de volta"));
    // Coming back may release a box that was queued, or allowed by Pronto, before the outage. When
    // going off, avancar() returns without doing anything.
    avancar();
}

QString PlcSimulado::responder(const QString& pedido)
{
    // The first word is the command and the rest its argument. While the PLC is off, only READ and
    // WRITE are refused; LIST, NAME and ADD still answer.
    const QString comando = pedido.section(QLatin1Char(' '), 0, 0);
    // The server is still there; the PLC behind it answers nothing.
    if (m_foraDoAr && (comando == QLatin1String("READ") || comando == QLatin1String("WRITE")))
        return QStringLiteral("ERR PLC fora do ar");
    const QString resto = pedido.section(QLatin1Char(' '), 1);
    if (comando == QLatin1String("LIST")) return QStringLiteral("OK %1").arg(m_nomes.size());
    if (comando == QLatin1String("NAME")) {
        bool ok = false;
        const int i = resto.toInt(&ok);
        return ok && i >= 0 && i < m_nomes.size() ? QStringLiteral("OK ") + m_nomes[i] : QStringLiteral("ERR índice");
    }
    if (comando == QLatin1String("ADD")) return m_tags.contains(resto) ? QStringLiteral("OK") : QStringLiteral("ERR tag desconhecida");
    if (comando == QLatin1String("READ")) {
        if (!m_tags.contains(resto)) return QStringLiteral("ERR tag desconhecida");
        const QString v = m_tags[resto];
        bool numero = false;
        // Only the success flag matters here: a value that parses as an integer is sent as "OK I
        // 65", any other as "OK T abc".
        v.toLongLong(&numero);
        return (numero ? QStringLiteral("OK I ") : QStringLiteral("OK T ")) + v;
    }
    if (comando == QLatin1String("WRITE")) {
        const QString nome = resto.section(QLatin1Char(' '), 0, 0);
        if (!m_tags.contains(nome)) return QStringLiteral("ERR tag desconhecida");
        // Everything after the tag name is the value, spaces included, so "WRITE Esteira04.Pronto
        // 1" stores "1".
        const QString valor = resto.section(QLatin1Char(' '), 1);
        // Only a change is logged, so a station that keeps writing the same value does not fill
        // the output.
        if (m_tags[nome] != valor) registrar(QStringLiteral("estação escreveu %1 = %2").arg(nome, valor));
        m_tags[nome] = valor;
        // Writing 0 to Identificador is how the station confirms a box. The m_caixaNoPlc test
        // keeps a repeated 0, or one sent before any box, from being counted as a delivery.
        if (nome == tagIdent() && valor == QLatin1String("0") && m_caixaNoPlc) {
            m_caixaNoPlc = false;
            ++m_entregues;
            registrar(QStringLiteral("caixa recebida pela estação"));
        }
        // The next box waits for the event loop, so this write is answered first and the tags do
        // not change while requests already received are being handled. Any write can trigger it,
        // since Pronto turning 1 matters as much as Identificador turning 0.
        QTimer::singleShot(0, this, [this] { avancar(); });
        return QStringLiteral("OK");
    }
    return QStringLiteral("ERR comando");
}

void PlcSimulado::avancar()
{
    // Both flags are checked because m_caixaNoPlc stays set until the station writes exactly "0",
    // whatever else it puts in Identificador.
    if (m_foraDoAr || m_caixas.isEmpty() || m_caixaNoPlc || m_tags[tagPronto()] != QLatin1String("1") || m_tags[tagIdent()] == QLatin1String("1"))
        return;
    const QString caixa = m_caixas.takeFirst();
    // All 32 tags are rewritten so that nothing of a longer earlier box remains: "AB" gives 65, 66
    // and then thirty zeros. Characters past the 32nd are not sent.
    for (int i = 0; i < 32; ++i)
        m_tags[QStringLiteral("%1.Dados[%2]").arg(m_base).arg(i)] = QString::number(i < caixa.size() ? caixa[i].unicode() : 0);
    // Raised only after the data tags are filled, since this flag tells the station they can be
    // read.
    m_tags[tagIdent()] = QStringLiteral("1");
    m_caixaNoPlc = true;
    registrar(QStringLiteral("caixa disponível: ") + caixa);
}

int runPlc(const QStringList& args)
{
    QTextStream out(stdout);
    quint16 porta = 9104;
    QString base = QStringLiteral("Esteira04");
    FonteCaixas fonte;
    int espera = 0, quedaEm = -1, quedaPor = 0;
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args[i];
        // An option given last without its value gets an empty string, which reads as 0 for the
        // numeric ones.
        const QString v = i + 1 < args.size() ? args[i + 1] : QString();
        if (a == QLatin1String("--port")) { porta = quint16(v.toUInt()); ++i; }
        else if (a == QLatin1String("--tags")) { base = v; ++i; }
        else if (a == QLatin1String("--exit-after-ms")) { espera = v.toInt(); ++i; }
        else if (a == QLatin1String("--down-at-ms")) { quedaEm = v.toInt(); ++i; }
        else if (a == QLatin1String("--down-for-ms")) { quedaPor = v.toInt(); ++i; }
        else if (!fonte.opcao(args, i)) {
            QTextStream(stderr) << "opção desconhecida: " << a << "\n";
            return 2;
        }
    }
    QStringList caixas;
    try {
        caixas = fonte.caixas(32);
    } catch (const std::exception& e) {
        QTextStream(stderr) << QString::fromStdString(e.what()) << "\n";
        return 1;
    }
    PlcSimulado plc(base);
    plc.aoRegistrar = [&](const QString& t) { out << "plc: " << t << Qt::endl; };
    if (!plc.escutar(QHostAddress::LocalHost, porta)) {
        QTextStream(stderr) << "não foi possível escutar em 127.0.0.1:" << porta << "\n";
        return 1;
    }
    out << "plc: tags " << base << ".* em 127.0.0.1:" << plc.porta() << Qt::endl;
    // This only fills the queue: no request is served before exec(), so Pronto is still 0.
    for (const QString& c : caixas) plc.enfileirarCaixa(c);
    if (espera > 0) QTimer::singleShot(espera, qApp, [] { qApp->quit(); });
    // The second delay is also counted from now: --down-at-ms 5000 with --down-for-ms 2000 goes
    // off at 5000 and returns at 7000.
    if (quedaEm >= 0) {
        QTimer::singleShot(quedaEm, &plc, [&plc] { plc.definirForaDoAr(true); });
        QTimer::singleShot(quedaEm + quedaPor, &plc, [&plc] { plc.definirForaDoAr(false); });
    }
    return QCoreApplication::exec();
}

} // namespace sim
