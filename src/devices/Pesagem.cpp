#include "devices/Pesagem.h"

#include "base/NumeroDecimal.h"

#include <cmath>
#include <cstdlib>

namespace devices {

namespace {
// A receipt is fed to the frame cutter in pieces no longer than half its
// buffer, so a burst of many frames is cut whole instead of losing its middle.
constexpr qsizetype kTrechoTcp = TBalanca::kLimiteBufferTcp / 2;
} // namespace

void Pesagem::configurar(const TBalanca::Configuracao& c, bool tcp)
{
    std::lock_guard lock(m_mutex);
    m_balanca.configurar(c);
    m_tcp = tcp;
}

void Pesagem::receber(const QString& texto)
{
    std::lock_guard lock(m_mutex);
    if (!m_tcp) {
        LeituraGenerica(texto);
        return;
    }
    for (qsizetype i = 0; i < texto.size(); i += kTrechoTcp)
        for (QString q = m_balanca.geraStringLeitura(texto.mid(i, kTrechoTcp)); !q.isEmpty();
             q = m_balanca.geraStringLeitura(QString()))
            LeituraGenerica(q);
}

// Counts in units of the scale's last digit, so float noise never reads as a change.
bool Pesagem::mudouDesde(double pesoTomado) const
{
    const double digito = std::pow(10.0, -m_balanca.configuracao().FCasasDecimaisPeso);
    const long long agora = std::llround(m_balanca.peso() / digito);
    return std::llabs(agora) <= 1 || std::llabs(agora - std::llround(pesoTomado / digito)) > 1;
}

void Pesagem::LeituraGenerica(const QString& leitura)
{
    m_balanca.processarString(leitura);
    const bool valido = m_balanca.leituraValida();
    if (!m_mudou) {
        m_mudou = !valido || !m_balanca.pesoEstavel() || mudouDesde(*m_pesoTomado);
        if (!m_mudou) return;
    }
    ++m_leituras;
    if (valido) m_ultimo = Quadro{m_balanca.peso(), m_balanca.pesoEstavel()};
}

void Pesagem::sinalizarFalha(const QString& mensagem)
{
    {
        std::lock_guard lock(m_mutex);
        m_falha = mensagem.isEmpty() ? QStringLiteral("falha no dispositivo") : mensagem;
        m_balanca.descartarBufferTcp();
    }
    m_cond.notify_all();
}

void Pesagem::restabelecer()
{
    std::lock_guard lock(m_mutex);
    m_falha.clear();
}

ResultadoPesagem Pesagem::pesar(std::chrono::milliseconds limite)
{
    std::unique_lock lock(m_mutex);
    m_cond.wait_until(lock, std::chrono::steady_clock::now() + limite, [&] { return !m_falha.isEmpty(); });
    ResultadoPesagem r;
    if (!m_falha.isEmpty()) {
        r.tipo = ResultadoPesagem::Tipo::Falha;
        r.mensagem = m_falha;
        return r;
    }
    r.leituras = m_leituras;
    if (!m_ultimo) return r;
    r.tipo = ResultadoPesagem::Tipo::Peso;
    r.pesoKg = m_ultimo->pesoKg;
    r.estavel = m_ultimo->estavel;
    m_pesoTomado = r.pesoKg;
    m_mudou = false;
    m_ultimo.reset();
    m_leituras = 0;
    return r;
}

QString AnexarPesoGramas(const QString& caixa, double pesoKg)
{
    // Grams to a millionth, so 1.251 kg reads 1251 and not 1250,9999999998.
    const double gramas = std::round(pesoKg * 1000.0 * 1e6) / 1e6;
    return caixa + base::formatNumber(gramas) + QLatin1Char('g');
}

} // namespace devices
