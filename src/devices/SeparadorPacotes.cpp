#include "devices/SeparadorPacotes.h"

#include "devices/Rotinas.h"

namespace devices {

void SeparadorPacotes::definir(const QString& inicio, const QString& fim)
{
    m_inicio = inicio;
    m_fim = fim;
    limpar();
}

// Drops what precedes the start text; when there is none, keeps only a tail
// that could still be the beginning of one.
void SeparadorPacotes::descartarSemInicio()
{
    if (m_inicio.isEmpty()) return;
    const qsizetype p = m_buffer.indexOf(m_inicio);
    if (p >= 0) m_buffer.remove(0, p);
    else m_buffer = m_buffer.right(m_inicio.size() - 1);
}

QStringList SeparadorPacotes::receber(const QString& dados)
{
    QStringList pacotes;
    // one chunk can hold a whole packet past the bound: that is noise too
    const auto entregar = [&](qsizetype tamanho) {
        if (tamanho <= kLimite) pacotes << m_buffer.mid(m_inicio.size(), tamanho);
    };
    m_buffer += dados;
    if (m_descartando && m_fim.isEmpty()) {
        m_buffer.clear(); // up to the quiet line
        return pacotes;
    }
    if (m_descartando) {
        const qsizetype f = m_buffer.indexOf(m_fim);
        if (f < 0) {
            m_buffer = m_buffer.right(m_fim.size() - 1); // a stop text may be arriving split
            return pacotes;
        }
        m_buffer.remove(0, f + m_fim.size());
        m_descartando = false;
    }
    for (;;) {
        descartarSemInicio();
        if (!m_inicio.isEmpty() && !m_buffer.startsWith(m_inicio)) break;
        const qsizetype corpo = m_inicio.size();
        if (!m_fim.isEmpty()) {
            const qsizetype f = m_buffer.indexOf(m_fim, corpo);
            if (f < 0) break;
            entregar(f - corpo);
            m_buffer.remove(0, f + m_fim.size());
        } else if (!m_inicio.isEmpty()) {
            // A start text alone: the next start closes the packet.
            const qsizetype proximo = m_buffer.indexOf(m_inicio, corpo);
            if (proximo < 0) break;
            entregar(proximo - corpo);
            m_buffer.remove(0, proximo);
        } else {
            break;
        }
    }
    if (m_buffer.size() > kLimite && m_inicio.isEmpty() && !m_fim.isEmpty()) {
        // Without a start text only its stop ends the noise: nothing of it is a packet.
        m_buffer = m_buffer.right(m_fim.size() - 1);
        m_descartando = true;
    } else if (m_buffer.size() > kLimite) {
        // A packet this long is noise: drop it and look for the next start.
        m_buffer.remove(0, m_inicio.isEmpty() ? m_buffer.size() - kLimite : m_inicio.size());
        descartarSemInicio();
        if (m_buffer.size() > kLimite) m_buffer.clear();
    }
    return pacotes;
}

void SeparadorPacotes::purgar()
{
    // Blanks between packets are no packet: what they precede still comes whole.
    const bool interrompido = m_descartando || (m_inicio.isEmpty() && !Aparar(m_buffer).isEmpty());
    limpar();
    m_descartando = interrompido;
}

bool SeparadorPacotes::aguardaOcioso() const
{
    return m_fim.isEmpty() && (!m_buffer.isEmpty() || m_descartando);
}

QString SeparadorPacotes::descarregarOcioso()
{
    if (!aguardaOcioso()) return {};
    if (m_descartando) {
        limpar();
        return {};
    }
    if (!m_inicio.isEmpty() && !m_buffer.startsWith(m_inicio)) return {};
    const QString pacote = m_buffer.mid(m_inicio.size());
    m_buffer.clear();
    return pacote;
}

} // namespace devices
