#include "base/Cp1252.h"
#include "station/links/LinkEsteira.h"
#include "support/QtPrinters.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <future>

using namespace station::links;

namespace {

// A free port on the loopback, for a link that must pick its own.
int portaLivre()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

std::optional<MensagemEsteira> proxima(FilaMensagens& fila)
{
    auto f = std::async(std::launch::async, [&] { return fila.aguardar(); });
    if (f.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        fila.interromper();
        return std::nullopt;
    }
    return f.get();
}

bool conectar(QTcpSocket& s, int porta, const QHostAddress& origem = {})
{
    if (!origem.isNull()) s.bind(origem);
    s.connectToHost(QHostAddress::LocalHost, quint16(porta));
    return s.waitForConnected(5000);
}

std::unique_ptr<LinkEsteira> servidor(int porta, const QString& host = {}, int maximo = 4096)
{
    ConfiguracaoEsteira c;
    c.fornecedor = Fornecedor::Torfresma;
    c.porta = porta;
    c.host = host;
    c.enderecoEscuta = QStringLiteral("127.0.0.1");
    c.tamanhoMaximoMensagem = maximo;
    auto link = criarServidorEsteira(c);
    link->abrir();
    return link;
}

} // namespace

TEST(ServidorEsteira, MessagesQueueAndRepliesGoBackOnTheirConnection)
{
    const int porta = portaLivre();
    auto link = servidor(porta);
    QTcpSocket a, b;
    ASSERT_TRUE(conectar(a, porta));
    ASSERT_TRUE(conectar(b, porta));

    b.write("0000010010000200001R1004%12500g");
    b.waitForBytesWritten(5000);
    auto m = proxima(link->fila());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->texto, QStringLiteral("0000010010000200001R1004%12500g"));

    // two messages in one segment, separated by a line break, are two receive events
    a.write("CAIXA1\r\nCAIXA2\r\n");
    a.waitForBytesWritten(5000);
    auto m1 = proxima(link->fila());
    auto m2 = proxima(link->fila());
    ASSERT_TRUE(m1 && m2);
    EXPECT_EQ(m1->texto, QStringLiteral("CAIXA1"));
    EXPECT_EQ(m2->texto, QStringLiteral("CAIXA2"));
    EXPECT_NE(m1->conexao, m->conexao);

    link->responder(m->conexao, QStringLiteral("400: ERROR_0026: Falha comunicaçõa balança (ERRO3) Torfresma"));
    ASSERT_TRUE(b.waitForReadyRead(5000));
    QByteArray resposta = b.readAll();
    while (b.waitForReadyRead(100)) resposta += b.readAll();
    EXPECT_EQ(resposta, base::paraCp1252(QStringLiteral("400: ERROR_0026: Falha comunicaçõa balança (ERRO3) Torfresma")));
    EXPECT_FALSE(a.waitForReadyRead(200)); // the other conveyor connection hears nothing

    // a reply to a connection that has gone is dropped, the link lives on
    b.disconnectFromHost();
    link->responder(m->conexao, QStringLiteral("200: Transação OK"));
    link->fechar();
    EXPECT_FALSE(link->aberto());
}

TEST(ServidorEsteira, RefusesOverlongMessagesAndKeepsListening)
{
    const int porta = portaLivre();
    auto link = servidor(porta, {}, 64);
    {
        QTcpSocket lixo;
        ASSERT_TRUE(conectar(lixo, porta));
        QByteArray grande(1 << 20, '\0');
        for (int i = 0; i < grande.size(); ++i) grande[i] = char(i * 31);
        lixo.write(grande);
        lixo.waitForBytesWritten(2000);
        auto m = proxima(link->fila());
        ASSERT_TRUE(m);
        EXPECT_EQ(m->tipo, MensagemEsteira::Tipo::Recusada);
        EXPECT_TRUE(lixo.state() == QAbstractSocket::UnconnectedState || lixo.waitForDisconnected(5000));
    }
    {
        QTcpSocket metade; // disconnects in the middle of a message: what came is one message
        ASSERT_TRUE(conectar(metade, porta));
        metade.write("00000100100");
        metade.waitForBytesWritten(2000);
        metade.abort();
        auto m = proxima(link->fila());
        ASSERT_TRUE(m);
        EXPECT_EQ(m->texto, QStringLiteral("00000100100"));
    }
    QTcpSocket depois;
    ASSERT_TRUE(conectar(depois, porta));
    depois.write(QByteArray("ok\0\xff", 4));
    depois.waitForBytesWritten(2000);
    auto m = proxima(link->fila());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->texto, QStringLiteral("ok") + QChar(0) + QChar(0xFF));
}

TEST(ServidorEsteira, AdmitsOnlyTheConfiguredHost)
{
    const int porta = portaLivre();
    auto link = servidor(porta, QStringLiteral("127.0.0.1"));
    QTcpSocket intruso;
    if (conectar(intruso, porta, QHostAddress(QStringLiteral("127.0.0.2")))) {
        intruso.write("0000010010000200001R1004%12500g");
        intruso.waitForBytesWritten(2000);
        EXPECT_TRUE(intruso.state() == QAbstractSocket::UnconnectedState || intruso.waitForDisconnected(5000));
    }
    QTcpSocket esteira;
    ASSERT_TRUE(conectar(esteira, porta, QHostAddress(QStringLiteral("127.0.0.1"))));
    esteira.write("da esteira");
    esteira.waitForBytesWritten(2000);
    auto m = proxima(link->fila());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->texto, QStringLiteral("da esteira")); // nothing of the intruder came first
}

TEST(ServidorEsteira, PortInUseIsReported)
{
    QTcpServer ocupado;
    ASSERT_TRUE(ocupado.listen(QHostAddress::LocalHost, 0));
    ConfiguracaoEsteira c;
    c.porta = ocupado.serverPort();
    c.enderecoEscuta = QStringLiteral("127.0.0.1");
    EXPECT_THROW(criarServidorEsteira(c)->abrir(), std::runtime_error);
    c.enderecoEscuta = QStringLiteral("não é endereço");
    EXPECT_THROW(criarServidorEsteira(c)->abrir(), std::runtime_error);
}

TEST(ClienteEsteira, ReceivesTrimmedFramesAndReconnects)
{
    QTcpServer aplipack;
    ASSERT_TRUE(aplipack.listen(QHostAddress::LocalHost, 0));
    ConfiguracaoEsteira c;
    c.fornecedor = Fornecedor::Aplipack;
    c.host = QStringLiteral("127.0.0.1");
    c.porta = aplipack.serverPort();
    auto link = criarClienteEsteira(c);
    link->abrir();
    ASSERT_TRUE(aplipack.waitForNewConnection(5000));
    EXPECT_TRUE(link->aguardarConexao(5000));
    QTcpSocket* estacao = aplipack.nextPendingConnection();
    estacao->write("  01ABC1234 001234012 1.250  ");
    estacao->waitForBytesWritten(2000);
    auto m = proxima(link->fila());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->texto, QStringLiteral("01ABC1234 001234012 1.250"));

    // the conveyor drops the connection: the link comes back by itself
    estacao->abort();
    ASSERT_TRUE(aplipack.waitForNewConnection(10000));
    EXPECT_TRUE(link->aguardarConexao(5000));
    QTcpSocket* denovo = aplipack.nextPendingConnection();
    denovo->write("NO LEIDO");
    denovo->waitForBytesWritten(2000);
    m = proxima(link->fila());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->texto, QStringLiteral("NO LEIDO"));
    link->fechar();
    EXPECT_FALSE(link->aberto());
}
