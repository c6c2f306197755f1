#include "Cp1252.h"
#include "LinkEsteira.h"
#include "station/ChamadaEntreThreads.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QMetaObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>

namespace station::links {
namespace {

using station::chamarNaThread;

// The thread the link's sockets live on, and a way to run code there.
class CanalIo {
public:
    CanalIo()
    {
        m_thread.setObjectName(QStringLiteral("kordo-esteira-io"));
        m_contexto = new QObject;
        m_contexto->moveToThread(&m_thread);
        // the thread's last work happens before the destructor goes on
        QObject::connect(&m_thread, &QThread::finished, m_contexto, [c = m_contexto] { KORDO_TSAN_RELEASE(c); }, Qt::DirectConnection);
        m_thread.start();
    }
    ~CanalIo()
    {
        m_thread.quit();
        m_thread.wait();
        KORDO_TSAN_ACQUIRE(m_contexto);
        delete m_contexto; // its thread has ended: nothing of it runs any more
    }
    QObject* contexto() const { return m_contexto; }
    template <class F> void executar(F&& f) { chamarNaThread(m_contexto, std::forward<F>(f), Qt::BlockingQueuedConnection); }
    template <class F> void postar(F&& f) { chamarNaThread(m_contexto, std::forward<F>(f)); }

private:
    QThread m_thread;
    QObject* m_contexto;
};

// Turns one receive event into queue entries: too long is refused (and the
// caller drops the peer), line breaks separate messages that arrived together.
bool entregar(FilaMensagens& fila, const QByteArray& bytes, int maximo, std::uint64_t conexao, bool aparar)
{
    if (bytes.size() > maximo) {
        fila.colocar({MensagemEsteira::Tipo::Recusada,
                      QStringLiteral("Mensagem da esteira recusada: mais de %1 bytes sem interrupção").arg(maximo), conexao});
        return false;
    }
    const QString texto = deCp1252(bytes);
    static const QRegularExpression quebra(QStringLiteral("[\r\n]+"));
    const QStringList partes = texto.split(quebra, Qt::SkipEmptyParts);
    for (const QString& parte : partes) {
        const QString m = aparar ? parte.trimmed() : parte;
        if (!m.trimmed().isEmpty()) fila.colocar({MensagemEsteira::Tipo::Caixa, m, conexao});
    }
    return true;
}

void enviarEFechar(QTcpSocket* s)
{
    if (s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() > 0) s->waitForBytesWritten(1000);
    s->abort();
    delete s;
}

class ServidorEsteira final : public LinkEsteira {
public:
    explicit ServidorEsteira(const ConfiguracaoEsteira& c) : LinkEsteira(c) {}
    ~ServidorEsteira() override { fechar(); }

    void abrir() override
    {
        QString erro;
        m_io.executar([&] { erro = escutar(); });
        if (!erro.isEmpty()) throw std::runtime_error(erro.toStdString());
    }

    void fechar() override
    {
        m_io.executar([&] {
            auto conexoes = std::move(m_conexoes);
            m_conexoes.clear();
            for (auto& [id, s] : conexoes) {
                s->disconnect(); // its disconnected handler would touch the map
                enviarEFechar(s);
            }
            delete m_servidor;
            m_servidor = nullptr;
        });
        m_aberto = false;
    }

    bool aberto() const override { return m_aberto; }

    void responder(std::uint64_t conexao, const QString& texto) override
    {
        QByteArray bytes = paraCp1252(texto);
        m_io.postar([this, conexao, bytes] {
            auto it = m_conexoes.find(conexao);
            if (it == m_conexoes.end() || it->second->state() != QAbstractSocket::ConnectedState) return;
            it->second->write(bytes);
            it->second->flush();
        });
    }

private:
    QString escutar()
    {
        if (m_servidor) return {};
        QHostAddress endereco(QHostAddress::Any);
        if (!m_config.enderecoEscuta.trimmed().isEmpty() && !endereco.setAddress(m_config.enderecoEscuta.trimmed()))
            return QStringLiteral("Endereço de escuta inválido: %1").arg(m_config.enderecoEscuta);
        if (m_config.porta <= 0 || m_config.porta > 65535)
            return QStringLiteral("Porta de automação inválida: %1").arg(m_config.porta);
        m_permitidos.clear();
        const QString host = m_config.host.trimmed();
        if (!host.isEmpty()) {
            QHostAddress literal;
            if (literal.setAddress(host)) m_permitidos.append(literal);
            else m_permitidos = QHostInfo::fromName(host).addresses();
            if (m_permitidos.isEmpty()) return QStringLiteral("Host de automação desconhecido: %1").arg(host);
        }
        auto* servidor = new QTcpServer(m_io.contexto());
        if (!servidor->listen(endereco, quint16(m_config.porta))) {
            const QString erro = servidor->errorString();
            delete servidor;
            return erro;
        }
        QObject::connect(servidor, &QTcpServer::newConnection, servidor, [this] { aceitar(); });
        m_servidor = servidor;
        m_aberto = true;
        return {};
    }

    bool permitido(const QHostAddress& par) const
    {
        if (m_permitidos.isEmpty()) return true;
        for (const QHostAddress& a : m_permitidos)
            if (a.isEqual(par, QHostAddress::TolerantConversion)) return true;
        return false;
    }

    void aceitar()
    {
        while (QTcpSocket* s = m_servidor->nextPendingConnection()) {
            if (!permitido(s->peerAddress())) {
                s->abort();
                s->deleteLater();
                continue;
            }
            const std::uint64_t id = ++m_ultimaConexao;
            s->setReadBufferSize(m_config.tamanhoMaximoMensagem + 1);
            m_conexoes[id] = s;
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, id] {
                if (!entregar(m_fila, s->readAll(), m_config.tamanhoMaximoMensagem, id, false)) s->abort();
            });
            QObject::connect(s, &QTcpSocket::disconnected, s, [this, s, id] {
                m_conexoes.erase(id);
                s->deleteLater();
            });
        }
    }

    CanalIo m_io;
    QTcpServer* m_servidor = nullptr;
    std::map<std::uint64_t, QTcpSocket*> m_conexoes;
    QList<QHostAddress> m_permitidos;
    std::uint64_t m_ultimaConexao = 0;
    std::atomic<bool> m_aberto{false};
};

class ClienteEsteira final : public LinkEsteira {
public:
    explicit ClienteEsteira(const ConfiguracaoEsteira& c) : LinkEsteira(c) {}
    ~ClienteEsteira() override { fechar(); }

    void abrir() override
    {
        if (m_config.host.trimmed().isEmpty() || m_config.porta <= 0 || m_config.porta > 65535)
            throw std::runtime_error(QStringLiteral("Endereço de automação inválido: %1:%2")
                                         .arg(m_config.host).arg(m_config.porta).toStdString());
        m_io.executar([&] {
            if (m_socket) return;
            m_fechando = false;
            m_socket = new QTcpSocket(m_io.contexto());
            m_socket->setReadBufferSize(m_config.tamanhoMaximoMensagem + 1);
            m_religar = new QTimer(m_io.contexto());
            m_religar->setSingleShot(true);
            QObject::connect(m_religar, &QTimer::timeout, m_socket, [this] { conectar(); });
            QObject::connect(m_socket, &QTcpSocket::connected, m_socket, [this] {
                m_pausa = kPausaInicial;
                definirConectado(true);
            });
            QObject::connect(m_socket, &QTcpSocket::readyRead, m_socket, [this] {
                // The conveyor is the peer we chose: an over-long message is refused and the link goes on.
                entregar(m_fila, m_socket->readAll(), m_config.tamanhoMaximoMensagem, 1, true);
            });
            QObject::connect(m_socket, &QTcpSocket::disconnected, m_socket, [this] { perdida(); });
            QObject::connect(m_socket, &QTcpSocket::errorOccurred, m_socket, [this] {
                if (m_socket->state() != QAbstractSocket::ConnectedState) perdida();
            });
            conectar();
        });
    }

    bool aguardarConexao(int ms) override
    {
        std::unique_lock lock(m_estadoMutex);
        return m_estadoCv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_conectado; });
    }

    void fechar() override
    {
        m_io.executar([&] {
            m_fechando = true;
            delete m_religar;
            m_religar = nullptr;
            if (m_socket) {
                QTcpSocket* s = m_socket;
                m_socket = nullptr;
                s->disconnect();
                enviarEFechar(s);
            }
        });
        definirConectado(false, false);
    }

    bool aberto() const override
    {
        std::lock_guard lock(m_estadoMutex);
        return m_conectado;
    }

    void responder(std::uint64_t, const QString&) override {} // Aplipack hears nothing back

private:
    static constexpr int kPausaInicial = 250;
    static constexpr int kPausaMaxima = 5000;

    void conectar()
    {
        if (m_fechando || !m_socket) return;
        m_socket->abort();
        m_socket->connectToHost(m_config.host.trimmed(), quint16(m_config.porta));
    }

    void perdida()
    {
        definirConectado(false);
        if (m_fechando || !m_religar || m_religar->isActive()) return;
        m_religar->start(m_pausa);
        m_pausa = std::min(m_pausa * 2, kPausaMaxima);
    }

    void definirConectado(bool conectado, bool avisar = true)
    {
        {
            std::lock_guard lock(m_estadoMutex);
            if (m_conectado == conectado) return;
            m_conectado = conectado;
        }
        m_estadoCv.notify_all();
        if (avisar && aoMudarConexao) aoMudarConexao(conectado);
    }

    CanalIo m_io;
    QTcpSocket* m_socket = nullptr;
    QTimer* m_religar = nullptr;
    int m_pausa = kPausaInicial;
    bool m_fechando = false;
    mutable std::mutex m_estadoMutex;
    std::condition_variable m_estadoCv;
    bool m_conectado = false;
};

} // namespace

std::unique_ptr<LinkEsteira> criarServidorEsteira(const ConfiguracaoEsteira& c)
{
    return std::make_unique<ServidorEsteira>(c);
}

std::unique_ptr<LinkEsteira> criarClienteEsteira(const ConfiguracaoEsteira& c)
{
    return std::make_unique<ClienteEsteira>(c);
}

} // namespace station::links
