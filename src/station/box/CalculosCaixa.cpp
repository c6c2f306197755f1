/*
 * Turns plain numbers and dates into a box's tare, net weight, check results and dates, with no
 * database access and no state kept between calls. The total from calcularTara() is the tare
 * pesoLiquido() subtracts, and that net weight is what validarPeso() judges. On the date side, the
 * day from diaProducao() feeds definirDatas(), whose dataProducao is the base dataValidade()
 * counts from. Refusals come back as error numbers and a missing expiry as nullopt.
 */
#include "CalculosCaixa.h"

#include <cmath>

namespace station {

LimitesPeso limitesPeso(double limiteMinimoItem, double limiteMaximoItem, double pesoBruto)
{
    return {limiteMinimoItem > 0 ? limiteMinimoItem : pesoBruto * 0.7,
            limiteMaximoItem > 0 ? limiteMaximoItem : pesoBruto * 1.7};
}

TaraCaixa calcularTara(const TaraEmbalagem& e, const TaraPendurado& p)
{
    TaraCaixa t;
    t.embalagemExterna = e.pesoEmbalagem;
    t.embalagem = e.taraEmbalagem;
    double deducaoFilme = 0;
    if (e.utilizaEmbalagemPlastica == 1) {
        t.filme = e.pesoEmbalagemPlastica;
        t.agregada = t.embalagemExterna;
        // With film, only the film's weight stays in the tare in place of the outer packaging. An
        // outer packaging of 1.0, film of 0.2 and taraTotal of 1.5 give a deduction of 0.8 and a
        // total of 0.7 before trolley and hanger.
        deducaoFilme = t.embalagemExterna - t.filme;
    }
    t.total = (e.taraEmbalagemPrg > 0 ? e.taraEmbalagemPrg : e.taraTotal) - deducaoFilme;
    if (p.tipoClassificacao == QLatin1String("CCO")) {
        t.carretilha = p.taraCarretilhaProduto > 0 ? p.taraCarretilhaProduto : p.taraCarretilhaEmpresa;
        if (p.utilizaGancheira)
            t.gancheira = p.taraGancheiraProduto > 0 ? p.taraGancheiraProduto : p.taraGancheiraEmpresa;
    }
    t.total = t.total + t.carretilha + t.gancheira;
    return t;
}

double pesoLiquido(double pesoBruto, double tara)
{
    return std::round((pesoBruto - tara) * 1e6) / 1e6;
}

ResultadoPeso validarPeso(double liquido, const PesoPadrao& padrao, double pesoMinimo, double pesoMaximo)
{
    ResultadoPeso r;
    r.pesoGravar = liquido;
    if (padrao.aplica()) {
        r.pesoPadraoReal = liquido;
        r.padraoMinimo = padrao.pesoLiquido - padrao.variacaoMinimo;
        r.padraoMaximo = padrao.pesoLiquido + padrao.variacaoMaximo;
        // With a standard of 10 and variations of 0.2 and 0.3, a net of 10.25 is recorded as 10,
        // while 10.31 gives error 15 and keeps the weighed value in pesoGravar.
        if (liquido < r.padraoMinimo || liquido > r.padraoMaximo) r.erro = 15;
        else r.pesoGravar = padrao.pesoLiquido;
        return r;
    }
    if (liquido < pesoMinimo) r.erro = 8;
    else if (liquido > pesoMaximo) r.erro = 9;
    return r;
}

int validarFaixaPecas(int pecas, double pecaMinima, double pecaMaxima)
{
    if (pecas < pecaMinima) return 11;
    if (pecas > pecaMaxima) return 12;
    return 0;
}

QDate diaProducao(const QDateTime& agoraServidor, const QString& horaInicioDia)
{
    const QDate hoje = agoraServidor.date();
    if (horaInicioDia.isEmpty()) return hoje;
    // compared as the "HH24:MI" texts the parameters carry
    const QString horaTransacao = agoraServidor.toString(QStringLiteral("HH:mm"));
    // Text order equals clock order only because both sides have zero-padded hours: "05:30" sorts
    // before "06:00", but "6:00" would sort after "10:00".
    return horaTransacao < horaInicioDia ? hoje.addDays(-1) : hoje;
}

DatasCaixa definirDatas(const QDate& dia, const QDateTime& agoraServidor, const DatasOrdem& ordem)
{
    DatasCaixa d;
    const QDateTime diaProducao(dia, QTime(0, 0));
    d.dataProducao = ordem.dataProducao.value_or(diaProducao);
    d.dataAbate = ordem.dataAbate.value_or(agoraServidor);
    d.dataImpressa = ordem.dataEtiqueta ? *ordem.dataEtiqueta : d.dataProducao;
    return d;
}

QDateTime somarDias(const QDateTime& data, double dias)
{
    return data.addSecs(qint64(std::llround(dias * 86400.0)));
}

std::optional<QDateTime> dataValidade(bool reprocessoOuTendal, const std::optional<QDateTime>& validadeOrdem,
                                      std::optional<double> diasValidade, const QDateTime& dataProducao,
                                      std::optional<double> diasValidadeProduto)
{
    if (reprocessoOuTendal) {
        if (!diasValidade) return std::nullopt;
        return somarDias(dataProducao, *diasValidade);
    }
    if (validadeOrdem) return validadeOrdem;
    // Zero days count as not set here and fall through to the product's days, whereas the
    // reprocessing branch above accepts zero and expires on the production date.
    if (diasValidade && *diasValidade > 0) return somarDias(dataProducao, *diasValidade);
    if (!diasValidadeProduto) return std::nullopt;
    return somarDias(dataProducao, *diasValidadeProduto);
}

} // namespace station
