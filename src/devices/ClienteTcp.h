#pragma once
#include "devices/CanalIo.h"
#include "devices/Link.h"

#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <functional>
#include <mutex>

class QTcpSocket;
class QTimer;

namespace devices {

// A TCP client on an I/O thread that stays connected: a peer that is not up
// yet, or drops, is connected again after a growing pause, until fechar().
class ClienteTcp {
public:
    struct Eventos {
        std::function<void(const QByteArray&)> aoReceber; // on the I/O thread, every receipt
        std::function<void(bool conectado)> aoMudarConexao; // on the I/O thread, not after fechar()
    };
    // limiteLeitura > 0 caps one receipt (the rest comes in the next one).
    ClienteTcp(CanalIo& io, qint64 limiteLeitura, Eventos eventos);
    ~ClienteTcp();
    ClienteTcp(const ClienteTcp&) = delete;
    ClienteTcp& operator=(const ClienteTcp&) = delete;

    // Starts connecting to host:porta; harmless when already started.
    void abrir(const QString& host, quint16 porta);
    void fechar();
    bool conectado() const;
    bool aguardarConexao(int ms);
    // Why the last attempt failed or the connection dropped.
    QString erro() const;

private:
    void conectar();
    void perdida();
    void definirConectado(bool conectado, bool avisar = true);

    CanalIo& m_io;
    const qint64 m_limiteLeitura;
    const Eventos m_eventos;
    // Owned by the I/O thread.
    QTcpSocket* m_socket = nullptr;
    QTimer* m_religar = nullptr;
    QString m_host;
    quint16 m_porta = 0;
    PausaReconexao m_pausa;
    bool m_fechando = false;
    // Read from any thread.
    mutable std::mutex m_estadoMutex;
    std::condition_variable m_estadoCv;
    bool m_conectado = false;
    QString m_erro;
};

} // namespace devices
