#pragma once
#include <QHostAddress>
#include <QString>

#include <memory>
#include <optional>
#include <thread>

class QEventLoop;

namespace station::http {

// Where the status endpoint listens.
struct EnderecoHttp {
    QHostAddress endereco = QHostAddress(QHostAddress::LocalHost);
    quint16 porta = 0;
};

// "ADDRESS:PORT", "[IPv6]:PORT", or "PORT" alone for loopback; nullopt with
// the reason in erro otherwise.
std::optional<EnderecoHttp> lerEnderecoHttp(const QString& texto, QString& erro);

// The station's status endpoint: /metrics (Prometheus text), /status (JSON)
// and / (a page for a person), read-only, on a thread and event loop of its
// own. Requests are bounded in size and time (ociosidadeMs from the connection
// or the last answer), connections in number.
// Each scrape asks the database for its round trip and the current separation
// lot, at most once a second, on this thread's own connection.
class ServidorEstado {
public:
    static constexpr int kMaximoConexoes = 16;
    static constexpr qint64 kMaximoPedidoBytes = 16 * 1024;
    static constexpr int kOciosidadeMs = 15000;

    // Listens before returning; throws std::runtime_error with the cause.
    explicit ServidorEstado(const EnderecoHttp& endereco, int ociosidadeMs = kOciosidadeMs);
    ~ServidorEstado();
    ServidorEstado(const ServidorEstado&) = delete;
    ServidorEstado& operator=(const ServidorEstado&) = delete;

    quint16 porta() const { return m_porta; }
    QString url() const;

    // From the workstation's setting KORDO_HTTP; nullptr when it is not set.
    // Throws as the constructor does, also for a setting that does not parse.
    static std::unique_ptr<ServidorEstado> doAmbiente();

private:
    class Nucleo;
    EnderecoHttp m_endereco;
    int m_ociosidadeMs;
    std::thread m_thread;
    QEventLoop* m_laco = nullptr; // the thread's, while it serves
    quint16 m_porta = 0;
};

} // namespace station::http
