#pragma once
#include "FilaMensagens.h"
#include "TextoEsteira.h"
#include "devices/Link.h"

#include <QString>
#include <cstdint>
#include <memory>

namespace station::links {

// Where and how a conveyor link talks. The defaults are what a plant expects.
struct ConfiguracaoEsteira {
    Fornecedor fornecedor = Fornecedor::Nenhum;
    QString host;                  // HOST_AUTOMATIZACAO: peer of a client link; the only peer a server admits when set
    int porta = 0;                 // PORT_AUTOMATIZACAO
    QString enderecoEscuta;        // address a server binds to; empty = every interface
    int tamanhoMaximoMensagem = 4096;
    std::size_t capacidadeFila = 64;
};

// A conveyor link of the TCP suppliers: opened when the run is created,
// delivering every receive event into its queue, closed by the run's cleanup.
// Socket work happens on the link's own I/O thread, so neither a busy screen
// nor the worker delays a receive. abrir() throws with the cause when the
// link cannot start; fechar() sends what is queued for sending, then closes.
// A client link reports going up and down through aoMudarConexao.
class LinkEsteira : public devices::Link {
public:
    // One reply, Windows-1252, no terminator, on the connection the message
    // came from; dropped when that connection is gone.
    virtual void responder(std::uint64_t conexao, const QString& texto) = 0;

    FilaMensagens& fila() { return m_fila; }

protected:
    explicit LinkEsteira(const ConfiguracaoEsteira& c) : m_config(c), m_fila(c.capacidadeFila) {}
    ConfiguracaoEsteira m_config;
    FilaMensagens m_fila;
};

// Torfresma and WR Automação: the station listens, the conveyor connects.
std::unique_ptr<LinkEsteira> criarServidorEsteira(const ConfiguracaoEsteira& c);
// Aplipack: the station connects to the conveyor, and reconnects when it drops.
std::unique_ptr<LinkEsteira> criarClienteEsteira(const ConfiguracaoEsteira& c);

} // namespace station::links
