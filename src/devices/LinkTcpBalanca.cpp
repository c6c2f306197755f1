/*
 * Fits a ClienteTcp to the Link interface: bytes go out as text and connection changes pass to
 * aoMudarConexao. Latin-1 gives one character per byte, so lengths counted in characters match the
 * bytes received.
 */
#include "devices/LinkTcpBalanca.h"

#include <stdexcept>

namespace devices {

LinkTcpBalanca::LinkTcpBalanca(CanalIo& io, Entrega entrega)
    : m_cliente(io, kMaximoRecebido,
                {[entrega = std::move(entrega)](const QByteArray& dados) { entrega(QString::fromLatin1(dados)); },
                 [this](bool conectado) {
                     if (aoMudarConexao) aoMudarConexao(conectado);
                 }})
{
}

LinkTcpBalanca::~LinkTcpBalanca()
{
    fechar();
}

void LinkTcpBalanca::abrir()
{
    // Refused here on the caller's thread; the client would only keep retrying.
    if (m_endereco.host.trimmed().isEmpty() || m_endereco.porta == 0)
        throw std::runtime_error("endereço da balança não configurado");
    m_cliente.abrir(m_endereco.host, m_endereco.porta);
}

} // namespace devices
