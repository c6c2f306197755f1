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
    int intervaloMensagemMs = 50;  // a message with no end of its own ends when its bytes pause this long
    int conexoesPorEndereco = 4;   // a server keeps at most this many connections of one address...
    int conexoesTotal = 16;        // ...and this many in all: the least recently active makes room
    int conexaoOciosaMs = 300000;  // a server closes a connection silent this long
};

// A conveyor link of the TCP suppliers: opened when the run is created,
// delivering every message into its queue, closed by the run's cleanup.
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

    // A line for the monitor (refused peers, connections closed), on the
    // link's thread; the link also writes it to the station's log. Set before abrir().
    std::function<void(const QString& texto)> aoAvisar;

protected:
    explicit LinkEsteira(const ConfiguracaoEsteira& c) : m_config(c), m_fila(c.capacidadeFila) {}
    ConfiguracaoEsteira m_config;
    FilaMensagens m_fila;
};

// Torfresma and WR Automação: the station listens, the conveyor connects.
// Only from HOST_AUTOMATIZACAO: without it abrir() throws and nothing is
// accepted; a host name is looked up on the link's thread, and connections
// wait until it is known. aoMudarConexao tells when it listens or stops.
std::unique_ptr<LinkEsteira> criarServidorEsteira(const ConfiguracaoEsteira& c);
// Aplipack: the station connects to the conveyor, and reconnects when it drops.
std::unique_ptr<LinkEsteira> criarClienteEsteira(const ConfiguracaoEsteira& c);

} // namespace station::links
