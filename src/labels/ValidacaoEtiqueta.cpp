// Checks a label job must pass before its box is recorded and printed.
#include "labels/GeraEtiquetaTesteira.h"
#include "base/NumeroDecimal.h"

#include "db/DbUtils.h"
#include "db/OracleFormat.h"
#include "db/Query.h"

namespace labels {

void TGeraEtiquetaTesteira::ValidarEtiqueta()
{
    const TEtiqueta& e = etiqueta;
    const QDateTime agora = db::DataHoraServidor();
    auto recusar = [&](const QString& texto, int tamanho) {
        validouEtq = false;
        MostraMensagem(texto, tamanho);
    };
    auto buscar = [&](const QString& tabela, const QString& campo, const QVariant& chave) {
        try {
            return db::BuscaValor(tabela, campo, campo, QString(), chave);
        } catch (const std::exception&) {
            return QVariant();
        }
    };
    const QString idTabela = e.idTabelaPcp.isNull() ? QString() : base::formatNumber(e.idTabelaPcp.toDouble());

    if (e.origemProcessoLinha == QLatin1String("T")) {
        if (validouEtq && e.imprimeCodigoFabricaCodBar && e.codigoFabricaCodBar.isEmpty())
            recusar(QStringLiteral("É necessário parametrizar o Código de Fábrica no Cadastro de Linhas de Produção! Linha código => ")
                        + base::formatNumber(e.idLinhaProducao), 20);
    } else if (e.operacaoProcessoTela != QLatin1String("RE") && e.operacaoProcessoTela != QLatin1String("RP")) {
        const QVariant ordem = buscar(QStringLiteral("KORDO_PCP.TABELA_PCP"), QStringLiteral("ID_TABELA_PCP"), e.idTabelaPcp);
        const QVariant lote = buscar(QStringLiteral("KORDO_PCP.PARAMETRO_LOTE"), QStringLiteral("Numero_Lote"), e.numeroLote);
        if (validouEtq && ordem.isNull()) recusar(QStringLiteral("Ordem de Produção não informada!\rÉ necessário Informar!"), 24);
        if (validouEtq && lote.isNull()) recusar(QStringLiteral("Informe o Lote!"), 35);
        if (validouEtq && e.codigoProduto.trimmed().isEmpty()) recusar(QStringLiteral("Informe o Produto!"), 35);
        if (validouEtq && e.qtdPC == 0) recusar(QStringLiteral("Informe a Quantidade de Peças!"), 35);
        if (validouEtq && e.validaTara && e.tara < 0) recusar(QStringLiteral("Tara inválida, não pode ser negativa!"), 30);
        if (validouEtq && e.validaPeso && e.pesoLiquido == 0) recusar(QStringLiteral("Peso inválido!\rPeso 0(zerado)!"), 30);
        if (validouEtq && e.validaQtdMinima && e.qtdPC < e.qtdPcMinima)
            recusar(QStringLiteral("Quantidade inferior à quantidade mínima exigida para cada caixa!\r( Mínimo: %1 )").arg(e.qtdPcMinima), 20);
        if (validouEtq && e.validaQtdMaxima && e.qtdPC > e.qtdPcMaxima)
            recusar(QStringLiteral("Quantidade superior à quantidade máxima permitida para cada caixa! ( Máximo: %1 )").arg(e.qtdPcMaxima), 20);
        if (validouEtq) {
            try {
                db::Query q(dataBaseNameThread);
                q.setSql(QStringList{QStringLiteral("SELECT i.situacao, i.quantidade_produzida FROM kordo_pcp.item_tabela_pcp i"),
                                     QStringLiteral("  JOIN kordo_ven.produto p ON p.sequencial_produto = i.sequencial_produto"),
                                     QStringLiteral(" WHERE i.id_item_tabela_pcp = :id_item_tabela_pcp AND p.codigo_produto = :codigo_produto")});
                q.paramByName(QStringLiteral("id_item_tabela_pcp")).setFloatOrNull(
                    e.idItemTabelaPcp.isNull() ? std::nullopt : std::optional<double>(e.idItemTabelaPcp.toDouble()));
                q.paramByName(QStringLiteral("codigo_produto")).setText(e.codigoProduto);
                q.open();
                const QString situacao = q.isEmpty() ? QString() : q.field(0).asString();
                const double produzida = q.isEmpty() ? 0 : q.field(1).asFloat();
                if (situacao == QLatin1String("P")) recusar(QStringLiteral("Item em Pausa!"), 35);
                else if (situacao == QLatin1String("C")) recusar(QStringLiteral("Item já concluído!"), 35);
                else if (produzida > 0)
                    recusar(QStringLiteral("Operação não permitida! Já existe lançamento de produção manual para este produto ") + e.codigoProduto
                                + QStringLiteral(" e OP ") + idTabela + QStringLiteral(" !"), 18);
            } catch (const std::exception& erro) {
                recusar(QString::fromUtf8(erro.what()), 12);
            }
        }
        if (validouEtq && e.validaIdiomaProduto) {
            QVariant descricao;
            try {
                descricao = db::BuscaValor(QStringLiteral("KORDO_VEN.PRODUTO_PCP"), QStringLiteral("DESCRICAO"), QStringLiteral("SEQUENCIAL_PRODUTO"),
                                           QStringLiteral("ID_IDIOMA = %1").arg(e.idIdioma.toDouble(), 0, 'g', 15),
                                           e.sequencialProduto);
            } catch (const std::exception&) {
            }
            if (descricao.isNull()) recusar(QStringLiteral("Idioma não cadastrado para o produto selecionado!"), 20);
        }
        if (validouEtq && e.validaPesoMinimoMaximo && (e.pesoLiquido > e.pesoMaximo || e.pesoLiquido < e.pesoMinimo))
            recusar(QStringLiteral("Peso inválido!\rDeve estar entre ") + db::formatNumberModel(e.pesoMinimo, QStringLiteral("FM9990D000"))
                        + QStringLiteral(" Kg e ") + db::formatNumberModel(e.pesoMaximo, QStringLiteral("FM9990D000")) + QStringLiteral(" Kg"), 23);
    }
    if (validouEtq && e.dataValidade.isValid() && e.dataValidade < agora)
        recusar(QStringLiteral("Data de Validade(") + e.dataValidade.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(") inválida!!"), 20);
}

} // namespace labels
