/*
 * Shows a large red message in a dialog that stays on top, optionally with an error sound.
 * ExibirMensagemPadrao() builds it on the stack, sets the text, font and sound flag, hides the yes
 * and no buttons and blocks in exec(). The sound starts from showEvent(), so DisparaSomErro has to
 * be set before the dialog is shown.
 */
#include "MensagemPadrao.h"
#include "Configuracao.h"
#include "db/Segredos.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace host {

TF_MensagemPadrao::TF_MensagemPadrao(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("F_MensagemPadrao"));
    // With CustomizeWindowHint only the listed decorations are requested, so the title bar is
    // asked for without a close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    setFixedSize(710, 295);

    auto* raiz = new QVBoxLayout(this);
    auto* pnlMsg = new QFrame(this);
    pnlMsg->setObjectName(QStringLiteral("pnlMsg"));
    pnlMsg->setFrameShape(QFrame::Panel);
    pnlMsg->setFrameShadow(QFrame::Sunken);
    pnlMsg->setLineWidth(3);
    auto* painel = new QVBoxLayout(pnlMsg);
    lblMsg = new QLabel(pnlMsg);
    lblMsg->setObjectName(QStringLiteral("lblMsg"));
    lblMsg->setAlignment(Qt::AlignCenter);
    lblMsg->setWordWrap(true);
    // Plain text keeps any markup characters in a message visible as typed.
    lblMsg->setTextFormat(Qt::PlainText);
    lblMsg->setMinimumSize(600, 160);
    QFont fonte(QStringLiteral("Verdana"));
    fonte.setBold(true);
    fonte.setPixelSize(19);
    lblMsg->setFont(fonte);
    QPalette vermelho = lblMsg->palette();
    vermelho.setColor(QPalette::WindowText, Qt::red);
    lblMsg->setPalette(vermelho);
    painel->addWidget(lblMsg, 1);

    auto* botoes = new QHBoxLayout;
    botoes->addStretch(1);
    btnOk = new QPushButton(pnlMsg);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    // Enter presses this button when no other button has the focus.
    btnOk->setDefault(true);
    btnSim = new QPushButton(pnlMsg);
    btnSim->setObjectName(QStringLiteral("btnSim"));
    btnNao = new QPushButton(pnlMsg);
    btnNao->setObjectName(QStringLiteral("btnNao"));
    for (QPushButton* b : {btnOk, btnSim, btnNao}) botoes->addWidget(b);
    botoes->addStretch(1);
    painel->addLayout(botoes);
    raiz->addWidget(pnlMsg);

    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    // Sim and Ok both end with Accepted and Não with Rejected, so exec() alone does not tell Sim
    // from Ok.
    connect(btnSim, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnNao, &QPushButton::clicked, this, &QDialog::reject);
    retraduzir();
}

void TF_MensagemPadrao::retraduzir()
{
    setWindowTitle(tr("Mensagem"));
    btnOk->setText(tr("Ok"));
    btnSim->setText(tr("&Sim"));
    btnNao->setText(tr("&Não"));
}

void TF_MensagemPadrao::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::LanguageChange) retraduzir();
    QDialog::changeEvent(e);
}

void TF_MensagemPadrao::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (DisparaSomErro) TocarSomErro();
}

void TocarSomErro()
{
    const QString arquivo = configuracao::arquivoSomErro();
    const QString tocador = QStandardPaths::findExecutable(QStringLiteral("aplay"));
    // Both the sound file and the aplay program are needed; if either is missing, the application
    // beep is used instead.
    if (QFileInfo(arquivo).isFile() && !tocador.isEmpty()) {
        // Detached: the dialog does not wait for the sound, and a bad file only
        // makes the player fail on its own.
        QProcess player;
        player.setProgram(tocador);
        player.setArguments({QStringLiteral("-q"), arquivo});
        // A child process inherits the parent's environment by default, and settings such as
        // KORDO_ROLE_PASSWORD may live there. The reduced environment must be set before the
        // start.
        player.setProcessEnvironment(db::segredos::ambienteSemSenhas());
        player.startDetached();
        return;
    }
    QApplication::beep();
}

void ExibirMensagemPadrao(const QString& texto, int tamanhoFonte, bool som)
{
    // activeWindow() is null when no window of the application has the focus; the dialog then
    // simply has no parent.
    TF_MensagemPadrao dialogo(QApplication::activeWindow());
    QFont fonte = dialogo.lblMsg->font();
    // Zero or a negative size keeps the constructor's 19-pixel font; a positive one replaces the
    // pixel size with a point size.
    if (tamanhoFonte > 0) fonte.setPointSize(tamanhoFonte);
    dialogo.lblMsg->setFont(fonte);
    dialogo.lblMsg->setText(texto.trimmed());
    dialogo.DisparaSomErro = som;
    dialogo.btnSim->hide();
    dialogo.btnNao->hide();
    dialogo.btnOk->show();
    dialogo.exec();
}

} // namespace host
