#include "EtiquetasDaEstacao.h"

#include "EtiquetaCaixa.h"
#include "db/CamposConsulta.h"
#include "db/DbUtils.h"
#include "db/Query.h"
#include "db/Session.h"
#include "station/ErrorCodes.h"
#include "station/Log.h"
#include "station/worker/EtapasPadrao.h"
#include "station/worker/TThreadLeitura.h"

#include <cmath>
#include <utility>

namespace station::etiquetas {
namespace {

// What every label of the run shares: read once, on the worker's thread, at
// the first label (the workstation and the company do not change in a run).
ParametrosDaEstacao lerParametros(double empresa, const QString& estacao)
{
    ParametrosDaEstacao p;
    db::Query balanca;
    balanca.setSql(QStringLiteral("SELECT porta_impressora_1 FROM kordo_pcp.parametro_balanca "
                                  "WHERE codigo_empresa = :codigo_empresa AND estacao = :estacao"));
    balanca.paramByName(QStringLiteral("codigo_empresa")).setFloat(empresa);
    balanca.paramByName(QStringLiteral("estacao")).setText(estacao);
    balanca.open();
    if (!balanca.isEmpty()) p.portaImpressora = balanca.fieldByName(QStringLiteral("porta_impressora_1")).asString();

    db::Query parametros;
    parametros.setSql(QStringLiteral("SELECT p.informar_layout_reprocesso, p.reprocessamento, p.reclassificacao "
                                     "FROM kordo_pcp.parametros p WHERE p.codigo_empresa = :codigo_empresa"));
    parametros.paramByName(QStringLiteral("codigo_empresa")).setFloat(empresa);
    parametros.open();
    if (!parametros.isEmpty()) {
        p.informarLayoutReprocesso = db::numero(parametros, "informar_layout_reprocesso") == 1;
        p.tipoMovimentoReprocessamento = db::numeroOuNulo(parametros, "reprocessamento");
        p.tipoMovimentoReclassificacao = db::numeroOuNulo(parametros, "reclassificacao");
    }
    const QVariant rendimento = db::LerConfiguracao(QStringLiteral("utiliza_rendimento"));
    p.utilizaRendimento = !rendimento.isNull() && rendimento.toDouble() == 1;
    p.nomeTerminal = estacao;
    return p;
}

// Both labels of the station go to the workstation's printer: a label that
// was not printed is one fault of that printer until a label prints again.
const QString kChaveImpressora = QStringLiteral("impressora");

class EtiquetasDaEstacao final : public worker::EtiquetasEstacao {
public:
    using Avisar = std::function<void(const QString& chave, const QString& texto)>;
    using Resolvido = std::function<void(const QString& chave)>;

    EtiquetasDaEstacao(const LinhaSelecionada& linha, QString estacao, Avisar avisar, Resolvido resolvido)
        : m_empresa(linha.codigoEmpresa), m_estacao(std::move(estacao)), m_processo(linha.processo),
          m_layoutErroDaExecucao(linha.idLayoutPreEtqErro), m_avisar(std::move(avisar)), m_resolvido(std::move(resolvido)),
          m_painel(std::make_shared<labels::PainelMensagens>([this](const QString& texto, int, bool) { this->avisar(texto); }))
    {
    }

    // A layout that could not be chosen now is chosen again at printing,
    // where failing is a label not printed, as it always was.
    void prepararEtiqueta(const DadosCaixa& caixa) override
    {
        m_layoutDaCaixa.reset();
        try {
            m_layoutDaCaixa = layoutDaCaixa(caixa);
        } catch (const std::exception& e) {
            qCWarning(lcStation, "Etiqueta: layout da caixa não escolhido antes da gravação: %s", e.what());
        }
    }

    void gravarComCaixa() override
    {
        if (m_layoutDaCaixa && m_layoutDaCaixa->id != 0)
            db::SetarDataUtilizacaoLayout(db::Session::DefaultName, m_layoutDaCaixa->id);
    }

    // Anything that goes wrong before or while printing is a label not printed:
    // the box stays recorded and the caller records ERROR_9992.
    bool etiquetaDaCaixa(const DadosCaixa& caixa, const QString& numeroCaixa) override
    {
        return desfecho([&] { return imprimir(caixa, numeroCaixa); });
    }

    // An error label that could not be printed changes nothing for the box.
    bool etiquetaDeErro(const DadosCaixa& caixa, double idEvento) override
    {
        return desfecho([&] {
            const ParametrosDaEstacao& p = parametros();
            // before any box has read its line, the run's line decides, as it decides whether to print
            const auto& linha = caixa.linha.registro;
            const std::optional<double> layoutDaLinha = linha ? linha->idLayoutPreEtqErro : m_layoutErroDaExecucao;
            const double layout = layoutDaLinha.value_or(0);
            const labels::TEtiqueta job = MontarEtiquetaErro(p.portaImpressora, layout, caixa.ordem.idiomaPadrao, 1,
                                                     QString::number(qint64(std::llround(idEvento))), m_estacao);
            return ImpressaoErro(job, m_painel);
        });
    }

private:
    bool imprimir(const DadosCaixa& caixa, const QString& numeroCaixa)
    {
        const ParametrosDaEstacao& p = parametros();
        EtiquetaDaCaixa etiqueta;
        etiqueta.numeroCaixa = numeroCaixa;
        // the numbering that made the box's number says whether it ends with the factory code
        etiqueta.imprimeEmpresa = caixa.linha.numeracao.imprimeEmpresa;
        // the layout chosen before the recording had its use written with the box
        const std::optional<LayoutDaCaixa> preparado = std::exchange(m_layoutDaCaixa, std::nullopt);
        etiqueta.layout = preparado ? *preparado : layoutDaCaixa(caixa);
        etiqueta.usoLayoutGravado = preparado.has_value();
        return ImprimirEtiquetaCaixa(caixa, etiqueta, p, 1, m_painel);
    }

    LayoutDaCaixa layoutDaCaixa(const DadosCaixa& caixa)
    {
        return DefinirLayout(caixa.linha.operacao, parametros().informarLayoutReprocesso, produtoDaEtiqueta(caixa),
                             caixa.ordem.idTabelaPcp);
    }

    const ParametrosDaEstacao& parametros()
    {
        if (!m_parametros) {
            m_parametros = lerParametros(m_empresa, m_estacao);
            m_parametros->processo = m_processo;
        }
        return *m_parametros;
    }

    // A printed label ends the printer's fault; one that was not printed
    // raises it, with the builder's message when it gave one (the first
    // text of an outage is the one shown), else the cause.
    bool desfecho(const std::function<bool()>& imprimirEtiqueta)
    {
        try {
            if (imprimirEtiqueta()) {
                if (m_resolvido) m_resolvido(kChaveImpressora);
                return true;
            }
            avisar(textoErro(9992));
        } catch (const std::exception& e) {
            avisar(QString::fromStdString(e.what()));
        }
        return false;
    }

    void avisar(const QString& texto)
    {
        if (m_avisar) m_avisar(kChaveImpressora, texto);
    }

    double m_empresa;
    QString m_estacao;
    std::optional<ProcessoLinha> m_processo;
    std::optional<double> m_layoutErroDaExecucao;
    Avisar m_avisar;
    Resolvido m_resolvido;
    std::shared_ptr<labels::PainelEtiqueta> m_painel;
    std::optional<ParametrosDaEstacao> m_parametros;
    std::optional<LayoutDaCaixa> m_layoutDaCaixa; // chosen for the box about to be recorded
};

} // namespace

std::unique_ptr<worker::EtapasCaixa> criarEtapasComEtiquetas(const worker::ContextoExecucao& contexto)
{
    return worker::criarEtapas(
        contexto, std::make_unique<EtiquetasDaEstacao>(contexto.linha, contexto.nomeEstacao, contexto.avisarOperador,
                                                       contexto.avisoResolvido));
}

} // namespace station::etiquetas
