#pragma once
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

namespace db {
class Param;
class Query;
}

namespace labels {

// Data types of label parameters; the numbers are shown to users, so they are fixed.
enum class TipoDados : unsigned char { String = 1, Integer = 3, Float = 6, Date = 9, DateTime = 11 };

// One named parameter value of a label statement.
struct TParametrosEtiqueta {
    QString nome;
    QVariant valor;
    TipoDados tipoDados = TipoDados::String;
};
using PParametrosEtiqueta = TParametrosEtiqueta*;

// Parameter values of a ZPL label, in the order they were added. Names need
// not be unique: a lookup takes the first one, without regard to case.
class TParametrosEtiquetaList {
public:
    int Add(TParametrosEtiqueta valor);
    int Add(const QString& nome, TipoDados tipo, const QVariant& valor) { return Add(TParametrosEtiqueta{nome, valor, tipo}); }
    PParametrosEtiqueta Get(int index) const { return m_itens.at(size_t(index)).get(); }
    PParametrosEtiqueta GetParam(const QString& nome) const;
    int Count() const { return int(m_itens.size()); }

    // Prints one ZPL label per row of the layout's statement (sql replaces
    // it when not empty) on the port. An empty resolution is read from the
    // workstation's parameters. Throws std::runtime_error with the message
    // the operator sees; database errors pass through. Each label printed
    // writes the layout's use, unless it was written already (usoGravado).
    bool ImprimirLayoutZPL(const QString& porta, const QString& sql, double idLayoutExp, const QString& resolucao,
                           bool usoGravado = false) const;
    // The same over the layout's row as abrirLayout() read it.
    bool ImprimirLayoutZPL(const QString& porta, const QString& sql, double idLayoutExp, const db::Query& layout,
                           const QString& resolucao, bool usoGravado) const;

private:
    std::vector<std::unique_ptr<TParametrosEtiqueta>> m_itens;
};

// The label of one row: each "<<COLUMN>>" and "<<UNICODE COLUMN>>" of the
// template whose column is present in it (the exact upper-case form decides)
// is replaced, in any letter case, by the column's text or its decoded
// UTF-16LE hexadecimal. One pass over the template: a value that holds "<<"
// is printed as it is, never read as another placeholder.
QString SubstituirCampos(const QString& modelo, const QStringList& colunas, const QStringList& valores);

// Sets the parameter's type, then its value; false when the value does not fit the type.
bool VincularParametro(db::Param& p, const TParametrosEtiqueta& e);

// Opens the layout's row of kordo_ven.layout_exp (upper-case column names:
// ID_LAYOUT_EXP, DESCRICAO, PREFIXO, EXTENSAO, TIPO, ID_IDIOMA, SQL, ATIVO,
// NOVO_LAYOUT (0 when null), its ZPL templates) with the workstation's
// printer resolution, in one statement.
void abrirLayout(db::Query& q, double idLayoutExp);

// The same columns over a layout row named l, for a statement of the caller's
// own that reads the row along with what chooses it; vincularColunasLayout()
// binds what they ask for.
QString colunasLayout();
void vincularColunasLayout(db::Query& q);

// The layout id as the messages write it (no decimals for whole numbers).
QString TextoId(double id);

} // namespace labels
