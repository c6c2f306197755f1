#pragma once
#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>

// The arithmetic of a box, over plain values: the database reads that feed
// it live in IdentificacaoCaixa.
namespace station {

// Weight limits of the order item; an item without limits takes 70 % and
// 170 % of the product's gross weight.
struct LimitesPeso {
    double minimo = 0;
    double maximo = 0;
};
LimitesPeso limitesPeso(double limiteMinimoItem, double limiteMaximoItem, double pesoBruto);

// The packaging row of a box (zeros when the product has none).
struct TaraEmbalagem {
    double utilizaEmbalagemPlastica = 0;
    double pesoEmbalagemPlastica = 0;
    double pesoEmbalagem = 0;     // order tare when set, else the packaging's weight
    double taraEmbalagemPrg = 0;  // item's packaging tare + order tare
    double taraEmbalagem = 0;
    double taraTotal = 0;         // gross weight of the empty box
};

// Trolley and hanger of hung products ("CCO"), the product's own tares
// taking precedence over the company's.
struct TaraPendurado {
    QString tipoClassificacao;
    double taraCarretilhaProduto = 0;
    bool utilizaGancheira = false;
    double taraGancheiraProduto = 0;
    double taraCarretilhaEmpresa = 0;
    double taraGancheiraEmpresa = 0;
};

// Tare of one box and its parts, in kilograms.
struct TaraCaixa {
    double total = 0;             // what the scale's reading is reduced by
    double carretilha = 0;
    double gancheira = 0;
    double embalagemExterna = 0;  // recorded as the box's tare
    double embalagem = 0;
    double filme = 0;             // plastic film
    double agregada = 0;          // packaging weight the film is deducted from
};
TaraCaixa calcularTara(const TaraEmbalagem& embalagem, const TaraPendurado& pendurado);

// Gross minus tare, to the milligram: binary noise (12.3 - 0.3) must not
// push a box over an inclusive limit.
double pesoLiquido(double pesoBruto, double tara);

struct PesoPadrao {
    bool permitePesoPadrao = false;
    QString tipoPesoPadrao;       // "V": recorded at the standard weight
    double pesoLiquido = 0;       // the standard net weight
    double variacaoMinimo = 0;
    double variacaoMaximo = 0;
    bool aplica() const { return permitePesoPadrao && tipoPesoPadrao == QLatin1String("V"); }
};

// What the weight checks decide for a net weight.
struct ResultadoPeso {
    int erro = 0;                 // 0, 8, 9 or 15
    double pesoGravar = 0;
    double pesoPadraoReal = 0;    // the weighed net of a standard-weight box
    double padraoMinimo = 0;
    double padraoMaximo = 0;
};
// Standard-weight products are held to their own window; every other box to
// peso_minimo..peso_maximo, both inclusive.
ResultadoPeso validarPeso(double liquido, const PesoPadrao& padrao, double pesoMinimo, double pesoMaximo);

// 0, 11 (below the minimum) or 12 (above the maximum).
int validarFaixaPecas(int pecas, double pecaMinima, double pecaMaxima);

// The production day: the server's date, or the day before while the clock
// ("HH:MM") is still before the plant's day start hora_inicio_dia.
QDate diaProducao(const QDateTime& agoraServidor, const QString& horaInicioDia);

struct DatasOrdem {
    std::optional<QDateTime> dataProducao;
    std::optional<QDateTime> dataAbate;
    std::optional<QDateTime> dataEtiqueta;
};
struct DatasCaixa {
    QDateTime dataProducao;       // also what the label's dates count from
    QDateTime dataAbate;
    QDateTime dataImpressa;
};
// The order's own dates win over the production day and the server's clock.
DatasCaixa definirDatas(const QDate& dia, const QDateTime& agoraServidor, const DatasOrdem& ordem);

QDateTime somarDias(const QDateTime& data, double dias);

// Expiry: the order's computed date, else the production date + the
// item's/product's days, else + the days registered on the product.
// Reprocessing lines and origin "T" always count from the production date.
std::optional<QDateTime> dataValidade(bool reprocessoOuTendal, const std::optional<QDateTime>& validadeOrdem,
                                      std::optional<double> diasValidade, const QDateTime& dataProducao,
                                      std::optional<double> diasValidadeProduto);

} // namespace station
