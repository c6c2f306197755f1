/*
 * Lays out the shift report in millimetres and draws it on a PDF, a printer or a viewer. One
 * routine, desenharRelatorio, writes the summary table, the refusals, a histogram per weighed
 * product and the notes, moving a shared vertical position down the Pagina object. Pagina breaks
 * the pages and asks a callback for the painter of each; a null painter means the page is only
 * measured. PaginasTurno runs that routine once to count the pages and again for each drawing,
 * with the same data and issue time, so the breaks repeat.
 */
#include "RelatorioTurno.h"

#include "base/NumeroDecimal.h"
#include "db/OracleFormat.h"
#include "station/ErrorCodes.h"
#include "station/Metricas.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>

#include <algorithm>
#include <functional>
#include <cmath>
#include <stdexcept>

namespace station::turno {
namespace {

constexpr double kLarguraMm = 186;   // A4 less 12 mm each side
constexpr double kMargemMm = 12;
// Measured from the top of the sheet, while Pagina's y starts below the margin, so a page holds
// 280 - 12 = 268 mm of content.
constexpr double kFimPaginaMm = 280; // the footer below

QString kg(double v) { return db::formatNumberModel(v, QStringLiteral("FM999G999G990D000")); }
// A missing value prints as a dash, so it cannot be mistaken for a weight of zero.
QString kg(const std::optional<double>& v) { return v ? kg(*v) : QStringLiteral("—"); }
QString pct(const std::optional<double>& v) { return v ? db::formatNumberModel(*v, QStringLiteral("FM999G990D00")) + QStringLiteral(" %") : QStringLiteral("—"); }
QString nomeProduto(const ProdutoTurno& p) { return p.codigo.isEmpty() ? p.descricao : p.codigo + QStringLiteral(" – ") + p.descricao; }

// The pages are laid out at this resolution whatever they are drawn on, so
// the file, the viewer and the printer break them at the same places.
constexpr double kResolucao = 300;

// Pages of one report, drawn in millimetres from the top left of the text
// area. Each page goes to the painter `folha` gives for it, or, without one,
// is only measured (a viewer draws one page, yet every page before it decides
// where that one starts).
class Pagina {
public:
    using Folha = std::function<QPainter*(int indice)>;

    // The data is kept by reference and must outlive the Pagina. The 1x1 image only lends its
    // resolution: 300 / 0.0254, about 11811 dots per metre, makes m_medida measure text at the
    // layout's 300 per inch. comecarPagina comes last because it already needs the callback and
    // that painter.
    Pagina(const DadosTurno& d, const QDateTime& emissao, Folha folha)
        : m_dados(d), m_emissao(emissao), m_folha(std::move(folha)), m_rascunho(1, 1, QImage::Format_ARGB32_Premultiplied)
    {
        m_rascunho.setDotsPerMeterX(qRound(kResolucao / 0.0254));
        m_rascunho.setDotsPerMeterY(qRound(kResolucao / 0.0254));
        m_medida.begin(&m_rascunho);
        comecarPagina();
    }

    // Millimetres to layout units: 25.4 mm are 300 units.
    double mm(double v) const { return v * kResolucao / 25.4; }
    QRectF ret(double x, double y, double l, double a) const { return QRectF(mm(kMargemMm + x), mm(kMargemMm + y), mm(l), mm(a)); }
    QPainter& p() { return *m_p; }
    double& y() { return m_y; }
    int paginas() const { return m_pagina; }

    // Sets the font on both painters, so that alturaTexto measures what texto will draw, and
    // resets the pen, which linha leaves grey. On a 1200 dpi device 9 points become 2.25, which a
    // painter scaled by 4 brings back to 9. When the page is only measured both painters are the
    // same one, whose 300 dpi makes the factor 1.
    void fonte(double pontos, bool negrito = false, const QColor& cor = Qt::black)
    {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setBold(negrito);
        f.setPointSizeF(pontos);
        m_medida.setFont(f);
        // Points of a device of another resolution than the layout's shrink or grow with the painter's scale.
        f.setPointSizeF(pontos * kResolucao / m_p->device()->logicalDpiY());
        m_p->setFont(f);
        m_p->setPen(cor);
    }
    // Draws at the current y without moving it; the caller advances, so several cells can share
    // one row.
    void texto(double x, double l, double a, const QString& t, Qt::Alignment al = Qt::AlignLeft | Qt::AlignVCenter)
    {
        m_p->drawText(ret(x, m_y, l, a), int(al) | Qt::TextWordWrap, t);
    }
    // Millimetres that t wrapped in `largura` millimetres takes with the current font.
    double alturaTexto(double largura, const QString& t)
    {
        // The 1000 mm are just a height that wrapped text will not reach; only the width limits
        // it.
        return m_medida.boundingRect(ret(0, 0, largura, 1000), Qt::TextWordWrap, t).height() * 25.4 / kResolucao;
    }
    // A new page when the next `altura` millimetres do not fit.
    void reservar(double altura)
    {
        // At most one page is added, whatever the height asked for. The footer of the new page
        // leaves its small grey font set, so callers choose their font after reserving, not
        // before.
        if (m_y + altura <= kFimPaginaMm - kMargemMm) return;
        ++m_pagina;
        m_y = 0;
        comecarPagina();
    }
    void linha(double y, const QColor& cor = QColor(160, 160, 160))
    {
        m_p->setPen(QPen(cor, mm(0.2)));
        m_p->drawLine(QPointF(mm(kMargemMm), mm(kMargemMm + y)), QPointF(mm(kMargemMm + kLarguraMm), mm(kMargemMm + y)));
    }

private:
    // Runs once per page, in order and with the index counted from 0; gravarPdf depends on this to
    // add its PDF pages. It also replaces m_p, so a painter reference taken from p() before a
    // break belongs to the old page.
    void comecarPagina()
    {
        QPainter* destino = m_folha(m_pagina - 1);
        m_p = destino ? destino : &m_medida;
        m_p->setRenderHint(QPainter::Antialiasing);
        rodape();
    }
    void rodape()
    {
        fonte(7, false, QColor(90, 90, 90));
        // Counted from the sheet's edge, not from the text area: the footer lies between 282 and
        // 287 mm of A4's 297.
        const double y = kFimPaginaMm + 2;
        m_p->drawText(QRectF(mm(kMargemMm), mm(y), mm(kLarguraMm), mm(5)), Qt::AlignLeft | Qt::AlignVCenter,
                      QStringLiteral("KORDO – relatório de turno, linha %1 · Emissão: %2")
                          .arg(base::formatNumber(m_dados.idLinha), m_emissao.toString(QStringLiteral("dd/MM/yyyy HH:mm"))));
        m_p->drawText(QRectF(mm(kMargemMm), mm(y), mm(kLarguraMm), mm(5)), Qt::AlignRight | Qt::AlignVCenter,
                      QStringLiteral("Pág. %1").arg(m_pagina));
    }

    const DadosTurno& m_dados;
    QDateTime m_emissao;
    Folha m_folha;
    // Declared before m_medida so that the painter is destroyed before the image it paints on.
    QImage m_rascunho; // a page that is only measured
    QPainter m_medida;
    QPainter* m_p = nullptr;
    // Millimetres below the top margin, where the next item goes.
    double m_y = 0;
    int m_pagina = 1;
};

// Widths are in millimetres; the columns of a table should add up to kLarguraMm, as the header and
// row backgrounds span that width whatever the columns take.
struct Coluna {
    QString titulo;
    double largura;
    Qt::Alignment alinhamento;
};

// Rows may have fewer cells than there are columns, the rest staying blank, and a row with a
// missing or invalid colour gets no background.
void tabela(Pagina& pg, const QVector<Coluna>& colunas, const QVector<QStringList>& linhas, const QVector<QColor>& fundos = {})
{
    const auto cabecalho = [&] {
        // The header takes 10 mm; reserving 18 leaves room for a row of the minimum 6.5 mm, so a
        // header does not end a page alone.
        pg.reservar(18);
        pg.fonte(6.5, true);
        double x = 0;
        pg.p().fillRect(pg.ret(0, pg.y(), kLarguraMm, 10), QColor(230, 233, 238));
        for (const Coluna& c : colunas) {
            pg.texto(x + 0.8, c.largura - 1.6, 10, c.titulo, c.alinhamento | Qt::AlignVCenter);
            x += c.largura;
        }
        pg.y() += 10;
    };
    cabecalho();
    for (qsizetype i = 0; i < linhas.size(); ++i) {
        // A row is as tall as its longest wrapped cell.
        pg.fonte(7.5);
        // The cell font must be set before measuring. The extra 2 mm are padding, and 6.5 mm is
        // the least a row takes.
        double altura = 6.5;
        for (qsizetype c = 0; c < colunas.size(); ++c)
            altura = std::max(altura, pg.alturaTexto(colunas[c].largura - 2, linhas[i].value(c)) + 2);
        // The same test as in reservar, made here because the header must be repeated after the
        // break. Asking for 1000 mm forces the new page, and the font is set again because the
        // header changed it.
        if (pg.y() + altura > kFimPaginaMm - kMargemMm) {
            pg.reservar(1000);
            cabecalho();
            pg.fonte(7.5);
        }
        // The background goes first, or it would cover the text.
        if (i < fundos.size() && fundos[i].isValid()) pg.p().fillRect(pg.ret(0, pg.y(), kLarguraMm, altura), fundos[i]);
        double x = 0;
        for (qsizetype c = 0; c < colunas.size(); ++c) {
            pg.texto(x + 1, colunas[c].largura - 2, altura, linhas[i].value(c), colunas[c].alinhamento | Qt::AlignVCenter);
            x += colunas[c].largura;
        }
        pg.y() += altura;
        pg.linha(pg.y(), QColor(215, 215, 215));
    }
    pg.y() += 5;
}

// A tick step of 1, 2 or 5 times a power of ten giving about `alvo` ticks.
double passoEscala(double extensao, int alvo)
{
    // The raw step is rounded up to the next round one: 7 over 4 ticks is 1.75 and gives 2; 0.46
    // over 8 is 0.0575 and gives 0.1. The extent must be above zero for the logarithm. The last
    // return covers a quotient that rounding leaves just above ten times the power.
    const double bruto = extensao / alvo;
    const double potencia = std::pow(10.0, std::floor(std::log10(bruto)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * potencia >= bruto) return m * potencia;
    return 10 * potencia;
}

// The net weights as a histogram, with the declared weight and the limits;
// a limit outside the boxes' range is named at the edge it lies beyond.
void grafico(Pagina& pg, const ProdutoTurno& prod)
{
    constexpr double kAltura = 62, kEsquerda = 14, kBase = 50;
    // Title, plot, scale and summary line end 70 mm below the start, so the 72 reserved keep a
    // chart on one page.
    pg.reservar(kAltura + 10);
    pg.fonte(9, true);
    pg.texto(0, kLarguraMm, 6, nomeProduto(prod));
    pg.y() += 7;
    const double topo = pg.y();

    // Both iterators are dereferenced, so the product needs at least one weight; desenharRelatorio
    // skips products without accepted boxes.
    const auto [menor, maior] = std::minmax_element(prod.pesosLiquidos.begin(), prod.pesosLiquidos.end());
    double de = *menor, ate = *maior;
    if (prod.pesoDeclarado) de = std::min(de, *prod.pesoDeclarado), ate = std::max(ate, *prod.pesoDeclarado);
    // The minimum margin keeps the range above zero, since it is divided by below. If all boxes
    // weigh 10 kg and none is declared, the scale runs from 9.95 to 10.05.
    const double folga = std::max((ate - de) * 0.15, 0.05);
    de -= folga;
    ate += folga;
    // Twice the square root of the number of boxes, between 8 and 30: 9 boxes give 8 bars, 100
    // give 20 and 400 give 30.
    const int classes = std::clamp(int(std::ceil(std::sqrt(double(prod.pesosLiquidos.size())) * 2)), 8, 30);
    const double largura = (ate - de) / classes;
    std::vector<int> contagem(std::size_t(classes), 0);
    // compared before converting: a weight read as not a number has no class of its own and goes in the first
    const auto classe = [&](double peso) {
        const double c = (peso - de) / largura;
        return c >= classes ? classes - 1 : c > 0 ? int(c) : 0;
    };
    for (double p : prod.pesosLiquidos) ++contagem[std::size_t(classe(p))];
    const int maximo = *std::max_element(contagem.begin(), contagem.end());

    const double larguraPlot = kLarguraMm - kEsquerda - 4;
    const auto xDe = [&](double peso) { return kEsquerda + (peso - de) / (ate - de) * larguraPlot; };
    // Heights grow upwards while page coordinates grow downwards: zero falls on the base line, 50
    // mm below topo, and the fullest class 6 mm below topo.
    const auto yDe = [&](double n) { return topo + kBase - n / std::max(1, maximo) * (kBase - 6); };
    // Taken after reservar, which may have changed the page's painter.
    QPainter& p = pg.p();

    // axes and the count scale
    p.setPen(QPen(Qt::black, pg.mm(0.25)));
    p.drawLine(QPointF(pg.mm(kMargemMm + kEsquerda), pg.mm(kMargemMm + topo + kBase)),
               QPointF(pg.mm(kMargemMm + kEsquerda + larguraPlot), pg.mm(kMargemMm + topo + kBase)));
    p.drawLine(QPointF(pg.mm(kMargemMm + kEsquerda), pg.mm(kMargemMm + topo)),
               QPointF(pg.mm(kMargemMm + kEsquerda), pg.mm(kMargemMm + topo + kBase)));
    pg.fonte(6.5);
    // Boxes are whole, so the step is never below 1: a maximum of 2 would otherwise give 0.5. A
    // maximum of 12 gives marks at 0, 5 and 10.
    const double passoY = std::max(1.0, passoEscala(maximo, 4));
    // counted steps: a sum of steps could stall where they fall below the values' precision
    for (int passo = 0; passo * passoY <= maximo; ++passo) {
        const double n = passo * passoY;
        const double y = yDe(n);
        p.drawText(QRectF(pg.mm(kMargemMm), pg.mm(kMargemMm + y - 2), pg.mm(kEsquerda - 2), pg.mm(4)), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(int(n)));
        // Grey for the grid line only; the pen returns to black for the next label. Zero gets no
        // grid line because the axis is already there.
        p.setPen(QPen(QColor(225, 225, 225), pg.mm(0.15)));
        if (n > 0) p.drawLine(QPointF(pg.mm(kMargemMm + kEsquerda), pg.mm(kMargemMm + y)), QPointF(pg.mm(kMargemMm + kEsquerda + larguraPlot), pg.mm(kMargemMm + y)));
        p.setPen(Qt::black);
    }
    // The origin moves to the middle of the axis, so the rectangle centred on it turns in place.
    // The restore is needed because everything after it uses page coordinates again.
    p.save();
    p.translate(pg.mm(kMargemMm + 2), pg.mm(kMargemMm + topo + kBase / 2));
    p.rotate(-90);
    p.drawText(QRectF(-pg.mm(15), -pg.mm(2), pg.mm(30), pg.mm(4)), Qt::AlignCenter, QStringLiteral("caixas"));
    p.restore();

    // bars
    for (int i = 0; i < classes; ++i) {
        if (contagem[std::size_t(i)] == 0) continue;
        const double x0 = xDe(de + i * largura), x1 = xDe(de + (i + 1) * largura);
        // Trimming 0.2 mm on each side leaves a 0.4 mm gap between neighbouring bars.
        const QRectF barra(pg.mm(kMargemMm + x0 + 0.2), pg.mm(kMargemMm + yDe(contagem[std::size_t(i)])), pg.mm(x1 - x0 - 0.4),
                           pg.mm(topo + kBase - yDe(contagem[std::size_t(i)])));
        p.fillRect(barra, QColor(96, 145, 200));
    }

    // weight scale
    pg.fonte(6.5);
    const double passoX = passoEscala(ate - de, 8);
    // The first multiple of the step inside the range. From 9.95 to 10.05 the step is 0.02, so the
    // marks start at 9.96 and end at 10.04.
    const double primeiraMarca = std::ceil(de / passoX) * passoX;
    for (int passo = 0; primeiraMarca + passo * passoX <= ate; ++passo) {
        const double v = primeiraMarca + passo * passoX;
        const double x = xDe(v);
        p.drawLine(QPointF(pg.mm(kMargemMm + x), pg.mm(kMargemMm + topo + kBase)), QPointF(pg.mm(kMargemMm + x), pg.mm(kMargemMm + topo + kBase + 1)));
        p.drawText(QRectF(pg.mm(kMargemMm + x - 10), pg.mm(kMargemMm + topo + kBase + 1), pg.mm(20), pg.mm(4)), Qt::AlignCenter,
                   db::formatNumberModel(v, QStringLiteral("FM999G990D00")));
    }
    p.drawText(QRectF(pg.mm(kMargemMm + kEsquerda), pg.mm(kMargemMm + topo + kBase + 5), pg.mm(larguraPlot), pg.mm(4)), Qt::AlignCenter,
               QStringLiteral("peso líquido (kg)"));

    // the declared weight and the limits
    const auto marca = [&](double peso, const QColor& cor, Qt::PenStyle estilo, const QString& rotulo, int nivel) {
        // Each level is a text row of 3.5 mm; the declared weight uses the second, so its label
        // does not cover those of the limits.
        const double rotuloY = topo + 1 + nivel * 3.5;
        QString texto = rotulo + QStringLiteral(" ") + kg(peso);
        double x = xDe(peso);
        Qt::Alignment lado = Qt::AlignLeft;
        // Beyond the range no line is drawn, just the label with an arrow at that edge.
        if (peso < de) x = kEsquerda, texto = QStringLiteral("◀ ") + texto;
        else if (peso > ate) x = kEsquerda + larguraPlot, texto += QStringLiteral(" ▶"), lado = Qt::AlignRight;
        else {
            p.setPen(QPen(cor, pg.mm(0.5), estilo));
            p.drawLine(QPointF(pg.mm(kMargemMm + x), pg.mm(kMargemMm + topo)), QPointF(pg.mm(kMargemMm + x), pg.mm(kMargemMm + topo + kBase)));
            // Labels are 40 mm wide, so near the right edge they go to the left of their line to
            // stay inside the plot.
            if (x > kEsquerda + larguraPlot - 40) lado = Qt::AlignRight;
        }
        pg.fonte(6.5, true, cor);
        const QRectF caixa = lado == Qt::AlignRight ? QRectF(pg.mm(kMargemMm + x - 41), pg.mm(kMargemMm + rotuloY), pg.mm(40), pg.mm(3.5))
                                                    : QRectF(pg.mm(kMargemMm + x + 1), pg.mm(kMargemMm + rotuloY), pg.mm(40), pg.mm(3.5));
        // A translucent white ground keeps the label readable over bars and grid lines.
        p.fillRect(caixa.adjusted(0, 0, 0, 0), QColor(255, 255, 255, 200));
        p.drawText(caixa, lado | Qt::AlignVCenter, texto);
    };
    if (prod.limiteMinimo) marca(*prod.limiteMinimo, QColor(200, 30, 30), Qt::DashLine, QStringLiteral("limite mín."), 0);
    if (prod.limiteMaximo) marca(*prod.limiteMaximo, QColor(200, 30, 30), Qt::DashLine, QStringLiteral("limite máx."), 0);
    if (prod.pesoDeclarado) marca(*prod.pesoDeclarado, QColor(20, 110, 40), Qt::SolidLine, QStringLiteral("declarado"), 1);
    pg.fonte(6.5, false, QColor(60, 60, 60));
    // Set from topo, because the plot was drawn at fixed offsets without moving y.
    pg.y() = topo + kBase + 9;
    pg.texto(0, kLarguraMm, 4,
             QStringLiteral("%1 caixas · média %2 kg · desvio padrão %3 kg · giveaway %4 kg (%5) · %6 abaixo do declarado")
                 .arg(prod.aceitas())
                 .arg(kg(prod.media()), kg(prod.desvioPadrao()), kg(prod.giveawayKg()), pct(prod.giveawayPercentual()))
                 .arg(prod.abaixoDoDeclarado()));
    pg.y() += 8;
}

// The whole report, page after page; returns how many pages it took.
int desenharRelatorio(const DadosTurno& d, const QDateTime& emissao, const Pagina::Folha& folha)
{
    Pagina pg(d, emissao, folha);

    pg.fonte(15, true);
    pg.texto(0, kLarguraMm, 8, QStringLiteral("Relatório de turno – giveaway"));
    pg.y() += 9;
    pg.fonte(9);
    pg.texto(0, kLarguraMm, 5, QStringLiteral("Linha %1 – %2").arg(base::formatNumber(d.idLinha), d.descricaoLinha));
    pg.y() += 5;
    pg.texto(0, kLarguraMm, 5, QStringLiteral("Período: de %1 a %2").arg(d.de.toString(QStringLiteral("dd/MM/yyyy HH:mm")),
                                                                         d.ate.toString(QStringLiteral("dd/MM/yyyy HH:mm"))));
    pg.y() += 8;

    int aceitas = 0, recusadas = 0;
    double total = 0;
    QVector<QStringList> linhas;
    for (const ProdutoTurno& p : d.produtos) {
        aceitas += p.aceitas();
        recusadas += p.recusadas();
        total += p.totalLiquido();
        // Without accepted boxes the sums and averages have nothing behind them, so those cells
        // show a dash.
        const bool pesadas = p.aceitas() > 0;
        linhas << QStringList{nomeProduto(p), QString::number(p.aceitas()), QString::number(p.recusadas()),
                              pesadas ? kg(p.totalLiquido()) : QStringLiteral("—"), pesadas ? kg(p.media()) : QStringLiteral("—"),
                              pesadas ? kg(p.desvioPadrao()) : QStringLiteral("—"), kg(p.pesoDeclarado), kg(p.giveawayKg()),
                              pct(p.giveawayPercentual()), pesadas && p.pesoDeclarado ? QString::number(p.abaixoDoDeclarado()) : QStringLiteral("—")};
    }
    // Only four cells: averages and giveaway are not totalled across products, and tabela leaves
    // the rest blank.
    linhas << QStringList{QStringLiteral("Total"), QString::number(aceitas), QString::number(recusadas), kg(total)};
    // Default colours are invalid, which tabela takes as no background, so only the total row is
    // shaded.
    QVector<QColor> fundos(linhas.size());
    fundos.back() = QColor(240, 240, 240);
    const Qt::Alignment dir = Qt::AlignRight;
    tabela(pg,
           {{QStringLiteral("Produto"), 44, Qt::AlignLeft}, {QStringLiteral("Aceitas"), 13, dir}, {QStringLiteral("Recusadas"), 16, dir},
            {QStringLiteral("Líquido total (kg)"), 19, dir}, {QStringLiteral("Média (kg)"), 16, dir}, {QStringLiteral("Desvio padrão (kg)"), 16, dir},
            {QStringLiteral("Declarado (kg)"), 17, dir}, {QStringLiteral("Giveaway (kg)"), 16, dir}, {QStringLiteral("Giveaway (%)"), 14, dir},
            {QStringLiteral("Abaixo do declarado"), 15, dir}},
           linhas, fundos);

    QVector<QStringList> recusas;
    QVector<QColor> cores;
    for (const ProdutoTurno& p : d.produtos)
        for (const auto& [codigo, caixas] : p.recusas) {
            const CodigoErro* c = codigo == kSemCodigo ? nullptr : buscarCodigoErro(codigo);
            // The part before the first ": " is dropped, as the code has its own column. A code
            // that the look-up does not find gets the same text as a message without one.
            const QString texto = c ? QString::fromUtf8(c->texto).section(QStringLiteral(": "), 1) : QStringLiteral("Mensagem sem código");
            recusas << QStringList{nomeProduto(p), codigo == kSemCodigo ? QStringLiteral("—") : codigoErroTexto(codigo), texto, QString::number(caixas)};
            cores << (codigo == 5 ? QColor(255, 241, 184) : QColor(248, 215, 215));
        }
    if (!recusas.isEmpty()) {
        // 7 mm for the title plus the 18 the table header reserves, so the title stays on the page
        // of its table.
        pg.reservar(25);
        pg.fonte(10, true);
        pg.texto(0, kLarguraMm, 6, QStringLiteral("Recusas por código"));
        pg.y() += 7;
        tabela(pg,
               {{QStringLiteral("Produto"), 60, Qt::AlignLeft}, {QStringLiteral("Código"), 22, Qt::AlignLeft},
                {QStringLiteral("Descrição"), 88, Qt::AlignLeft}, {QStringLiteral("Caixas"), 16, dir}},
               recusas, cores);
    }

    pg.reservar(20);
    pg.fonte(10, true);
    pg.texto(0, kLarguraMm, 6, QStringLiteral("Distribuição do peso líquido"));
    pg.y() += 8;
    for (const ProdutoTurno& p : d.produtos)
        if (p.aceitas() > 0) grafico(pg, p);

    pg.reservar(14);
    pg.fonte(6.5, false, QColor(80, 80, 80));
    pg.texto(0, kLarguraMm, 12,
             QStringLiteral("Giveaway: soma dos pesos líquidos das caixas gravadas menos o peso declarado do produto vezes as caixas "
                            "(caixas abaixo do declarado descontam); em % do peso declarado dessas caixas. Desvio padrão amostral. "
                            "Caixas de peso padrão contam pelo peso pesado. Recusas: eventos com código de erro da linha no período, "
                            "sem os ERROR_9992 (caixa gravada cuja etiqueta não saiu)."),
             Qt::AlignLeft | Qt::AlignTop);
    return pg.paginas();
}

} // namespace

// The null painters make this a dry run that just counts pages. It reads m_dados and m_emissao, so
// the class must declare both before m_paginas. The issue time is taken once here, so later
// drawings show the same one.
PaginasTurno::PaginasTurno(DadosTurno dados)
    : m_dados(std::move(dados)), m_emissao(QDateTime::currentDateTime()),
      m_paginas(desenharRelatorio(m_dados, m_emissao, [](int) { return nullptr; }))
{
}

QPageSize PaginasTurno::papel()
{
    return QPageSize(QPageSize::A4);
}

// Lays out the whole report each time, with a painter for the requested page alone; an index past
// the end draws nothing. At 600 points per inch the scale is 2. Any zoom works, because fonte
// corrects for the device's resolution and this scale applies to text and lines alike.
void PaginasTurno::desenharPagina(QPainter& p, int indice, double pontosPorPolegada) const
{
    p.save();
    p.scale(pontosPorPolegada / kResolucao, pontosPorPolegada / kResolucao);
    desenharRelatorio(m_dados, m_emissao, [&](int i) { return i == indice ? &p : nullptr; });
    p.restore();
}

void PaginasTurno::gravarPdf(const QString& arquivo) const
{
    QPdfWriter pdf(arquivo);
    // At the layout's own resolution one painter unit is one layout unit, so no scaling is needed
    // here. The page margins are zero because the layout adds its own 12 mm.
    pdf.setResolution(int(kResolucao));
    pdf.setPageSize(papel());
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    pdf.setTitle(QStringLiteral("Relatório de turno – linha %1").arg(base::formatNumber(m_dados.idLinha)));
    pdf.setCreator(QStringLiteral("KORDO"));
    // Opening the painter already starts the first page, which is why the callback calls newPage
    // only from the second on. It is declared after pdf, so it finishes the document before the
    // writer goes away.
    QPainter p(&pdf);
    if (!p.isActive()) throw std::runtime_error("não foi possível gravar o PDF");
    desenharRelatorio(m_dados, m_emissao, [&](int i) {
        if (i > 0) pdf.newPage();
        return &p;
    });
}

} // namespace station::turno
