#include "Relatorio.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QPainter>
#include <QPrinter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <stdexcept>

namespace forms {
namespace {

constexpr double kPxPorMm = 96.0 / 25.4;
constexpr double kLinhaCabecalho = 18;
constexpr double kTitulo = 34;

QFont fonte(double pontos, bool negrito = false)
{
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(pontos);
    f.setBold(negrito);
    return f;
}

} // namespace

Relatorio::Relatorio() = default;
Relatorio::~Relatorio() = default;

QSizeF Relatorio::tamanhoPagina()
{
    return {210 * kPxPorMm, 297 * kPxPorMm};
}

double Relatorio::alturaCabecalho() const
{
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
    const double altura = pagina.height() - (margensMm.top() + margensMm.bottom()) * kPxPorMm - alturaCabecalho() - alturaRodape;
    doc.setPageSize(QSizeF(largura, altura));

    QTextCursor cursor(&doc);
    QTextTableFormat formato;
    formato.setHeaderRowCount(1);
    formato.setBorder(0);
    formato.setCellPadding(2);
    formato.setCellSpacing(0);
    formato.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    QVector<QTextLength> larguras;
    for (const Coluna& c : colunas) larguras << QTextLength(QTextLength::FixedLength, c.larguraMm * kPxPorMm);
    formato.setColumnWidthConstraints(larguras);
    QTextTable* tabela = cursor.insertTable(int(linhas.size()) + 1, int(qMax<qsizetype>(1, colunas.size())), formato);

    QTextCharFormat titulo;
    titulo.setFont(fonte(8, true));
    QTextBlockFormat direita;
    direita.setAlignment(Qt::AlignRight);
    auto escrever = [&](int linha, int coluna, const QString& texto, const QTextCharFormat& f) {
        QTextCursor c = tabela->cellAt(linha, coluna).firstCursorPosition();
        if (coluna < colunas.size() && colunas[coluna].numerica) c.setBlockFormat(direita);
        c.insertText(texto, f);
    };
    for (int c = 0; c < colunas.size(); ++c) escrever(0, c, colunas[c].titulo, titulo);
    const QTextCharFormat normal;
    for (int l = 0; l < linhas.size(); ++l)
        for (int c = 0; c < colunas.size() && c < linhas[l].size(); ++c) escrever(l + 1, c, linhas[l][c], normal);
    return doc;
}

int Relatorio::numeroPaginas()
{
    return qMax(1, corpo().pageCount());
}

void Relatorio::desenharPagina(QPainter& p, int indice)
{
    QTextDocument& doc = corpo();
    if (emissao.isNull()) emissao = QDateTime::currentDateTime();
    const QSizeF pagina = tamanhoPagina();
    const double esquerda = margensMm.left() * kPxPorMm;
    const double topo = margensMm.top() * kPxPorMm;
    const double largura = doc.pageSize().width();
    const double base = pagina.height() - margensMm.bottom() * kPxPorMm;

    p.save();
    p.setPen(Qt::black);
    p.setFont(fonte(14, true));
    p.drawText(QRectF(esquerda, topo, largura, kTitulo), Qt::AlignHCenter | Qt::AlignVCenter, titulo);
    p.setFont(fonte(9));
    double y = topo + kTitulo;
    for (const QString& linha : cabecalho) {
        p.drawText(QRectF(esquerda, y, largura, kLinhaCabecalho), Qt::AlignLeft | Qt::AlignVCenter, linha);
        y += kLinhaCabecalho;
    }
    p.drawLine(QPointF(esquerda, y + 3), QPointF(esquerda + largura, y + 3));

    const double alturaCorpo = doc.pageSize().height();
    p.save();
    p.translate(esquerda, topo + alturaCabecalho() - indice * alturaCorpo);
    const QRectF recorte(0, indice * alturaCorpo, largura, alturaCorpo);
    p.setClipRect(recorte);
    QAbstractTextDocumentLayout::PaintContext contexto;
    contexto.clip = recorte;
    contexto.palette.setColor(QPalette::Text, Qt::black);
    doc.documentLayout()->draw(&p, contexto);
    p.restore();

    const double yRodape = base - alturaRodape;
    p.drawLine(QPointF(esquerda, yRodape), QPointF(esquerda + largura, yRodape));
    p.setFont(fonte(8));
    const QRectF faixa(esquerda, yRodape + 4, largura, alturaRodape - 8);
    p.drawText(faixa, Qt::AlignLeft | Qt::AlignVCenter, rodape);
    p.drawText(faixa, Qt::AlignHCenter | Qt::AlignVCenter,
               QStringLiteral("Emissão: %1").arg(emissao.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"))));
    p.drawText(faixa, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Pag.: %1").arg(indice + 1));
    p.restore();
}

void Relatorio::imprimir(QPrinter& impressora)
{
    impressora.setPageSize(QPageSize(QPageSize::A4));
    impressora.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    impressora.setFullPage(true);
    QPainter p;
    if (!p.begin(&impressora))
        throw std::runtime_error("Não foi possível abrir a impressora para o relatório.");
    const double escala = impressora.resolution() / 96.0;
    p.scale(escala, escala);
    const int paginas = numeroPaginas();
    for (int i = 0; i < paginas; ++i) {
        if (i > 0) impressora.newPage();
        desenharPagina(p, i);
    }
    p.end();
}

void Relatorio::salvarPdf(const QString& arquivo)
{
    QPrinter impressora(QPrinter::HighResolution);
    impressora.setOutputFormat(QPrinter::PdfFormat);
    impressora.setOutputFileName(arquivo);
    imprimir(impressora);
}

} // namespace forms
