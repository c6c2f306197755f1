#pragma once
#include "devices/ClienteTcp.h"
#include "devices/Link.h"

#include <QString>
#include <functional>

namespace devices {

// Where a scale on the network listens (the station is the client).
struct EnderecoTcp {
    QString host;
    quint16 porta = 0;
    QString texto() const { return host + QLatin1Char(':') + QString::number(porta); }
};

// A scale on the network: every receipt is handed as 8-bit text to `entrega`
// on the I/O thread, in order and whole; the weighing cuts it into frames.
// A scale that is not up, or drops, is connected again until fechar().
class LinkTcpBalanca final : public Link {
public:
    using Entrega = std::function<void(const QString& texto)>;
    // One receipt holds at most this much; the rest waits in the socket for the next one.
    static constexpr int kMaximoRecebido = 4096;

    LinkTcpBalanca(CanalIo& io, Entrega entrega);
    ~LinkTcpBalanca() override;

    void setEndereco(const EnderecoTcp& e) { m_endereco = e; }
    const EnderecoTcp& endereco() const { return m_endereco; }

    // Throws when no address is configured; otherwise starts connecting.
    void abrir() override;
    void fechar() override { m_cliente.fechar(); }
    bool aberto() const override { return m_cliente.conectado(); }
    bool aguardarConexao(int ms) override { return m_cliente.aguardarConexao(ms); }
    QString erro() const override { return m_cliente.erro(); }

private:
    EnderecoTcp m_endereco;
    ClienteTcp m_cliente;
};

} // namespace devices
