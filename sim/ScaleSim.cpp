// kordo-linesim scale: a scale streaming weight frames over a pseudo-terminal
// or to TCP clients. Commands on stdin change what it sends.
#include "ScaleSim.h"
#include "base/PedidoParada.h"

#include "PseudoTerminal.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>
#include <cmath>
#include <memory>
#include <unistd.h>

namespace sim {

// Builds a blank body, lays the weight field and then the stability character over it, and wraps
// the result in the start and end characters. With the default layout 12.5 kg becomes 12500
// thousandths and is sent as character 2, "012500", character 3.
QByteArray montarQuadro(const LayoutBalanca& l, double pesoKg, bool estavel)
{
    QByteArray corpo(qMax(l.tamanho, 0), ' ');
    // The sign is handled apart, below. Rounding matters because a product may fall just under the
    // whole number: 0.29 times 100 gives 28.999..., which a plain cast would turn into 28.
    const long long unidades = std::llround(std::fabs(pesoKg) * std::pow(10.0, l.decimais));
    // Padding and truncation keep the field at exactly larguraPeso characters, so what follows it
    // does not shift.
    QByteArray campo = QByteArray::number(unidades).rightJustified(l.larguraPeso, '0', true);
    // The sign takes the place of the first character instead of widening the field: -1.25 kg with
    // three decimals goes from "001250" to "-01250".
    if (pesoKg < 0 && !campo.isEmpty()) campo[0] = '-';
    // From a 1-based position to an index; 0 or a negative position counts as 1.
    const int inicio = qMax(l.posicaoPeso, 1) - 1;
    // The body grows when the field does not fit: size 6 with a field of 6 at position 3 gives 8
    // characters.
    if (corpo.size() < inicio + campo.size()) corpo.resize(inicio + campo.size(), ' ');
    corpo.replace(inicio, campo.size(), campo);
    // Written after the weight, so it wins if the two positions overlap. A position past the end
    // extends the body with blanks.
    if (l.posicaoEstab > 0) {
        if (corpo.size() < l.posicaoEstab) corpo.resize(l.posicaoEstab, ' ');
        corpo[l.posicaoEstab - 1] = (estavel ? l.caracterEstavel : l.caracterInstavel).toLatin1();
    }
    QByteArray quadro;
    if (l.inicio > 0) quadro += char(l.inicio);
    quadro += corpo;
    if (l.fim > 0) quadro += char(l.fim);
    return quadro;
}

namespace {

// The scale's behaviour, changed from stdin.
struct Estado {
    // In kg. The oscillation is added per frame and never stored here.
    double peso = 12.5;
    // Stops the frames, while the timer and the connections carry on.
    bool silencio = false;
    bool ruido = false;
    // Makes the weight oscillate and also selects the unstable character in the frame.
    bool instavel = false;
};

// "12,5" / "12.5": a new weight; "silencio", "fala", "ruido", "limpo", "instavel", "estavel".
void aplicarComando(Estado& e, const QString& linha, QTextStream& out)
{
    const QString c = linha.trimmed().toLower();
    bool ok = false;
    // A number is tried before the words. The replacement works on a copy, so c keeps its text for
    // the comparisons below.
    const double peso = QString(c).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    if (ok) e.peso = peso;
    else if (c == QLatin1String("silencio")) e.silencio = true;
    else if (c == QLatin1String("fala")) e.silencio = false;
    else if (c == QLatin1String("ruido")) e.ruido = true;
    else if (c == QLatin1String("limpo")) e.ruido = false;
    else if (c == QLatin1String("instavel")) e.instavel = true;
    else if (c == QLatin1String("estavel")) e.instavel = false;
    else if (!c.isEmpty()) {
        out << "comando desconhecido: " << linha << "\n";
        // An unknown word leaves the state as it was and skips the status line.
        out.flush();
        return;
    }
    // An empty line gets here too, so pressing Enter shows the current state without changing it.
    out << "peso " << e.peso << (e.silencio ? " silencio" : "") << (e.ruido ? " ruido" : "")
        << (e.instavel ? " instavel" : "") << "\n";
    out.flush();
}

QByteArray ruidoBinario()
{
    // The upper bound is excluded, so this gives 1 to 11 bytes. They can take any value, the start
    // and end codes included, so a receiver may see a false frame start.
    QByteArray r(int(QRandomGenerator::global()->bounded(1, 12)), '\0');
    for (char& c : r) c = char(QRandomGenerator::global()->bounded(256));
    return r;
}

} // namespace

// Sets up one output, either the pseudo-terminal or the TCP server, and then lets a timer send one
// frame per interval. Commands from stdin change estado between frames, and everything runs in the
// same event loop, so no lock is needed.
int runScale(const QStringList& args)
{
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Balança simulada"));
    p.addOptions({
        {QStringLiteral("pty"), QStringLiteral("cria um pseudo-terminal e um link para ele neste caminho"), QStringLiteral("link")},
        {QStringLiteral("tcp"), QStringLiteral("escuta nesta porta TCP de 127.0.0.1"), QStringLiteral("porta")},
        {QStringLiteral("peso"), QStringLiteral("peso inicial em kg (12.5)"), QStringLiteral("kg"), QStringLiteral("12.5")},
        {QStringLiteral("inicio"), QStringLiteral("código do caractere de início (2; 0 nenhum)"), QStringLiteral("n"), QStringLiteral("2")},
        {QStringLiteral("fim"), QStringLiteral("código do caractere de fim (3; 0 nenhum)"), QStringLiteral("n"), QStringLiteral("3")},
        {QStringLiteral("tamanho"), QStringLiteral("caracteres entre início e fim (6)"), QStringLiteral("n"), QStringLiteral("6")},
        {QStringLiteral("posicao-peso"), QStringLiteral("posição do campo de peso (1)"), QStringLiteral("n"), QStringLiteral("1")},
        {QStringLiteral("largura-peso"), QStringLiteral("largura do campo de peso (6)"), QStringLiteral("n"), QStringLiteral("6")},
        {QStringLiteral("decimais"), QStringLiteral("casas decimais implícitas (3)"), QStringLiteral("n"), QStringLiteral("3")},
        {QStringLiteral("posicao-estab"), QStringLiteral("posição do caractere de estabilidade (0 nenhum)"), QStringLiteral("n"), QStringLiteral("0")},
        {QStringLiteral("estavel"), QStringLiteral("caractere de peso estável (S)"), QStringLiteral("c"), QStringLiteral("S")},
        {QStringLiteral("intervalo"), QStringLiteral("ms entre quadros (200)"), QStringLiteral("ms"), QStringLiteral("200")},
        {QStringLiteral("ruido"), QStringLiteral("bytes aleatórios entre os quadros")},
        {QStringLiteral("instavel"), QStringLiteral("peso oscilando, marcado instável")},
        {QStringLiteral("silencio"), QStringLiteral("começa sem enviar nada")},
    });
    p.addHelpOption();
    p.process(QStringList{QStringLiteral("kordo-linesim scale")} + args);

    QTextStream out(stdout);
    // Equal answers mean both or neither were given; exactly one output is required.
    if (p.isSet(QStringLiteral("pty")) == p.isSet(QStringLiteral("tcp"))) {
        out << "informe --pty LINK ou --tcp PORTA\n";
        return 2;
    }
    LayoutBalanca layout;
    layout.inicio = p.value(QStringLiteral("inicio")).toInt();
    layout.fim = p.value(QStringLiteral("fim")).toInt();
    layout.tamanho = p.value(QStringLiteral("tamanho")).toInt();
    layout.posicaoPeso = p.value(QStringLiteral("posicao-peso")).toInt();
    layout.larguraPeso = p.value(QStringLiteral("largura-peso")).toInt();
    layout.decimais = p.value(QStringLiteral("decimais")).toInt();
    layout.posicaoEstab = p.value(QStringLiteral("posicao-estab")).toInt();
    const QString estavel = p.value(QStringLiteral("estavel"));
    // Only the first character counts, and an empty value keeps the default.
    if (!estavel.isEmpty()) layout.caracterEstavel = estavel.at(0);

    Estado estado;
    // Accepts a decimal comma as the stdin command does.
    estado.peso = p.value(QStringLiteral("peso")).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
    estado.ruido = p.isSet(QStringLiteral("ruido"));
    estado.instavel = p.isSet(QStringLiteral("instavel"));
    estado.silencio = p.isSet(QStringLiteral("silencio"));

    // Only one output is filled: pty stays null in TCP mode and clientes stays empty in
    // pseudo-terminal mode. The timer handler can therefore serve both without asking for the
    // mode.
    std::unique_ptr<PseudoTerminal> pty;
    QTcpServer servidor;
    QList<QTcpSocket*> clientes;
    if (p.isSet(QStringLiteral("pty"))) {
        pty = std::make_unique<PseudoTerminal>();
        pty->criarLink(p.value(QStringLiteral("pty")));
        out << "balança em " << p.value(QStringLiteral("pty")) << " -> " << pty->slavePath() << "\n";
    } else {
        if (!servidor.listen(QHostAddress::LocalHost, quint16(p.value(QStringLiteral("tcp")).toUInt()))) {
            out << "não foi possível escutar: " << servidor.errorString() << "\n";
            return 1;
        }
        QObject::connect(&servidor, &QTcpServer::newConnection, [&] {
            while (QTcpSocket* s = servidor.nextPendingConnection()) {
                clientes << s;
                QObject::connect(s, &QTcpSocket::disconnected, [&clientes, s] {
                    // The list does not own the sockets. Taking this one out before its deletion
                    // keeps the timer from writing to a dead object.
                    clientes.removeAll(s);
                    s->deleteLater();
                });
            }
        });
        out << "balança TCP em 127.0.0.1:" << servidor.serverPort() << "\n";
    }
    out.flush();

    QSocketNotifier entrada(STDIN_FILENO, QSocketNotifier::Read);
    QTextStream in(stdin);
    QObject::connect(&entrada, &QSocketNotifier::activated, [&] {
        QString linha;
        if (!in.readLineInto(&linha)) {
            entrada.setEnabled(false); // stdin closed: keep streaming as configured
            return;
        }
        aplicarComando(estado, linha, out);
    });

    QTimer relogio;
    QObject::connect(&relogio, &QTimer::timeout, [&] {
        // The timer keeps running, so "fala" takes effect on the next tick.
        if (estado.silencio) return;
        // A new offset for each frame, from -0.1 up to just under 0.1 kg: a weight of 12.5 is sent
        // as something between 12.4 and 12.6.
        const double oscilacao = estado.instavel ? QRandomGenerator::global()->bounded(0.2) - 0.1 : 0;
        QByteArray dados = montarQuadro(layout, estado.peso + oscilacao, !estado.instavel);
        // The noise goes in front of the complete frame, so it falls between frames and never
        // inside one.
        if (estado.ruido) dados.prepend(ruidoBinario());
        // The result is ignored on purpose of the stream: with nobody reading, the line fills up
        // and later frames are lost, but the timer goes on.
        if (pty) pty->enviar(dados);
        for (QTcpSocket* s : clientes) s->write(dados);
    });
    // The minimum of 1 ms matters because a zero interval would fire on every pass of the event
    // loop.
    relogio.start(qMax(1, p.value(QStringLiteral("intervalo")).toInt()));
    const base::PedidoParada parada([] { QCoreApplication::quit(); }); // a stop takes the link away with it
    return QCoreApplication::exec();
}

} // namespace sim
