/*
 * Reads a weight and its stability out of scale text, using the positions and lengths in m_cfg.
 * geraStringLeitura collects stream text and cuts out one frame; processarString interprets one
 * reading, and the caller carries the frame from one to the other. The weight and stability of the
 * last reading are held between calls, both as the fallback for an unreadable one and to count
 * repeated weights, so readings must be passed in the order they arrived.
 */
#include "devices/Balanca.h"

#include "devices/ParametrizacaoPeriferico.h"

#include <cmath>

namespace devices {

TBalanca::Configuracao TBalanca::configuracaoGenerica(const TParametrizacaoPeriferico& p)
{
    Configuracao c;
    c.FPosicaoCaracterEstabilizacao = qint16(p.PosicoesInicioEstab);
    c.FCaracterPesoEstavel = p.CaracterEstab;
    c.FPosicaoInicioPeso = qint16(p.PosicoesInicioPeso);
    c.FTamanhoPeso = qint16(p.TamanhoString);
    c.FCasasDecimaisPeso = qint16(p.NumeroDecimais);
    c.FUtilizaEstabilizacaoBalanca = qint16(p.UtilizaEstabilizacaoBalanca);
    c.FQuantidadeVerificacoesPeso = qint16(p.QuantidadeVerificacaoPeso);
    c.FUtilizaProtocoloPrt1 = p.protocoloBalancaPrix == 1;
    c.FTamanhoBuffer = qint16(p.TamanhoBuffer);
    c.FCaracterInicioString = p.CaracterInicio;
    return c;
}

namespace {
QString semQuebras(QString s)
{
    s.remove(QLatin1Char('\r'));
    s.remove(QLatin1Char('\n'));
    return s;
}

// Copy(s, posicao, tamanho) of a 1-based position.
QString trecho(const QString& s, int posicao, int tamanho)
{
    // A position below 1 reads from the first character, and a field running past the end comes
    // back shorter or empty.
    if (tamanho <= 0) return {};
    return s.mid(qMax(posicao, 1) - 1, tamanho);
}

void removerPrimeiro(QString& s, QChar c)
{
    const qsizetype i = s.indexOf(c);
    if (i >= 0) s.remove(i, 1);
}

bool ehDigito(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
} // namespace

void TBalanca::manterAnterior()
{
    m_peso = m_pesoAnterior;
    m_pesoEstavel = m_pesoEstavelAnterior;
    m_leituraValida = false;
}

bool TBalanca::extrairPeso(QString s, double& peso) const
{
    // Line breaks go first, so the configured positions count characters without them.
    QString f = trecho(semQuebras(std::move(s)), m_cfg.FPosicaoInicioPeso, m_cfg.FTamanhoPeso);
    // The decimals come from the parameters, so one separator of either kind is only decoration.
    removerPrimeiro(f, QLatin1Char(','));
    // With two decimals, "012.50" becomes "01250" and then 1250 / 100 = 12.5. One of each kind may
    // go, so "1.234,5" leaves "12345".
    removerPrimeiro(f, QLatin1Char('.'));

    QString semPonto = f;
    removerPrimeiro(semPonto, QLatin1Char('.'));
    semPonto.remove(QLatin1Char(' '));
    QString digitos;
    for (const QChar c : f)
        if (ehDigito(c)) digitos += c;
    if (semPonto != digitos) return false; // a sign, a letter, a third separator

    // Blanks may surround the digits but not split them; a point left over is
    // not the station's decimal separator.
    const QString numero = f.trimmed();
    // A field of blanks alone passes the comparison above, since both sides are empty there.
    if (numero.isEmpty()) return false;
    for (const QChar c : numero)
        if (!ehDigito(c)) return false;
    peso = numero.toDouble() / std::pow(10.0, m_cfg.FCasasDecimaisPeso);
    // A run of digits too long for a double becomes infinite and is refused.
    return std::isfinite(peso);
}

QString TBalanca::retornaCaracterEstabilizacao(QString s) const
{
    const int posicao = m_cfg.FPosicaoCaracterEstabilizacao;
    if (posicao < 1) return {};
    return semQuebras(std::move(s)).mid(posicao - 1, 1);
}

void TBalanca::processarString(const QString& stringBalanca)
{
    QString s = stringBalanca;
    if (m_cfg.FTamanhoBuffer > 0) {
        // Returns before the repeat counter, so a short reading neither adds to it nor resets it.
        if (s.size() < m_cfg.FTamanhoBuffer) {
            manterAnterior();
            return;
        }
        // This length counts raw characters, line breaks included, as they are stripped only
        // later.
        s.truncate(m_cfg.FTamanhoBuffer);
    }

    double lido = 0;
    m_leituraValida = extrairPeso(s, lido);
    // lido counts only when extrairPeso returned true; it may have been written before a refusal.
    m_peso = m_leituraValida ? lido : m_pesoAnterior;

    // An unreadable field repeats the held weight, so it counts as a repeat.
    if (m_peso == m_pesoAnterior) ++m_quantidadeVezesPesoVerificado;
    else m_quantidadeVezesPesoVerificado = 0;

    // In mode 0 the counter starts at 0 on a changed weight, so with 3 verifications a new weight
    // is stable at its fourth equal reading (0, 1, 2, 3). A quantity of 0 never gives stability,
    // nor does a mode other than 0 or 1.
    if (m_cfg.FUtilizaEstabilizacaoBalanca == 1)
        m_pesoEstavel = retornaCaracterEstabilizacao(s) == m_cfg.FCaracterPesoEstavel;
    else
        m_pesoEstavel = m_cfg.FUtilizaEstabilizacaoBalanca == 0
            && m_quantidadeVezesPesoVerificado >= m_cfg.FQuantidadeVerificacoesPeso
            && m_cfg.FQuantidadeVerificacoesPeso != 0;
    // Comes last so that it overrides both modes.
    if (m_cfg.FUtilizaProtocoloPrt1) m_pesoEstavel = true;

    m_pesoAnterior = m_peso;
    m_pesoEstavelAnterior = m_pesoEstavel;
}

QString TBalanca::geraStringLeitura(const QString& str)
{
    const int n = m_cfg.FTamanhoBuffer > 0 ? m_cfg.FTamanhoBuffer : 25;
    m_stringSerial += str;
    if (m_stringSerial.size() < n) return {};

    QString quadro;
    // A start code outside the 16-bit range fits no QChar, so no frame is ever found with it.
    const qsizetype p = m_cfg.FCaracterInicioString >= 0 && m_cfg.FCaracterInicioString <= 0xFFFF
        ? m_stringSerial.indexOf(QChar(char16_t(m_cfg.FCaracterInicioString)))
        : -1;
    if (p >= 0) {
        if (m_stringSerial.size() - (p + 1) < n) {
            m_stringSerial.remove(0, p); // keep the start of the incomplete frame
        } else {
            // With n = 5 and start character '#', "xx#ABCDE#F" yields "ABCDE" and leaves "#F". One
            // call returns at most one frame; further ones stay buffered for the next calls.
            quadro = m_stringSerial.mid(p + 1, n);
            m_stringSerial.remove(0, p + 1 + n);
        }
    }
    // Drops the oldest characters, so a stream without a start character cannot grow the buffer
    // without end.
    if (m_stringSerial.size() > kLimiteBufferTcp) m_stringSerial.remove(0, m_stringSerial.size() - kLimiteBufferTcp);
    return quadro;
}

} // namespace devices
