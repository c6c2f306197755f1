/*
 * Turns a box reading into an identified, dated and tared box, then checks its pieces and weight.
 * receberLeitura or localizarPreEtiquetaAlfa settles the pre-label and its line; identificar then
 * takes the box string apart, reads pre-label, line and company parameters in one query, and hands
 * over to BuscarDetalhesProduto for order, product row, dates and tare. validarPesoEPecas comes
 * last, because it needs that product row, the tare and the limits. Failed checks leave their text
 * in caixa.erro, while a missing product or an unreadable piece count throws CaixaInvalida.
 * m_parametros and m_ordemProducao pass query results from step to step, so one object handles one
 * box at a time.
 */
#include "IdentificacaoCaixa.h"
#include "ComandosCaixa.h"
#include "db/CamposConsulta.h"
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

// Keys travel as double; going through a 64-bit integer prints 1234567 in full, where
// QString::number on the double would give 1.23457e+06 with its default six digits.
QString textoInteiro(double v)
{
    return QString::number(qint64(std::llround(v)));
}

// No pieces read: the packaging's tares are read for none.
bool semPecas(const QString& pecasLidas)
{
    // Callers test this before pecasDaParte, so a box without pieces is told apart from one whose
    // piece text cannot be read: the first gets a null quantity, the second is refused.
    return pecasLidas.isEmpty() || pecasLidas == QLatin1String("0");
}

} // namespace

bool ehAmostraSemColeta(const db::Query& q)
{
    // Both conditions are needed: a pre-label marked "S" that already has a collection date is let
    // through as an ordinary box.
    return texto(q, "amostra") == QLatin1String("S") && q.fieldByName(QStringLiteral("data_coleta_amostra")).isNull();
}

IdentificacaoCaixa::IdentificacaoCaixa(const ContextoIdentificacao& contexto)
    : m_contexto(contexto)
{
}

// ---- reader path -----------------------------------------------------------

bool IdentificacaoCaixa::receberLeitura(const QString& leitura, DadosCaixa& caixa)
{
    // The length is the only test of the raw text here; the parts are cut out by StringCaixa
    // afterwards and count on this size.
    if (leitura.size() == StringCaixa::TamanhoLeitura) {
        caixa.leitura.texto = leitura;
    } else {
        // The zero string takes the place of the refused reading, so the rejected text survives
        // only inside the error message and not as the box string.
        caixa.leitura.texto = stringCaixaZerada();
        // Assigned directly because definirErro takes only a code and could not append the
        // reading. An error already present would be overwritten, which is why novaCaixa() has to
        // run first.
        caixa.erro = textoErro(19) + QStringLiteral(": ") + leitura.left(kMaxLeituraNoErro);
        return false;
    }
    const QString preEtiqueta = StringCaixa{caixa.leitura.texto}.partePreEtiqueta();
    if (preEtiquetaVazia(preEtiqueta)) {
        caixa.definirErro(1);
        return false;
    }
    // The pre-label is looked up before the weighing, so an unknown label or a line that does not
    // open stops the box before the scale is used. No number is asked back, as the reading already
    // holds it.
    lerPreEtiquetaLeitor(comandos::PreEtiquetaPorNumero, QStringLiteral("id_pre_etiqueta"),
                         numeroPreEtiqueta(preEtiqueta), caixa, nullptr);
    // The pre-label exists: a box that cannot be weighed is recorded under it.
    if (caixa.semErro()) caixa.leitura.preEtiqueta = preEtiqueta;
    return caixa.semErro();
}

// An empty id is searched as "0" rather than as empty text. The number may already be filled in
// when the line fails to open, so the result depends on caixa.erro and not on the number: a found
// label on an unavailable line still returns 0.
double IdentificacaoCaixa::localizarPreEtiquetaAlfa(const QString& idAlfa, DadosCaixa& caixa)
{
    double numero = 0;
    const QString id = idAlfa.isEmpty() ? QStringLiteral("0") : idAlfa;
    lerPreEtiquetaLeitor(comandos::PreEtiquetaPorAlfa, QStringLiteral("id_alfa"), id, caixa, &numero);
    return caixa.semErro() ? numero : 0;
}

// Common lookup for both kinds of pre-label key; the QVariant lets the numeric id and the
// alphanumeric one go through the same binding. It reports only through caixa.erro: 4 when there
// is no such label, 14 when its line does not open.
void IdentificacaoCaixa::lerPreEtiquetaLeitor(const char* comando, const QString& parametro, const QVariant& valor,
                                              DadosCaixa& caixa, double* numeroEncontrado)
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
    // Stored before the line is opened, so a box refused with code 14 already carries its own line
    // id and not the previous box's.
    caixa.linha.idLinhaProducao = numero(q, "id_linha_producao");
    abrirLinha(caixa, linhaDoUsuario(caixa.linha.idLinhaProducao));
}

bool IdentificacaoCaixa::abrirLinha(DadosCaixa& caixa, std::optional<LinhaProducao> linha)
{
    // The row is replaced even when nothing was found, so after a failure registro is empty and
    // must not be dereferenced. Code that reads it without a test relies on semErro() having been
    // checked since.
    caixa.linha.registro = std::move(linha);
    if (!caixa.linha.registro) {
        caixa.definirErro(14);
        return false;
    }
    // Updated only when a line was found; otherwise the earlier setting stays and decides about
    // the error label.
    caixa.linha.imprimeEtiquetaErro = caixa.linha.registro->imprimeEtiquetaErro;
    return true;
}

// ---- identification ----------------------------------------------------------

void IdentificacaoCaixa::identificar(DadosCaixa& caixa)
{
    LeituraCaixa& lida = caixa.leitura;
    const StringCaixa s{lida.texto};

    lida.codigoProduto = codigoProdutoDaParte(s.parteProduto());
    // Code 1 covers an unusable product as well as an empty pre-label. The pre-label is still cut
    // out below after a product error, so the refused box is recorded with it.
    if (lida.codigoProduto.isEmpty() || lida.codigoProduto == QLatin1String("0")) caixa.definirErro(1);

    lida.preEtiqueta = s.partePreEtiqueta();
    if (caixa.semErro() && preEtiquetaVazia(lida.preEtiqueta)) caixa.definirErro(1);

    if (caixa.semErro()) {
        db::Query q;
        q.setSql(comandos::PreEtiquetaLinha());
        q.paramByName(QStringLiteral("id_pre_etiqueta")).setFloat(lida.numeroPreEtiqueta());
        q.open();
        // The produced check comes first, so a box already produced is reported with code 5 even
        // if its line is missing too. Only after both tests are the line and company columns used.
        if (!q.fieldByName(QStringLiteral("id_lote_entrada_produzido")).isNull()) {
            caixa.definirErro(5);
        } else if (q.fieldByName(QStringLiteral("linha_da_pre_etiqueta")).isNull()) {
            caixa.definirErro(4);
        } else {
            caixa.linha.idLinhaProducao = numero(q, "linha_da_pre_etiqueta");
            caixa.linha.codigoEmpresa = numero(q, "empresa_da_pre_etiqueta");
            // a pre-label printed without an order may carry no order at all; a key of any size is the key
            const double ordem = numero(q, "id_tabela_pcp");
            // A value that is not finite becomes 0, the same as no order. BuscarDetalhesProduto
            // refuses that 0 with code 6, but only on lines that take their order from the
            // pre-label.
            caixa.linha.ordemPreEtiqueta = std::isfinite(ordem) ? ordem : 0;
            // Read before the line is opened and from the same row, so the clock value, start of
            // day and company tares used later for this box all come from one moment.
            m_parametros = parametrosDaConsulta(q);
            abrirLinha(caixa, linhaDaConsulta(q));
            // an uncollected sample is what the operator must hear about, even on a closed line
            if (ehAmostraSemColeta(q)) caixa.erro = textoErro(18);
        }
        // Tested again because opening the line or the sample check may have failed just above; in
        // that case the SIF and numbering of the previous box stay in place.
        if (caixa.semErro()) {
            // a company without SIF prints 0, as one without a row does
            caixa.linha.codigoSif = numero(q, "sif");
            caixa.linha.numeracao = labels::numeracaoDaConsulta(q);
        }
    }

    // Weight and pieces are checked before the order search, so an unusable weight is reported
    // without running the order and product queries.
    if (caixa.semErro()) lerPesoEPecas(s, caixa);
    if (!caixa.semErro()) return;

    // From here on linha.registro is known to be filled, since a line that did not open has set an
    // error. The operation and origin must be set before the product search, which binds the
    // origin as a parameter.
    definirOperacao(caixa);
    // the warehouse: the process's, else the line's; else the order item's,
    // once this box's order is known (BuscarDetalhesProduto)
    if (m_contexto.almoxarifadoProcesso > 0) caixa.registro.codigoAlmoxarifado = m_contexto.almoxarifadoProcesso;
    else caixa.registro.codigoAlmoxarifado = caixa.linha.registro->codigoAlmoxarifadoProducao.value_or(0);
    BuscarDetalhesProduto(caixa, caixa.leitura.codigoProduto);
}

// The text parts are stored even when a check fails, so the refused box keeps what was read. A
// weight that is no number counts as 0 kg, and zero or less gives code 2. Only for the Asuan
// supplier must the piece part be filled in, with blank or "00" giving code 10.
void IdentificacaoCaixa::lerPesoEPecas(const StringCaixa& s, DadosCaixa& caixa)
{
    LeituraCaixa& lida = caixa.leitura;
    lida.temperatura = s.temperatura();
    lida.tipoLinha = s.tipoLinha();
    lida.peso = s.partePeso();
    const auto kg = pesoKgDaParte(lida.peso);
    caixa.pesagem.peso = kg.value_or(0);
    if (!kg || *kg <= 0) caixa.definirErro(2);
    lida.pecas = s.partePecas();
    if (caixa.semErro() && m_contexto.vEsteira == links::Fornecedor::Asuan
        && (lida.pecas.trimmed().isEmpty() || lida.pecas == QLatin1String("00")))
        caixa.definirErro(10);
}

// Needs an open line. The origin set here is a key of the product query and also selects the
// validity rule for "T", so a change to this mapping reaches both.
void IdentificacaoCaixa::definirOperacao(DadosCaixa& caixa)
{
    LinhaDaCaixa& linha = caixa.linha;
    linha.operacao = linha.registro->tipoProcesso;
    static const QStringList conhecidas{QStringLiteral("E"), QStringLiteral("M"), QStringLiteral("I"), QStringLiteral("T")};
    if (linha.operacao == QLatin1String("D")) linha.origem = QStringLiteral("P");
    else if (conhecidas.contains(linha.operacao)) linha.origem = linha.operacao;
    // any other process type keeps the previous box's origin
}

// ---- product and order -------------------------------------------------------

// The company's parameters, read with the pre-label's line.
IdentificacaoCaixa::Parametros IdentificacaoCaixa::parametrosDaConsulta(const db::Query& q)
{
    Parametros p;
    p.agora = q.fieldByName(QStringLiteral("agora")).asDateTime();
    p.producao = numeroOuNulo(q, "producao");
    p.horaInicioDia = texto(q, "hora_inicio_dia");
    p.taraCarretilha = numero(q, "tara_carretilha");
    p.taraGancheira = numero(q, "tara_gancheira");
    // The species is copied only when the column has a value, which keeps a null QString distinct
    // from an empty one for the recording.
    const db::Field& especie = q.fieldByName(QStringLiteral("codigo_especie"));
    if (!especie.isNull()) p.especieMovimento = especie.asString();
    return p;
}

// Settles the order first, by one of two routes, and then derives everything that depends on the
// product row. The order of steps matters: lot data, limits, dates and tare all read
// ordem.detalhes, and each early return leaves the later ones as they were.
void IdentificacaoCaixa::BuscarDetalhesProduto(DadosCaixa& caixa, const QString& codigo)
{
    if (codigo.isEmpty() || codigo == QLatin1String("0")) return;
    OrdemCaixa& ordem = caixa.ordem;

    if (caixa.linha.registro->ordemDaPreEtiqueta) {
        if (caixa.linha.ordemPreEtiqueta == 0) {
            caixa.definirErro(6);
            return;
        }
        // the order's item comes with the product's details
        ordem.idTabelaPcp = caixa.linha.ordemPreEtiqueta;
        // Here the order is known but not its item, so the query picks the product's first item in
        // that order and the next line copies its key back into the box. The row exists at that
        // point, because abrirDetalhes throws when it finds none.
        abrirDetalhes(caixa, codigo, comandos::ItemDosDetalhes::PrimeiroDaOrdem);
        ordem.idItemTabelaPcp = ordem.detalhes->idItemTabelaPcp;
    } else {
        // The other route: order and item are both searched for and then handed to the product
        // query as its keys.
        BuscarOrdemProducao(caixa, codigo);
        if (!m_ordemProducao || m_ordemProducao->idTabelaPcp == 0) {
            caixa.definirErro(6);
            return;
        }
        ordem.idTabelaPcp = m_ordemProducao->idTabelaPcp;
        ordem.idItemTabelaPcp = m_ordemProducao->idItemTabelaPcp;
        abrirDetalhes(caixa, codigo, comandos::ItemDosDetalhes::Informado);
    }
    const DetalhesProduto& d = *ordem.detalhes;

    // An item in situation "C" stops the box with code 16 before its process, language, lot,
    // limits, dates and tare are taken over.
    if (d.situacaoItem == QLatin1String("C")) {
        caixa.definirErro(16);
        return;
    }
    ordem.idProcesso = d.idProcessoItem;
    ordem.idiomaPadrao = d.idIdioma.value_or(0);

    const QString& operacao = caixa.linha.operacao;
    // Operations "RE" and "T" do not take over the item's lot settings. As LoteCaixa is not
    // cleared between boxes, a skipped assignment means the earlier settings stay.
    if (operacao != QLatin1String("RE") && operacao != QLatin1String("T") && d.idParametroLote)
        caixa.lote = {*d.idParametroLote, d.operacaoLote, d.numeroLote};
    caixa.pesagem.limites = limitesPeso(d.limiteMinimoPeso, d.limiteMaximoPeso, d.pesoBruto);
    // Must run before the validity is worked out, because the next statement dereferences
    // registro.datas for the production date.
    DefinirDatas(caixa);
    const bool reprocessoOuTendal = operacao == QLatin1String("RE") || caixa.linha.origem == QLatin1String("T");
    caixa.registro.dataValidade =
        dataValidade(reprocessoOuTendal, d.dataValidade, d.diasValidade, caixa.registro.datas->dataProducao, d.diasValidadeProduto);

    // Last resort for the warehouse: the item's is used only if neither the screen's process nor
    // the line supplied one above zero, and 0 remains when the item has none either.
    if (caixa.registro.codigoAlmoxarifado <= 0) caixa.registro.codigoAlmoxarifado = d.codigoAlmoxarifadoItem.value_or(0);

    CalcularTara(caixa);
    definirControlePecas(caixa);
}

// Reads the product row with the box's order, origin and pieces and stores it in ordem.detalhes.
// The item parameter is bound only for Informado, since the other form of the statement finds the
// item by itself. A missing row throws instead of setting caixa.erro, so callers may dereference
// detalhes right after the call.
void IdentificacaoCaixa::abrirDetalhes(DadosCaixa& caixa, const QString& codigo, comandos::ItemDosDetalhes item)
{
    db::Query q;
    q.setSql(comandos::DetalhesProduto(item));
    q.paramByName(QStringLiteral("ordem_producao")).setFloatOrNull(caixa.ordem.idTabelaPcp);
    if (item == comandos::ItemDosDetalhes::Informado)
        q.paramByName(QStringLiteral("id_item_tabela_pcp")).setFloatOrNull(caixa.ordem.idItemTabelaPcp);
    q.paramByName(QStringLiteral("codigo_produto")).setText(codigo);
    q.paramByName(QStringLiteral("origem")).setText(caixa.linha.origem);
    // the item's own tares apply; pieces that are no number are refused with the tare
    db::Param& pecas = q.paramByName(QStringLiteral("p_qtd_pc"));
    // The type is set first so that the parameter is still a Float when cleared to null. Null is
    // sent both for no pieces and for unreadable ones; the second case is refused later in
    // CalcularTara, so the tares read for it are not used.
    pecas.setDataType(db::DataType::Float);
    const QString& pecasLidas = caixa.leitura.pecas;
    if (const auto n = semPecas(pecasLidas) ? std::nullopt : pecasDaParte(pecasLidas)) pecas.setFloat(*n);
    else pecas.clear();
    q.open();
    if (q.isEmpty())
        throw CaixaInvalida(QStringLiteral("Produto %1 não encontrado (origem '%2', OP %3)")
                             .arg(codigo, caixa.linha.origem, textoInteiro(caixa.ordem.idTabelaPcp.value_or(0))));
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
    d.diasValidadeProduto = numeroOuNulo(q, "dias_validade_produto");
    d.diasCongelamento = numeroOuNulo(q, "dias_congelamento");
    d.dataValidade = dataOuNula(q, "data_validade");
    d.sexo = texto(q, "sexo");
    d.operacao = texto(q, "operacao");
    d.idOrdemVenda = numeroOuNulo(q, "id_ordem_venda");
    d.codigoAlmoxarifadoItem = numeroOuNulo(q, "codigo_almoxarifado");
    d.tipoUnidadeMedida = texto(q, "tipo_unidade_medida");
    // Only the value 1 turns the flag on; other numbers leave it off, as with the hanger and piece
    // control flags below.
    d.pesoPadrao.permitePesoPadrao = numero(q, "permite_peso_padrao") == 1;
    d.pesoPadrao.tipoPesoPadrao = texto(q, "tipo_peso_padrao");
    d.pesoPadrao.pesoLiquido = numero(q, "peso_liquido");
    d.pesoPadrao.variacaoMinimo = numero(q, "variacao_peso_padrao_minimo");
    d.pesoPadrao.variacaoMaximo = numero(q, "variacao_peso_padrao_maximo");
    d.tipoClassificacao = texto(q, "tipo_classificacao");
    d.taraCarretilha = numero(q, "tara_carretilha");
    d.utilizaGancheira = numero(q, "utiliza_gancheira") == 1;
    d.taraGancheira = numero(q, "tara_gancheira");
    d.situacaoItem = texto(q, "situacao_item");
    d.idProcessoItem = numero(q, "id_processo_item");
    d.controlePecasDestino = numero(q, "utiliza_controle_peca") == 1;
    d.embalagem.utilizaEmbalagemPlastica = numero(q, "utiliza_embalagem_plastica");
    d.embalagem.pesoEmbalagemPlastica = numero(q, "peso_embalagem_plastica");
    d.embalagem.pesoEmbalagem = numero(q, "peso_embalagem");
    d.embalagem.taraEmbalagemPrg = numero(q, "tara_embalagem_prg");
    d.embalagem.taraEmbalagem = numero(q, "tara_embalagem");
    d.embalagem.taraTotal = numero(q, "tara_total");
    // Stored in one go after the last column is read, so an exception on the way leaves the box
    // without a half-filled product row.
    caixa.ordem.detalhes = d;
}

// Works in two stages: the candidate orders go into the key-9 list, from the defaults of the
// production day or from the priority search, and then Q_OrdemProducao gives the order to use. Its
// first row is kept in m_ordemProducao for BuscarDetalhesProduto.
void IdentificacaoCaixa::BuscarOrdemProducao(DadosCaixa& caixa, const QString& codigo)
{
    if (caixa.linha.operacao == QLatin1String("RE")) return;

    db::Query def;
    def.setSql(QString::fromUtf8(comandos::OrdemProducaoDefault));
    def.paramByName(QStringLiteral("codigo_empresa")).setFloat(m_contexto.empresaLinhaSelecionada);
    def.paramByName(QStringLiteral("codigo_produto"))
        .setText(caixa.leitura.codigoProduto.isEmpty() || codigo.isEmpty() ? QStringLiteral("0") : codigo);
    def.paramByName(QStringLiteral("id_linha_producao")).setFloat(caixa.linha.idLinhaProducao);
    def.paramByName(QStringLiteral("id_processo")).setFloat(m_contexto.idProcesso);
    // The search uses the production day worked out from the company's start hour, not simply the
    // calendar date, and so agrees with the dates DefinirDatas records.
    def.paramByName(QStringLiteral("data")).setDate(diaProducao(m_parametros.agora, m_parametros.horaInicioDia));
    def.open();

    // A line of process type "I" goes to the priority search even when default orders exist.
    const bool linhaIndustrializada = caixa.linha.registro && caixa.linha.registro->tipoProcesso == QLatin1String("I");
    if (!def.isEmpty() && !def.fieldByName(QStringLiteral("id_tabela_pcp")).isNull() && !linhaIndustrializada) {
        // The list outlives the box, so it is emptied before this box's orders are added. Only the
        // first row was tested for null; the loop skips null keys in the others.
        db::LimparClausulaIn(9);
        for (def.first(); !def.eof(); def.next())
            if (const auto id = numeroOuNulo(def, "id_tabela_pcp")) db::InserirClausulaIn(9, *id);
    } else if (!ordemPelaPrioridade(caixa, caixa.leitura.codigoProduto, true)) {
        BuscarPrioridadeOP(caixa);
    }

    db::Query op;
    op.setSql(QString::fromUtf8(comandos::OrdemProducao));
    op.paramByName(QStringLiteral("codigo_produto")).setText(caixa.leitura.codigoProduto);
    op.paramByName(QStringLiteral("id_linha_producao")).setFloat(caixa.linha.idLinhaProducao);
    op.open();
    // Dropped before the result is looked at, so an empty answer cannot leave the previous box's
    // order in use; it ends in code 6 instead.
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
    q.paramByName(QStringLiteral("id_linha_producao")).setFloat(caixa.linha.idLinhaProducao);
    q.paramByName(QStringLiteral("codigo_produto")).setText(codigo);
    q.paramByName(QStringLiteral("id_processo")).setFloat(m_contexto.idProcesso);
    q.open();
    // Taken while the query still stands on its first row, as the loop below moves it to the end.
    const bool achou = !q.isEmpty() && !q.fieldByName(QStringLiteral("id_tabela_pcp")).isNull();
    if (reescreverLista) {
        // With reescreverLista the list is cleared even when no order was found, so it ends up
        // empty and not holding orders of an earlier search.
        db::LimparClausulaIn(9);
        for (q.first(); !q.eof(); q.next())
            if (const auto id = numeroOuNulo(q, "id_tabela_pcp")) db::InserirClausulaIn(9, *id);
    }
    return achou;
}

void IdentificacaoCaixa::BuscarPrioridadeOP(DadosCaixa& caixa)
{
    // the product's details are read once the order is settled, not here
    ordemPelaPrioridade(caixa, caixa.leitura.codigoProduto.trimmed(), false);
}

// Dates are built from the clock value read with the pre-label, not from the station's own clock.
// Order dates are passed when there is a product row, and a company without a movement type
// records 0.
void IdentificacaoCaixa::DefinirDatas(DadosCaixa& caixa)
{
    caixa.registro.tipoMovimento = m_parametros.producao.value_or(0);
    caixa.registro.especieMovimento = m_parametros.especieMovimento;
    DatasOrdem ordem;
    if (const auto& d = caixa.ordem.detalhes) ordem = {d->dataProducao, d->dataAbate, d->dataEtiqueta};
    caixa.registro.datas = definirDatas(diaProducao(m_parametros.agora, m_parametros.horaInicioDia), m_parametros.agora, ordem);
}

void IdentificacaoCaixa::CalcularTara(DadosCaixa& caixa)
{
    // Zeroed first, because novaCaixa() does not clear the tare and the previous box's would
    // otherwise remain if this method returns or throws early.
    caixa.pesagem.tara = {};
    if (!caixa.ordem.detalhes) return;
    const DetalhesProduto& d = *caixa.ordem.detalhes;
    const QString& pecasLidas = caixa.leitura.pecas;
    // The packaging tares were read with a null quantity for such pieces, so calculating with them
    // would give a wrong tare; the box is refused instead.
    if (!semPecas(pecasLidas) && !pecasDaParte(pecasLidas))
        throw CaixaInvalida(QStringLiteral("Quantidade de peças '%1' inválida").arg(pecasLidas));
    const TaraPendurado p{d.tipoClassificacao, d.taraCarretilha, d.utilizaGancheira, d.taraGancheira,
                          m_parametros.taraCarretilha, m_parametros.taraGancheira};
    caixa.pesagem.tara = calcularTara(d.embalagem, p);
}

// Piece control needs three things at once: product operation "P", a destination that holds
// pieces, and a line that does not switch the control off. validarPesoEPecas runs the extra query
// only then.
void IdentificacaoCaixa::definirControlePecas(DadosCaixa& caixa)
{
    const DetalhesProduto& d = *caixa.ordem.detalhes;
    const bool linhaDesativa = caixa.linha.registro && caixa.linha.registro->desativarControlePcProduz;
    caixa.ordem.utilizaControlePecas = d.operacao == QLatin1String("P") && d.controlePecasDestino && !linhaDesativa;
}

// ---- weight and pieces -------------------------------------------------------

void IdentificacaoCaixa::validarPesoEPecas(DadosCaixa& caixa)
{
    if (!caixa.semErro()) return;
    const DetalhesProduto& d = caixa.ordem.detalhes.value();
    PesagemCaixa& pesagem = caixa.pesagem;
    const auto pecas = pecasDaParte(caixa.leitura.pecas);
    if (!pecas) throw CaixaInvalida(QStringLiteral("Quantidade de peças '%1' inválida").arg(caixa.leitura.pecas));
    // Pieces are checked before the weight, so a count outside the range ends here with
    // pesagem.peso still holding the gross reading.
    if (const int erro = validarFaixaPecas(*pecas, d.qtdMinimaPecas, d.qtdMaximaPecas)) {
        caixa.definirErro(erro);
        return;
    }

    // Overwrites the reading with the net weight, so this method must run only once per box: a
    // second call would take the tare off again.
    pesagem.peso = pesoLiquido(pesagem.peso, pesagem.tara.total);
    const ResultadoPeso r = validarPeso(pesagem.peso, d.pesoPadrao, pesagem.limites.minimo, pesagem.limites.maximo);
    // pesoPadraoReal is filled only for standard-weight products and stays at the 0 set by
    // novaCaixa() for the others. The weight to record is stored before the error test, so a
    // refused box also carries it.
    if (d.pesoPadrao.aplica()) pesagem.pesoPadraoReal = r.pesoPadraoReal;
    pesagem.peso = r.pesoGravar;
    if (r.erro) {
        caixa.definirErro(r.erro);
        return;
    }

    // Comes last because it costs a query. Using up the remainder exactly is allowed: with 10
    // pieces left, a box of 10 passes and one of 12 gets code 17.
    if (caixa.ordem.utilizaControlePecas && !caixa.leitura.codigoProduto.trimmed().isEmpty() && *pecas > pecasRestantes(caixa))
        caixa.definirErro(17);
}

double IdentificacaoCaixa::pecasRestantes(const DadosCaixa& caixa)
{
    db::Query q;
    q.setSql(QString::fromUtf8(comandos::ValidarEtiqueta));
    q.paramByName(QStringLiteral("codigo_produto")).setText(caixa.leitura.codigoProduto.trimmed());
    q.paramByName(QStringLiteral("id_item_tabela_pcp")).setFloatOrNull(caixa.ordem.detalhes.value().idItemTabelaPcp);
    q.open();
    // No row counts as nothing left, so under piece control a box with one piece or more is then
    // refused.
    return q.isEmpty() ? 0 : numero(q, "quantidade_pc_restante");
}

} // namespace station
