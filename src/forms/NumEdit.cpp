/*
 * Implements a line edit that keeps its text a plain signed decimal number. The text is the only
 * store of the value: setValue writes it ungrouped and Value parses it back. keyPressEvent filters
 * each key before QLineEdit gets it, focusOutEvent checks the range and either takes the focus
 * back or emits OnExit, and paintEvent draws the grouped form while the box lacks the focus.
 */
#include "NumEdit.h"
#include "db/OracleFormat.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTimer>

namespace forms {
namespace {

// Number models of the station's formatter: enough digits for any value a
// double holds exactly, grouped or not, with the box's decimals.
QString modelo(int decimals, bool agrupado)
{
    // The result for 2 decimals, grouped, is FM999G999G999G999G999G990D00; the last 0 before the D
    // keeps a digit for values below 1.
    QString m = agrupado ? QStringLiteral("FM999G999G999G999G999G990") : QStringLiteral("FM999999999999999990");
    if (decimals > 0) m += QLatin1Char('D') + QString(decimals, QLatin1Char('0'));
    return m;
}

bool digito(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

TNumEdit::TNumEdit(QWidget* parent) : QLineEdit(parent)
{
    QLineEdit::setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setValue(0);
}

void TNumEdit::setAlignment(Qt::Alignment a)
{
    QLineEdit::setAlignment(a);
    if (hasFocus()) selectAll();
}

void TNumEdit::setDecimals(int decimals)
{
    m_decimals = qBound(0, decimals, 255);
    // Rewrites the current text with the new number of decimals.
    setValue(Value());
}

void TNumEdit::setShowSeparator(bool mostrar)
{
    m_showSeparator = mostrar;
    update();
}

double TNumEdit::Value() const
{
    const QString t = text();
    // The leading 0 makes an empty text read as 0 and ",5" as 0.5. Points are skipped, so
    // "-1.234,50" gives -1234.5.
    QString numero = QStringLiteral("0");
    bool temSeparador = false;
    for (QChar c : t) {
        if (digito(c)) numero += c;
        else if (c == SeparadorDecimal && !temSeparador) {
            numero += QLatin1Char('.');
            temSeparador = true;
        }
    }
    const double v = numero.toDouble();
    // The sign is applied only to a nonzero value, which avoids a negative zero.
    return v != 0 && t.startsWith(QLatin1Char('-')) ? -v : v;
}

QString TNumEdit::textoFixo(double v) const
{
    return db::formatNumberModel(v, modelo(m_decimals, false));
}

QString TNumEdit::textoFormatado() const
{
    return db::formatNumberModel(Value(), modelo(m_decimals, m_showSeparator));
}

void TNumEdit::setValue(double v)
{
    setText(textoFixo(v));
    if (hasFocus()) selectAll();
    update();
}

bool TNumEdit::foraDaFaixa() const
{
    // One bound of 0 still counts: 0 to 100 refuses -1 and 101 but accepts both ends.
    if (m_minValue == 0 && m_maxValue == 0) return false;
    const double v = Value();
    return v > m_maxValue || v < m_minValue;
}

void TNumEdit::recusar()
{
    QApplication::beep();
}

void TNumEdit::keyPressEvent(QKeyEvent* e)
{
    const bool controle = e->matches(QKeySequence::Copy) || e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut);
    const bool apagar = e->key() == Qt::Key_Backspace;
    const QString digitado = e->text();
    // Keys that type nothing (arrows, Home, Delete, Enter, Tab, Ctrl+A) are the edit's own.
    if (!controle && !apagar && (digitado.isEmpty() || digitado[0].unicode() < 0x20 || e->key() == Qt::Key_Delete)) {
        QLineEdit::keyPressEvent(e);
        return;
    }
    QChar c = controle || apagar ? QChar() : digitado[0];
    if (c == QLatin1Char('.') || c == QLatin1Char(',')) c = SeparadorDecimal;
    const bool menos = c == QLatin1Char('-');
    const bool separador = c == SeparadorDecimal;
    if (!controle && !apagar && !digito(c) && !menos && !separador) {
        recusar();
        return;
    }

    const int cursor = cursorPosition();
    const QString t = text();
    // Typing 3 ahead of the sign of "-5" would give "3-5", which Value() reads as 35.
    if (Value() < 0 && cursor == 0 && !hasSelectedText() && !menos) return;
    if (separador && m_decimals == 0) return;

    if (menos) {
        // An empty text also counts as wholly selected, so a minus can start a new number.
        if (tudoSelecionado()) {
            insert(QStringLiteral("-"));
            return;
        }
        // The sign toggles; the caret stays where it was among the digits.
        const double v = Value();
        if (v > 0) {
            setText(QLatin1Char('-') + t);
            setCursorPosition(cursor + 1);
        } else if (v < 0) {
            setText(t.mid(1));
            setCursorPosition(qMax(0, cursor - 1));
        }
        return;
    }

    const qsizetype posSeparador = t.indexOf(SeparadorDecimal);
    if (separador) {
        // A second separator is never inserted; the key only moves the caret past the existing
        // one.
        if (posSeparador >= 0 && !tudoSelecionado()) {
            setCursorPosition(int(posSeparador) + 1);
            return;
        }
        // Digits beyond the allowed decimals are cut first: in "12345" with the caret after the 1
        // and 2 decimals, the text becomes "123" and then "1,23".
        if (!tudoSelecionado() && t.size() - cursor > m_decimals) {
            setText(t.left(cursor + m_decimals));
            setCursorPosition(cursor);
        }
        insert(QString(SeparadorDecimal));
        return;
    }

    // The decimals are full: typing after the separator pushes the last one out,
    // or, at the end, is refused.
    if (posSeparador >= 0 && cursor > posSeparador && t.size() - posSeparador - 1 >= m_decimals && !hasSelectedText()) {
        if (cursor < t.size()) {
            // In "1,25" with the caret after the comma, typing 7 first leaves "1,2" and then gives
            // "1,72".
            setText(t.left(t.size() - 1));
            setCursorPosition(cursor);
        } else if (!apagar) {
            recusar();
            return;
        }
    }
    QLineEdit::keyPressEvent(e);
}

void TNumEdit::focusInEvent(QFocusEvent* e)
{
    setText(textoFixo(Value()));
    QLineEdit::focusInEvent(e);
    selectAll();
    // Qt gives the focus before it delivers the press, and the press itself clears the selection;
    // the flag lets mousePressEvent select again.
    m_focoPeloMouse = e->reason() == Qt::MouseFocusReason;
}

void TNumEdit::mousePressEvent(QMouseEvent* e)
{
    QLineEdit::mousePressEvent(e);
    // The click that brought the focus selects everything, as entering by Tab does.
    if (m_focoPeloMouse) selectAll();
    m_focoPeloMouse = false;
}

void TNumEdit::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    // Another window or a menu took the focus for a while: the box is not left.
    if (e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason) return;
    if (foraDaFaixa()) {
        // The beep stands in when nobody is connected to the signal.
        if (isSignalConnected(QMetaMethod::fromSignal(&TNumEdit::OnOutOfRange))) emit OnOutOfRange();
        else recusar();
        // Taking the focus back waits for the event loop, because the focus change is still under
        // way here. OnExit is not emitted on this path.
        QTimer::singleShot(0, this, [this] {
            setFocus(Qt::OtherFocusReason);
            selectAll();
        });
        return;
    }
    update();
    emit OnExit();
}

void TNumEdit::paintEvent(QPaintEvent* e)
{
    // While editing, QLineEdit draws the raw text; otherwise the frame and the grouped value are
    // painted here and text() stays unchanged.
    if (hasFocus()) {
        QLineEdit::paintEvent(e);
        return;
    }
    QPainter p(this);
    QStyleOptionFrame opcao;
    initStyleOption(&opcao);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &opcao, &p, this);
    QRect area = style()->subElementRect(QStyle::SE_LineEditContents, &opcao, this).marginsRemoved(textMargins());
    area.adjust(1, 0, -1, 0);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    p.setFont(font());
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    p.drawText(area, int(horizontal | Qt::AlignVCenter), textoFormatado());
}

} // namespace forms
