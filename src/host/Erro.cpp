/*
 * Turns an exception that reached the library's handler into a log entry and a modal message.
 * Translate() logs the technical text, then either shows the dialog or, for messages containing
 * CTB_ONLINE, runs the inconsistency report. mostrar() asks the database for the operator's
 * wording and keeps the technical text in sMensagemTecnica for the clipboard. A failing database
 * must not stop the message, so the lookup falls back to the text it was given.
 */
#include "Erro.h"
#include "host/Log.h"
#include "db/DbError.h"
#include "db/ErpGateway.h"
#include "db/Query.h"
#include "forms/ProcessarContabilizacaoInconsistencia.h"
#include "forms/TratadorExcecoes.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace host {
namespace {

const QColor kAzulMarinho(0, 0, 128);

// The technical text of an exception: the server's message and, for a
// statement that failed, the statement.
QString textoTecnico(const std::exception& e)
{
    QString texto = forms::mensagemDaExcecao(e);
    // The pointer form of dynamic_cast gives null for other exception types, so they contribute
    // their message alone.
    if (auto* d = dynamic_cast<const db::DatabaseError*>(&e); d && !d->statement().isEmpty())
        texto += QStringLiteral("\n\n") + d->statement();
    return texto;
}

} // namespace

TF_Erro::TF_Erro(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("F_Erro"));
    // Without a window frame there is no title bar or border; paintEvent() draws the outline
    // itself.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(479, 208);
    setModal(true);

    auto* raiz = new QHBoxLayout(this);
    raiz->setContentsMargins(24, 22, 24, 16);
    auto* Image2 = new QLabel(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setFixedSize(53, 57);
    Image2->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(48, 48));
    Image2->setAlignment(Qt::AlignCenter);
    auto* colunaIcone = new QVBoxLayout;
    colunaIcone->addWidget(Image2);
    colunaIcone->addStretch(1);
    raiz->addLayout(colunaIcone);

    auto* coluna = new QVBoxLayout;
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setFixedSize(305, 90);
    Memo1->setStyleSheet(QStringLiteral("QPlainTextEdit { color: navy; background: transparent; }"));
    // Replaces the editor's built-in context menu with PopupMenu1, opened by the signal connected
    // below.
    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
    coluna->addWidget(Memo1);
    coluna->addStretch(1);
    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setCursor(Qt::PointingHandCursor);
    SpeedButton1->setStyleSheet(QStringLiteral("QToolButton { color: navy; font-weight: bold; padding: 4px 18px; }"));
    coluna->addWidget(SpeedButton1, 0, Qt::AlignRight);
    raiz->addLayout(coluna, 1);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    auto* copiar = PopupMenu1->addAction(QString());
    // retraduzir() finds the menu actions by object name and uses the result unchecked, so these
    // names must match the ones it looks up.
    copiar->setObjectName(QStringLiteral("Copiarinformaestcnicas1"));
    auto* fechar = PopupMenu1->addAction(QString());
    fechar->setObjectName(QStringLiteral("Fechar1"));
    fechar->setShortcut(QKeySequence(Qt::Key_Return));
    connect(copiar, &QAction::triggered, this, &TF_Erro::Copiarinformaestcnicas1Click);
    connect(fechar, &QAction::triggered, this, &QDialog::accept);
    connect(SpeedButton1, &QToolButton::clicked, this, &QDialog::accept);
    // The signal gives a position relative to Memo1, while exec() expects screen coordinates.
    connect(Memo1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu1->exec(Memo1->mapToGlobal(p)); });
    retraduzir();
}

void TF_Erro::retraduzir()
{
    setWindowTitle(tr("Mensagem"));
    SpeedButton1->setText(tr("&OK"));
    findChild<QAction*>(QStringLiteral("Copiarinformaestcnicas1"))->setText(tr("Copiar informações técnicas"));
    findChild<QAction*>(QStringLiteral("Fechar1"))->setText(tr("Fechar"));
}

void TF_Erro::changeEvent(QEvent* e)
{
    // Texts are set again when a translator is installed or removed, so a dialog built once
    // follows later language changes.
    if (e->type() == QEvent::LanguageChange) retraduzir();
    QDialog::changeEvent(e);
}

void TF_Erro::paintEvent(QPaintEvent*)
{
    // Background artwork: white card with a navy band on the left.
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    QLinearGradient faixa(0, 0, 0, height());
    faixa.setColorAt(0, kAzulMarinho);
    faixa.setColorAt(1, kAzulMarinho.lighter(160));
    // The band is 8 pixels wide and the layout's left margin is 24, so it never runs under the
    // contents.
    p.fillRect(QRect(0, 0, 8, height()), faixa);
    p.setPen(QPen(kAzulMarinho, 1));
    // A one-pixel pen draws the right and bottom edges one pixel past the rectangle's size.
    // Shrinking 479 x 208 to 478 x 207 keeps them inside the window.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

QString TF_Erro::mensagemOperador(const QString& mensagemTecnica)
{
    try {
        db::Query q;
        q.setSql(QStringLiteral("select kordo.pkg_erro.mensagem_erro(:1) mensagem from dual"));
        // The message is bound, not pasted into the SQL, so quotes inside it cannot break the
        // statement.
        q.paramByName(QStringLiteral("1")).setText(mensagemTecnica);
        q.open();
        // No row and an empty text are treated alike: both fall through to the technical message.
        const QString mensagem = q.isEmpty() ? QString() : q.fieldByName(QStringLiteral("mensagem")).asString();
        if (!mensagem.isEmpty()) return mensagem;
    } catch (const std::exception& e) {
        // Logged and swallowed, because the error being shown may itself be a lost connection,
        // which makes this query fail as well.
        qCWarning(lcHost, "mensagem do operador indisponível: %s", qUtf8Printable(forms::mensagemDaExcecao(e)));
    }
    return mensagemTecnica;
}

void TF_Erro::Translate(const std::exception& e)
{
    const QString mensagem = forms::mensagemDaExcecao(e);
    qCWarning(lcHost, "%s", qUtf8Printable(textoTecnico(e)));
    // Only the message is searched, not the statement that textoTecnico() appends, and letter case
    // matters.
    if (mensagem.contains(QLatin1String("CTB_ONLINE"))) {
        try {
            contabilizacaoOnline();
        } catch (const std::exception& falha) {
            // The report's own failure is what the operator sees; the original error remains in
            // the log entry written above.
            mostrar(forms::mensagemDaExcecao(falha), textoTecnico(falha));
        }
        return;
    }
    mostrar(mensagem, textoTecnico(e));
}

void TF_Erro::mostrar(const QString& mensagem, const QString& mensagemTecnica)
{
    // An error raised while the dialog is up (a second timer, a queued refresh)
    // is logged above; one dialog at a time.
    if (isVisible()) return;
    // Stored only after the visibility check, so an error that arrives meanwhile cannot replace
    // the technical text of the message on screen.
    sMensagemTecnica = mensagemTecnica;
    Memo1->setPlainText(mensagemOperador(mensagem));
    exec();
}

void TF_Erro::contabilizacaoOnline()
{
    const auto erp = db::ErpGateway::daSessao();
    erp->gravaInconsistencia();
    std::exception_ptr falha;
    try {
        forms::TF_ProcessarContabilizacaoInconsistencia relatorio(this);
        // The report opens only when at least one inconsistency was reopened; with zero the method
        // ends without showing anything.
        if (relatorio.reabrirInconsistencias() > 0) relatorio.exec();
    } catch (...) {
        // Held back so that zeraInconsistencia() runs whether or not the report fails; the
        // exception is then rethrown for Translate() to show.
        falha = std::current_exception();
    }
    erp->zeraInconsistencia();
    if (falha) std::rethrow_exception(falha);
}

QString TF_Erro::informacoesTecnicas() const
{
    const QString crlf = QStringLiteral("\r\n");
    // The first part is taken from Memo1, so the copy holds exactly the wording the operator saw,
    // followed by the technical text.
    return QStringLiteral("****** Mensagem Exibida ******") + crlf + Memo1->toPlainText() + crlf + crlf
         + QStringLiteral("****** Mensagem Técnica ******") + crlf + sMensagemTecnica + crlf;
}

void TF_Erro::Copiarinformaestcnicas1Click()
{
    QGuiApplication::clipboard()->setText(informacoesTecnicas());
}

} // namespace host
