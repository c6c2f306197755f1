#pragma once
#include <QString>
#include <QStringList>

namespace devices {

// Cuts a serial byte stream into packets: the text between a start text and a
// stop text, both excluded. Without a stop text a packet also ends where the
// line goes quiet (the link calls descarregarOcioso()), so a reading that
// arrives in two chunks is still one packet; with neither text every quiet
// gap ends a packet. Text that cannot start a packet is dropped, and no
// packet grows past kLimite characters: noise never fills memory.
class SeparadorPacotes {
public:
    static constexpr int kLimite = 1024;

    void definir(const QString& inicio, const QString& fim);
    const QString& inicio() const { return m_inicio; }
    const QString& fim() const { return m_fim; }

    // The packets completed by this text, in order.
    QStringList receber(const QString& dados);
    // The line went quiet: the pending packet when the framing ends packets
    // that way (no stop text), else empty.
    QString descarregarOcioso();
    // Text is waiting that a quiet line would deliver.
    bool aguardaOcioso() const;
    void limpar()
    {
        m_buffer.clear();
        m_descartando = false;
    }
    // Drops what is held, as limpar(); a packet half received without a start
    // text to tell its beginning also has its rest dropped, up to its end (the
    // stop text, else a quiet line), so that rest never comes out as a packet.
    void purgar();

private:
    void descartarSemInicio();

    QString m_inicio, m_fim, m_buffer;
    bool m_descartando = false; // the rest of a packet that lost its beginning, up to its end
};

} // namespace devices
