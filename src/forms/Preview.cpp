#include "Preview.h"
#include "Relatorio.h"
#include "TratadorExcecoes.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace forms {
namespace {

// Zoom entries: the two fitted ones, then fixed percentages ("Tamanho Normal" is 100 %).
enum : int { LarguraPagina = -1, PaginaInteira = -2 };
const int kZooms[] = {LarguraPagina, PaginaInteira, 100, 10, 25, 50, 75, 100, 150};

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
    NumEdit1 = new QSpinBox(paginacao);
    NumEdit1->setObjectName(QStringLiteral("NumEdit1"));
    NumEdit1->setAlignment(Qt::AlignCenter);
    NumEdit1->setGroupSeparatorShown(true);
    NumEdit1->setRange(1, 1);
    auto* proxima = botao(paginacao, "SpeedButton5", QStyle::SP_MediaSeekForward);
    auto* ultima = botao(paginacao, "SpeedButton6", QStyle::SP_MediaSkipForward);
    for (QWidget* w : std::initializer_list<QWidget*>{primeira, anterior, NumEdit1, proxima, ultima}) pl->addWidget(w);
    barra->addWidget(paginacao);

    auto* zoom = new QGroupBox(this);
    zoom->setObjectName(QStringLiteral("Panel3"));
    auto* zl = new QHBoxLayout(zoom);
    AdrockComboBox1 = new QComboBox(zoom);
    AdrockComboBox1->setObjectName(QStringLiteral("AdrockComboBox1"));
    for (int i = 0; i < int(std::size(kZooms)); ++i) AdrockComboBox1->addItem(QString());
    zl->addWidget(AdrockComboBox1);
    barra->addWidget(zoom);
    barra->addStretch(1);
    raiz->addLayout(barra);

    ppViewer1 = new QScrollArea(this);
    ppViewer1->setObjectName(QStringLiteral("ppViewer1"));
    ppViewer1->setBackgroundRole(QPalette::Dark);
    ppViewer1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_pagina_ = new QLabel;
    m_pagina_->setContentsMargins(30, 30, 30, 30);
    ppViewer1->setWidget(m_pagina_);
    raiz->addWidget(ppViewer1, 1);

    L_Status = new QLabel(QStringLiteral("..."), this);
    L_Status->setObjectName(QStringLiteral("L_Status"));
    L_Status->setFixedHeight(15);
    raiz->addWidget(L_Status);

    connect(B_Sair, &QToolButton::clicked, this, &QDialog::accept);
    connect(B_Imprime, &QToolButton::clicked, this, [this] { protegido([this] { B_ImprimeClick(); }); });
    connect(primeira, &QToolButton::clicked, this, [this] { irParaPagina(1); });
    connect(anterior, &QToolButton::clicked, this, [this] { irParaPagina(m_pagina - 1); });
    connect(proxima, &QToolButton::clicked, this, [this] { irParaPagina(m_pagina + 1); });
    connect(ultima, &QToolButton::clicked, this, [this] { irParaPagina(NumEdit1->maximum()); });
    connect(NumEdit1, &QSpinBox::editingFinished, this, [this] { irParaPagina(NumEdit1->value()); });
    connect(AdrockComboBox1, &QComboBox::currentIndexChanged, this, &TF_Preview::AdrockComboBox1Change);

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
    setContextMenuPolicy(Qt::ActionsContextMenu);
    retraduzir();
}

void TF_Preview::retraduzir()
{
    setWindowTitle(tr("Visualização"));
    B_Sair->setText(tr("&Sair"));
    B_Sair->setToolTip(tr("Fechar a janela"));
    B_Imprime->setText(tr("&Imprime"));
    B_Imprime->setToolTip(tr("Imprimir o relatório"));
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
}

void TF_Preview::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::LanguageChange) retraduzir();
    QDialog::changeEvent(e);
}

void TF_Preview::vincular(Relatorio& relatorio)
{
    m_relatorio = &relatorio;
    NumEdit1->setRange(1, relatorio.numeroPaginas());
    AdrockComboBox1->setCurrentIndex(0);
    m_pagina = 1;
    desenhar();
}

void TF_Preview::Execute(Relatorio& relatorio)
{
    vincular(relatorio);
    exec();
}

void TF_Preview::irParaPagina(int pagina)
{
    if (!m_relatorio) return;
    m_pagina = qBound(1, pagina, m_relatorio->numeroPaginas());
    NumEdit1->setValue(m_pagina);
    desenhar();
}

double TF_Preview::zoomDaLista() const
{
    const int escolha = kZooms[qBound(0, AdrockComboBox1->currentIndex(), int(std::size(kZooms)) - 1)];
    const QSizeF pagina = Relatorio::tamanhoPagina();
    const QSize area = ppViewer1->viewport()->size() - QSize(60 + 20, 60 + 20);
    if (escolha == LarguraPagina) return qMax(0.1, area.width() / pagina.width());
    if (escolha == PaginaInteira) return qMax(0.1, qMin(area.width() / pagina.width(), area.height() / pagina.height()));
    return escolha / 100.0;
}

void TF_Preview::AdrockComboBox1Change()
{
    desenhar();
    NumEdit1->setFocus();
}

void TF_Preview::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    desenhar();
}

void TF_Preview::desenhar()
{
    if (!m_relatorio) return;
    m_zoom = zoomDaLista();
    const QSizeF pagina = Relatorio::tamanhoPagina() * m_zoom;
    QPixmap imagem(pagina.toSize());
    imagem.fill(Qt::white);
    {
        QPainter p(&imagem);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.scale(m_zoom, m_zoom);
        m_relatorio->desenharPagina(p, m_pagina - 1);
    }
    m_pagina_->setPixmap(imagem);
    m_pagina_->adjustSize();
    L_Status->setText(tr("Página %1 de %2").arg(m_pagina).arg(m_relatorio->numeroPaginas()));
}

void TF_Preview::B_ImprimeClick()
{
    if (!m_relatorio) return;
    QPrinter impressora(QPrinter::HighResolution);
    QPrintDialog dialogo(&impressora, this);
    if (dialogo.exec() != QDialog::Accepted) return;
    m_relatorio->imprimir(impressora);
}

} // namespace forms
