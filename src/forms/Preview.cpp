/*
 * Draws one page of a report into a pixmap at the chosen zoom and shows it in a scrolling area,
 * with the tool bar, keys and context menu that turn pages, zoom and print. Page moves meet in
 * irParaPagina, which clamps m_pagina, and drawing goes through desenhar, which recomputes m_zoom
 * from the zoom list and the viewport. Showing the dialog runs FormShow, whose focus on the page
 * box leads through the event filter to NumEdit1Enter and the first page. The report is borrowed,
 * set by Execute or vincular; until then drawing, paging and printing do nothing.
 */
#include "Preview.h"
#include "NumEdit.h"
#include "PaginasRelatorio.h"
#include "TratadorExcecoes.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace forms {
namespace {

// Zoom entries: the two fitted ones, then fixed percentages ("Tamanho Normal" is 100 %).
enum : int { LarguraPagina = -1, PaginaInteira = -2 };
// Indexed by the row of the zoom list, so length and order must match the texts set in retraduzir:
// row 3 holds 10 and is labelled 10%. The negative entries are fitting modes that zoomDaLista
// works out from the viewport.
const int kZooms[] = {LarguraPagina, PaginaInteira, 100, 10, 25, 50, 75, 100, 150};
// Grey space around the page, in pixels.
constexpr int kEspacoMorto = 30;

// The object name matters beyond styling: retraduzir finds the four navigation buttons by it.
QToolButton* botao(QWidget* pai, const char* nome, QStyle::StandardPixmap icone)
{
    auto* b = new QToolButton(pai);
    b->setObjectName(QLatin1String(nome));
    b->setAutoRaise(true);
    b->setIcon(pai->style()->standardIcon(icone));
    return b;
}

} // namespace

TF_Preview::TF_Preview(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("F_Preview"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setWindowState(Qt::WindowMaximized);

    auto* raiz = new QVBoxLayout(this);
    auto* barra = new QHBoxLayout;
    B_Sair = botao(this, "B_Sair", QStyle::SP_DialogCloseButton);
    B_Imprime = botao(this, "B_Imprime", QStyle::SP_DialogSaveButton);
    for (QToolButton* b : {B_Sair, B_Imprime}) {
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setFixedSize(87, 50);
        barra->addWidget(b);
    }

    auto* paginacao = new QGroupBox(this);
    paginacao->setObjectName(QStringLiteral("Panel2"));
    auto* pl = new QHBoxLayout(paginacao);
    auto* primeira = botao(paginacao, "SpeedButton3", QStyle::SP_MediaSkipBackward);
    auto* anterior = botao(paginacao, "SpeedButton4", QStyle::SP_MediaSeekBackward);
    NumEdit1 = new TNumEdit(paginacao);
    NumEdit1->setObjectName(QStringLiteral("NumEdit1"));
    NumEdit1->setAlignment(Qt::AlignCenter);
    NumEdit1->setDecimals(0);
    NumEdit1->setShowSeparator(true);
    NumEdit1->setValue(1);
    NumEdit1->setFixedWidth(60);
    // Brings the box's focus and key events to eventFilter, which starts the first drawing and
    // lets the box scroll the viewer.
    NumEdit1->installEventFilter(this);
    auto* proxima = botao(paginacao, "SpeedButton5", QStyle::SP_MediaSeekForward);
    auto* ultima = botao(paginacao, "SpeedButton6", QStyle::SP_MediaSkipForward);
    for (QWidget* w : std::initializer_list<QWidget*>{primeira, anterior, NumEdit1, proxima, ultima}) pl->addWidget(w);
    barra->addWidget(paginacao);

    auto* zoom = new QGroupBox(this);
    zoom->setObjectName(QStringLiteral("Panel3"));
    auto* zl = new QHBoxLayout(zoom);
    AdrockComboBox1 = new QComboBox(zoom);
    AdrockComboBox1->setObjectName(QStringLiteral("AdrockComboBox1"));
    // Blank rows reserve one entry per zoom; retraduzir fills in the texts. They are added before
    // the index signal is connected, so the row becoming current here triggers no drawing.
    for (int i = 0; i < int(std::size(kZooms)); ++i) AdrockComboBox1->addItem(QString());
    zl->addWidget(AdrockComboBox1);
    barra->addWidget(zoom);
    barra->addStretch(1);
    raiz->addLayout(barra);

    ppViewer1 = new QScrollArea(this);
    ppViewer1->setObjectName(QStringLiteral("ppViewer1"));
    ppViewer1->setBackgroundRole(QPalette::Dark);
    ppViewer1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_folha = new QLabel;
    // These margins are part of the label's size, which is why zoomDaLista takes twice
    // kEspacoMorto off the viewport.
    m_folha->setContentsMargins(kEspacoMorto, kEspacoMorto, kEspacoMorto, kEspacoMorto);
    ppViewer1->setWidget(m_folha);
    raiz->addWidget(ppViewer1, 1);

    L_Status = new QLabel(QStringLiteral("..."), this);
    L_Status->setObjectName(QStringLiteral("L_Status"));
    L_Status->setFixedHeight(15);
    raiz->addWidget(L_Status);

    connect(B_Sair, &QToolButton::clicked, this, &QDialog::accept);
    connect(B_Imprime, &QToolButton::clicked, this, [this] {
        protegido([this] {
            if (m_relatorio) m_relatorio->imprimirComDialogo(this);
        });
    });
    connect(primeira, &QToolButton::clicked, this, [this] { irParaPagina(1); });
    // The page before the first and the one after the last may be asked for here, since
    // irParaPagina clamps.
    connect(anterior, &QToolButton::clicked, this, [this] { irParaPagina(m_pagina - 1); });
    connect(proxima, &QToolButton::clicked, this, [this] { irParaPagina(m_pagina + 1); });
    connect(ultima, &QToolButton::clicked, this, [this] { irParaPagina(numeroPaginas()); });
    connect(NumEdit1, &TNumEdit::OnExit, this, [this] { protegido([this] { NumEdit1Exit(); }); });
    connect(AdrockComboBox1, &QComboBox::currentIndexChanged, this, &TF_Preview::AdrockComboBox1Change);

    // Adding each action to the dialog gives it both its shortcut and, through the
    // ActionsContextMenu policy below, a line in the right-click menu.
    auto acao = [this](const char* nome, QKeySequence atalho, auto funcao) {
        auto* a = new QAction(this);
        a->setObjectName(QLatin1String(nome));
        a->setShortcut(atalho);
        connect(a, &QAction::triggered, this, funcao);
        addAction(a);
    };
    acao("Imprime1", QKeySequence(Qt::CTRL | Qt::Key_P), [this] { B_Imprime->click(); });
    acao("Irparapgina1", QKeySequence(Qt::CTRL | Qt::Key_G), [this] { NumEdit1->setFocus(); });
    acao("Zoom1", QKeySequence(Qt::CTRL | Qt::Key_Z), [this] { AdrockComboBox1->setFocus(); });
    acao("Sair1", QKeySequence(Qt::Key_Escape), [this] { B_Sair->click(); });
    setContextMenuPolicy(Qt::ActionsContextMenu);
    // Must stay last: it looks up panels, buttons and actions by object name and uses the results
    // unchecked, so all of them have to exist by now.
    retraduzir();
}

// Sets every visible text again, at construction and on each language change. A widget renamed in
// the constructor must be renamed here too.
void TF_Preview::retraduzir()
{
    setWindowTitle(tr("Visualização"));
    B_Sair->setText(tr("&Sair"));
    B_Sair->setToolTip(tr("Fechar a janela"));
    B_Imprime->setText(tr("&Imprime"));
    B_Imprime->setToolTip(tr("Imprimir o relatório"));
    // The group box is fetched as a plain QWidget, so its title is set through the property
    // system.
    findChild<QWidget*>(QStringLiteral("Panel2"))->setProperty("title", tr("Paginação"));
    findChild<QWidget*>(QStringLiteral("Panel3"))->setProperty("title", tr("Zoom"));
    findChild<QWidget*>(QStringLiteral("SpeedButton3"))->setToolTip(tr("Primeira página"));
    findChild<QWidget*>(QStringLiteral("SpeedButton4"))->setToolTip(tr("Página anterior"));
    findChild<QWidget*>(QStringLiteral("SpeedButton5"))->setToolTip(tr("Próxima página"));
    findChild<QWidget*>(QStringLiteral("SpeedButton6"))->setToolTip(tr("Última página"));
    NumEdit1->setToolTip(tr("Ir para a página ..."));
    AdrockComboBox1->setToolTip(tr("Zoom"));
    const QStringList zooms{tr("Largura da Página"), tr("Página Inteira"), tr("Tamanho Normal"),
                            QStringLiteral("10%"), QStringLiteral("25%"), QStringLiteral("50%"),
                            QStringLiteral("75%"), QStringLiteral("100%"), QStringLiteral("150%")};
    for (int i = 0; i < zooms.size(); ++i) AdrockComboBox1->setItemText(i, zooms[i]);
    findChild<QAction*>(QStringLiteral("Imprime1"))->setText(tr("Imprime"));
    findChild<QAction*>(QStringLiteral("Irparapgina1"))->setText(tr("Ir para página ..."));
    findChild<QAction*>(QStringLiteral("Zoom1"))->setText(tr("Zoom"));
    findChild<QAction*>(QStringLiteral("Sair1"))->setText(tr("Sair"));
}

void TF_Preview::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::LanguageChange) retraduzir();
    QDialog::changeEvent(e);
}

// Draws at once, without waiting for a show or for focus. The report is not owned and must outlive
// its use by the preview, because later resizes, zoom changes and printing go back to it.
void TF_Preview::vincular(PaginasRelatorio& relatorio)
{
    m_relatorio = &relatorio;
    m_pagina = 1;
    desenhar();
}

// Leaves the drawing to the show that exec brings about. The pointer is kept after the dialog
// closes, so the same lifetime rule as in vincular applies.
void TF_Preview::Execute(PaginasRelatorio& relatorio)
{
    m_relatorio = &relatorio;
    m_pagina = 1;
    exec();
}

void TF_Preview::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    FormShow();
}

void TF_Preview::FormShow()
{
    // Cleared before the focus is set below, because the focus event makes NumEdit1Enter test it.
    Executed = false;
    // Each showing starts fitted to the page width. If another zoom was selected, this change
    // already redraws through AdrockComboBox1Change.
    AdrockComboBox1->setCurrentIndex(0);
    NumEdit1->setFocus(Qt::TabFocusReason);
}

// The page box is the first focus stop: the pages are generated as the form opens.
void TF_Preview::NumEdit1Enter()
{
    // Later visits to the box stop here; otherwise coming back from the zoom list would throw the
    // reader back to page 1.
    if (Executed || !m_relatorio) return;
    m_pagina = 1;
    desenhar();
    Executed = true;
}

// Goes to the typed page, on Enter or when the box loses focus. A fractional value throws, so both
// callers wrap this in protegido. A negative number becomes 0 here, and irParaPagina then raises
// it to page 1.
void TF_Preview::NumEdit1Exit()
{
    const double pagina = NumEdit1->Value();
    if (pagina != std::floor(pagina))
        throw std::runtime_error(QStringLiteral("'%1' não é um número de página válido.").arg(NumEdit1->text()).toStdString());
    // A page beyond what an int holds is still beyond the last one.
    irParaPagina(int(qBound(0.0, pagina, double(std::numeric_limits<int>::max()))));
}

int TF_Preview::numeroPaginas() const
{
    return m_relatorio ? m_relatorio->numeroPaginas() : 0;
}

// Common route for the buttons, the keys and the typed number. With 12 pages, 0 leads to page 1
// and 99 to page 12, and the box is then rewritten with the page really shown.
void TF_Preview::irParaPagina(int pagina)
{
    if (!m_relatorio) return;
    m_pagina = qBound(1, pagina, numeroPaginas());
    desenhar();
    ppViewer1PageChange();
}

void TF_Preview::ppViewer1PageChange()
{
    NumEdit1->setValue(m_pagina);
}

bool TF_Preview::eventFilter(QObject* alvo, QEvent* e)
{
    if (alvo == NumEdit1) {
        if (e->type() == QEvent::FocusIn) NumEdit1Enter();
        // Returning true keeps a handled key from the edit box; the rest, digits included, go on
        // to it as usual.
        if (e->type() == QEvent::KeyPress && NumEdit1KeyDown(static_cast<QKeyEvent*>(e))) return true;
    }
    return QDialog::eventFilter(alvo, e);
}

// Handles the keys that move the viewer and returns whether the key was used up. Scroll values
// past either end are clamped by the scroll bar itself.
bool TF_Preview::NumEdit1KeyDown(QKeyEvent* e)
{
    QScrollBar* v = ppViewer1->verticalScrollBar();
    QScrollBar* h = ppViewer1->horizontalScrollBar();
    // An exact match: Ctrl together with another modifier scrolls within the page instead of
    // changing it.
    const bool soCtrl = e->modifiers() == Qt::ControlModifier;
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: protegido([this] { NumEdit1Exit(); }); return true;
    case Qt::Key_PageUp:
        // Scrolls ten steps until the top is reached, and only the next press turns back a page.
        if (v->value() != 0) v->setValue(v->value() - 10 * v->singleStep());
        else if (m_pagina > 1) {
            irParaPagina(m_pagina - 1);
            // Set after the new page is drawn, so that reading backwards goes on from its bottom
            // edge.
            v->setValue(v->maximum());
        }
        return true;
    case Qt::Key_PageDown:
        // A page that fits entirely has a maximum of 0, equal to the value, so the first press
        // already turns the page.
        if (v->value() != v->maximum()) v->setValue(v->value() + 10 * v->singleStep());
        else if (m_pagina < numeroPaginas()) {
            irParaPagina(m_pagina + 1);
            v->setValue(0);
        }
        return true;
    case Qt::Key_Home:
        if (soCtrl) irParaPagina(1);
        else v->setValue(0);
        return true;
    case Qt::Key_End:
        if (soCtrl) irParaPagina(numeroPaginas());
        else v->setValue(v->maximum());
        return true;
    case Qt::Key_Up: v->setValue(v->value() - v->singleStep()); return true;
    case Qt::Key_Down: v->setValue(v->value() + v->singleStep()); return true;
    case Qt::Key_Left: h->setValue(h->value() - h->singleStep()); return true;
    case Qt::Key_Right: h->setValue(h->value() + h->singleStep()); return true;
    default: return false;
    }
}

// Scale factor for the chosen row. Needs a bound report, which desenhar checks before calling.
// With a page of 800 by 1100 and 1000 by 550 left free, the page width gives 1.25 and the whole
// page gives the smaller of 1.25 and 0.5.
double TF_Preview::zoomDaLista() const
{
    const int escolha = kZooms[qBound(0, AdrockComboBox1->currentIndex(), int(std::size(kZooms)) - 1)];
    const QSizeF pagina = m_relatorio->tamanhoPagina();
    // Room for the vertical scroll bar is set aside even while it is hidden, so its appearance
    // does not make a fitted page too wide.
    const int folga = 2 * kEspacoMorto + ppViewer1->verticalScrollBar()->sizeHint().width();
    const QSize area = ppViewer1->viewport()->size() - QSize(folga, folga);
    // The floor of 0.1 keeps the scale positive when the window is so small that the free area
    // reaches zero or less.
    if (escolha == LarguraPagina) return qMax(0.1, area.width() / pagina.width());
    if (escolha == PaginaInteira) return qMax(0.1, qMin(area.width() / pagina.width(), area.height() / pagina.height()));
    return escolha / 100.0;
}

void TF_Preview::AdrockComboBox1Change()
{
    desenhar();
    // Gives the keyboard back to the page box, so the scrolling keys work again right after a zoom
    // is picked.
    NumEdit1->setFocus(Qt::OtherFocusReason);
}

void TF_Preview::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    // The two fitted zooms depend on the viewport, so a new window size needs a new scale.
    desenhar();
}

// Renders the current page afresh. At zoom 0.5 a page of 800 by 1100 becomes a pixmap of 400 by
// 550, and the label around it measures 460 by 610 with its margins.
void TF_Preview::desenhar()
{
    if (!m_relatorio) return;
    m_zoom = zoomDaLista();
    const QSizeF pagina = m_relatorio->tamanhoPagina() * m_zoom;
    QPixmap imagem(pagina.toSize());
    imagem.fill(Qt::white);
    {
        // The inner block ends the painter before the pixmap is handed to the label.
        QPainter p(&imagem);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // Lets the report draw in its own page units whatever the zoom.
        p.scale(m_zoom, m_zoom);
        // Pages count from 1 in this class and from 0 in the report.
        m_relatorio->desenharPagina(p, m_pagina - 1);
    }
    m_folha->setPixmap(imagem);
    // The scroll area does not resize its widget, so the label must take the new pixmap's size for
    // the scroll ranges to follow.
    m_folha->adjustSize();
    L_Status->setText(tr("Página %1 de %2").arg(m_pagina).arg(numeroPaginas()));
}

} // namespace forms
