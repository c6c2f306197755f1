#pragma once
#include <QPageSize>
#include <QSizeF>

class QPainter;
class QPrinter;
class QString;
class QWidget;

namespace forms {

// Pages a report draws itself, for the preview and the printer. A page is
// drawn in pixels at 96 to the inch from the top left of the sheet; the
// painter is scaled for a device of another resolution.
class PaginasRelatorio {
public:
    static constexpr double kPixelsPorPolegada = 96;

    virtual ~PaginasRelatorio() = default;
    virtual QPageSize tamanhoPapel() const = 0;
    virtual int numeroPaginas() = 0;
    virtual void desenharPagina(QPainter& p, int indice) = 0; // indice from 0

    QSizeF tamanhoPagina() const; // in pixels
    // Every page to a printer (a real one, or a PDF file when its output file is set).
    void imprimir(QPrinter& impressora);
    void salvarPdf(const QString& arquivo);
    // The print dialog (a printer, or a PDF file), then every page; false when cancelled.
    bool imprimirComDialogo(QWidget* pai);
};

} // namespace forms
