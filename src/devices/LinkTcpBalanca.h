#pragma once
#include <QObject>
#include <QTcpSocket>

namespace devices {

class ReceiveSlot;

// A scale on the network: the station is the client. Every receipt is stored
// as 8-bit text in the receive slot; the frame cutter of the parser does the
// rest. A link that drops while open is reported through the slot's failure.
// Lives on the thread that runs its events (the main thread).
class LinkTcpBalanca : public QObject {
    Q_OBJECT
public:
    explicit LinkTcpBalanca(ReceiveSlot& slot, QObject* parent = nullptr);
    ~LinkTcpBalanca() override;

    // Starts connecting to host:porta (the result comes later: conectado()).
    // False with erro() set when the request fails at once (no host, bad port).
    bool abrir(const QString& host, quint16 porta);
    // Blocks at most `ms` for the connection; true when connected.
    bool aguardarConexao(int ms);
    void fechar();
    bool conectado() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    QString erro() const { return m_erro; }
    QString endereco() const { return m_host + QLatin1Char(':') + QString::number(m_porta); }

    // A burst longer than this keeps only its newest characters: older ones are stale readings.
    static constexpr int kMaximoRecebido = 4096;

private:
    void aoReceber();
    void aoCair();

    ReceiveSlot& m_slot;
    QTcpSocket m_socket;
    QString m_host;
    quint16 m_porta = 0;
    QString m_erro;
    bool m_fechando = false;
};

} // namespace devices
