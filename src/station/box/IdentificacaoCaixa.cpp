#include "IdentificacaoCaixa.h"
#include "CamposConsulta.h"
#include "ComandosCaixa.h"
#include "db/DbError.h"
#include "db/DbUtils.h"
#include "db/Query.h"
#include "station/ErrorCodes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace station {
namespace {

// a reading shown in an error text is cut here: the reader is outside input
constexpr int kMaxLeituraNoErro = 200;

QString textoInteiro(double v)
{
    return QString::number(qint64(std::llround(v)));
}

} // namespace

bool ehAmostraSemColeta(const db::Query& q)
{
    return texto(q, "amostra") == QLatin1String("S") && q.fieldByName(QStringLiteral("data_coleta_amostra")).isNull();
}

IdentificacaoCaixa::IdentificacaoCaixa(const ContextoIdentificacao& contexto)
    : m_contexto(contexto)
{
}

double IdentificacaoCaixa::utilizaRendimento()
{
    if (!m_utilizaRendimento) {
        const QVariant v = db::LerConfiguracao(QStringLiteral("utiliza_rendimento"));
        bool ok = false;
        const double d = v.isNull() ? 0 : v.toDouble(&ok);
        m_utilizaRendimento = ok ? d : 0;
    }
    return *m_utilizaRendimento;
}

// ---- reader path -----------------------------------------------------------

bool IdentificacaoCaixa::receberLeitura(const QString& leitura, DadosCaixa& caixa)
{
    if (leitura.size() == StringCaixa::TamanhoLeitura) {
        caixa.FRetorno = leitura;
    } else {
        caixa.FRetorno = stringCaixaZerada();
        caixa.vERRO = textoErro(19) + QStringLiteral(": ") + leitura.left(kMaxLeituraNoErro);
        return false;
    }
    const QString preEtiqueta = StringCaixa{caixa.FRetorno}.partePreEtiqueta();
    if (preEtiquetaVazia(preEtiqueta)) {
        caixa.definirErro(1);
        return false;
    }
    lerPreEtiquetaLeitor(comandos::PreEtiquetaPorNumero, QStringLiteral("id_pre_etiqueta"),
                         numeroPreEtiqueta(preEtiqueta), caixa, true, nullptr);
    // The pre-label exists: a box that cannot be weighed is recorded under it.
    if (caixa.semErro()) caixa.FNumeroCaixa = preEtiqueta;
    return caixa.semErro();
}

double IdentificacaoCaixa::localizarPreEtiquetaAlfa(const QString& idAlfa, DadosCaixa& caixa)
{
    double numero = 0;
    const QString id = idAlfa.isEmpty() ? QStringLiteral("0") : idAlfa;
    lerPreEtiquetaLeitor(comandos::PreEtiquetaPorAlfa, QStringLiteral("id_alfa"), id, caixa, false, &numero);
    return caixa.semErro() ? numero : 0;
}

void IdentificacaoCaixa::lerPreEtiquetaLeitor(const char* comando, const QString& parametro, const QVariant& valor,
                                              DadosCaixa& caixa, bool leTempoPesagem, double* numeroEncontrado)
{
    db::Query q;
    q.setSql(QString::fromUtf8(comando));
    q.paramByName(parametro).setValue(valor);
    q.open();
    if (q.isEmpty()) {
        caixa.definirErro(4);
        return;
    }
    if (numeroEncontrado) *numeroEncontrado = numero(q, "id_pre_etiqueta");
    caixa.vLinhaProducao = numero(q, "id_linha_producao");
    abrirLinha(caixa, leTempoPesagem);
}

bool IdentificacaoCaixa::abrirLinha(DadosCaixa& caixa, bool leTempoPesagem)
{
    db::Query q;
    q.setSql(QString::fromUtf8(comandos::LinhaProducao));
    q.paramByName(QStringLiteral("id_linha_producao")).setFloat(caixa.vLinhaProducao);
    q.open();
    if (q.isEmpty()) {
        caixa.linha.reset();
        caixa.definirErro(14);
        return false;
    }
    LinhaCaixa l;
    l.idLinhaProducao = numero(q, "id_linha_producao");
    l.codigoEmpresa = numero(q, "codigo_empresa");
    l.descricao = texto(q, "descricao");
    l.codigoAlmoxarifadoProducao = numeroOuNulo(q, "codigo_almoxarifado_producao");
    l.fornecedorEsteiraAutomat = texto(q, "fornecedor_esteira_automat");
    l.tipoProcesso = texto(q, "tipo_processo");
    l.codigoFabrica = texto(q, "codigo_fabrica");
    l.desativarControlePcProduz = numero(q, "desativar_controle_pc_produz") != 0;
    l.permiteSelecionarOp = numero(q, "permite_selecionar_op") == 1;
    l.idLayoutPreEtqErro = numeroOuNulo(q, "id_layout_pre_etq_erro");
    l.imprimeEtiquetaErro = inteiro(q, "imprime_etiqueta_erro");
    l.timeoutPesagem = inteiro(q, "timeout_pesagem");
    l.hostAutomatizacao = texto(q, "host_automatizacao");
    l.portAutomatizacao = inteiro(q, "port_automatizacao");
    l.preEtiquetaIdTabelaPcp = inteiro(q, "pre_etiqueta_id_tabela_pcp");
    if (leTempoPesagem) caixa.vLimite = l.timeoutPesagem;
    caixa.vImprimiEtiquetaErro = l.imprimeEtiquetaErro;
    caixa.vEtiquetaOP = l.preEtiquetaIdTabelaPcp;
    caixa.linha = l;
    return true;
}

// ---- identification ----------------------------------------------------------

void IdentificacaoCaixa::identificar(DadosCaixa& caixa)
{
    const StringCaixa s{caixa.FRetorno};

    caixa.FCodigoProduto = codigoProdutoDaParte(s.parteProduto());
    if (caixa.FCodigoProduto.isEmpty() || caixa.FCodigoProduto == QLatin1String("0")) caixa.definirErro(1);

    caixa.FNumeroCaixa = s.partePreEtiqueta();
    if (caixa.semErro() && preEtiquetaVazia(caixa.FNumeroCaixa)) caixa.definirErro(1);

    if (caixa.semErro()) {
        db::Query q;
        q.setSql(QString::fromUtf8(comandos::CaixaJaProduzida));
        q.paramByName(QStringLiteral("id_pre_etiqueta")).setFloat(caixa.numeroPreEtiqueta());
        q.open();
        if (!q.isEmpty()) caixa.definirErro(5);
    }

    if (caixa.semErro()) {
        db::Query q;
        q.setSql(QString::fromUtf8(comandos::PreEtiquetaLinha));
        q.paramByName(QStringLiteral("id_pre_etiqueta")).setFloat(caixa.numeroPreEtiqueta());
        q.open();
        if (q.isEmpty()) {
            caixa.definirErro(4);
        } else {
            caixa.vLinhaProducao = numero(q, "id_linha_producao");
            caixa.vEmpresa = numero(q, "codigo_empresa");
            // a pre-label printed without an order may carry no order at all
            caixa.vPreEtiquetaOP = inteiro(q, "id_tabela_pcp");
            abrirLinha(caixa, false);
            // an uncollected sample is what the operator must hear about, even on a closed line
            if (ehAmostraSemColeta(q)) caixa.vERRO = textoErro(18);
        }
    }

    if (caixa.semErro()) lerSif(caixa);
    if (caixa.semErro()) lerPesoEPecas(s, caixa);
    if (!caixa.semErro()) return;

    definirOperacao(caixa);
    // the warehouse: the process's, else the line's; else the order item's,
    // once this box's order is known (BuscarDetalhesProduto)
    if (m_contexto.almoxarifadoProcesso > 0) caixa.codigo_almoxarifado = m_contexto.almoxarifadoProcesso;
    else caixa.codigo_almoxarifado = caixa.linha->codigoAlmoxarifadoProducao.value_or(0);
    caixa.producao = caixa.reprocessa = caixa.reimpressao = false;
    utilizaRendimento();
    BuscarDetalhesProduto(caixa, caixa.FCodigoProduto);
}

void IdentificacaoCaixa::lerSif(DadosCaixa& caixa)
{
    db::Query q;
    q.setSql(QString::fromUtf8(comandos::SifEmpresa));
    q.paramByName(QStringLiteral("codigo_empresa")).setFloat(caixa.vEmpresa);
    q.open();
    // a company without SIF prints 0, as one without a row does
    caixa.codigoSIF = q.isEmpty() ? 0 : numero(q, "sif");
}

void IdentificacaoCaixa::lerPesoEPecas(const StringCaixa& s, DadosCaixa& caixa)
{
    caixa.FTemperatura = s.temperatura();
    caixa.FTipoLinha = s.tipoLinha();
    caixa.FPeso = s.partePeso();
    const auto kg = pesoKgDaParte(caixa.FPeso);
    caixa.Peso_Gravar = kg.value_or(0);
    if (!kg || *kg <= 0) caixa.definirErro(2);
    caixa.FPecas = s.partePecas();
    if (caixa.semErro() && m_contexto.vEsteira == links::Fornecedor::Asuan
        && (caixa.FPecas.trimmed().isEmpty() || caixa.FPecas == QLatin1String("00")))
        caixa.definirErro(10);
}

void IdentificacaoCaixa::definirOperacao(DadosCaixa& caixa)
{
    caixa.Operacao = caixa.linha->tipoProcesso;
    caixa.v_origem = caixa.Operacao;
    static const QStringList conhecidas{QStringLiteral("E"), QStringLiteral("M"), QStringLiteral("I"), QStringLiteral("T")};
    if (caixa.Operacao == QLatin1String("D")) caixa.Origem = QStringLiteral("P");
    else if (conhecidas.contains(caixa.Operacao)) caixa.Origem = caixa.Operacao;
    // any other process type keeps the previous box's origin
}

// ---- product and order -------------------------------------------------------

IdentificacaoCaixa::Parametros IdentificacaoCaixa::lerParametros(double empresa)
{
    Parametros p;
    p.agora = db::DataHoraServidor();
    db::Query q;
    q.setSql(QString::fromUtf8(comandos::Parametros));
    q.paramByName(QStringLiteral("codigo_empresa")).setFloat(empresa);
    q.open();
    if (!q.isEmpty()) {
        p.producao = numeroOuNulo(q, "producao");
        p.horaInicioDia = texto(q, "hora_inicio_dia");
        p.taraCarretilha = numero(q, "tara_carretilha");
        p.taraGancheira = numero(q, "tara_gancheira");
    }
    return p;
}

void IdentificacaoCaixa::BuscarDetalhesProduto(DadosCaixa& caixa, const QString& codigo)
{
    if (codigo.isEmpty() || codigo == QLatin1String("0")) return;
    m_parametros = lerParametros(caixa.vEmpresa);

    if (caixa.vEtiquetaOP > 0) {
        if (caixa.vPreEtiquetaOP == 0) {
            caixa.ordemProducao = 0;
            caixa.definirErro(6);
            return;
        }
        caixa.ordemProducao = caixa.vPreEtiquetaOP;
        caixa.numero_op = QString::number(caixa.vPreEtiquetaOP);
        db::Query q;
        q.setSql(QString::fromUtf8(comandos::PreEtiquetaOP));
        q.paramByName(QStringLiteral("codigo_produto")).setText(codigo);
        q.paramByName(QStringLiteral("id_tabela_pcp")).setFloat(caixa.vPreEtiquetaOP);
        q.open();
        caixa.idItemTabelaPcp = q.isEmpty() ? std::nullopt : numeroOuNulo(q, "id_item_tabela_pcp");
    } else {
        BuscarOrdemProducao(caixa, codigo);
        if (!m_ordemProducao || m_ordemProducao->idTabelaPcp == 0) {
            caixa.ordemProducao = 0;
            caixa.definirErro(6);
            return;
        }
        caixa.ordemProducao = m_ordemProducao->idTabelaPcp;
        caixa.numero_op = textoInteiro(m_ordemProducao->idTabelaPcp);
        caixa.idItemTabelaPcp = m_ordemProducao->idItemTabelaPcp;
    }
    abrirDetalhes(caixa, codigo);
    const DetalhesProduto& d = *caixa.detalhes;

    {
        db::Query q;
        q.setSql(QString::fromUtf8(comandos::SituacaoItem));
        q.paramByName(QStringLiteral("id_item_tabela_pcp")).setFloat(d.idItemTabelaPcp.value_or(0));
        q.open();
        if (!q.isEmpty() && texto(q, "situacao") == QLatin1String("C")) {
            caixa.definirErro(16);
            return;
        }
        caixa.vIdProcesso = q.isEmpty() ? 0 : numero(q, "id_processo");
    }
    caixa.idioma_padrao = d.idIdioma.value_or(0);
    caixa.FSequencialProduto = textoInteiro(d.sequencialProduto);

    if (caixa.Operacao != QLatin1String("RE") && caixa.v_origem != QLatin1String("T") && d.idParametroLote) {
        caixa.parametro_lote = *d.idParametroLote;
        caixa.operacao_lote = d.operacaoLote;
        caixa.numero_lote = d.numeroLote;
    }
    const LimitesPeso limites = limitesPeso(d.limiteMinimoPeso, d.limiteMaximoPeso, d.pesoBruto);
    caixa.peso_minimo = limites.minimo;
    caixa.peso_maximo = limites.maximo;
    caixa.peca_minima = d.qtdMinimaPecas;
    caixa.peca_maxima = d.qtdMaximaPecas;
    DefinirDatas(caixa);
    const bool reprocessoOuTendal = caixa.Operacao == QLatin1String("RE") || caixa.Origem == QLatin1String("T");
    caixa.data_Validade = dataValidade(reprocessoOuTendal, d.dataValidade, d.diasValidade, caixa.p_data, [&] {
        const QVariant v = db::BuscaValor(QStringLiteral("KORDO_VEN.PRODUTO"), QStringLiteral("DIAS_VALIDADE"),
                                          QStringLiteral("CODIGO_PRODUTO"), QString(), codigo);
        bool ok = false;
        const double dias = v.toDouble(&ok);
        return ok && !v.isNull() ? std::optional<double>(dias) : std::nullopt;
    });
    caixa.sexo = d.sexo;

    if (caixa.codigo_almoxarifado <= 0) caixa.codigo_almoxarifado = d.codigoAlmoxarifadoItem.value_or(0);

    CalcularTara(caixa);
    definirControlePecas(caixa);
}

void IdentificacaoCaixa::abrirDetalhes(DadosCaixa& caixa, const QString& codigo)
{
    db::Query q;
    q.setSql(QString::fromUtf8(comandos::DetalhesProduto));
    q.paramByName(QStringLiteral("ordem_producao")).setFloatOrNull(caixa.ordemProducao);
    q.paramByName(QStringLiteral("id_item_tabela_pcp")).setFloatOrNull(caixa.idItemTabelaPcp);
    q.paramByName(QStringLiteral("codigo_produto")).setText(codigo);
    q.paramByName(QStringLiteral("origem")).setText(caixa.Origem);
    q.open();
    if (q.isEmpty())
        throw CaixaInvalida(QStringLiteral("Produto %1 não encontrado (origem '%2', OP %3)")
                             .arg(codigo, caixa.Origem, caixa.numero_op));
    DetalhesProduto d;
    d.sequencialProduto = numero(q, "sequencial_produto");
    d.codigoProduto = texto(q, "codigo_produto");
    d.idTabelaPcp = numeroOuNulo(q, "id_tabela_pcp");
    d.idItemTabelaPcp = numeroOuNulo(q, "id_item_tabela_pcp");
    d.idIdioma = numeroOuNulo(q, "id_idioma");
    d.idParametroLote = numeroOuNulo(q, "id_parametro_lote");
    d.operacaoLote = texto(q, "operacao_lote");
    d.numeroLote = texto(q, "numero_lote");
    d.pesoBruto = numero(q, "peso_bruto");
    d.limiteMinimoPeso = numero(q, "limite_minimo_peso");
    d.limiteMaximoPeso = numero(q, "limite_maximo_peso");
    d.qtdMinimaPecas = numero(q, "qtd_minima_pecas");
    d.qtdMaximaPecas = numero(q, "qtd_maxima_pecas");
    d.dataProducao = dataOuNula(q, "data_producao");
    d.dataAbate = dataOuNula(q, "data_abate");
    d.dataEtiqueta = dataOuNula(q, "data_etiqueta");
    d.diasValidade = numeroOuNulo(q, "dias_validade");
    d.diasCongelamento = numeroOuNulo(q, "dias_congelamento");
    d.dataValidade = dataOuNula(q, "data_validade");
    d.sexo = texto(q, "sexo");
    d.operacao = texto(q, "operacao");
    d.idOrdemVenda = numeroOuNulo(q, "id_ordem_venda");
    d.codigoAlmoxarifadoItem = numeroOuNulo(q, "codigo_almoxarifado");
    d.tipoUnidadeMedida = texto(q, "tipo_unidade_medida");
    d.pesoPadrao.permitePesoPadrao = numero(q, "permite_peso_padrao") == 1;
    d.pesoPadrao.tipoPesoPadrao = texto(q, "tipo_peso_padrao");
    d.pesoPadrao.pesoLiquido = numero(q, "peso_liquido");
    d.pesoPadrao.variacaoMinimo = numero(q, "variacao_peso_padrao_minimo");
    d.pesoPadrao.variacaoMaximo = numero(q, "variacao_peso_padrao_maximo");
    d.tipoClassificacao = texto(q, "tipo_classificacao");
    d.taraCarretilha = numero(q, "tara_carretilha");
    d.utilizaGancheira = numero(q, "utiliza_gancheira") == 1;
    d.taraGancheira = numero(q, "tara_gancheira");
    caixa.detalhes = d;
}

void IdentificacaoCaixa::BuscarOrdemProducao(DadosCaixa& caixa, const QString& codigo)
{
    caixa.vIdTabelaPcP = -1;
    if (caixa.Operacao == QLatin1String("RE")) return;

    db::Query def;
    def.setSql(QString::fromUtf8(comandos::OrdemProducaoDefault));
    def.paramByName(QStringLiteral("codigo_empresa")).setFloat(m_contexto.empresaLinhaSelecionada);
    def.paramByName(QStringLiteral("codigo_produto"))
        .setText(caixa.FCodigoProduto.isEmpty() || codigo.isEmpty() ? QStringLiteral("0") : codigo);
    def.paramByName(QStringLiteral("id_linha_producao")).setFloat(caixa.vLinhaProducao);
    def.paramByName(QStringLiteral("id_processo")).setFloat(m_contexto.idProcesso);
    def.paramByName(QStringLiteral("data")).setDate(diaProducao(m_parametros.agora, m_parametros.horaInicioDia));
    def.open();

    const bool linhaIndustrializada = caixa.linha && caixa.linha->tipoProcesso == QLatin1String("I");
    if (!def.isEmpty() && !def.fieldByName(QStringLiteral("id_tabela_pcp")).isNull() && !linhaIndustrializada) {
        caixa.generica = numero(def, "generica");
        caixa.vIdTabelaPcP = numero(def, "id_tabela_pcp");
        caixa.data_etiqueta_informada_op = !def.fieldByName(QStringLiteral("data_etiqueta")).isNull();
        db::LimparClausulaIn(9);
        for (def.first(); !def.eof(); def.next())
            if (const auto id = numeroOuNulo(def, "id_tabela_pcp")) db::InserirClausulaIn(9, *id);
    } else if (!ordemPelaPrioridade(caixa, caixa.FCodigoProduto, true)) {
        BuscarPrioridadeOP(caixa);
    }

    db::Query op;
    op.setSql(QString::fromUtf8(comandos::OrdemProducao));
    op.paramByName(QStringLiteral("codigo_produto")).setText(caixa.FCodigoProduto);
    op.paramByName(QStringLiteral("id_linha_producao")).setFloat(caixa.vLinhaProducao);
    op.open();
    m_ordemProducao.reset();
    if (!op.isEmpty())
        m_ordemProducao = LinhaOrdem{numero(op, "id_tabela_pcp"), numeroOuNulo(op, "id_item_tabela_pcp"),
                                     numeroOuNulo(op, "codigo_almoxarifado")};
    if (!m_ordemProducao || m_ordemProducao->idTabelaPcp == 0) caixa.definirErro(6);
}

// Q_Prioridade_OP: the line's active orders for the product by priority.
// Takes the first one when there is one; the key-9 list becomes all of them.
bool IdentificacaoCaixa::ordemPelaPrioridade(DadosCaixa& caixa, const QString& codigo, bool reescreverLista)
{
    db::Query q;
    q.setSql(QString::fromUtf8(comandos::PrioridadeOP));
    q.paramByName(QStringLiteral("id_linha_producao")).setFloat(caixa.vLinhaProducao);
    q.paramByName(QStringLiteral("codigo_produto")).setText(codigo);
    q.paramByName(QStringLiteral("id_processo")).setFloat(m_contexto.idProcesso);
    q.open();
    const bool achou = !q.isEmpty() && !q.fieldByName(QStringLiteral("id_tabela_pcp")).isNull();
    if (achou) {
        caixa.generica = numero(q, "generica");
        caixa.vIdTabelaPcP = numero(q, "id_tabela_pcp");
        caixa.data_etiqueta_informada_op = !q.fieldByName(QStringLiteral("data_etiqueta")).isNull();
    }
    if (reescreverLista) {
        db::LimparClausulaIn(9);
        for (q.first(); !q.eof(); q.next())
            if (const auto id = numeroOuNulo(q, "id_tabela_pcp")) db::InserirClausulaIn(9, *id);
    }
    return achou;
}

void IdentificacaoCaixa::BuscarPrioridadeOP(DadosCaixa& caixa)
{
    // the product's details are read once the order is settled, not here
    ordemPelaPrioridade(caixa, caixa.FCodigoProduto.trimmed(), false);
}

void IdentificacaoCaixa::DefinirDatas(DadosCaixa& caixa)
{
    caixa.tipo_movimento = m_parametros.producao.value_or(0);
    DatasOrdem ordem;
    if (caixa.detalhes) ordem = {caixa.detalhes->dataProducao, caixa.detalhes->dataAbate, caixa.detalhes->dataEtiqueta};
    const DatasCaixa datas =
        definirDatas(diaProducao(m_parametros.agora, m_parametros.horaInicioDia), m_parametros.agora, ordem);
    caixa.data_producao = datas.data_producao;
    caixa.data_abate = datas.data_abate;
    caixa.data_impressa = datas.data_impressa;
    caixa.p_data = datas.p_data;
}

void IdentificacaoCaixa::CalcularTara(DadosCaixa& caixa)
{
    caixa.tara = {};
    if (!caixa.detalhes) return;
    const DetalhesProduto& d = *caixa.detalhes;

    db::Query q;
    q.setSql(QString::fromUtf8(comandos::Tara));
    db::Param& pecas = q.paramByName(QStringLiteral("p_qtd_pc"));
    pecas.setDataType(db::DataType::Float);
    if (caixa.FPecas.isEmpty() || caixa.FPecas == QLatin1String("0")) {
        pecas.clear();
    } else {
        const auto n = pecasDaParte(caixa.FPecas);
        if (!n) throw CaixaInvalida(QStringLiteral("Quantidade de peças '%1' inválida").arg(caixa.FPecas));
        pecas.setFloat(*n);
    }
    q.paramByName(QStringLiteral("codigo_produto")).setText(d.codigoProduto);
    // the item's own tares apply: the box's resolved order item
    q.paramByName(QStringLiteral("id_item_tabela_pcp")).setFloatOrNull(caixa.idItemTabelaPcp);
    q.open();

    TaraEmbalagem e;
    if (!q.isEmpty()) {
        e.utilizaEmbalagemPlastica = numero(q, "utiliza_embalagem_plastica");
        e.pesoEmbalagemPlastica = numero(q, "peso_embalagem_plastica");
        e.pesoEmbalagem = numero(q, "peso_embalagem");
        e.taraEmbalagemPrg = numero(q, "tara_embalagem_prg");
        e.taraEmbalagem = numero(q, "tara_embalagem");
        e.taraTotal = numero(q, "tara_total");
    }
    const TaraPendurado p{d.tipoClassificacao, d.taraCarretilha, d.utilizaGancheira, d.taraGancheira,
                          m_parametros.taraCarretilha, m_parametros.taraGancheira};
    caixa.tara = calcularTara(e, p);
}

void IdentificacaoCaixa::definirControlePecas(DadosCaixa& caixa)
{
    caixa.utilizaControlePC = false;
    caixa.DataProducaoDataAbate = false;
    const DetalhesProduto& d = *caixa.detalhes;
    if (d.operacao != QLatin1String("P")) return;
    try {
        db::Query q;
        q.setSql(QString::fromUtf8(comandos::DestinoAbate));
        q.paramByName(QStringLiteral("id_ordem_venda")).setFloatOrNull(d.idOrdemVenda);
        q.open();
        if (q.isEmpty()) return;
        const bool linhaDesativa = caixa.linha && caixa.linha->desativarControlePcProduz;
        caixa.utilizaControlePC = numero(q, "utiliza_controle_peca") == 1 && !linhaDesativa;
        caixa.DataProducaoDataAbate = numero(q, "data_producao_data_abate") == 1;
    } catch (const db::DatabaseError&) {
        // no destination settings: the box is not held to the piece control
    }
}

// ---- weight and pieces -------------------------------------------------------

void IdentificacaoCaixa::validarPesoEPecas(DadosCaixa& caixa)
{
    if (!caixa.semErro()) return;
    const auto pecas = pecasDaParte(caixa.FPecas);
    if (!pecas) throw CaixaInvalida(QStringLiteral("Quantidade de peças '%1' inválida").arg(caixa.FPecas));
    if (const int erro = validarFaixaPecas(*pecas, caixa.peca_minima, caixa.peca_maxima)) {
        caixa.definirErro(erro);
        return;
    }

    caixa.Peso_Gravar = pesoLiquido(caixa.Peso_Gravar, caixa.tara.p_tara);
    const PesoPadrao padrao = caixa.detalhes ? caixa.detalhes->pesoPadrao : PesoPadrao{};
    const ResultadoPeso r = validarPeso(caixa.Peso_Gravar, padrao, caixa.peso_minimo, caixa.peso_maximo);
    if (padrao.aplica()) {
        caixa.vPesoPadraoReal = r.vPesoPadraoReal;
        caixa.pesopadraoMinimo = r.pesopadraoMinimo;
        caixa.pesopadraoMaximo = r.pesopadraoMaximo;
    }
    caixa.Peso_Gravar = r.pesoGravar;
    if (r.erro) {
        caixa.definirErro(r.erro);
        return;
    }

    if (caixa.utilizaControlePC && !caixa.FCodigoProduto.trimmed().isEmpty() && *pecas > pecasRestantes(caixa))
        caixa.definirErro(17);
}

double IdentificacaoCaixa::pecasRestantes(const DadosCaixa& caixa)
{
    db::Query q;
    q.setSql(QString::fromUtf8(comandos::ValidarEtiqueta));
    q.paramByName(QStringLiteral("codigo_produto")).setText(caixa.FCodigoProduto.trimmed());
    q.paramByName(QStringLiteral("id_item_tabela_pcp")).setFloatOrNull(caixa.detalhes ? caixa.detalhes->idItemTabelaPcp : std::nullopt);
    q.open();
    return q.isEmpty() ? 0 : numero(q, "quantidade_pc_restante");
}

} // namespace station
