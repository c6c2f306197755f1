/*
 * Drives the number box with real key presses and focus changes and checks its text, its value and
 * whether the focus may leave. Janela supplies a visible window with a second field, since
 * entering and leaving are what switch between plain and grouped notation and trigger the range
 * check. Key presses are filtered as they arrive, whereas setText can put any text in the box, so
 * Value() has to cope with text that typing would refuse.
 */
#include "forms/NumEdit.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

using forms::TNumEdit;

// A window with the number box and another field to move the focus to.
struct Janela {
    // Declared first because both fields below are created as its children; it also deletes them
    // when the struct goes away.
    QWidget janela;
    TNumEdit* numero = new TNumEdit(&janela);
    QLineEdit* outro = new QLineEdit(&janela);

    Janela()
    {
        auto* l = new QVBoxLayout(&janela);
        l->addWidget(numero);
        l->addWidget(outro);
        janela.show();
        // Keyboard focus only takes effect in the active window. The tab reason makes entering
        // select the whole text, which the typing cases without a starting text depend on.
        QApplication::setActiveWindow(&janela);
        numero->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
    }
    // The text as if the operator had put the caret there, nothing selected.
    void preparar(const QString& texto, int cursor)
    {
        // Setting the text and then the caret drops the selection made on entering, so the keys
        // are inserted at the caret instead of replacing everything.
        numero->setText(texto);
        numero->setCursorPosition(cursor);
    }
};

// One typing case; cursor counts only when texto is given.
struct Digitacao {
    const char* caso;
    int decimais;
    const char* texto;   // null: as the box shows on entering (everything selected)
    int cursor;
    const char* teclas;
    const char* esperado;
    double valor;
};

class TNumEditTyping : public ::testing::TestWithParam<Digitacao> {};

TEST_P(TNumEditTyping, KeepsTheTextANumber)
{
    const Digitacao& d = GetParam();
    Janela j;
    j.numero->setDecimals(d.decimais);
    if (d.texto) j.preparar(QString::fromUtf8(d.texto), d.cursor);
    QTest::keyClicks(j.numero, QString::fromUtf8(d.teclas));
    EXPECT_EQ(j.numero->text().toStdString(), d.esperado);
    EXPECT_DOUBLE_EQ(j.numero->Value(), d.valor);
}

// With two decimals allowed, a comma typed after the 1 of "12345" leaves "1,23" and drops the 45.
// A 9 typed after the comma of "1,23" goes in first and pushes the 3 out, giving "1,92". In "12,3"
// a second comma only jumps behind the existing one, so the 4 lands before the 3.
INSTANTIATE_TEST_SUITE_P(
    Casos, TNumEditTyping,
    ::testing::Values(
        Digitacao{"the third decimal is refused", 2, nullptr, 0, "12,345", "12,34", 12.34},
        Digitacao{"a full stop is the decimal comma", 2, nullptr, 0, "7.5", "7,5", 7.5},
        Digitacao{"letters and blanks are refused", 2, nullptr, 0, "1a b2", "12", 12},
        Digitacao{"minus puts the sign in front", 2, "1234,50", 0, "-", "-1234,50", -1234.5},
        Digitacao{"minus again takes it away", 2, "-1234,50", 0, "-", "1234,50", 1234.5},
        Digitacao{"minus on zero changes nothing", 2, "0", 1, "-", "0", 0},
        Digitacao{"minus over the whole text types it", 2, nullptr, 0, "-5", "-5", -5},
        Digitacao{"before a negative number only the sign", 2, "-5", 0, "7", "-5", -5},
        Digitacao{"no separator without decimals", 0, nullptr, 0, "3,5", "35", 35},
        Digitacao{"a second separator only moves the caret", 2, "12,3", 1, ",4", "12,43", 12.43},
        Digitacao{"the separator cuts what would be too many decimals", 2, "12345", 1, ",", "1,23", 1.23},
        Digitacao{"full decimals push the last one out", 2, "1,23", 2, "9", "1,92", 1.92},
        Digitacao{"backspace still works at the end", 2, "1,23", 4, "\b", "1,2", 1.2}),
    [](const ::testing::TestParamInfo<Digitacao>& i) {
        std::string n = i.param.caso;
        // Test names may hold only letters, digits and underscores, and must still differ from
        // each other after the replacement. The cast is needed because isalnum is undefined for
        // negative char values.
        for (char& c : n) if (!isalnum(static_cast<unsigned char>(c))) c = '_';
        return n;
    });

TEST(TNumEdit, ValueReadsDigitsAndTheFirstSeparatorOnly)
{
    TNumEdit e;
    // Full stops are skipped as grouping, a minus counts only in front, and commas after the first
    // are ignored, so "1,2,3" reads as 1.23. Text without digits is 0.
    const struct { const char* texto; double valor; } casos[] = {
        {"1.234.567,8", 1234567.8}, {"12-3", 123}, {"-1.234,5", -1234.5}, {"1,2,3", 1.23}, {"-0", 0}, {"abc", 0}, {"", 0},
    };
    for (const auto& c : casos) {
        e.setText(QString::fromUtf8(c.texto));
        EXPECT_DOUBLE_EQ(e.Value(), c.valor) << c.texto;
    }
}

TEST(TNumEdit, ShowsThousandsUnfocusedAndThePlainNumberToEdit)
{
    Janela j;
    j.numero->setValue(-1234567.891);
    EXPECT_EQ(j.numero->text(), QStringLiteral("-1234567,89")) << "written with the box's decimals, no grouping";
    EXPECT_EQ(j.numero->selectedText(), j.numero->text()) << "a value written while focused is selected";

    j.outro->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    // The grouped form comes from textoFormatado; text() itself stays free of grouping, as the
    // check after setDecimals shows.
    EXPECT_EQ(j.numero->textoFormatado(), QStringLiteral("-1.234.567,89"));
    j.numero->setShowSeparator(false);
    EXPECT_EQ(j.numero->textoFormatado(), QStringLiteral("-1234567,89"));
    j.numero->setDecimals(0);
    // Fewer decimals rewrite the text at once, rounding rather than cutting: 1234567,89 becomes
    // 1234568.
    EXPECT_EQ(j.numero->text(), QStringLiteral("-1234568"));

    // The full stop is grouping here, so entering the box must read 1500 and not 1.5.
    j.numero->setText(QStringLiteral("1.500"));
    j.numero->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_EQ(j.numero->text(), QStringLiteral("1500")) << "entering rewrites the text in fixed notation";
    EXPECT_EQ(j.numero->selectedText(), QStringLiteral("1500"));
}

TEST(TNumEdit, LeavingOutOfRangeKeepsTheFocus)
{
    Janela j;
    QSignalSpy fora(j.numero, &TNumEdit::OnOutOfRange);
    QSignalSpy saiu(j.numero, &TNumEdit::OnExit);
    j.numero->setMinValue(1);
    j.numero->setMaxValue(10);
    j.numero->setValue(11);
    j.outro->setFocus(Qt::TabFocusReason);
    // Polls with events running, because the focus may come back only after the attempt to leave
    // has been handled.
    EXPECT_TRUE(QTest::qWaitFor([&] { return j.numero->hasFocus(); }));
    EXPECT_EQ(fora.count(), 1);
    // A refused exit reports OnOutOfRange and must not report OnExit as well.
    EXPECT_EQ(saiu.count(), 0);

    // Exactly the maximum, which counts as inside the range.
    j.numero->setValue(10);
    j.outro->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_TRUE(j.outro->hasFocus());
    EXPECT_EQ(saiu.count(), 1);

    // Both bounds 0: no range at all.
    j.numero->setFocus(Qt::TabFocusReason);
    j.numero->setMinValue(0);
    j.numero->setMaxValue(0);
    j.numero->setValue(-50);
    j.outro->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_TRUE(j.outro->hasFocus());
    // Still the single report from the value 11; leaving with -50 added none.
    EXPECT_EQ(fora.count(), 1);
}

} // namespace
