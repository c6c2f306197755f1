/*
 * Keeps unfinished bytes in one buffer between calls. receber() looks first for the end of a box
 * string, when that layout is on, then for a line break, and leaves the rest for its next call or
 * for encerrar(). An over-long message with no end in sight starts a discard state that lasts
 * until a line break or encerrar().
 */
#include "EnquadradorMensagens.h"

namespace station::links {
namespace {

// Positions 1-25 of a box string; the grams follow, then "g".
constexpr int kCabecalhoCaixa = 25;
// Product code and pre-label number: the digits a box string starts with.
constexpr int kDigitosCaixa = 19;

bool quebra(char c) { return c == '\r' || c == '\n'; }
bool digito(char c) { return c >= '0' && c <= '9'; }
bool caracterePeso(char c) { return digito(c) || c == ',' || c == '.' || c == '-' || c == '+' || c == ' '; }

} // namespace

int EnquadradorMensagens::tamanhoCaixa() const
{
    if (m_buffer.size() <= kCabecalhoCaixa) return 0;
    for (int i = 0; i < kCabecalhoCaixa; ++i)
        if (quebra(m_buffer[i])) return 0;
    // With "1,5g" after the header, the "g" is at index 28 and the length is 29.
    for (int i = kCabecalhoCaixa; i < m_buffer.size(); ++i) {
        if (m_buffer[i] == 'g') return i + 1;
        if (!caracterePeso(m_buffer[i])) return 0;
    }
    return 0;
}

bool EnquadradorMensagens::aguardaCaixa() const
{
    if (!m_layoutCaixa || m_buffer.isEmpty()) return false;
    for (int i = 0; i < m_buffer.size(); ++i) {
        const char c = m_buffer[i];
        // Positions between the digits and the grams may hold anything except a line break.
        if (i < kDigitosCaixa ? !digito(c) : i >= kCabecalhoCaixa ? !caracterePeso(c) : quebra(c)) return false;
    }
    return true;
}

std::vector<Quadro> EnquadradorMensagens::receber(const QByteArray& bytes)
{
    std::vector<Quadro> quadros;
    qsizetype inicio = 0;
    if (m_descartando) {
        while (inicio < bytes.size() && !quebra(bytes[inicio])) ++inicio;
        if (inicio == bytes.size()) return quadros;
        // The line break itself stays in the input; the loop below strips it as a separator.
        m_descartando = false;
    }
    m_buffer.append(bytes.constData() + inicio, bytes.size() - inicio);
    for (;;) {
        qsizetype separadores = 0;
        while (separadores < m_buffer.size() && quebra(m_buffer[separadores])) ++separadores;
        m_buffer.remove(0, separadores);
        if (m_buffer.isEmpty()) break;
        qsizetype fim = m_layoutCaixa ? tamanhoCaixa() : 0;
        if (fim == 0) {
            while (fim < m_buffer.size() && !quebra(m_buffer[fim])) ++fim;
            if (fim == m_buffer.size()) break; // no end yet: more bytes, or the gap
        }
        // A message whose end was found is cut and flagged here without starting a discard, since
        // its remaining bytes are already in the buffer.
        quadros.push_back({m_buffer.left(qMin(fim, qsizetype(m_maximo))), fim > m_maximo});
        m_buffer.remove(0, fim);
    }
    // Exactly the maximum may stay pending; one byte more is refused.
    if (m_buffer.size() > m_maximo) {
        quadros.push_back({m_buffer.left(m_maximo), true});
        m_buffer.clear();
        m_descartando = true;
    }
    return quadros;
}

std::vector<Quadro> EnquadradorMensagens::encerrar()
{
    std::vector<Quadro> quadros;
    m_descartando = false;
    if (!m_buffer.isEmpty()) quadros.push_back({m_buffer, false});
    m_buffer.clear();
    return quadros;
}

} // namespace station::links
