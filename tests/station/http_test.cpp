/*
 * Exercises the station's HTTP status server over real loopback sockets, and the parser for its
 * listening address. The request tests start a ServidorEstado, take the port it got from porta()
 * and send raw bytes, so malformed and unfinished requests can be tried too. One helper opens a
 * fresh connection per request and splits the reply; the limit and timeout tests hold sockets of
 * their own.
 */
#include "station/http/ServidorEstado.h"

#include <QElapsedTimer>
#include <QTcpSocket>

#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace station::http;

namespace {

struct Resposta {
    QByteArray status; // "HTTP/1.1 200 OK"
    QByteArray cabecalhos;
    QByteArray corpo;
};

// What the server answers to these raw bytes: the whole reply, once its
// Content-Length is in, or whatever came before the connection closed.
Resposta pedir(quint16 porta, const QByteArray& bruto)
{
    QTcpSocket c;
    c.connectToHost(QHostAddress::LocalHost, porta);
    EXPECT_TRUE(c.waitForConnected(2000));
    c.write(bruto);
    c.waitForBytesWritten(2000);
    QByteArray lido;
    QElapsedTimer relogio;
    relogio.start();
    while (relogio.elapsed() < 5000) {
        const int fim = lido.indexOf("\r\n\r\n");
        if (fim >= 0) {
            const QByteArray cab = lido.left(fim).toLower();
            const int i = cab.indexOf("content-length:");
            // The header block is lowercased by now and 15 is the length of "content-length:".
            // From "content-length: 12\r" the slice is " 12", trimmed to 12. If it is the last
            // header no CR follows, the computed length is negative and mid() takes the rest.
            // Without the header the body counts as empty.
            const qsizetype tamanho = i < 0 ? 0 : cab.mid(i + 15, cab.indexOf('\r', i) - i - 15).trimmed().toLongLong();
            if (lido.size() >= fim + 4 + tamanho) break;
        }
        // Silence for 200 ms ends the loop only if the socket is no longer connected; a slow
        // server gets further rounds. Bytes that came with the close are picked up by the read
        // after the loop.
        if (!c.waitForReadyRead(200) && c.state() != QAbstractSocket::ConnectedState) break;
        lido += c.readAll();
    }
    lido += c.readAll();
    Resposta r;
    const int fimStatus = lido.indexOf("\r\n");
    r.status = lido.left(fimStatus);
    const int fim = lido.indexOf("\r\n\r\n");
    r.cabecalhos = lido.mid(fimStatus + 2, fim - fimStatus - 2);
    r.corpo = fim < 0 ? QByteArray() : lido.mid(fim + 4);
    return r;
}

QByteArray get(const char* caminho) { return QByteArray("GET ") + caminho + " HTTP/1.1\r\nHost: estacao\r\n\r\n"; }

TEST(EnderecoHttp, ReadsAddressAndPortLoopbackByDefault)
{
    // A bare port, with or without the colon, means 127.0.0.1. An IPv6 address needs brackets to
    // keep its colons apart from the port's, and port 0 is accepted.
    const struct { const char* texto; const char* endereco; int porta; } bons[] = {
        {"9300", "127.0.0.1", 9300},
        {":9300", "127.0.0.1", 9300},
        {"0.0.0.0:9301", "0.0.0.0", 9301},
        {"[::1]:9302", "::1", 9302},
        {"10.1.2.3:0", "10.1.2.3", 0},
    };
    for (const auto& c : bons) {
        QString erro;
        const auto e = lerEnderecoHttp(QString::fromLatin1(c.texto), erro);
        ASSERT_TRUE(e) << c.texto << erro.toStdString();
        EXPECT_EQ(e->endereco, QHostAddress(QString::fromLatin1(c.endereco))) << c.texto;
        EXPECT_EQ(e->porta, c.porta) << c.texto;
    }
    // Host names are refused, not resolved, and 70000 is above the highest port, 65535. Each
    // refusal must also fill erro.
    for (const char* ruim : {"", "estacao", "127.0.0.1:", "127.0.0.1:70000", "nome.da.planta:9300", "1.2.3.4:-1"}) {
        QString erro;
        EXPECT_FALSE(lerEnderecoHttp(QString::fromLatin1(ruim), erro)) << ruim;
        EXPECT_FALSE(erro.isEmpty()) << ruim;
    }
}

TEST(ServidorEstado, ServesReadOnlyPagesAndRefusesTheRestWith4xx)
{
    ServidorEstado s(EnderecoHttp{});
    ASSERT_NE(s.porta(), 0);
    EXPECT_EQ(s.url(), QStringLiteral("http://127.0.0.1:%1/").arg(s.porta()));

    const Resposta metricas = pedir(s.porta(), get("/metrics"));
    EXPECT_EQ(metricas.status, "HTTP/1.1 200 OK");
    EXPECT_TRUE(metricas.cabecalhos.toLower().contains("content-type: text/plain; version=0.0.4")) << metricas.cabecalhos.toStdString();
    EXPECT_TRUE(metricas.corpo.contains("# TYPE kordo_caixas_total counter"));
    EXPECT_TRUE(metricas.corpo.contains("kordo_banco_disponivel 0")); // this test has no database

    const Resposta status = pedir(s.porta(), get("/status"));
    EXPECT_EQ(status.status, "HTTP/1.1 200 OK");
    EXPECT_TRUE(status.corpo.startsWith("{")) << status.corpo.toStdString();
    const Resposta pagina = pedir(s.porta(), get("/"));
    EXPECT_EQ(pagina.status, "HTTP/1.1 200 OK");
    EXPECT_TRUE(pagina.corpo.contains("http-equiv=\"refresh\""));

    // Known paths with another method get 405, an unknown path 404. In the last case the header
    // value alone is kMaximoPedidoBytes long, so the request line and header name push the total
    // over the limit.
    const struct { QByteArray pedido; const char* status; } recusas[] = {
        {"POST /metrics HTTP/1.1\r\nHost: e\r\nContent-Length: 2\r\n\r\nab", "HTTP/1.1 405 Method Not Allowed"},
        {"DELETE /status HTTP/1.1\r\nHost: e\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
        {get("/nada"), "HTTP/1.1 404 Not Found"},
        {"\x01\x02 isto nao e http\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET /metrics HTTP/1.1\r\nX-Grande: " + QByteArray(ServidorEstado::kMaximoPedidoBytes, 'a') + "\r\n\r\n",
         "HTTP/1.1 413 Payload Too Large"},
    };
    for (const auto& r : recusas) EXPECT_EQ(pedir(s.porta(), r.pedido).status, r.status) << r.pedido.left(40).toStdString();

    // Still serving after all of that.
    EXPECT_EQ(pedir(s.porta(), get("/metrics")).status, "HTTP/1.1 200 OK");
}

TEST(ServidorEstado, RefusesConnectionsBeyondItsLimitAndTakesNewOnesOnceTheyClose)
{
    ServidorEstado s(EnderecoHttp{});
    std::vector<std::unique_ptr<QTcpSocket>> abertas;
    // These sockets send nothing: an open connection takes a place even without a request. They
    // stay in the vector so that the next client is one too many.
    for (int i = 0; i < ServidorEstado::kMaximoConexoes; ++i) {
        abertas.push_back(std::make_unique<QTcpSocket>());
        abertas.back()->connectToHost(QHostAddress::LocalHost, s.porta());
        ASSERT_TRUE(abertas.back()->waitForConnected(2000));
    }
    EXPECT_EQ(pedir(s.porta(), get("/metrics")).status, "HTTP/1.1 503 Service Unavailable");
    abertas.front()->abort();
    abertas.erase(abertas.begin());
    // The server sees the close on its own thread: give it a moment.
    QByteArray status;
    for (int tentativa = 0; tentativa < 20 && status != "HTTP/1.1 200 OK"; ++tentativa) status = pedir(s.porta(), get("/metrics")).status;
    EXPECT_EQ(status, "HTTP/1.1 200 OK");
}

// A client that never finishes its request, a byte now and then, would hold
// its connection (and with enough of them every one) for ever.
TEST(ServidorEstado, ARequestThatNeverEndsIsClosedOnceItsTimeIsUp)
{
    // Bytes go out about every 100 ms, well inside the 300 ms limit, so a timer restarted by each
    // byte would never fire. The test passes only if the limit covers the whole request; the loop
    // gives up after 3000 ms.
    constexpr int ociosidade = 300;
    ServidorEstado s(EnderecoHttp{}, ociosidade);
    QTcpSocket c;
    c.connectToHost(QHostAddress::LocalHost, s.porta());
    ASSERT_TRUE(c.waitForConnected(2000));
    c.write("GET /metrics HTTP/1.1\r\nX-Lento: ");
    QElapsedTimer relogio;
    relogio.start();
    while (c.state() == QAbstractSocket::ConnectedState && relogio.elapsed() < 10 * ociosidade) {
        c.write("a");
        c.waitForBytesWritten(1000);
        c.waitForDisconnected(ociosidade / 3); // never idle for long
    }
    EXPECT_NE(c.state(), QAbstractSocket::ConnectedState) << "still open after " << relogio.elapsed() << " ms";
}

TEST(ServidorEstado, AnAddressInUseIsReported)
{
    ServidorEstado primeiro(EnderecoHttp{});
    // The constructor itself must throw, while primeiro is alive and holds the port.
    EXPECT_THROW(ServidorEstado(EnderecoHttp{QHostAddress(QHostAddress::LocalHost), primeiro.porta()}), std::runtime_error);
}

} // namespace
