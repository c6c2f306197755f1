/*
 * Keeps one TCP connection up by a cycle on the I/O thread: conectar tries, a failure or drop
 * reaches perdida, and perdida starts the timer that calls conectar again. abrir starts the cycle
 * and fechar ends it, both through CanalIo::executar, so the socket, timer and pause are touched
 * on that thread alone. The connected flag and error text are shared with other threads under
 * m_estadoMutex. The CanalIo must outlive this object, because the destructor still runs code on
 * it.
 */
#include "devices/ClienteTcp.h"

#include "devices/ConexaoViva.h"
#include "devices/Log.h"

#include <QTcpSocket>
#include <QTimer>

namespace devices {

ClienteTcp::ClienteTcp(CanalIo& io, qint64 limiteLeitura, Eventos eventos)
    : m_io(io), m_limiteLeitura(limiteLeitura), m_eventos(std::move(eventos))
{
}

ClienteTcp::~ClienteTcp()
{
    fechar();
}

void ClienteTcp::abrir(const QString& host, quint16 porta)
{
    m_io.executar([&] {
        // While started, a second call is ignored even if it names another address; fechar() must
        // come first.
        if (m_socket) return;
        m_host = host.trimmed();
        m_porta = porta;
        m_fechando = false;
        m_pausa.reiniciar();
        m_socket = new QTcpSocket(m_io.contexto());
        if (m_limiteLeitura > 0) m_socket->setReadBufferSize(m_limiteLeitura);
        m_religar = new QTimer(m_io.contexto());
        m_religar->setSingleShot(true);
        // With the socket as context object, these handlers run on its thread and vanish with it.
        QObject::connect(m_religar, &QTimer::timeout, m_socket, [this] { conectar(); });
        QObject::connect(m_socket, &QTcpSocket::connected, m_socket, [this] {
            // This side may never send: without probes a peer gone without a word would look connected for ever.
            ManterConexaoViva(*m_socket);
            // Only a connection that came up shortens the pause; failed attempts in a row wait
            // 250, 500, 1000, 2000, 4000 and then 5000 ms.
            m_pausa.reiniciar();
            qCDebug(lcDevices, "%s:%u conectado", qUtf8Printable(m_host), unsigned(m_porta));
            definirConectado(true);
        });
        QObject::connect(m_socket, &QTcpSocket::readyRead, m_socket, [this] {
            const QByteArray dados = m_socket->readAll();
            qCDebug(lcDevices) << m_host << m_porta << "recebeu" << dados;
            if (m_eventos.aoReceber) m_eventos.aoReceber(dados);
        });
        QObject::connect(m_socket, &QTcpSocket::disconnected, m_socket, [this] { perdida(); });
        QObject::connect(m_socket, &QTcpSocket::errorOccurred, m_socket, [this] {
            {
                std::lock_guard lock(m_estadoMutex);
                m_erro = m_socket->errorString();
            }
            // A failed attempt emits no disconnected signal, so the retry starts here. An error on
            // a socket still connected is left to that signal.
            if (m_socket->state() != QAbstractSocket::ConnectedState) perdida();
        });
        conectar();
    });
}

void ClienteTcp::fechar()
{
    m_io.executar([&] {
        m_fechando = true;
        delete m_religar;
        m_religar = nullptr;
        if (m_socket) {
            QTcpSocket* s = m_socket;
            m_socket = nullptr;
            // Signals are cut before abort(), which would otherwise emit disconnected and enter
            // perdida() during the close.
            s->disconnect();
            s->abort();
            delete s;
        }
    });
    // Clears the flag without calling aoMudarConexao, since the owner asked for the close.
    definirConectado(false, false);
}

bool ClienteTcp::conectado() const
{
    std::lock_guard lock(m_estadoMutex);
    return m_conectado;
}

bool ClienteTcp::aguardarConexao(int ms)
{
    std::unique_lock lock(m_estadoMutex);
    // The flag is set on the I/O thread, so a call from there would block the very event it waits
    // for. fechar() does not end the wait early.
    return m_estadoCv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_conectado; });
}

QString ClienteTcp::erro() const
{
    std::lock_guard lock(m_estadoMutex);
    return m_erro;
}

void ClienteTcp::conectar()
{
    if (m_fechando || !m_socket) return;
    m_socket->abort();
    m_socket->connectToHost(m_host, m_porta);
}

void ClienteTcp::perdida()
{
    definirConectado(false);
    // Error and disconnected can both report one loss; an active timer means the retry is already
    // set, and the pause must not grow twice.
    if (m_fechando || !m_religar || m_religar->isActive()) return;
    const int pausa = m_pausa.proxima();
    qCDebug(lcDevices, "%s:%u sem conexão (%s); nova tentativa em %d ms", qUtf8Printable(m_host), unsigned(m_porta),
            qUtf8Printable(erro()), pausa);
    m_religar->start(pausa);
}

void ClienteTcp::definirConectado(bool conectado, bool avisar)
{
    {
        std::lock_guard lock(m_estadoMutex);
        // Retries that fail while already down stop here, so the callback sees changes only.
        if (m_conectado == conectado) return;
        m_conectado = conectado;
        if (conectado) m_erro.clear();
    }
    m_estadoCv.notify_all();
    // Called after the lock is released, so the callback may use conectado() or erro() without
    // deadlock.
    if (avisar && m_eventos.aoMudarConexao) m_eventos.aoMudarConexao(conectado);
}

} // namespace devices
