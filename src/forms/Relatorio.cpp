/*
 * Lays a listing out as one long text table and draws it page by page. corpo builds the table on
 * first use, sized to the band left between header and footer, and keeps it; numeroPaginas and
 * desenharPagina both start from it. Columns, rows, margins and header lines must therefore be set
 * before either is called, since later changes don't reach the built table. desenharPagina paints
 * title, header and footer itself and shows the table through a window one page high.
 */
#include "Relatorio.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

namespace forms {
namespace {

constexpr double kPxPorMm = PaginasRelatorio::kPixelsPorPolegada / 25.4;
constexpr double kLinhaCabecalho = 18;
constexpr double kTitulo = 34;
constexpr double kBorda = 1;

// escala: points of a page drawn in 96-per-inch pixels on a device of another
// resolution (a printer) shrink by 96 / its resolution, since the painter is scaled too.
QFont fonte(double pontos, bool negrito = false, double escala = 1)
{
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(pontos * escala);
    f.setBold(negrito);
    return f;
}

} // namespace

Relatorio::Relatorio() = default;
Relatorio::~Relatorio() = default;

double Relatorio::alturaCabecalho() const
{
    if (alturaCabecalhoMm > 0) return alturaCabecalhoMm * kPxPorMm;
    // Two header lines give 34 + 36 + 6 = 76 pixels; the last 6 leave room for the rule drawn
    // under the header.
    return kTitulo + kLinhaCabecalho * cabecalho.size() + 6;
}

QTextDocument& Relatorio::corpo()
{
    if (m_corpo) return *m_corpo;
    m_corpo = std::make_unique<QTextDocument>();
    QTextDocument& doc = *m_corpo;
    doc.setDefaultFont(fonte(8));
    doc.setDocumentMargin(0);
    const QSizeF pagina = tamanhoPagina();
    const double largura = pagina.width() - (margensMm.left() + margensMm.right()) * kPxPorMm;
    // What remains for rows on a page: on A4 with the default margins and two header lines, about
    // 1122 - 96 - 76 - 34 = 916 pixels.
    const double altura = pagina.height() - (margensMm.top() + margensMm.bottom()) * kPxPorMm - alturaCabecalho() - alturaRodape;
    doc.setPageSize(QSizeF(largura, altura));

    QTextCursor cursor(&doc);
    QTextTableFormat formato;
    formato.setHeaderRowCount(1);
    formato.setBorder(0);
    formato.setBorderCollapse(true);
    formato.setCellPadding(2);
    formato.setCellSpacing(0);
    formato.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    QVector<QTextLength> larguras;
    for (const Coluna& c : colunas) larguras << QTextLength(QTextLength::FixedLength, c.larguraMm * kPxPorMm);
    formato.setColumnWidthConstraints(larguras);
    // insertTable makes no table when asked for zero columns, hence the minimum of 1. The extra
    // row holds the titles.
    QTextTable* tabela = cursor.insertTable(int(linhas.size()) + 1, int(qMax<qsizetype>(1, colunas.size())), formato);

    QTextCharFormat titulo;
    titulo.setFont(fonte(8, true));
    // Boxed cells; the titles stand between two rules.
    auto enquadrar = [&](QTextTableCell celula, bool titulo) {
        if (!bordas) return;
        QTextTableCellFormat f = celula.format().toTableCellFormat();
        f.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        f.setBorderBrush(Qt::black);
        f.setTopBorder(kBorda);
        f.setBottomBorder(kBorda);
        f.setLeftBorder(titulo ? 0 : kBorda);
        f.setRightBorder(titulo ? 0 : kBorda);
        celula.setFormat(f);
    };
    for (int c = 0; c < colunas.size(); ++c) {
        QTextTableCell celula = tabela->cellAt(0, c);
        enquadrar(celula, true);
        QTextCursor cursor = celula.firstCursorPosition();
        QTextBlockFormat bloco;
        bloco.setAlignment(colunas[c].alinhamento);
        cursor.setBlockFormat(bloco);
        cursor.insertText(colunas[c].titulo, titulo);
    }
    for (int l = 0; l < linhas.size(); ++l) {
        // A row shorter than the column list leaves its last cells blank, and extra values are
        // ignored.
        for (int c = 0; c < colunas.size() && c < linhas[l].size(); ++c) {
            const Coluna& coluna = colunas[c];
            enquadrar(tabela->cellAt(l + 1, c), false);
            QTextCursor cursor = tabela->cellAt(l + 1, c).firstCursorPosition();
            QTextBlockFormat bloco;
            bloco.setAlignment(coluna.alinhamento);
            const QStringList partes = linhas[l][c].split(QLatin1Char('\n'));
            for (int i = 0; i < partes.size(); ++i) {
                // A cell already holds one empty block, so the first line reuses it; inserting one
                // there would leave a blank line on top.
                if (i == 0) cursor.setBlockFormat(bloco);
                else cursor.insertBlock(bloco);
                QTextCharFormat f;
                f.setFont(fonte(coluna.pontos));
                if (!coluna.estilosLinhas.isEmpty()) {
                    // With two styles and four lines, the lines take styles 0, 1, 1, 1.
                    const EstiloLinha& estilo = coluna.estilosLinhas[qMin(i, int(coluna.estilosLinhas.size()) - 1)];
                    f.setFontWeight(estilo.negrito ? QFont::Bold : QFont::Normal);
                    f.setForeground(estilo.cor);
                }
                cursor.insertText(partes[i], f);
            }
        }
    }
    return doc;
}

int Relatorio::numeroPaginas()
{
    return qMax(1, corpo().pageCount());
}

void Relatorio::desenharPagina(QPainter& p, int indice)
{
    QTextDocument& doc = corpo();
    // Set once by the first page drawn, so all pages carry the same moment, as do later drawings
    // of this report.
    if (emissao.isNull()) emissao = QDateTime::currentDateTime();
    const QSizeF tamanho = tamanhoPagina();
    const double esquerda = margensMm.left() * kPxPorMm;
    const double topo = margensMm.top() * kPxPorMm;
    const double largura = doc.pageSize().width();
    const double base = tamanho.height() - margensMm.bottom() * kPxPorMm;

    p.save();
    p.setPen(Qt::black);
    if (!logotipo.isNull())
        p.drawImage(QRectF(QPointF(esquerda, topo), tamanhoLogotipoMm * kPxPorMm), logotipo);
    // On a 600 dpi printer this is 0.16: a 14 point title is set at 2.24 points, and a painter
    // scale of 6.25 brings it back to 14.
    const double escala = kPixelsPorPolegada / p.device()->logicalDpiY();
    p.setFont(fonte(pontosTitulo, true, escala));
    p.drawText(QRectF(esquerda, topo, largura, kTitulo), int(alinhamentoTitulo | Qt::AlignVCenter), titulo);
    p.setFont(fonte(9, false, escala));
    double y = topo + kTitulo;
    for (const QString& linha : cabecalho) {
        p.drawText(QRectF(esquerda, y, largura, kLinhaCabecalho), Qt::AlignLeft | Qt::AlignVCenter, linha);
        y += kLinhaCabecalho;
    }
    if (!bordas) p.drawLine(QPointF(esquerda, y + 3), QPointF(esquerda + largura, y + 3));

    const double alturaCorpo = doc.pageSize().height();
    p.save();
    // Slides the document up by the pages before this one: with a body 900 high, index 2 moves it
    // up 1800 and the clip keeps only 1800 to 2700, so neighbouring pages don't show over the
    // header or footer.
    p.translate(esquerda, topo + alturaCabecalho() - indice * alturaCorpo);
    const QRectF recorte(0, indice * alturaCorpo, largura, alturaCorpo);
    p.setClipRect(recorte);
    QAbstractTextDocumentLayout::PaintContext contexto;
    contexto.clip = recorte;
    // Text without its own colour would otherwise follow the application's palette, which may be
    // light.
    contexto.palette.setColor(QPalette::Text, Qt::black);
    doc.documentLayout()->draw(&p, contexto);
    p.restore();

    const double yRodape = base - alturaRodape;
    p.drawLine(QPointF(esquerda, yRodape), QPointF(esquerda + largura, yRodape));
    p.setFont(fonte(8, false, escala));
    const QRectF faixa(esquerda, yRodape + 4, largura, alturaRodape - 8);
    p.drawText(faixa, Qt::AlignLeft | Qt::AlignVCenter, rodape);
    p.drawText(faixa, Qt::AlignHCenter | Qt::AlignVCenter,
               formatoEmissao.arg(emissao.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"))));
    // The page number goes in first: "%1/%2" on index 0 of 5 pages becomes "1/%2", then "1/5". The
    // second arg runs only when %2 is present, because Qt logs a warning when no marker is left.
    const QString pagina = formatoPagina.arg(indice + 1);
    p.drawText(faixa, Qt::AlignRight | Qt::AlignVCenter,
               formatoPagina.contains(QLatin1String("%2")) ? pagina.arg(numeroPaginas()) : pagina);
    p.restore();
}

} // namespace forms
