/*
 * Builds the common frame of the screens, a white tool bar over a content area, and a
 * single-record window on top of it. That window installs itself as an event filter on the whole
 * application, so an Enter typed in its widgets goes through eventFilter to FormKeyPress before
 * the focused widget sees it. Texts are set in retraduzir, called by the constructors and again on
 * a LanguageChange event.
 */
#include "GlobalForm5.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace forms {

TF_Global_Form5::TF_Global_Form5(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("F_Global_Form5"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);

    auto* barra = new QFrame(this);
    barra->setObjectName(QStringLiteral("Panel_ToolBar"));
    barra->setFixedHeight(37);
    barra->setAutoFillBackground(true);
    barra->setPalette(QPalette(Qt::white));
    auto* barraLayout = new QVBoxLayout(barra);
    barraLayout->setContentsMargins(0, 0, 0, 0);
    barraLayout->setSpacing(0);
    auto* faixa = new QFrame(barra);
    faixa->setObjectName(QStringLiteral("Panel_TopToolBar"));
    faixa->setFixedHeight(5);
    barraLayout->addWidget(faixa);
    ToolBar1 = new QToolBar(barra);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setStyleSheet(QStringLiteral("QToolBar { background: white; border: none; }"));
    auto* separador = new QFrame(ToolBar1);
    separador->setObjectName(QStringLiteral("Panel_Separator_1"));
    separador->setFixedWidth(1);
    ToolBar1->addWidget(separador);
    barraLayout->addWidget(ToolBar1);
    auto* linha = new QFrame(barra);
    linha->setObjectName(QStringLiteral("Bevel_Panel"));
    linha->setFrameShape(QFrame::HLine);
    linha->setFrameShadow(QFrame::Sunken);
    barraLayout->addWidget(linha);
    raiz->addWidget(barra);

    auto* area = new QWidget(this);
    m_conteudo = new QVBoxLayout(area);
    raiz->addWidget(area, 1);
    // A virtual call made while the base is being built reaches only this class's version, so a
    // derived constructor must call its own retraduzir once its widgets exist.
    retraduzir();
}

void TF_Global_Form5::retraduzir()
{
    setWindowTitle(tr("<Inserir um Título>"));
}

void TF_Global_Form5::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::LanguageChange) retraduzir();
    QDialog::changeEvent(e);
}

TF_Single_Form5::TF_Single_Form5(QWidget* parent) : TF_Global_Form5(parent)
{
    setObjectName(QStringLiteral("F_Single_Form5"));
    // Replaces the whole flag set of the base constructor, so each flag still wanted is listed
    // again.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);

    B_Sair = adicionarBotao(QStringLiteral("B_Sair"), QString(), QString());
    connect(B_Sair, &QToolButton::clicked, this, &TF_Single_Form5::B_SairClick);

    Sair1 = new QAction(this);
    Sair1->setObjectName(QStringLiteral("Sair1"));
    Sair1->setShortcut(QKeySequence(Qt::Key_Escape));
    Sair1->setShortcutContext(Qt::WindowShortcut);
    // Esc presses the button instead of closing directly: both share one path, and a disabled
    // B_Sair blocks Esc too.
    connect(Sair1, &QAction::triggered, B_Sair, &QToolButton::click);
    addAction(Sair1);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    // Keys previewed by the form, as the base screens of the ERP do.
    qApp->installEventFilter(this);
    QCoreApplication::processEvents();
    TF_Single_Form5::retraduzir();
}

TF_Single_Form5::~TF_Single_Form5()
{
    // Done before the base destructors run, so no event is filtered through a half-destroyed
    // window.
    qApp->removeEventFilter(this);
}

void TF_Single_Form5::retraduzir()
{
    TF_Global_Form5::retraduzir();
    // B_Sair stays null until the constructor creates it; before that only the title can be set.
    if (!B_Sair) return;
    B_Sair->setText(tr("&Sair"));
    B_Sair->setToolTip(tr("Fechar a tela"));
    Sair1->setText(tr("&Sair"));
}

QToolButton* TF_Single_Form5::adicionarBotao(const QString& nome, const QString& texto, const QString& dica)
{
    auto* b = new QToolButton(ToolBar1);
    b->setObjectName(nome);
    b->setAutoRaise(true);
    b->setFixedSize(70, 26);
    b->setText(texto);
    b->setToolTip(dica);
    ToolBar1->addWidget(b);
    return b;
}

void TF_Single_Form5::B_SairClick()
{
    close();
}

bool TF_Single_Form5::eventFilter(QObject* alvo, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        auto* w = qobject_cast<QWidget*>(alvo);
        // The filter sees key presses of every window of the application; the window() test limits
        // the handling to this one.
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && w && w->window() == this
            && k->modifiers() == Qt::NoModifier)
            return FormKeyPress(w);
    }
    return TF_Global_Form5::eventFilter(alvo, e);
}

bool TF_Single_Form5::FormKeyPress(QWidget* w)
{
    // Returning false lets Enter go on to the multi-line editor, which needs it for a new line.
    if (qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w)) return false;
    // The focus may be on a child of the grid, such as a cell editor, so the parents are searched
    // up to the form.
    for (QWidget* p = w; p && p != this; p = p->parentWidget()) {
        if (auto* grade = qobject_cast<QAbstractItemView*>(p)) {
            const QModelIndex atual = grade->currentIndex();
            const int colunas = grade->model() ? grade->model()->columnCount() : 0;
            if (colunas == 0) return true;
            const int linha = atual.isValid() ? atual.row() : 0;
            // Enter moves right and wraps within the same row: with 4 columns, column 3 goes to (3
            // + 1) % 4 = 0. The check above keeps the divisor from being zero.
            const int coluna = atual.isValid() ? (atual.column() + 1) % colunas : 0;
            grade->setCurrentIndex(grade->model()->index(linha, coluna));
            return true;
        }
    }
    focusNextChild();
    return true;
}

} // namespace forms
