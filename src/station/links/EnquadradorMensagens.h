#pragma once
#include <QByteArray>
#include <vector>

namespace station::links {

// One message cut from a connection's bytes; excedida: more than the maximum
// came without an end, and what is kept is only its beginning.
struct Quadro {
    QByteArray bytes;
    bool excedida = false;
};

// Cuts a connection's byte stream into the conveyor's messages by what they
// are, never by how TCP happened to cut the bytes:
//   - a box string (25 characters, the grams, "g") ends at its "g";
//   - a line break ends any message (and is no part of one);
//   - otherwise the link's idle gap ends it (encerrar()).
// A beginning that can still become a box string waits longer than the gap
// (aguardaCaixa()), so a box torn by a retransmission stays whole. Bytes kept
// never exceed the maximum: a message that grows past it is handed over as
// excedida once, and the rest of it, up to its end, is dropped.
class EnquadradorMensagens {
public:
    EnquadradorMensagens(bool layoutCaixa, int maximo) : m_layoutCaixa(layoutCaixa), m_maximo(maximo > 0 ? maximo : 1) {}

    // The messages these bytes complete, in order.
    std::vector<Quadro> receber(const QByteArray& bytes);
    // The gap passed or the connection ended: what is pending is one message.
    std::vector<Quadro> encerrar();

    // Bytes wait for their end, or an over-long message is being dropped: the gap ends either.
    bool pendente() const { return !m_buffer.isEmpty() || m_descartando; }
    // What is pending is the beginning of a box string.
    bool aguardaCaixa() const;

private:
    // Length of the complete box string at the start of the buffer, 0 when none.
    int tamanhoCaixa() const;

    const bool m_layoutCaixa;
    const int m_maximo;
    QByteArray m_buffer;
    bool m_descartando = false; // the rest of an over-long message
};

} // namespace station::links
