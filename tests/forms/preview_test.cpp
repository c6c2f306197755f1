/*
 * Drives the report preview the way an operator does, by buttons, keys and the zoom list, and then
 * checks the error code table built as a report from a database. Each preview test opens its own
 * window on a long generated report and sends its keys to the page number box, even those that
 * scroll or turn pages. Within a test the steps build on each other, since page and scroll
 * position carry over. The error table tests run once per database engine and change the company's
 * logo between two builds of the table.
 */
#include "forms/NumEdit.h"
#include "forms/Preview.h"
#include "forms/Relatorio.h"
#include "station/ui/TabelaErros.h"
#include "support/TestDatabase.h"
#include "db/ErpGateway.h"
#include "db/SqlTranslator.h"

#include <QApplication>
#include <QBuffer>
#include <QSqlQuery>
#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using forms::TF_Preview;

// The 300 characters in each of the 150 rows are there to give the report the length the page
// tests rely on.
void preencherLongo(forms::Relatorio& r)
{
    r.titulo = QStringLiteral("Relatório");
    r.colunas = {{QStringLiteral("N"), 20, Qt::AlignRight}, {QStringLiteral("Texto"), 170}};
    for (int i = 0; i < 150; ++i) r.linhas.append({QString::number(i), QString(300, QLatin1Char('x'))});
}

// The preview as Execute shows it, without the modal loop.
struct PreviewAberto {
    // Declared before the window, so it is destroyed after it: the report bound to the preview
    // outlives it.
    forms::Relatorio relatorio;
    TF_Preview preview;
    PreviewAberto()
    {
        preencherLongo(relatorio);
        preview.vincular(relatorio);
        // A maximised window would not keep the size set next, and the scroll range depends on
        // that size.
        preview.setWindowState(Qt::WindowNoState);
        preview.resize(900, 700);
        preview.show();
        QApplication::setActiveWindow(&preview);
        // Focus arrives through the event loop, so this waits for it; keys sent earlier could miss
        // the state the tests assume. EXPECT is used because a fatal ASSERT cannot return from a
        // constructor.
        EXPECT_TRUE(QTest::qWaitFor([this] { return preview.NumEdit1->hasFocus(); }));
    }
    QScrollBar* vertical() { return preview.ppViewer1->verticalScrollBar(); }
    void tecla(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(preview.NumEdit1, k, m); }
    // Finds the button by its object name; a name that matches none gives null.
    QToolButton* botao(const char* nome) { return preview.findChild<QToolButton*>(QLatin1String(nome)); }
};

TEST(TF_Preview, OpensOnThePageBoxWithThePagesGenerated)
{
    PreviewAberto p;
    const int paginas = p.preview.numeroPaginas();
    // With at least four pages, the second, the last but one and the last are all different, so
    // each button below has a result of its own.
    ASSERT_GT(paginas, 3);
    EXPECT_TRUE(p.preview.Executed);
    EXPECT_EQ(p.preview.AdrockComboBox1->currentText(), QStringLiteral("Largura da Página"));
    EXPECT_EQ(p.preview.L_Status->text(), QStringLiteral("Página 1 de %1").arg(paginas));

    // The clicks go next, last, previous, first; each starts from the page the one before left.
    p.botao("SpeedButton5")->click();
    EXPECT_EQ(p.preview.paginaAtual(), 2);
    EXPECT_EQ(p.preview.NumEdit1->Value(), 2) << "the page box follows the viewer";
    p.botao("SpeedButton6")->click();
    EXPECT_EQ(p.preview.paginaAtual(), paginas);
    p.botao("SpeedButton4")->click();
    EXPECT_EQ(p.preview.paginaAtual(), paginas - 1);
    p.botao("SpeedButton3")->click();
    EXPECT_EQ(p.preview.paginaAtual(), 1);
    EXPECT_EQ(p.preview.L_Status->text(), QStringLiteral("Página 1 de %1").arg(paginas));
}

TEST(TF_Preview, PageBoxKeys)
{
    PreviewAberto p;
    const int paginas = p.preview.numeroPaginas();
    // Selected text is replaced by typing; otherwise the 3 would join the number already there.
    p.preview.NumEdit1->selectAll();
    QTest::keyClicks(p.preview.NumEdit1, QStringLiteral("3"));
    p.tecla(Qt::Key_Return);
    EXPECT_EQ(p.preview.paginaAtual(), 3) << "Enter goes to the typed page";

    p.tecla(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(p.preview.paginaAtual(), paginas);
    p.tecla(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(p.preview.paginaAtual(), 1);

    ASSERT_GT(p.vertical()->maximum(), 0) << "page width zoom: the page is taller than the view";
    // Scrolls to the foot of the same page, which is also the position the Page Down below needs
    // in order to turn the page.
    p.tecla(Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(p.preview.paginaAtual(), 1) << "Ctrl+Shift+End is not Ctrl+End";
    EXPECT_EQ(p.vertical()->value(), p.vertical()->maximum());

    p.tecla(Qt::Key_PageDown);
    EXPECT_EQ(p.preview.paginaAtual(), 2) << "Page Down at the bottom turns the page";
    EXPECT_EQ(p.vertical()->value(), 0);
    // One step down and one up again: Page Up turns back only from the very top.
    p.tecla(Qt::Key_Down);
    EXPECT_EQ(p.vertical()->value(), p.vertical()->singleStep());
    p.tecla(Qt::Key_Up);
    p.tecla(Qt::Key_PageUp);
    EXPECT_EQ(p.preview.paginaAtual(), 1) << "Page Up at the top goes back";
    // Going back lands at the foot of the earlier page, so reading upwards carries on without a
    // jump.
    EXPECT_EQ(p.vertical()->value(), p.vertical()->maximum());
    // Without Ctrl, Home moves within the page instead of to the first one.
    p.tecla(Qt::Key_Home);
    EXPECT_EQ(p.vertical()->value(), 0);
}

TEST(TF_Preview, APageBeyondTheLastGoesToTheLastWhateverItsSize)
{
    PreviewAberto p;
    const int paginas = p.preview.numeroPaginas();
    // The largest 32-bit integer, a number past it, and 400 digits, more than a double can hold.
    // None may overflow into a small or negative page.
    for (const QString& digitado : {QStringLiteral("2147483647"), QStringLiteral("99999999999"), QString(400, QLatin1Char('9'))}) {
        // Back to page 1 each round, so that the last page is reached by this number and not left
        // over from the one before.
        p.tecla(Qt::Key_Home, Qt::ControlModifier);
        ASSERT_EQ(p.preview.paginaAtual(), 1);
        p.preview.NumEdit1->selectAll();
        QTest::keyClicks(p.preview.NumEdit1, digitado);
        p.tecla(Qt::Key_Return);
        EXPECT_EQ(p.preview.paginaAtual(), paginas) << digitado.size() << " digits";
    }
}

TEST(TF_Preview, ZoomList)
{
    PreviewAberto p;
    // The window opens at page width, which makes this the measure for the whole-page zoom below.
    const double larguraPagina = p.preview.zoomAtual();
    // Picks an entry by its text and returns the zoom that follows, as a factor: "150%" gives 1.5.
    auto escolher = [&](const char* item) {
        p.preview.AdrockComboBox1->setCurrentText(QString::fromUtf8(item));
        return p.preview.zoomAtual();
    };
    EXPECT_DOUBLE_EQ(escolher("Tamanho Normal"), 1.0);
    EXPECT_DOUBLE_EQ(escolher("150%"), 1.5);
    EXPECT_DOUBLE_EQ(escolher("100%"), 1.0);
    EXPECT_DOUBLE_EQ(escolher("10%"), 0.1);
    EXPECT_LT(escolher("Página Inteira"), larguraPagina) << "a whole page is smaller than its width";
    EXPECT_TRUE(p.preview.NumEdit1->hasFocus()) << "after a zoom the page box has the focus";
}

class ErrorTableTest : public kordo::test::DemoDatabaseTest {};

TEST_P(ErrorTableTest, ThirtyCodesOnLetterWithSamplesAndPageOfPages)
{
    const auto r = station::ui::montarTabelaErros();
    // 22 codes from ERROR_0001 to ERROR_0022 at index 0 to 21, then eight from ERROR_9992 to
    // ERROR_9999 at 22 to 29.
    ASSERT_EQ(r->linhas.size(), 30);
    // A row holds code, message and samples; the two sample lines share one cell, joined by a line
    // break. That is why a code without samples still has "\n".
    EXPECT_EQ(r->linhas.first(),
              (QStringList{QStringLiteral("ERROR_0001"), QStringLiteral("Não leitura de pré-etiqueta na balança"),
                           QStringLiteral("CB1_Balanza = 0000000000000000000000 Peso = 12345g\n0000000000000000000000%12345g")}));
    EXPECT_EQ(r->linhas[19][1], QStringLiteral("Caixa selecionada para Coleta de Amostra."));
    EXPECT_EQ(r->linhas[20][1], QStringLiteral("O.P já atingiu a quantidade de peso programada para este produto."));
    EXPECT_EQ(r->linhas[21][0], QStringLiteral("ERROR_0022"));
    EXPECT_EQ(r->linhas[22][0], QStringLiteral("ERROR_9992"));
    EXPECT_EQ(r->linhas.last()[0], QStringLiteral("ERROR_9999"));
    EXPECT_EQ(r->linhas.last()[2], QStringLiteral("\n")) << "codes without samples print empty lines";
    EXPECT_EQ(r->papel, QPageSize::Letter);
    EXPECT_TRUE(r->logotipo.isNull()) << "the demo company has no logo";

    QImage logo(40, 20, QImage::Format_RGB32);
    logo.fill(Qt::blue);
    QByteArray png;
    QBuffer b(&png);
    b.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file extension to tell it from.
    ASSERT_TRUE(logo.save(&b, "PNG"));
    QSqlQuery q(session().connection());
    const db::TranslatedSql t = db::translateSql(QStringLiteral("UPDATE kordo_fis.empresa SET logotipo = :l WHERE codigo_empresa = 1"),
                                                 session().dialect());
    // The translated statement comes in pieces cut at its parameters; joined with "?" it takes
    // positional values, here the image bytes.
    ASSERT_TRUE(q.prepare(t.pieces.join(QLatin1Char('?'))));
    q.addBindValue(png);
    ASSERT_TRUE(q.exec());
    db::ErpGateway::daSessao()->setEmpresa(1);
    EXPECT_EQ(station::ui::montarTabelaErros()->logotipo.size(), QSize(40, 20));

    // Replaces only the bound value; the prepared UPDATE runs again as it stands.
    q.bindValue(0, QByteArray("not an image"));
    ASSERT_TRUE(q.exec());
    EXPECT_TRUE(station::ui::montarTabelaErros()->logotipo.isNull()) << "a logo that is no image prints none";
}

// Runs the table test once for each engine in the list, with the engine in the test's name.
INSTANTIATE_TEST_SUITE_P(Engines, ErrorTableTest, ::testing::ValuesIn(kordo::test::engines()), kordo::test::engineName);

} // namespace
