/*
 * Shows one day's automatic production events in a grid and colours the rows whose message reports
 * an error. ModeloEventos::carregar runs the query and keeps the raw values in the order of
 * kColunas; that same table then drives captions, widths, text format and alignment. Formatting
 * happens only when a view asks for a cell, so the stored values stay typed. DelegateErros reads a
 * row's message back from the model, has it classified, and takes the colour from a sample widget.
 */
#include "GradeEventos.h"
#include "base/NumeroDecimal.h"
#include "station/ErrorCodes.h"
#include "db/OracleFormat.h"
#include "db/Query.h"

#include <QWidget>

namespace station::ui {
namespace {

// MainTable. Events without a pre-label come from the second select. Events
// whose pre-label or product row is missing still show (outer joins): the
// operator must see every rejected box.
const char* const kSqlEventos =
    "SELECT pa.id_producao_automatica, TO_CHAR(pa.id_pre_etiqueta) id_pre_etiqueta, pa.id_linha_producao,\n"
    "       pa.data_criacao, pa.mensagem_erro mensagem, le.data_etiqueta,\n"
    "       NVL(le.id_tabela_pcp, pa.id_tabela_pcp) op, le.numero_caixa,\n"
    "       le.peso + DECODE(pr.tara_producao, 0, le.tara_total, pr.tara_producao) peso,\n"
    "       DECODE(pr.tara_producao, 0, le.tara_total, pr.tara_producao) tara,\n"
    "       NVL(le.peso, pe.peso_liquido) peso_liquido, pr.codigo_produto, pr.descricao descproduto,\n"
    "       le.quantidade qtd_pecas\n"
    "  FROM kordo_pcp.producao_automatica pa\n"
    "  LEFT JOIN kordo_pcp.pre_etiqueta pe ON pe.id_pre_etiqueta = pa.id_pre_etiqueta\n"
    "  LEFT JOIN kordo_ven.produto pr ON pr.sequencial_produto = pe.sequencial_produto\n"
    "  LEFT JOIN kordo_pcp.lote_entrada le ON le.id_lote_entrada = pa.id_lote_entrada\n"
    " WHERE pa.origem_automatica = 1\n"
    "   AND pa.id_pre_etiqueta IS NOT NULL\n"
    "   AND NVL(pa.id_linha_producao, 0) = DECODE(:id_linha_producao, 0, NVL(pa.id_linha_producao, 0), :id_linha_producao)\n"
    "   AND pa.data_criacao >= TRUNC(:data_criacao)\n"
    "   AND pa.data_criacao < ADD_DAYS(TRUNC(:data_criacao), 1)\n"
    "UNION\n"
    "SELECT pa.id_producao_automatica, NULL, pa.id_linha_producao, pa.data_criacao, pa.mensagem_erro,\n"
    "       NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL\n"
    "  FROM kordo_pcp.producao_automatica pa\n"
    " WHERE pa.origem_automatica = 1\n"
    "   AND pa.id_pre_etiqueta IS NULL\n"
    "   AND NVL(pa.id_linha_producao, 0) = DECODE(:id_linha_producao, 0, NVL(pa.id_linha_producao, 0), :id_linha_producao)\n"
    "   AND pa.data_criacao >= TRUNC(:data_criacao)\n"
    "   AND pa.data_criacao < ADD_DAYS(TRUNC(:data_criacao), 1)\n"
    " ORDER BY 1 DESC";

// Describes one column of the grid. The position in kColunas is the column number, and mensagem()
// and largura() index by ModeloEventos::Coluna, so the enum and the table must be reordered
// together.
struct DefinicaoColuna {
    // Only marked for translation in the table; headerData translates it when a view asks, in the
    // language active at that moment.
    const char* titulo;
    // Must be a column name or alias of the first select in kSqlEventos, because a UNION takes its
    // column names from there.
    const char* campo;
    int largura;
    // Decides both how the value is written and whether the column is aligned to the right.
    enum { Texto, DataHora, Peso, Numero } formato;
};

// Captions, fields, widths and formats of the grid.
const DefinicaoColuna kColunas[ModeloEventos::NumeroColunas] = {
    {QT_TRANSLATE_NOOP("station::ui::ModeloEventos", "Registro"), "data_criacao", 145, DefinicaoColuna::DataHora},
    {QT_TRANSLATE_NOOP("station::ui::ModeloEventos", "Serial"), "id_pre_etiqueta", 64, DefinicaoColuna::Texto},
    {QT_TRANSLATE_NOOP("station::ui::ModeloEventos", "Produto"), "codigo_produto", 66, DefinicaoColuna::Texto},
    {QT_TRANSLATE_NOOP("station::ui::ModeloEventos", "Descrição"), "descproduto", 250, DefinicaoColuna::Texto},
    {QT_TRANSLATE_NOOP("station::ui::ModeloEventos", "Peso Bruto"), "peso", 79, DefinicaoColuna::Peso},
    {QT_TRANSLATE_NOOP("station::ui::ModeloEventos", "Tara"), "tara", 56, DefinicaoColuna::Peso},
    {QT_TRANSLATE_NOOP("station::ui::ModeloEventos", "Peso Liquido"), "peso_liquido", 79, DefinicaoColuna::Peso},
    {QT_TRANSLATE_NOOP("station::ui::ModeloEventos", "Qtd"), "qtd_pecas", 49, DefinicaoColuna::Numero},
    {QT_TRANSLATE_NOOP("station::ui::ModeloEventos", "OP"), "op", 80, DefinicaoColuna::Numero},
    {QT_TRANSLATE_NOOP("station::ui::ModeloEventos", "Número"), "numero_caixa", 98, DefinicaoColuna::Texto},
    {QT_TRANSLATE_NOOP("station::ui::ModeloEventos", "Mensagem"), "mensagem", 400, DefinicaoColuna::Texto},
};

QString formatar(const QVariant& valor, decltype(DefinicaoColuna::formato) formato)
{
    // Events without a pre-label have NULL in most columns. Without this test the numeric formats
    // would turn them into 0 and show a weight that was never taken.
    if (valor.isNull()) return QString();
    switch (formato) {
    case DefinicaoColuna::DataHora:
        return valor.toDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"));
    case DefinicaoColuna::Peso:
        // Three decimals, with thousands grouped and at least one digit before the decimal sign.
        return db::formatNumberModel(valor.toDouble(), QStringLiteral("FM999G999G999G990D000"));
    case DefinicaoColuna::Numero:
        return base::formatNumber(valor.toDouble());
    case DefinicaoColuna::Texto:
        break;
    }
    // Reached by Texto columns. A value that arrives as a double goes through the station's own
    // number format and not through QVariant's conversion.
    if (valor.typeId() == QMetaType::Double) return base::formatNumber(valor.toDouble());
    return valor.toString();
}

// Shared by data() and headerData(), so that a numeric column's caption lines up with its figures.
bool alinhadaDireita(int coluna)
{
    const auto f = kColunas[coluna].formato;
    return f == DefinicaoColuna::Peso || f == DefinicaoColuna::Numero;
}

} // namespace

// Replaces the whole content with the events of the given calendar day, newest number first. The
// query cuts the date to midnight and stops before the next one.
void ModeloEventos::carregar(const QDate& dataCriacao, double idLinhaProducao)
{
    db::Query q;
    q.setSql(QString::fromUtf8(kSqlEventos));
    q.paramByName(QStringLiteral("data_criacao")).setDate(dataCriacao);
    // 0 stands for all lines: the DECODE in the query then compares the event's line with itself.
    // Another value keeps only that line's events.
    q.paramByName(QStringLiteral("id_linha_producao")).setFloat(idLinhaProducao);
    q.open();
    // The rows are collected apart from the model. If the query throws, the grid still holds its
    // former rows and no reset has been left open.
    std::vector<std::vector<QVariant>> linhas;
    linhas.reserve(q.recordCount());
    for (q.first(); !q.eof(); q.next()) {
        std::vector<QVariant> linha;
        // Follows the order of kColunas and not that of the select list, so a cell can be found by
        // its column number.
        for (const DefinicaoColuna& c : kColunas) linha.push_back(q.fieldByName(QLatin1String(c.campo)).value());
        linhas.push_back(std::move(linha));
    }
    // The swap has to lie between these two calls: views drop their old indexes at the reset and
    // ask for the row count again after it.
    beginResetModel();
    m_linhas = std::move(linhas);
    endResetModel();
}

// The model is a flat table, so a valid parent, which would be a cell, has no children. Qt expects
// 0 there, and columnCount follows the same rule.
int ModeloEventos::rowCount(const QModelIndex& pai) const { return pai.isValid() ? 0 : int(m_linhas.size()); }

int ModeloEventos::columnCount(const QModelIndex& pai) const { return pai.isValid() ? 0 : NumeroColunas; }

QVariant ModeloEventos::data(const QModelIndex& indice, int papel) const
{
    // Refuses an index whose row lies past the present content, such as one kept from before a
    // shorter load.
    if (!indice.isValid() || indice.row() >= rowCount()) return {};
    const QVariant& valor = m_linhas[indice.row()][indice.column()];
    if (papel == Qt::DisplayRole) return formatar(valor, kColunas[indice.column()].formato);
    if (papel == Qt::TextAlignmentRole && alinhadaDireita(indice.column()))
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    // Other roles get no value; the row colours are set by DelegateErros and not by the model.
    return {};
}

QVariant ModeloEventos::headerData(int secao, Qt::Orientation orientacao, int papel) const
{
    // The vertical header gets no text from here.
    if (orientacao != Qt::Horizontal || secao < 0 || secao >= NumeroColunas) return {};
    if (papel == Qt::DisplayRole) return tr(kColunas[secao].titulo);
    if (papel == Qt::TextAlignmentRole)
        return QVariant::fromValue((alinhadaDireita(secao) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    return {};
}

QString ModeloEventos::mensagem(int linha) const
{
    // Returns the stored message without display formatting, as the delegate classifies it. A row
    // out of range throws std::out_of_range from at().
    return m_linhas.at(linha)[Mensagem].toString();
}

int ModeloEventos::largura(Coluna c) { return kColunas[c].largura; }

// The samples serve only as sources of colour. Their palettes are read each time a cell is
// prepared, so a changed palette shows at the next repaint.
DelegateErros::DelegateErros(QWidget* amostraCaixaUtilizada, QWidget* amostraErrosGerais, QObject* pai)
    : QStyledItemDelegate(pai), m_caixaUtilizada(amostraCaixaUtilizada), m_errosGerais(amostraErrosGerais)
{
}

void DelegateErros::initStyleOption(QStyleOptionViewItem* opcao, const QModelIndex& indice) const
{
    // Has to run first: it fills the option from the model, and the colours set below must come
    // after it to prevail.
    QStyledItemDelegate::initStyleOption(opcao, indice);
    // Works only when the view uses ModeloEventos directly. With a proxy model in between the cast
    // gives null, and the cells keep their normal look.
    const auto* modelo = qobject_cast<const ModeloEventos*>(indice.model());
    if (!modelo) return;
    QWidget* amostra = nullptr;
    // The class depends on the row's message alone, so every cell of a row gets the same colour,
    // whichever column is being drawn.
    switch (classeDaMensagem(modelo->mensagem(indice.row()))) {
    case ClasseErro::CaixaJaUtilizada: amostra = m_caixaUtilizada; break;
    case ClasseErro::ErrosGerais: amostra = m_errosGerais; break;
    case ClasseErro::Nenhuma: return;
    }
    // A class without a sample widget leaves the row uncoloured.
    if (!amostra) return;
    opcao->backgroundBrush = amostra->palette().color(QPalette::Window);
    // The text is black whether or not the row is selected, so that the style's usual selection
    // text colour does not end up on the sample's background.
    opcao->palette.setColor(QPalette::Text, Qt::black);
    opcao->palette.setColor(QPalette::HighlightedText, Qt::black);
    // A selected row keeps the hue of its error class, only darker: a factor of 115 divides the
    // brightness by 1.15, so 230 becomes 200. The operator can see both the selection and the kind
    // of error.
    opcao->palette.setColor(QPalette::Highlight, amostra->palette().color(QPalette::Window).darker(115));
}

} // namespace station::ui
