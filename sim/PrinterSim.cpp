/*
 * Accepts TCP connections and stores what each one sends as a numbered label file. The end of a
 * job is the client closing its connection, as nothing in the data is parsed: bytes pile up in a
 * buffer per connection and are written out on disconnect. Several clients can send at once, but
 * the numbers follow the order in which they finish.
 */
#include "PrinterSim.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>

namespace sim {

int runPrinter(const QStringList& args)
{
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Impressora de etiquetas em TCP: cada conexão é uma etiqueta, guardada como arquivo."));
    p.addOptions({
        {QStringLiteral("listen"), QStringLiteral("porta TCP (9100)"), QStringLiteral("PORTA"), QStringLiteral("9100")},
        {QStringLiteral("out"), QStringLiteral("pasta das etiquetas recebidas"), QStringLiteral("PASTA"), QStringLiteral(".")},
        {QStringLiteral("host"), QStringLiteral("endereço de escuta (127.0.0.1)"), QStringLiteral("IP"), QStringLiteral("127.0.0.1")},
    });
    p.addHelpOption();
    // The parser takes the first entry as the program name, so one is put in front. It ends the
    // process itself on --help or an unknown option.
    p.process(QStringList{QStringLiteral("kordo-linesim printer")} + args);
    QTextStream out(stdout);
    const QDir pasta(p.value(QStringLiteral("out")));
    // Creates missing parent folders too, and succeeds if the folder already exists.
    if (!QDir().mkpath(pasta.path())) {
        QTextStream(stderr) << "pasta inválida: " << pasta.path() << "\n";
        return 2;
    }
    static QTcpServer servidor;
    if (!servidor.listen(QHostAddress(p.value(QStringLiteral("host"))), quint16(p.value(QStringLiteral("listen")).toUInt()))) {
        QTextStream(stderr) << "não foi possível escutar: " << servidor.errorString() << "\n";
        return 2;
    }
    out << "impressora escutando em " << servidor.serverAddress().toString() << ":" << servidor.serverPort() << "\n";
    out.flush();
    // Starts from 0 in each run; the loop below moves it past files that are already there.
    static int contador = 0;
    QObject::connect(&servidor, &QTcpServer::newConnection, [&servidor = servidor, pasta]() {
        while (QTcpSocket* s = servidor.nextPendingConnection()) {
            // One buffer per connection, shared by the two handlers and freed by the disconnect
            // handler.
            auto* dados = new QByteArray;
            QObject::connect(s, &QTcpSocket::readyRead, s, [s, dados] { dados->append(s->readAll()); });
            QObject::connect(s, &QTcpSocket::disconnected, s, [s, dados, pasta] {
                // Picks up bytes still waiting in the socket, so the tail of the label is not
                // lost.
                dados->append(s->readAll());
                // Never over an earlier run's label: the next free number.
                QString nome;
                QFile f;
                // NewOnly makes the open fail on an existing file. With etiqueta-0001.zpl and
                // etiqueta-0002.zpl in the folder, the first label of a run becomes
                // etiqueta-0003.zpl.
                do {
                    nome = pasta.filePath(QStringLiteral("etiqueta-%1.zpl").arg(++contador, 4, 10, QLatin1Char('0')));
                    f.setFileName(nome);
                } while (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly) && f.exists() && contador < 1000000);
                f.write(*dados);
                QTextStream(stdout) << "etiqueta " << nome << " (" << dados->size() << " bytes)" << Qt::endl;
                delete dados;
                s->deleteLater();
            });
        }
    });
    return QCoreApplication::exec();
}

} // namespace sim
