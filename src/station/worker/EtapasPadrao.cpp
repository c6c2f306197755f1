#include "EtapasPadrao.h"

#include "TThreadLeitura.h"
#include "station/box/IdentificacaoCaixa.h"

namespace station::worker {
namespace {

std::optional<double> numeroOuNada(const QString& texto)
{
    bool ok = false;
    const double v = texto.trimmed().toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

std::optional<double> positivo(double v)
{
    return v > 0 ? std::optional<double>(v) : std::nullopt;
}

class EtapasPadrao final : public EtapasCaixa {
public:
    EtapasPadrao(const station::ContextoExecucao& c, QString nomeTerminal)
        : m_identificacao(c), m_nomeTerminal(std::move(nomeTerminal))
    {
    }

    QString processar(const QString& caixa, ContextoCaixa& contexto, DadosGravacao& g) override
    {
        m_dados.limparDadosCaixa();
        m_dados.FRetorno = caixa;
        m_dados.vLinhaProducao = contexto.vLinhaProducao;
        m_dados.vImprimiEtiquetaErro = contexto.vImprimiEtiquetaErro;

        // What the error path needs is handed back whatever happens below.
        struct Devolver {
            DadosCaixa& d;
            ContextoCaixa& c;
            ~Devolver()
            {
                c.vLinhaProducao = d.vLinhaProducao;
                c.vImprimiEtiquetaErro = d.vImprimiEtiquetaErro;
                if (!d.FNumeroCaixa.isEmpty()) c.idPreEtiqueta = d.numeroPreEtiqueta();
                c.numeroOp = numeroOuNada(d.numero_op);
                c.dataProducao = d.data_producao;
            }
        } devolver{m_dados, contexto};

        m_identificacao.identificar(m_dados);
        if (m_dados.semErro()) m_identificacao.validarPesoEPecas(m_dados);
        // The separation lot and sample selection run here once they exist.
        if (!m_dados.semErro()) return m_dados.vERRO;

        const DadosCaixa& d = m_dados;
        const std::optional<double> sequencial = numeroOuNada(d.FSequencialProduto);
        if (!sequencial) throw FalhaGeral(QStringLiteral("'%1' is not a valid floating point value").arg(d.FSequencialProduto));
        g.idLinhaProducao = d.vLinhaProducao;
        g.idPreEtiqueta = d.numeroPreEtiqueta();
        g.sequencialProduto = *sequencial;
        g.codigoProduto = d.FCodigoProduto;
        g.peso = d.Peso_Gravar;
        g.quantidade = numeroOuNada(d.FPecas).value_or(0);
        g.tipoMovimento = d.tipo_movimento;
        g.codigoAlmoxarifado = d.codigo_almoxarifado;
        g.taraTotal = d.tara.p_tara;
        g.taraEmbalagem = d.tara.tara_embalagem;
        g.taraCaixa = d.tara.peso_embalagem_externa;
        g.idIdioma = d.idioma_padrao;
        g.dataProducao = d.data_producao;
        g.dataValidade = d.data_Validade;
        g.dataImpressa = d.data_impressa;
        g.dataAbate = d.data_abate;
        g.sexo = d.sexo;
        g.origem = d.Origem;
        g.nomeTerminal = m_nomeTerminal;
        g.idTabelaPcp = d.ordemProducao;
        g.idItemTabelaPcp = d.idItemTabelaPcp;
        g.idParametroLote = positivo(d.parametro_lote);
        if (d.detalhes) {
            g.idOrdemVenda = d.detalhes->idOrdemVenda;
            g.tipoUnidadeMedida = d.detalhes->tipoUnidadeMedida;
        }
        g.codigoSif = d.codigoSIF;
        g.pesoPadraoReal = d.vPesoPadraoReal;
        g.idProcesso = d.vIdProcesso;
        g.numeroOp = numeroOuNada(d.numero_op);
        return {};
    }

private:
    IdentificacaoCaixa m_identificacao;
    QString m_nomeTerminal;
    DadosCaixa m_dados; // carries the previous box's values the reset keeps
};

} // namespace

std::unique_ptr<EtapasCaixa> criarEtapasPadrao(const ContextoExecucao& contexto)
{
    station::ContextoExecucao c;
    c.vEsteira = contexto.linha.fornecedorEsteira == QLatin1String("TODAS") ? QString() : contexto.linha.fornecedorEsteira;
    c.empresaLinhaSelecionada = contexto.codigoEmpresa;
    return std::make_unique<EtapasPadrao>(c, contexto.nomeEstacao);
}

} // namespace station::worker
