#include "devices/Pesagem.h"

#include "base/NumeroDecimal.h"
#include "devices/Balanca.h"
#include "devices/ReceiveSlot.h"

#include <cmath>

namespace devices {

std::optional<double> LeituraGenerica(TBalanca& balanca, const QString& leitura)
{
    balanca.processarString(leitura);
    if (!balanca.leituraValida()) return std::nullopt;
    return balanca.peso();
}

ResultadoPesagem LeituraPeso(TBalanca& balanca, const ReceiveSlot& slotBalanca, bool tcp,
                             std::chrono::milliseconds limite)
{
    using Tipo = ReceiveSlot::Evento::Tipo;
    ResultadoPesagem r;
    if (tcp) balanca.descartarBufferTcp();
    auto registrar = [&](const QString& leitura) {
        ++r.leituras;
        if (const auto peso = LeituraGenerica(balanca, leitura)) {
            r.tipo = ResultadoPesagem::Tipo::Peso;
            r.pesoKg = *peso;
            r.estavel = balanca.pesoEstavel();
        }
    };

    const auto prazo = ReceiveSlot::Relogio::now() + limite;
    std::uint64_t vista = 0; // 0: what the slot holds since it was cleared counts too
    do {
        const ReceiveSlot::Evento e = slotBalanca.aguardar(vista, prazo);
        if (e.tipo == Tipo::Cancelado || e.tipo == Tipo::Falha) {
            ResultadoPesagem fim;
            fim.tipo = e.tipo == Tipo::Cancelado ? ResultadoPesagem::Tipo::Cancelado : ResultadoPesagem::Tipo::Falha;
            fim.mensagem = e.texto;
            return fim;
        }
        if (e.tipo == Tipo::Prazo) break;
        vista = e.geracao;
        if (!tcp) {
            registrar(e.texto);
            continue;
        }
        for (QString quadro = balanca.geraStringLeitura(e.texto); !quadro.isEmpty();
             quadro = balanca.geraStringLeitura(QString()))
            registrar(quadro);
    } while (ReceiveSlot::Relogio::now() < prazo);
    return r;
}

QString AnexarPesoGramas(const QString& caixa, double pesoKg)
{
    // Grams to a millionth, so 1.251 kg reads 1251 and not 1250,9999999998.
    const double gramas = std::round(pesoKg * 1000.0 * 1e6) / 1e6;
    return caixa + base::formatNumber(gramas) + QLatin1Char('g');
}

} // namespace devices
