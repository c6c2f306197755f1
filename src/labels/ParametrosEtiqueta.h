#pragma once
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

namespace db {
class Param;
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

// The printer resolution code of the workstation: "1" (203 dpi) when the
// workstation has no parameters row or the column is empty.
QString ResolucaoImpressoraEstacao();

// The layout id as the messages write it (no decimals for whole numbers).
QString TextoId(double id);

} // namespace labels
