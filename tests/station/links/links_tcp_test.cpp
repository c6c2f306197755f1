/*
 * Tests both kinds of conveyor link over real TCP on the loopback: the server a conveyor connects
 * to and the client that connects to a conveyor. A test writes bytes on a socket, the link cuts
 * them into messages on its side, and the test takes them from the link's FilaMensagens; replies
 * go back through the connection number a message carries. A link has to be configured before
 * abrir, and waiting on its queue blocks, so the helpers wait on a second thread with a time
 * limit.
 */
#include "base/Cp1252.h"
#include "station/links/LinkEsteira.h"
#include "support/QtPrinters.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <future>
#include <mutex>
#include <thread>

using namespace station::links;

namespace {

// A free port on the loopback, for a link that must pick its own.
int portaLivre()
{
    // Port 0 lets the system choose. The server closes on return, which frees the number for the
    // link to bind.
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

std::optional<MensagemEsteira> proxima(FilaMensagens& fila)
{
    // Takes the next message, or nothing after 10 seconds. aguardar blocks without a limit, so it
    // runs on another thread.
    auto f = std::async(std::launch::async, [&] { return fila.aguardar(); });
    if (f.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Needed before returning: the future of std::async waits for its task when destroyed, so
        // a wait that is still blocked would hang the test here.
        fila.interromper();
        return std::nullopt;
    }
    return f.get();
}

bool conectar(QTcpSocket& s, int porta, const QHostAddress& origem = {})
{
    // Binding to a chosen loopback address makes the connection appear to come from another
    // machine, which the host check relies on.
    if (!origem.isNull()) s.bind(origem);
    s.connectToHost(QHostAddress::LocalHost, quint16(porta));
    return s.waitForConnected(5000);
}

ConfiguracaoEsteira configuracao(int porta, const QString& host = QStringLiteral("127.0.0.1"))
{
    ConfiguracaoEsteira c;
    c.fornecedor = Fornecedor::Torfresma;
    c.porta = porta;
    // host is whom the server admits, or whom a client would connect to; enderecoEscuta is the
    // local address it listens on. They are equal here only because everything runs on the
    // loopback.
    c.host = host;
    c.enderecoEscuta = QStringLiteral("127.0.0.1");
    return c;
}

std::unique_ptr<LinkEsteira> servidor(const ConfiguracaoEsteira& c)
{
    auto link = criarServidorEsteira(c);
    // Opened before it is returned, so callers can connect at once. Tests that expect abrir to
    // fail or must set a callback first create the link themselves.
    link->abrir();
    return link;
}

std::unique_ptr<LinkEsteira> servidor(int porta) { return servidor(configuracao(porta)); }

// What came until the queue stayed empty for `quieto` ms.
QStringList recebidas(FilaMensagens& fila, int quieto = 400)
{
    QStringList textos;
    for (;;) {
        // One wait per message. If it times out it is still pending and would take the first
        // message of the next case, so it must be ended and not just abandoned.
        auto f = std::async(std::launch::async, [&] { return fila.aguardar(); });
        if (f.wait_for(std::chrono::milliseconds(quieto)) != std::future_status::ready) {
            fila.colocar({MensagemEsteira::Tipo::Caixa, QStringLiteral("fim"), 0, {}}); // ends the wait, taken by it
            f.get();
            return textos;
        }
        const auto m = f.get();
        // Refusals get a prefix, so a refused message can never pass for an accepted one with the
        // same text.
        textos << (m->tipo == MensagemEsteira::Tipo::Recusada ? QStringLiteral("recusada: ") + m->conteudo : m->texto);
    }
}

// The two have different lengths, 31 and 30 characters, because the weight has five digits in one
// and four in the other. A fixed message length would therefore not separate them.
const char* const kCaixa1 = "0000010010000200001R1004%12500g";
const char* const kCaixa2 = "0000010010000200002R1004%9875g";

} // namespace

// Messages are cut by what they are, however TCP cuts the bytes: a box
// string by its layout, a line break, else a pause longer than the gap.
TEST(ServidorEsteira, FramesMessagesByContentNotByReceipt)
{
    struct Caso {
        const char* nome;
        std::vector<std::pair<QByteArray, int>> partes; // bytes, then a pause in ms
        QStringList esperadas;
    };
    const QString c1 = QString::fromLatin1(kCaixa1), c2 = QString::fromLatin1(kCaixa2);
    const QByteArray b1(kCaixa1), b2(kCaixa2);
    // A box string that has begun is given more time than other text: a pause of 300 ms does not
    // end it, one of 1600 ms does, while "NO READ" ends at the ordinary gap. Empty lines between
    // two breaks give no message. An empty list of parts stands for the first box sent one byte at
    // a time.
    const std::vector<Caso> casos = {
        {"a box a byte at a time", {}, {c1}},
        {"a box torn longer than the gap (a retransmission)", {{b1.left(12), 300}, {b1.mid(12), 0}}, {c1}},
        {"two boxes in one write", {{b1 + b2, 0}}, {c1, c2}},
        {"two boxes cut across each other", {{b1.left(20), 20}, {b1.mid(20) + b2.left(3), 20}, {b2.mid(3), 0}}, {c1, c2}},
        {"line breaks end messages", {{"ERRO3\r\n" + b1 + "\r\n\r\n" + b2 + "\n", 0}}, {QStringLiteral("ERRO3"), c1, c2}},
        {"a message with no end ends at the gap", {{"NO READ", 600}, {b1, 0}}, {QStringLiteral("NO READ"), c1}},
        {"letters in the product code are still one message", {{"ABC0010010000200001R1004%12500g" + b2, 0}},
         {QStringLiteral("ABC0010010000200001R1004%12500g"), c2}},
        {"a box without its weight ends at the gap", {{"0000010010000200001R1004%", 1600}, {b2, 0}},
         {QStringLiteral("0000010010000200001R1004%"), c2}},
    };
    const int porta = portaLivre();
    auto c = configuracao(porta);
    // Shorter than the 300 ms tear and far longer than the 2 ms between single bytes, so the cases
    // fall clearly on one side or the other.
    c.intervaloMensagemMs = 100;
    auto link = servidor(c);
    // A copy, because the byte-by-byte case fills in its parts here.
    for (Caso caso : casos) {
        if (caso.partes.empty())
            for (char b : b1) caso.partes.push_back({QByteArray(1, b), 2});
        QTcpSocket esteira;
        esteira.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        ASSERT_TRUE(conectar(esteira, porta)) << caso.nome;
        for (const auto& [bytes, pausa] : caso.partes) {
            esteira.write(bytes);
            esteira.waitForBytesWritten(2000);
            if (pausa) std::this_thread::sleep_for(std::chrono::milliseconds(pausa));
        }
        // The 400 ms of quiet in recebidas exceed the 100 ms gap, so a surplus message that ends
        // only by its pause would still be caught.
        EXPECT_EQ(recebidas(link->fila()), caso.esperadas) << caso.nome;
    }
}

TEST(ServidorEsteira, RepliesGoBackOnTheConnectionTheMessageCameOn)
{
    const int porta = portaLivre();
    auto link = servidor(porta);
    // Two connections from the same address: only the connection number in the message can tell
    // the link where the reply belongs.
    QTcpSocket a, b;
    ASSERT_TRUE(conectar(a, porta));
    ASSERT_TRUE(conectar(b, porta));
    b.write(kCaixa1);
    b.waitForBytesWritten(5000);
    auto m = proxima(link->fila());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->texto, QString::fromLatin1(kCaixa1));

    link->responder(m->conexao, QStringLiteral("400: ERROR_0026: Falha comunicaçõa balança (ERRO3) Torfresma"));
    ASSERT_TRUE(b.waitForReadyRead(5000));
    QByteArray resposta = b.readAll();
    while (b.waitForReadyRead(100)) resposta += b.readAll();
    // Replies leave in code page 1252, where ç and õ take one byte each. The comparison is exact,
    // so nothing may be added at the end either.
    EXPECT_EQ(resposta, base::paraCp1252(QStringLiteral("400: ERROR_0026: Falha comunicaçõa balança (ERRO3) Torfresma")));
    EXPECT_FALSE(a.waitForReadyRead(200)); // the other conveyor connection hears nothing

    // a reply to a connection that has gone is dropped, the link lives on
    b.disconnectFromHost();
    link->responder(m->conexao, QStringLiteral("200: Transação OK"));
    link->fechar();
    EXPECT_FALSE(link->aberto());
}

// Bytes no box string holds, and messages past the maximum, are refused on
// their connection, shown escaped; the connection goes on.
TEST(ServidorEsteira, RefusesControlBytesAndOverlongMessagesAndGoesOn)
{
    const int porta = portaLivre();
    auto c = configuracao(porta);
    c.tamanhoMaximoMensagem = 64;
    auto link = servidor(c);
    QTcpSocket esteira;
    ASSERT_TRUE(conectar(esteira, porta));
    auto enviar = [&](const QByteArray& bytes) {
        esteira.write(bytes);
        // A single wait may hand over only part of the data, so it repeats until the buffer is
        // empty; the megabyte below needs this.
        while (esteira.bytesToWrite() > 0 && esteira.waitForBytesWritten(2000)) {}
    };
    // The literal is split after \0 because the digits that follow would otherwise be read as part
    // of the octal escape. The length is given, 5 + 1 + 26 = 32, since the zero byte would end the
    // string early.
    enviar(QByteArray("00000\0" "10010000200001R1004%12500g", 32));
    auto m = proxima(link->fila());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->tipo, MensagemEsteira::Tipo::Recusada);
    // Positions count from 1: five zeros come first, so the zero byte is number 6.
    EXPECT_TRUE(m->texto.contains(QStringLiteral("0x00 na posição 6"))) << m->texto.toStdString();
    EXPECT_EQ(m->conteudo, QStringLiteral("00000\\x0010010000200001R1004%12500g"));
    EXPECT_NE(m->conexao, 0u);

    enviar("ok\x1b[2J\xff");
    m = proxima(link->fila());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->tipo, MensagemEsteira::Tipo::Recusada);
    // Only the control byte 0x1B is escaped. 0xFF is a printable letter in code page 1252 and is
    // kept as it is.
    EXPECT_EQ(m->conteudo, QStringLiteral("ok\\x1b[2J") + QChar(0xFF));

    enviar(QByteArray(1 << 20, 'x') + "\r\n"); // a megabyte: one refusal, the rest dropped up to its end
    m = proxima(link->fila());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->tipo, MensagemEsteira::Tipo::Recusada);
    EXPECT_TRUE(m->texto.contains(QStringLiteral("mais de 64 bytes"))) << m->texto.toStdString();
    // Only the first 64 bytes are kept for display, however long the message was.
    EXPECT_EQ(m->conteudo.size(), 64);
    // The line break closed the overlong message, so this box starts clean and must not be taken
    // for part of the dropped rest.
    enviar(kCaixa1);
    m = proxima(link->fila());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->texto, QString::fromLatin1(kCaixa1));
    EXPECT_EQ(esteira.state(), QAbstractSocket::ConnectedState);

    QTcpSocket metade; // disconnects in the middle of a message: what came is one message
    ASSERT_TRUE(conectar(metade, porta));
    metade.write("00000100100");
    // The bytes must have left first, because abort throws away what is still in the socket's
    // buffer.
    metade.waitForBytesWritten(2000);
    metade.abort();
    m = proxima(link->fila());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->texto, QStringLiteral("00000100100"));
}

TEST(ServidorEsteira, AdmitsOnlyTheLinesHostAndSaysWhoItRefused)
{
    const int porta = portaLivre();
    // Created without the opening helper, since aoAvisar has to be in place before the link starts
    // to accept.
    auto link = criarServidorEsteira(configuracao(porta));
    // Warnings may come from the link's own thread, so the list is locked wherever it is touched,
    // also for the final check while the link is still open.
    std::mutex mutex;
    QStringList avisos;
    link->aoAvisar = [&](const QString& t) {
        std::lock_guard lock(mutex);
        avisos << t;
    };
    link->abrir();
    for (int i = 0; i < 3; ++i) {
        QTcpSocket intruso;
        // The system can complete a connection before the link has looked at the address.
        // Connecting may therefore succeed, and the refusal shows as a close right afterwards.
        if (conectar(intruso, porta, QHostAddress(QStringLiteral("127.0.0.2")))) {
            intruso.write(kCaixa1);
            intruso.waitForBytesWritten(2000);
            EXPECT_TRUE(intruso.state() == QAbstractSocket::UnconnectedState || intruso.waitForDisconnected(5000));
        }
    }
    QTcpSocket esteira;
    ASSERT_TRUE(conectar(esteira, porta, QHostAddress(QStringLiteral("127.0.0.1"))));
    esteira.write(kCaixa2);
    esteira.waitForBytesWritten(2000);
    EXPECT_EQ(recebidas(link->fila()), (QStringList{QString::fromLatin1(kCaixa2)})); // nothing of the intruder
    std::lock_guard lock(mutex);
    ASSERT_EQ(avisos.size(), 1) << avisos.join(QLatin1Char('|')).toStdString(); // once a minute per address
    EXPECT_TRUE(avisos[0].contains(QStringLiteral("127.0.0.2"))) << avisos[0].toStdString();
}

TEST(ServidorEsteira, HostByNameIsLookedUpAndNoHostAcceptsNothing)
{
    int porta = portaLivre();
    auto link = servidor(configuracao(porta, QStringLiteral("localhost")));
    QTcpSocket esteira;
    ASSERT_TRUE(conectar(esteira, porta));
    esteira.write(kCaixa1);
    esteira.waitForBytesWritten(2000);
    auto m = proxima(link->fila());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->texto, QString::fromLatin1(kCaixa1));
    EXPECT_TRUE(link->aberto());

    porta = portaLivre();
    // A host of blanks counts as none. Opening must fail instead of admitting everyone, and the
    // reason stays readable in erro after the exception.
    auto semHost = criarServidorEsteira(configuracao(porta, QStringLiteral("  ")));
    EXPECT_THROW(semHost->abrir(), std::runtime_error);
    EXPECT_FALSE(semHost->aberto());
    EXPECT_TRUE(semHost->erro().contains(QStringLiteral("Host de automação não informado"))) << semHost->erro().toStdString();
    QTcpSocket ninguem;
    // Nothing may be listening on the port after the failed opening.
    EXPECT_FALSE(conectar(ninguem, porta));
}

// Connections are capped per address and in all: the least recently active
// makes room, so a conveyor that connects again is never locked out; a
// silent one is closed after the idle time.
TEST(ServidorEsteira, CapsConnectionsAndClosesIdleOnes)
{
    const int porta = portaLivre();
    auto c = configuracao(porta);
    // With two places and five connections, the third pushes out the first, the fourth the second
    // and the fifth the third, which leaves indexes 3 and 4.
    c.conexoesPorEndereco = 2;
    c.conexaoOciosaMs = 1500;
    auto link = servidor(c);
    std::vector<std::unique_ptr<QTcpSocket>> ociosas;
    for (int i = 0; i < 5; ++i) {
        ociosas.push_back(std::make_unique<QTcpSocket>());
        ASSERT_TRUE(conectar(*ociosas.back(), porta));
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // accepted in this order
    }
    // The state is looked at first because waitForDisconnected returns false on a socket that is
    // already closed.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(ociosas[i]->state() == QAbstractSocket::UnconnectedState || ociosas[i]->waitForDisconnected(5000)) << i;
    // False here means that the 100 ms passed with the connection still open.
    for (int i = 3; i < 5; ++i) EXPECT_FALSE(ociosas[i]->waitForDisconnected(100)) << i;

    // Index 4 speaks about 900 ms after index 3 connected, which restarts its 1500 ms. Index 3
    // then closes at about 1500 ms and index 4 only at about 2400 ms, so the 200 ms check in
    // between finds it open.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ociosas[4]->write(kCaixa1);
    ociosas[4]->waitForBytesWritten(2000);
    EXPECT_EQ(recebidas(link->fila()), (QStringList{QString::fromLatin1(kCaixa1)}));
    // the silent one goes after the idle time, the one that spoke a little later
    EXPECT_TRUE(ociosas[3]->waitForDisconnected(5000));
    EXPECT_FALSE(ociosas[4]->waitForDisconnected(200));
    EXPECT_TRUE(ociosas[4]->waitForDisconnected(5000));
}

TEST(ServidorEsteira, PortInUseIsReported)
{
    // Holds the port for the whole test, so the link cannot bind it.
    QTcpServer ocupado;
    ASSERT_TRUE(ocupado.listen(QHostAddress::LocalHost, 0));
    ConfiguracaoEsteira c = configuracao(ocupado.serverPort());
    EXPECT_THROW(criarServidorEsteira(c)->abrir(), std::runtime_error);
    c.enderecoEscuta = QStringLiteral("não é endereço");
    EXPECT_THROW(criarServidorEsteira(c)->abrir(), std::runtime_error);
}

TEST(ClienteEsteira, ReceivesTrimmedFramesAndReconnects)
{
    // The roles are reversed: the test plays the conveyor and listens, and the station's link
    // connects to it.
    QTcpServer aplipack;
    ASSERT_TRUE(aplipack.listen(QHostAddress::LocalHost, 0));
    ConfiguracaoEsteira c;
    c.fornecedor = Fornecedor::Aplipack;
    c.host = QStringLiteral("127.0.0.1");
    c.porta = aplipack.serverPort();
    auto link = criarClienteEsteira(c);
    link->abrir();
    ASSERT_TRUE(aplipack.waitForNewConnection(5000));
    // The system accepting the connection does not mean the link has noticed it yet, so its own
    // view is awaited too.
    EXPECT_TRUE(link->aguardarConexao(5000));
    // The socket belongs to the QTcpServer, which deletes it; it must not be used after the server
    // is gone.
    QTcpSocket* estacao = aplipack.nextPendingConnection();
    estacao->write("  01ABC1234 001234012 1.250  ");
    estacao->waitForBytesWritten(2000);
    auto m = proxima(link->fila());
    ASSERT_TRUE(m);
    // Blanks are removed at both ends only; the ones between the fields are part of the message.
    EXPECT_EQ(m->texto, QStringLiteral("01ABC1234 001234012 1.250"));

    // the conveyor drops the connection: the link comes back by itself
    estacao->abort();
    // abrir is not called again, so this connection can only come from the link itself. The limit
    // is longer than at the start to leave room for a pause before it retries.
    ASSERT_TRUE(aplipack.waitForNewConnection(10000));
    EXPECT_TRUE(link->aguardarConexao(5000));
    QTcpSocket* denovo = aplipack.nextPendingConnection();
    denovo->write("NO LEIDO");
    denovo->waitForBytesWritten(2000);
    // Read from the same queue as before the break: a reconnection does not replace it.
    m = proxima(link->fila());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->texto, QStringLiteral("NO LEIDO"));
    link->fechar();
    EXPECT_FALSE(link->aberto());
}
