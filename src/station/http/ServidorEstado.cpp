#include "ServidorEstado.h"
#include "PaginaEstado.h"

#include "db/DbError.h"
#include "db/Query.h"
#include "station/Metricas.h"

#include <QElapsedTimer>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QEventLoop>
#include <QTimer>

#include <future>
#include <stdexcept>

namespace station::http {

std::optional<EnderecoHttp> lerEnderecoHttp(const QString& texto, QString& erro)
{
    const QString t = texto.trimmed();
    const int doisPontos = t.lastIndexOf(QLatin1Char(':'));
    QString host = doisPontos < 0 ? QString() : t.left(doisPontos);
    const QString porta = doisPontos < 0 ? t : t.mid(doisPontos + 1);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) host = host.mid(1, host.size() - 2);
    bool ok = false;
    const uint n = porta.toUInt(&ok);
    if (!ok || n > 65535) {
        erro = QStringLiteral("porta inválida em \"%1\" (ENDEREÇO:PORTA)").arg(texto);
        return std::nullopt;
    }
    EnderecoHttp e;
    e.porta = quint16(n);
    if (!host.isEmpty() && !e.endereco.setAddress(host)) {
        erro = QStringLiteral("endereço inválido em \"%1\" (um endereço IP)").arg(texto);
        return std::nullopt;
    }
    return e;
}

namespace {

using Resposta = QHttpServerResponse;
using Codigo = QHttpServerResponse::StatusCode;

// Closes the connection with a status line of its own, for what never reaches
// the HTTP server's handlers.
void recusar(QTcpSocket* s, const char* status)
{
    s->write(QByteArray("HTTP/1.1 ") + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    s->disconnectFromHost();
}

// "METHOD target HTTP/1.x" when the first line is in; true while it is not.
bool linhaDePedidoValida(const QByteArray& inicio)
{
    const qsizetype fim = inicio.indexOf('\n');
    if (fim < 0) return true;
    static const QRegularExpression linha(QStringLiteral("^[A-Z]{1,16} [\\x21-\\x7e]{1,8000} HTTP/1\\.[01]\\r?$"));
    return linha.match(QString::fromLatin1(inicio.left(fim))).hasMatch();
}

// Hands the HTTP server its connections, at most kMaximoConexoes at a time,
// each holding at most kMaximoPedidoBytes unread and closed when no answer
// has gone out for the idle time.
class ServidorTcpLimitado final : public QTcpServer {
public:
    explicit ServidorTcpLimitado(int ociosidadeMs) : m_ociosidadeMs(ociosidadeMs) {}

protected:
    void incomingConnection(qintptr descritor) override
    {
        auto* s = new QTcpSocket(this);
        if (!s->setSocketDescriptor(descritor)) {
            delete s;
            return;
        }
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        if (m_abertas >= ServidorEstado::kMaximoConexoes) {
            recusar(s, "503 Service Unavailable");
            return;
        }
        ++m_abertas;
        // A child's destructor, not a signal: the HTTP server drops every
        // connection of a socket whose request it could not parse.
        new Contador(s, m_abertas);
        s->setReadBufferSize(ServidorEstado::kMaximoPedidoBytes);
        auto* ocioso = new QTimer(s);
        ocioso->setSingleShot(true);
        ocioso->start(m_ociosidadeMs);
        connect(ocioso, &QTimer::timeout, s, [s] { s->abort(); s->deleteLater(); });
        // Before the HTTP server's own handler, which keeps a request's bytes
        // until it is whole: a request that fills the buffer is too large, and
        // one whose first line is no request line gets its 400 here (the
        // server would only close the connection).
        auto recebidos = std::make_shared<qint64>(0);
        // Answered: the next request starts, with the time a request may take.
        // Its own bytes never buy it more, or a byte now and then would hold
        // the connection for ever.
        connect(s, &QTcpSocket::bytesWritten, s, [recebidos, ocioso, ms = m_ociosidadeMs] {
            *recebidos = 0;
            ocioso->start(ms);
        });
        connect(s, &QTcpSocket::readyRead, s, [s, recebidos] {
            const qint64 novos = s->bytesAvailable();
            const bool inicio = *recebidos == 0;
            *recebidos += novos;
            const char* recusa = *recebidos >= ServidorEstado::kMaximoPedidoBytes        ? "413 Payload Too Large"
                                 : inicio && !linhaDePedidoValida(s->peek(qMin<qint64>(novos, 8192))) ? "400 Bad Request"
                                                                                                     : nullptr;
            if (!recusa) return;
            QObject::disconnect(s, &QTcpSocket::readyRead, nullptr, nullptr);
            s->read(novos);
            recusar(s, recusa);
        });
        addPendingConnection(s);
    }

private:
    class Contador final : public QObject {
    public:
        Contador(QObject* pai, int& abertas) : QObject(pai), m_abertas(abertas) {}
        ~Contador() override { --m_abertas; }

    private:
        int& m_abertas;
    };
    int m_abertas = 0;
    int m_ociosidadeMs;
};

Resposta soLeitura(const QHttpServerRequest& pedido, const std::function<Resposta()>& gerar)
{
    if (pedido.method() != QHttpServerRequest::Method::Get && pedido.method() != QHttpServerRequest::Method::Head) {
        Resposta r(QByteArrayLiteral("text/plain; charset=utf-8"), QByteArrayLiteral("somente GET\n"), Codigo::MethodNotAllowed);
        r.addHeader(QByteArrayLiteral("Allow"), QByteArrayLiteral("GET, HEAD"));
        return r;
    }
    Resposta r = gerar();
    r.addHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store"));
    return r;
}

} // namespace

class ServidorEstado::Nucleo final : public QObject {
public:
    QString escutar(const EnderecoHttp& e, int ociosidadeMs, quint16& porta)
    {
        auto* tcp = new ServidorTcpLimitado(ociosidadeMs);
        if (!tcp->listen(e.endereco, e.porta)) {
            const QString erro = tcp->errorString();
            delete tcp;
            return erro;
        }
        porta = tcp->serverPort();
        m_http = new QHttpServer(this);
        m_http->route(QStringLiteral("/metrics"), [this](const QHttpServerRequest& p) {
            return soLeitura(p, [this] {
                return Resposta(QByteArrayLiteral("text/plain; version=0.0.4; charset=utf-8"), exposicaoPrometheus(retrato()));
            });
        });
        m_http->route(QStringLiteral("/status"), [this](const QHttpServerRequest& p) {
            return soLeitura(p, [this] { return Resposta(QByteArrayLiteral("application/json"), estadoJson(retrato())); });
        });
        m_http->route(QStringLiteral("/"), [this](const QHttpServerRequest& p) {
            return soLeitura(p, [this] { return Resposta(QByteArrayLiteral("text/html; charset=utf-8"), paginaEstado(retrato())); });
        });
        m_http->bind(tcp);
        return {};
    }

private:
    RetratoMetricas retrato()
    {
        if (!m_ultimaSonda.isValid() || m_ultimaSonda.elapsed() >= 1000) {
            sondarBanco();
            m_ultimaSonda.start();
        }
        return Metricas::daEstacao().retrato();
    }

    // The round trip of one small statement that also reads the separation lot
    // of the last recorded box. The first one opens this thread's connection
    // and prepares the statement: it runs once untimed.
    void sondarBanco()
    {
        const std::optional<double> loteEntrada = Metricas::daEstacao().retrato().loteEntradaAtual;
        try {
            if (!m_conectado) lerLote(loteEntrada);
            m_conectado = true;
            QElapsedTimer relogio;
            relogio.start();
            const std::optional<double> lote = lerLote(loteEntrada);
            Metricas::daEstacao().sondaBanco(double(relogio.nsecsElapsed()) / 1e9, lote, {});
        } catch (const db::DatabaseError& e) {
            Metricas::daEstacao().sondaBanco(std::nullopt, std::nullopt, e.message());
        } catch (const std::exception& e) {
            Metricas::daEstacao().sondaBanco(std::nullopt, std::nullopt, QString::fromStdString(e.what()));
        }
    }

    static std::optional<double> lerLote(const std::optional<double>& loteEntrada)
    {
        db::Query q;
        q.setSql(QStringList{QStringLiteral("SELECT ls.sequencia_lote"),
                             QStringLiteral("  FROM kordo_pcp.lote_entrada le"),
                             QStringLiteral("  JOIN kordo_pcp.pre_etiqueta pe ON pe.id_pre_etiqueta = le.id_pre_etiqueta"),
                             QStringLiteral("  JOIN kordo_pcp.lote_separacao ls ON ls.id_lote_separacao = pe.id_lote_separacao"),
                             QStringLiteral(" WHERE le.id_lote_entrada = :id_lote_entrada")});
        // Before the first recorded box: the same statement, finding nothing.
        q.paramByName(QStringLiteral("id_lote_entrada")).setFloat(loteEntrada.value_or(-1));
        q.open();
        if (q.eof()) return std::nullopt;
        return q.fieldByName(QStringLiteral("sequencia_lote")).asFloat();
    }

    QHttpServer* m_http = nullptr;
    QElapsedTimer m_ultimaSonda;
    bool m_conectado = false;
};

// A thread of the standard library with an event loop of its own: its
// database connection is closed with the thread's other per-thread state,
// while the loop's objects are already gone.
ServidorEstado::ServidorEstado(const EnderecoHttp& endereco, int ociosidadeMs) : m_endereco(endereco), m_ociosidadeMs(ociosidadeMs)
{
    std::promise<QString> escuta;
    std::future<QString> resultado = escuta.get_future();
    m_thread = std::thread([this, &escuta] {
        QEventLoop laco; // first: the sockets need this thread's event dispatcher
        Nucleo nucleo;
        const QString erro = nucleo.escutar(m_endereco, m_ociosidadeMs, m_porta);
        if (erro.isEmpty()) m_laco = &laco;
        escuta.set_value(erro);
        if (erro.isEmpty()) laco.exec();
    });
    const QString erro = resultado.get();
    if (!erro.isEmpty()) {
        m_thread.join();
        throw std::runtime_error(
            QStringLiteral("status HTTP em %1:%2: %3").arg(m_endereco.endereco.toString()).arg(m_endereco.porta).arg(erro).toStdString());
    }
}

ServidorEstado::~ServidorEstado()
{
    QMetaObject::invokeMethod(m_laco, &QEventLoop::quit, Qt::QueuedConnection);
    m_thread.join();
}

QString ServidorEstado::url() const
{
    QString host = m_endereco.endereco.toString();
    if (m_endereco.endereco.protocol() == QAbstractSocket::IPv6Protocol) host = QLatin1Char('[') + host + QLatin1Char(']');
    return QStringLiteral("http://%1:%2/").arg(host).arg(m_porta);
}

std::unique_ptr<ServidorEstado> ServidorEstado::doAmbiente()
{
    const QString valor = qEnvironmentVariable("KORDO_HTTP");
    if (valor.trimmed().isEmpty()) return nullptr;
    QString erro;
    const std::optional<EnderecoHttp> e = lerEnderecoHttp(valor, erro);
    if (!e) throw std::runtime_error(("KORDO_HTTP: " + erro).toStdString());
    return std::make_unique<ServidorEstado>(*e);
}

} // namespace station::http
