#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace station {

// The links a run may use; a run reports only the ones it has.
enum class Ligacao { Esteira, Balanca, Leitor, Impressora, Plc };
inline constexpr std::array<const char*, 5> kNomesLigacao{"esteira", "balanca", "leitor", "impressora", "plc"};

enum class EstadoExecucao { Parada, EmExecucao, Falha };

// Outcome code of an event row: 0 for a recorded box, the ERROR_nnnn number,
// or kSemCodigo for a text without one (a refused conveyor message).
inline constexpr int kSemCodigo = -1;
int codigoDoEvento(const QString& mensagemErro);

// Upper bounds of the reply-time histogram, in seconds (the last bucket is +Inf).
inline constexpr std::array<double, 12> kLimitesResposta{0.0005, 0.001, 0.002, 0.005, 0.01, 0.02,
                                                         0.05,   0.1,   0.25,  0.5,   1.0,  5.0};

// A consistent copy of the station's figures, taken under the registry's lock.
struct RetratoMetricas {
    struct EstadoLigacao {
        bool conhecida = false; // the run has this link
        bool ativa = false;
        QDateTime desde;        // the last change
        std::uint64_t reconexoes = 0;
        bool jaEsteveAtiva = false;
    };
    QDateTime instante;
    std::map<std::pair<double, int>, std::uint64_t> eventos; // (line, code) -> event rows
    std::array<std::uint64_t, kLimitesResposta.size() + 1> respostas{}; // per bucket, not cumulative
    double somaRespostasSegundos = 0;
    double caixasPorMinuto = 0; // replies over the last 60 s
    std::uint64_t etiquetasImpressas = 0, etiquetasFalhas = 0;
    double linhaAtual = 0;
    std::optional<double> ordemAtual;        // id_tabela_pcp of the last recorded box
    std::optional<double> loteEntradaAtual;  // its lote_entrada row
    std::optional<double> loteSeparacao;     // sequencia_lote of its separation lot (read by the probe)
    std::array<EstadoLigacao, kNomesLigacao.size()> ligacoes;
    EstadoExecucao execucao = EstadoExecucao::Parada;
    QDateTime execucaoDesde;
    std::uint64_t reinicios = 0;             // runs started after the first of the process
    std::optional<double> idaVoltaBancoSegundos;
    QString erroBanco;                       // the last probe's failure

    std::uint64_t totalRespostas() const;
};

// The station's counters, one registry per process. The worker and the links
// only record (a short lock, no allocation on the box path once a line and
// code were seen); whoever shows them takes a copy.
class Metricas {
public:
    using Relogio = std::chrono::steady_clock;

    static Metricas& daEstacao();

    void eventoRegistrado(double idLinha, int codigo);
    // A box was answered, this long after it was taken.
    void caixaRespondida(Relogio::duration resposta, Relogio::time_point agora = Relogio::now());
    // The label of a recorded box; it also tells whether the printer is up.
    void etiquetaDaCaixa(bool impressa);
    void caixaGravada(double idLinha, std::optional<double> ordem, double idLoteEntrada);
    void ligacao(Ligacao qual, bool ativa);
    // A run is being built: it reports its own links, those of the previous one are forgotten.
    void novasLigacoes();
    void execucaoIniciada(double idLinha);
    void execucaoTerminada(bool comFalha);
    void sondaBanco(std::optional<double> idaVoltaSegundos, std::optional<double> loteSeparacao, const QString& erro);

    RetratoMetricas retrato(Relogio::time_point agora = Relogio::now()) const;
    // Back to a new process's state (tests).
    void zerar();

private:
    void mudarLigacao(Ligacao qual, bool ativa); // under m_mutex

    struct Minuto {
        std::int64_t segundo = -1;
        std::uint32_t caixas = 0;
    };
    mutable std::mutex m_mutex;
    RetratoMetricas m_estado;
    std::array<Minuto, 60> m_ultimoMinuto{};
    std::uint64_t m_execucoes = 0;
};

// The figures in the Prometheus text exposition format (version 0.0.4).
QByteArray exposicaoPrometheus(const RetratoMetricas& r);
// The same figures as one JSON object.
QByteArray estadoJson(const RetratoMetricas& r);
const char* nomeEstado(EstadoExecucao e);

} // namespace station
