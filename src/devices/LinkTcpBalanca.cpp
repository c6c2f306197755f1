#include "devices/LinkTcpBalanca.h"

#include "devices/ReceiveSlot.h"

namespace devices {

LinkTcpBalanca::LinkTcpBalanca(ReceiveSlot& slot, QObject* parent) : QObject(parent), m_slot(slot)
{
    connect(&m_socket, &QTcpSocket::readyRead, this, &LinkTcpBalanca::aoReceber);
    connect(&m_socket, &QTcpSocket::disconnected, this, &LinkTcpBalanca::aoCair);
}

LinkTcpBalanca::~LinkTcpBalanca()
{
    fechar();
}

bool LinkTcpBalanca::abrir(const QString& host, quint16 porta)
{
    fechar();
    m_host = host;
    m_porta = porta;
    m_erro.clear();
    if (host.trimmed().isEmpty() || porta == 0) {
        m_erro = QStringLiteral("endereço da balança não configurado");
        return false;
    }
    m_socket.connectToHost(host.trimmed(), porta);
    return true;
}

bool LinkTcpBalanca::aguardarConexao(int ms)
{
    if (!conectado() && m_socket.state() != QAbstractSocket::UnconnectedState) m_socket.waitForConnected(ms);
    if (!conectado()) m_erro = m_socket.errorString();
    return conectado();
}

void LinkTcpBalanca::fechar()
{
    m_fechando = true;
    m_socket.abort();
    m_fechando = false;
}

void LinkTcpBalanca::aoReceber()
{
    const QByteArray dados = m_socket.readAll();
    m_slot.escrever(QString::fromLatin1(dados.right(kMaximoRecebido)));
}

void LinkTcpBalanca::aoCair()
{
    if (m_fechando) return;
    m_slot.sinalizarFalha(QStringLiteral("Balança \"%1\" desconectada: %2").arg(endereco(), m_socket.errorString()));
}

} // namespace devices
