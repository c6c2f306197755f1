/*
 * Turns a stored ZPL layout into printed labels: the layout row supplies the template and the
 * default statement, the parameter list supplies the bind values, and each result row fills the
 * template and goes to the port. The layout, statement, resolution, template and parameters are
 * checked in that order before the first label is sent, so a refusal there prints nothing. Filling
 * works on a template cut once into pieces and kept per thread, which makes the rows after the
 * first cheap.
 */
#include "labels/ParametrosEtiqueta.h"

#include "db/DbError.h"
#include "db/DbUtils.h"
#include "base/NumeroDecimal.h"
#include "db/Query.h"
#include "labels/SaidaImpressora.h"

#include <optional>
#include <stdexcept>
#include <vector>

namespace labels {

namespace {

const QString kBase = db::Session::DefaultName;
const QString kAbre = QStringLiteral("<<");
const QString kFecha = QStringLiteral(">>");
const QString kUnicode = QStringLiteral("UNICODE ");

// The text is carried as UTF-8 in what(), so whoever shows it has to decode it as UTF-8.
[[noreturn]] void falhar(const QString& mensagem) { throw std::runtime_error(mensagem.toStdString()); }

QString textoValor(const QVariant& v)
{
    // True for an invalid variant as well, so an absent value becomes empty text.
    if (v.isNull()) return QString();
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) return base::formatNumber(v.toDouble());
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    return v.toString();
}

} // namespace

// On false the data type may already have been changed while no value was set here, so the
// statement must not be opened with this parameter.
bool VincularParametro(db::Param& p, const TParametrosEtiqueta& e)
{
    const QVariant& v = e.valor;
    const bool nulo = !v.isValid() || v.isNull();
    bool ok = true;
    switch (e.tipoDados) {
    case TipoDados::String:
        p.setDataType(db::DataType::Text);
        if (nulo) p.clear(); else p.setText(textoValor(v));
        break;
    case TipoDados::Integer: {
        p.setDataType(db::DataType::Integer);
        if (nulo) { p.clear(); break; }
        // Text that is no number becomes NaN, which leaves ok untouched and is caught by the next
        // test.
        const double d = v.typeId() == QMetaType::QString ? base::parseNumber(v.toString()).value_or(qQNaN()) : v.toDouble(&ok);
        // Only NaN differs from itself, and it is stopped before the cast, which is undefined for
        // it. The round trip then refuses fractions: 12.5 becomes 12 and no longer matches, while
        // 12 passes.
        ok = ok && d == d && d == double(qint64(d));
        if (ok) p.setInteger(qint64(d));
        break;
    }
    case TipoDados::Float: {
        p.setDataType(db::DataType::Float);
        if (nulo) { p.clear(); break; }
        const double d = v.typeId() == QMetaType::QString ? base::parseNumber(v.toString()).value_or(qQNaN()) : v.toDouble(&ok);
        // Only NaN is refused here; fractions are fine for this type.
        ok = ok && d == d;
        if (ok) p.setFloat(d);
        break;
    }
    case TipoDados::Date:
    case TipoDados::DateTime: {
        p.setDataType(e.tipoDados == TipoDados::Date ? db::DataType::Date : db::DataType::DateTime);
        if (nulo) { p.clear(); break; }
        // A plain date is given midnight, so it also fits a DateTime parameter.
        const QDateTime d = v.typeId() == QMetaType::QDate ? QDateTime(v.toDate(), QTime(0, 0)) : v.toDateTime();
        ok = d.isValid();
        if (!ok) break;
        if (e.tipoDados == TipoDados::Date) p.setDate(d.date());
        else p.setDateTime(d);
        break;
    }
    // A number cast to the enum that names none of its values ends here, with the parameter
    // untouched.
    default: ok = false;
    }
    return ok;
}

namespace {

// Expects the codes 1 to 3, which the caller has checked: 1 has no suffix, 2 gives
// LAYOUT_ETIQUETA_300DPI, and anything else falls to the 600 column.
QString colunaModelo(double resolucao)
{
    return resolucao == 1 ? QStringLiteral("LAYOUT_ETIQUETA")
                          : QStringLiteral("LAYOUT_ETIQUETA_%1DPI").arg(resolucao == 2 ? 300 : 600);
}

} // namespace

// The list owns each entry through its own allocation, so pointers handed out by Get() and
// GetParam() stay valid when the vector grows. The result is the index Get() takes.
int TParametrosEtiquetaList::Add(TParametrosEtiqueta valor)
{
    m_itens.push_back(std::make_unique<TParametrosEtiqueta>(std::move(valor)));
    return int(m_itens.size()) - 1;
}

// Null when no entry matches. The pointer still belongs to the list, and changes made through it
// reach the stored entry even though the list is const.
PParametrosEtiqueta TParametrosEtiquetaList::GetParam(const QString& nome) const
{
    const QString procurado = nome.toUpper();
    for (const auto& e : m_itens)
        if (e->nome.toUpper() == procurado) return e.get();
    return nullptr;
}

QString TextoId(double id) { return base::formatNumber(id); }

// The resolution is a scalar subquery, so a workstation without a row gives null there instead of
// making the layout row disappear. The text holds the bind :ESTACAO, which must be set before
// opening.
QString colunasLayout()
{
    static const QString colunas = QStringList{
        QStringLiteral("l.ID_LAYOUT_EXP, l.DESCRICAO, l.PREFIXO, l.EXTENSAO, l.TIPO, l.ID_IDIOMA, l.SQL, l.ATIVO,"),
        QStringLiteral("       NVL(l.NOVO_LAYOUT, 0) NOVO_LAYOUT, l.LAYOUT_ETIQUETA, l.LAYOUT_ETIQUETA_300DPI, l.LAYOUT_ETIQUETA_600DPI,"),
        QStringLiteral("       (SELECT b.resolucao_impressora_zebra FROM kordo_pcp.parametro_balanca b"),
        QStringLiteral("         WHERE b.codigo_empresa = TRUNC(NVL(KORDO.PKG_KORDO.Get_Empresa, 0)) AND b.estacao = :ESTACAO) RESOLUCAO_ESTACAO")}
        .join(QLatin1Char('\n'));
    return colunas;
}

// Belongs between setSql() and open(), the order abrirLayout() follows.
void vincularColunasLayout(db::Query& q) { q.paramByName(QStringLiteral("ESTACAO")).setText(db::NomeEstacao()); }

// Finding no row is not an error here; ImprimirLayoutZPL() tests for it and words the message.
void abrirLayout(db::Query& q, double idLayoutExp)
{
    q.setSql(QStringLiteral("SELECT ") + colunasLayout() + QStringLiteral("\n  FROM KORDO_VEN.LAYOUT_EXP l WHERE l.ID_LAYOUT_EXP = :ID_LAYOUT"));
    q.paramByName(QStringLiteral("ID_LAYOUT")).setFloat(idLayoutExp);
    vincularColunasLayout(q);
    q.open();
}

namespace {

// A template cut into its literal stretches and the columns printed between
// them. Which placeholders take part depends on the template and the columns
// only, and every label of a run brings the same ones: the cutting is done
// once and the rows only fill it in.
struct ModeloCortado {
    struct Trecho {
        qsizetype inicio = 0, tamanho = 0; // a stretch of the template ...
        qsizetype coluna = -1;             // ... or, when 0 or more, this column's value
        bool unicode = false;              // given as UTF-16LE hexadecimal
    };
    // The template and the columns are kept as the key that tells whether the cut still applies.
    // Pieces hold offsets into the first and indexes into the second.
    QString modelo;
    QStringList colunas;
    std::vector<Trecho> trechos;
};

// With the template "A<<X>>B<<Y>>" and the single column X, the pieces are the literal "A", column
// 0 and the literal "B<<Y>>", because Y is no column and its text stays.
void cortar(ModeloCortado& m)
{
    const QString& modelo = m.modelo;
    // Which columns take part: the exact placeholder must be in the template.
    QStringList simples, unicode;
    for (const QString& c : m.colunas) {
        // A column that takes no part still adds an empty entry, so that a position in either list
        // is also the position in colunas and in the row's values.
        simples << (modelo.contains(kAbre + c + kFecha) ? c.toUpper() : QString());
        unicode << (modelo.contains(kAbre + kUnicode + c + kFecha) ? (kUnicode + c).toUpper() : QString());
    }
    m.trechos.clear();
    auto literal = [&](qsizetype inicio, qsizetype tamanho) {
        if (tamanho <= 0) return;
        ModeloCortado::Trecho* ultimo = m.trechos.empty() ? nullptr : &m.trechos.back();
        // A stretch that continues the previous one extends it, so the characters kept one at a
        // time below do not become pieces of their own.
        if (ultimo && ultimo->coluna < 0 && ultimo->inicio + ultimo->tamanho == inicio) ultimo->tamanho += tamanho;
        else m.trechos.push_back({inicio, tamanho});
    };
    qsizetype pos = 0;
    while (pos < modelo.size()) {
        const qsizetype abre = modelo.indexOf(kAbre, pos);
        if (abre < 0) break;
        const qsizetype fecha = modelo.indexOf(kFecha, abre + kAbre.size());
        if (fecha < 0) break;
        const QString nome = modelo.mid(abre + kAbre.size(), fecha - abre - kAbre.size()).toUpper();
        literal(pos, abre - pos);
        // "<<>>" has an empty name, which would otherwise match the empty entries of columns that
        // take no part.
        qsizetype i = nome.isEmpty() ? -1 : simples.indexOf(nome);
        if (i >= 0) {
            m.trechos.push_back({0, 0, i, false});
        } else if (!nome.isEmpty() && (i = unicode.indexOf(nome)) >= 0) {
            m.trechos.push_back({0, 0, i, true});
        } else {
            // Not a placeholder: keep one character and look again from the next.
            literal(abre, 1);
            // Moving on by one character finds a placeholder that starts inside the rejected one:
            // in "<<<LOTE>>" the first try reads "<LOTE", the second reads "LOTE".
            pos = abre + 1;
            continue;
        }
        pos = fecha + kFecha.size();
    }
    // Whatever follows the last complete placeholder, including an unclosed "<<", is kept as text.
    literal(pos, modelo.size() - pos);
}

} // namespace

QString SubstituirCampos(const QString& modelo, const QStringList& colunas, const QStringList& valores)
{
    // One cut per thread needs no lock, but a thread that alternates between two templates cuts
    // again at every call.
    thread_local std::optional<ModeloCortado> ultimo;
    if (!ultimo || ultimo->modelo != modelo || ultimo->colunas != colunas) {
        ultimo.emplace(ModeloCortado{modelo, colunas, {}});
        cortar(*ultimo);
    }
    QString saida;
    saida.reserve(modelo.size());
    // The offsets can be applied to the argument because it equals the stored template. A row with
    // fewer values than columns prints nothing for those lacking.
    for (const ModeloCortado::Trecho& t : ultimo->trechos) {
        if (t.coluna < 0) saida += QStringView(modelo).mid(t.inicio, t.tamanho);
        else if (t.unicode) saida += db::HexParaTexto(valores.value(t.coluna).toLatin1());
        else saida += valores.value(t.coluna);
    }
    return saida;
}

bool TParametrosEtiquetaList::ImprimirLayoutZPL(const QString& porta, const QString& sql, double idLayoutExp,
                                                const QString& resolucao, bool usoGravado) const
{
    db::Query layout(kBase);
    abrirLayout(layout, idLayoutExp);
    return ImprimirLayoutZPL(porta, sql, idLayoutExp, layout, resolucao, usoGravado);
}

bool TParametrosEtiquetaList::ImprimirLayoutZPL(const QString& porta, const QString& sql, double idLayoutExp,
                                                const db::Query& layout, const QString& resolucao, bool usoGravado) const
{
    const QString id = TextoId(idLayoutExp);
    // The empty result is tested first, so no field is read without a row.
    if (layout.isEmpty() || layout.fieldByName(QStringLiteral("NOVO_LAYOUT")).asFloat() != 1)
        falhar(QStringLiteral("Layout Etiqueta (") + id + QStringLiteral(") não localizado. Por favor verifique."));
    // The stored statement is required even when sql replaces it.
    if (layout.fieldByName(QStringLiteral("SQL")).asString().trimmed().isEmpty())
        falhar(QStringLiteral("O campo Comando SQL do Layout Etiqueta (") + id + QStringLiteral(") está vazio. Por favor verifique."));
    // the workstation's code; "1" (203 dpi) when it has no parameters row or the column is empty
    const QString daEstacao = layout.fieldByName(QStringLiteral("RESOLUCAO_ESTACAO")).asString().trimmed();
    // The caller's resolution wins over the workstation's, and "1" is the last resort.
    const QString codigo = !resolucao.isEmpty() ? resolucao : daEstacao.isEmpty() ? QStringLiteral("1") : daEstacao;
    static const QStringList codigos{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};
    static const QStringList dpi{QStringLiteral("203"), QStringLiteral("300"), QStringLiteral("600")};
    // The index serves both lists, and the index plus one is the code again: "2" gives index 1,
    // "300" and the column LAYOUT_ETIQUETA_300DPI.
    const qsizetype resolucaoIndice = codigos.indexOf(codigo);
    // An unknown code would print nothing and look like success.
    if (resolucaoIndice < 0)
        falhar(QStringLiteral("Resolução de impressora (") + codigo + QStringLiteral(") inválida para o Layout Etiqueta (") + id
               + QStringLiteral("). Use 1, 2 ou 3. Por favor verifique."));
    const QString modelo = layout.fieldByName(colunaModelo(double(resolucaoIndice + 1))).asString();
    if (modelo.trimmed().isEmpty())
        falhar(QStringLiteral("O campo Código ZPL ") + dpi[resolucaoIndice] + QStringLiteral(" dpi do Layout Etiqueta (") + id
               + QStringLiteral(") está vazio. Por favor verifique."));

    db::Query dados(kBase);
    dados.setSql(sql.isEmpty() ? layout.fieldByName(QStringLiteral("SQL")).asString() : sql);
    // All names are checked before any is bound, which lets the next loop dereference GetParam()
    // without a test. List entries the statement does not use are ignored.
    for (const db::Param& p : dados.params())
        if (!GetParam(p.name()))
            falhar(QStringLiteral("Parâmetro (") + p.name() + QStringLiteral(") informado no SQL do Layout de Etiqueta (") + id
                   + QStringLiteral(") não previsto na Rotina de Impressão"));
    for (db::Param& p : dados.params()) {
        const TParametrosEtiqueta& e = *GetParam(p.name());
        if (!VincularParametro(p, e))
            falhar(QStringLiteral("Atenção Problemas no parâmetro ") + p.name() + QStringLiteral(" com valor ") + textoValor(e.valor)
                   + QStringLiteral(" e tipo de dados ") + QString::number(int(e.tipoDados)));
    }
    dados.open();
    const QStringList colunas = dados.fieldNames();
    // Labels leave one by one, so an error at the third row comes after two were already sent.
    for (dados.first(); !dados.eof(); dados.next()) {
        QStringList valores;
        for (int c = 0; c < dados.fieldCount(); ++c) valores << dados.field(c).asString();
        EnviarDadosPorta(SubstituirCampos(modelo, colunas, valores), porta);
        // Runs after the send, so a label whose sending throws is not counted as a use.
        if (!usoGravado) db::SetarDataUtilizacaoLayout(kBase, idLayoutExp);
    }
    // Failures throw, so true only means that no error occurred; a statement without rows also
    // ends here.
    return true;
}

} // namespace labels
