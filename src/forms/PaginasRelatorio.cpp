/*
 * Prints the pages a report draws, to a printer or a PDF file. Both salvarPdf and
 * imprimirComDialogo set up a QPrinter and hand it to imprimir, which scales the painter and calls
 * desenharPagina for each page.
 */
#include "PaginasRelatorio.h"

#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <stdexcept>

namespace forms {

QSizeF PaginasRelatorio::tamanhoPagina() const
{
    // A sheet of 8.5 by 11 inches gives 816 by 1056 pixels.
    return tamanhoPapel().size(QPageSize::Inch) * kPixelsPorPolegada;
}

void PaginasRelatorio::imprimir(QPrinter& impressora)
{
    impressora.setPageSize(tamanhoPapel());
    impressora.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    impressora.setFullPage(true);
    QPainter p;
    if (!p.begin(&impressora))
        throw std::runtime_error("Não foi possível abrir a impressora para o relatório.");
    // At 1200 dots per inch the factor is 12.5.
    const double escala = impressora.resolution() / kPixelsPorPolegada;
    p.scale(escala, escala);
    const int paginas = numeroPaginas();
    for (int i = 0; i < paginas; ++i) {
        // begin() already opened the first page, so a new one is needed only between pages.
        if (i > 0) impressora.newPage();
        desenharPagina(p, i);
    }
    p.end();
}

void PaginasRelatorio::salvarPdf(const QString& arquivo)
{
    QPrinter impressora(QPrinter::HighResolution);
    impressora.setOutputFormat(QPrinter::PdfFormat);
    impressora.setOutputFileName(arquivo);
    imprimir(impressora);
}

bool PaginasRelatorio::imprimirComDialogo(QWidget* pai)
{
    QPrinter impressora(QPrinter::HighResolution);
    impressora.setPageSize(tamanhoPapel());
    QPrintDialog dialogo(&impressora, pai);
    if (dialogo.exec() != QDialog::Accepted) return false;
    imprimir(impressora);
    return true;
}

} // namespace forms
