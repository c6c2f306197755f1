#pragma once
#include <QString>

namespace db {
class Query;
}

namespace labels {

// A label file of one box in the station's private temporary folder
// ("KORDO/etiqueta_<box>", or with a DDMMYY_HH_NN_SS stamp when that name is
// taken). Created exclusively, so no planted file or link is followed; the
// box number is reduced to safe characters. Removed when the object goes.
class ArquivoEtiqueta {
public:
    explicit ArquivoEtiqueta(const QString& numeroCaixa);
    ~ArquivoEtiqueta();
    ArquivoEtiqueta(const ArquivoEtiqueta&) = delete;
    ArquivoEtiqueta& operator=(const ArquivoEtiqueta&) = delete;

    QString caminho() const { return m_caminho; }
    // Writes the label's text in Windows-1252; throws std::runtime_error.
    void escrever(const QString& texto);

private:
    QString m_caminho;
    int m_fd = -1;
};

// The text of a field-by-field label from its combined statement. Columns
// whose names share the part before the first "_" form one record: in file
// mode each record is one trimmed line ending in CR LF; in direct mode the
// values run together, "UNICODE" columns decoded from UTF-16LE hexadecimal.
QString LinhasEtiqueta(db::Query& combinada, bool direta);

// One select-list expression of a layout field row (the current row of
// campo) over the opened data statement; sets impressaoDireta for a
// UNICODE field. Empty when the field is skipped.
QString MontarCampoLayout(db::Query& campo, db::Query& dados, bool& impressaoDireta);

} // namespace labels
