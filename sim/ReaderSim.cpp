// kordo-linesim reader: a barcode reader on a pseudo-terminal. Each line on
// stdin (or each --leituras entry, one per --intervalo) is sent as one reading.
#include "ReaderSim.h"
#include "base/PedidoParada.h"

#include "PseudoTerminal.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <unistd.h>

namespace sim {

// Product 123, pre-label 4567, temperature 'R', line type 'N' and 5 pieces give
// "0000001230000004567RN005%". The widths are minimums: a number with more digits is not cut and
// makes the reading longer than 25 characters.
QString leituraPreEtiqueta(qint64 codigoProduto, qint64 preEtiqueta, QChar temperatura, QChar tipoLinha, int pecas)
{
    // The filler "0" is appended apart: "%40" would read as placeholder 40.
    return QStringLiteral("%1%2%3%4").arg(codigoProduto, 9, 10, QLatin1Char('0')).arg(preEtiqueta, 10, 10, QLatin1Char('0')).arg(temperatura).arg(tipoLinha)
           + QLatin1Char('0') + QStringLiteral("%1%").arg(pecas, 2, 10, QLatin1Char('0'));
}

// Readings come from two sources, the timed list and stdin, and both go through the same enviar
// lambda. The handlers capture local variables by reference, which holds because exec() runs
// inside this function.
int runReader(const QStringList& args)
{
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Leitor de código de barras simulado"));
    p.addOptions({
        {QStringLiteral("pty"), QStringLiteral("cria um pseudo-terminal e um link para ele neste caminho"), QStringLiteral("link")},
        {QStringLiteral("leituras"), QStringLiteral("leituras separadas por vírgula, enviadas em sequência"), QStringLiteral("lista")},
        {QStringLiteral("intervalo"), QStringLiteral("ms entre as leituras da lista (3000)"), QStringLiteral("ms"), QStringLiteral("3000")},
        {QStringLiteral("inicio"), QStringLiteral("texto antes de cada leitura"), QStringLiteral("texto")},
        {QStringLiteral("fim"), QStringLiteral("texto depois de cada leitura (use \\r para CR)"), QStringLiteral("texto")},
    });
    p.addHelpOption();
    p.process(QStringList{QStringLiteral("kordo-linesim reader")} + args);

    QTextStream out(stdout);
    if (!p.isSet(QStringLiteral("pty"))) {
        out << "informe --pty LINK\n";
        return 2;
    }
    // A shell passes \r as two characters, a backslash and a letter; this turns them into the
    // single control character, and does the same for \n.
    auto decodificar = [](QString t) { return t.replace(QLatin1String("\\r"), QLatin1String("\r")).replace(QLatin1String("\\n"), QLatin1String("\n")); };
    const QString inicio = decodificar(p.value(QStringLiteral("inicio")));
    const QString fim = decodificar(p.value(QStringLiteral("fim")));

    PseudoTerminal pty;
    pty.criarLink(p.value(QStringLiteral("pty")));
    out << "leitor em " << p.value(QStringLiteral("pty")) << " -> " << pty.slavePath() << "\n";
    out.flush();

    auto enviar = [&](const QString& leitura) {
        // The length is checked without the prefix and suffix. A reading of another size is still
        // sent, so that the station's handling of bad readings can be tried.
        if (leitura.size() != 25) out << "aviso: leitura com " << leitura.size() << " caracteres\n";
        const bool ok = pty.enviar((inicio + leitura + fim).toLatin1());
        out << (ok ? "enviado: " : "não enviado (ninguém lendo): ") << leitura << "\n";
        out.flush();
    };

    // Empty entries are dropped: "a,,b" gives two readings.
    QStringList fila = p.value(QStringLiteral("leituras")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    QTimer relogio;
    QObject::connect(&relogio, &QTimer::timeout, [&] {
        // The first reading leaves one interval after the start, not at once, and the timer stops
        // on the tick after the last one.
        if (fila.isEmpty()) return relogio.stop();
        enviar(fila.takeFirst().trimmed());
    });
    // A zero or unreadable interval becomes 1 ms.
    if (!fila.isEmpty()) relogio.start(qMax(1, p.value(QStringLiteral("intervalo")).toInt()));

    QSocketNotifier entrada(STDIN_FILENO, QSocketNotifier::Read);
    QTextStream in(stdin);
    QObject::connect(&entrada, &QSocketNotifier::activated, [&] {
        QString linha;
        if (!in.readLineInto(&linha)) {
            // At end of input the descriptor stays readable, so an enabled notifier would fire
            // without pause. The timed list goes on.
            entrada.setEnabled(false);
            return;
        }
        if (!linha.trimmed().isEmpty()) enviar(linha.trimmed());
    });
    const base::PedidoParada parada([] { QCoreApplication::quit(); }); // a stop takes the link away with it
    return QCoreApplication::exec();
}

} // namespace sim
