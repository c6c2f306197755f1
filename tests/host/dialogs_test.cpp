/*
 * Checks the host's start-up rules, language switch, error and message dialogs, the field
 * navigation of the single form and the PDF of a report. Modal dialogs block their caller, so the
 * answer is arranged beforehand, either by a FechaDialogos object that closes them and keeps their
 * texts or by a single-shot timer that fires inside the modal loop. The first group of tests works
 * without a database. The second runs on each engine and follows an error from Translate to the
 * dialog it opens and the rows it leaves behind.
 */
#include "support/QtPrinters.h"
#include "ui/FechaDialogos.h"
#include "forms/GlobalForm5.h"
#include "forms/Relatorio.h"
#include "host/Biblioteca.h"
#include "host/Erro.h"
#include "host/Idioma.h"
#include "host/MensagemPadrao.h"

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// The limit is inclusive and applies in both directions: 10800 seconds ahead or behind is
// accepted, 10801 is not.
TEST(ClockCheck, ThreeHoursApartStillOpensOneSecondMoreDoesNot)
{
    const QDateTime local(QDate(2024, 3, 5), QTime(10, 0));
    struct { qint64 segundos; bool abre; } casos[] = {
        {0, true}, {3 * 3600, true}, {-3 * 3600, true}, {3 * 3600 + 1, false}, {-3 * 3600 - 1, false}};
    for (auto c : casos)
        EXPECT_EQ(host::Biblioteca::relogiosCompativeis(local.addSecs(c.segundos), local), c.abre) << c.segundos;
}

// Surrounding blanks are ignored, so " 1 " counts as 1. Whatever is not a whole number from 1 to 3
// falls back to 1, including "2.5", which is not cut to 2.
TEST(Language, OnlyOneToThreeSelectALanguage)
{
    struct { const char* valor; int idioma; } casos[] = {
        {"3", 3}, {"2", 2}, {" 1 ", 1}, {"x", 1}, {"", 1}, {"4", 1}, {"0", 1}, {"2.5", 1}};
    for (auto c : casos)
        EXPECT_EQ(host::DespachanteIdioma::idiomaDoParametro(QString::fromLatin1(c.valor)), c.idioma) << c.valor;
}

TEST(Language, EnglishAndSpanishTranslateTheScreenAndBackToPortuguese)
{
    host::DespachanteIdioma idioma;
    // Looks the text up again on each call, because the result depends on the language active at
    // that moment. The context has to be the class name with its namespaces.
    auto iniciar = [] { return QCoreApplication::translate("station::ui::TF_ProducaoAutomatizada", "Iniciar"); };
    idioma.setIdiomaAtivo(3);
    EXPECT_EQ(iniciar(), QStringLiteral("Start"));
    idioma.setIdiomaAtivo(2);
    EXPECT_EQ(QCoreApplication::translate("host::TF_Erro", "Copiar informações técnicas"),
              QStringLiteral("Copiar información técnica"));
    // Translations apply to the whole application, so going back to 1 also keeps later tests in
    // Portuguese.
    idioma.setIdiomaAtivo(1);
    EXPECT_EQ(iniciar(), QStringLiteral("Iniciar"));
}

TEST(ErrorDialog, TechnicalInformationKeepsItsFiveLinesEvenWhenEmpty)
{
    host::TF_Erro erro;
    erro.Memo1->setPlainText(QStringLiteral("Registro já cadastrado."));
    erro.sMensagemTecnica.clear();
    // With an empty technical message its line is still there: the second title is followed by two
    // line ends, one closing the title and one closing the empty line.
    EXPECT_EQ(erro.informacoesTecnicas(),
              QStringLiteral("****** Mensagem Exibida ******\r\nRegistro já cadastrado.\r\n\r\n"
                             "****** Mensagem Técnica ******\r\n\r\n"));
}

TEST(ErrorDialog, WithoutADatabaseTheTechnicalMessageIsShown)
{
    // Must exist before Translate, which does not return until its dialog is closed.
    kordo::test::FechaDialogos fecha;
    host::TF_Erro erro;
    erro.Translate(std::runtime_error("ORA-03113: end-of-file on communication channel"));
    // There is no database to supply an operator's text, so the original message has to reach the
    // screen.
    ASSERT_EQ(fecha.vistos.size(), 1);
    EXPECT_TRUE(fecha.vistos[0].contains(QStringLiteral("ORA-03113"))) << fecha.vistos[0].toStdString();
}

TEST(StandardMessage, ShowsTheTextWithoutSurroundingBlanksAndOnlyOk)
{
    QString mostrado;
    // Both start at the opposite of what is expected, so the checks fail if the timer never found
    // the dialog.
    bool simVisivel = true, okVisivel = false;
    // Fires once the modal loop of ExibirMensagemPadrao runs. The buttons are read before the
    // click because isVisible is false for any child of a closed dialog.
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<host::TF_MensagemPadrao*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        mostrado = d->lblMsg->text();
        simVisivel = d->btnSim->isVisible();
        okVisivel = d->btnOk->isVisible();
        d->btnOk->click();
    });
    qputenv("KORDO_ERROR_SOUND", "/nonexistent/Erro.wav"); // beeps instead
    host::ExibirMensagemPadrao(QStringLiteral("  Etiqueta não impressa \n"), 22, true);
    EXPECT_EQ(mostrado, QStringLiteral("Etiqueta não impressa"));
    EXPECT_FALSE(simVisivel);
    EXPECT_TRUE(okVisivel);
}

TEST(SingleForm, EnterMovesToTheNextFieldAndAcrossTheGridColumns)
{
    forms::TF_Single_Form5 form;
    auto* primeiro = new QLineEdit(&form);
    auto* segundo = new QLineEdit(&form);
    auto* grade = new QTableView(&form);
    auto* modelo = new QStandardItemModel(2, 3, grade);
    grade->setModel(modelo);
    form.conteudo()->addWidget(primeiro);
    form.conteudo()->addWidget(segundo);
    form.conteudo()->addWidget(grade);
    form.show();
    // Key events move the focus reported by QApplication only in the active window.
    QApplication::setActiveWindow(&form);
    primeiro->setFocus();
    QTest::keyClick(primeiro, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), segundo);

    grade->setFocus();
    // The last cell of a grid with 2 rows and 3 columns. Enter must go to column 0 of the same
    // row, not leave the grid.
    grade->setCurrentIndex(modelo->index(1, 2));
    QTest::keyClick(grade, Qt::Key_Return);
    EXPECT_EQ(grade->currentIndex(), modelo->index(1, 0)) << "the last column wraps to the first";
}

TEST(Report, LongTextsGrowTheRowsAndSpillOntoMorePagesAndPrintToPdf)
{
    forms::Relatorio r;
    r.titulo = QStringLiteral("Relação Inconsistências Contabilização");
    r.colunas = {{QStringLiteral("Empresa"), 20, Qt::AlignRight}, {QStringLiteral("Descrição"), 170}};
    // The 600 characters do not fit one line of the second column, so the rows grow in height and
    // the 120 of them need more than three pages.
    for (int i = 0; i < 120; ++i) r.linhas.append({QString::number(i), QString(600, QLatin1Char('x'))});
    EXPECT_GT(r.numeroPaginas(), 3);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("r.pdf"));
    r.salvarPdf(pdf);
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(5).startsWith("%PDF"));
}

} // namespace

#include "support/TestDatabase.h"
#include "db/DbError.h"
#include "db/Query.h"
#include "forms/ProcessarContabilizacaoInconsistencia.h"

#include <QLabel>
#include <QPrintDialog>
#include <QToolButton>

namespace {

class AccountingErrorTest : public kordo::test::DemoDatabaseTest {
protected:
    // Counts with a new query each time, so it sees what the error dialog has just deleted.
    int inconsistencias()
    {
        db::Query q;
        q.setSql(QStringLiteral("select count(*) n from kordo_fis.inconsistencia_contabilizacao"));
        q.open();
        return int(q.fieldByName(QStringLiteral("n")).asInteger());
    }
};

TEST_P(AccountingErrorTest, CtbOnlineAnywhereListsTheInconsistenciesThenClearsThem)
{
    db::Query q;
    q.setSql(QStringLiteral("insert into kordo_fis.inconsistencia_contabilizacao (codigo_empresa, data, chave, especie, "
                            "documento, descricao_erro) values (1, SYSDATE, 'NF 123', 'NFE', '123', :d)"));
    // The long text is bound as a parameter, while SYSDATE stays in the statement and has to work
    // on both kinds of engine.
    q.paramByName(QStringLiteral("d")).setText(QString(300, QLatin1Char('c')));
    q.execSql();

    kordo::test::FechaDialogos fecha;
    host::TF_Erro erro;
    // The mark CTB_ONLINE stands in the middle of the message, after the code and other words,
    // because it has to be recognised anywhere in it.
    erro.Translate(std::runtime_error("ORA-20100: falha na contabilização CTB_ONLINE do documento"));
    ASSERT_EQ(fecha.vistos.size(), 1);
    EXPECT_TRUE(fecha.vistos[0].startsWith(QStringLiteral("F_ProcessarContabilizacaoInconsistencia")));
    EXPECT_EQ(inconsistencias(), 0);

    // Nothing recorded: nothing shown, both blocks still run.
    erro.Translate(std::runtime_error("CTB_ONLINE"));
    // The list of texts keeps growing through the test, so a count that is still 1 means the
    // second error opened no dialog.
    EXPECT_EQ(fecha.vistos.size(), 1);
}

TEST_P(AccountingErrorTest, OtherErrorsShowTheDatabasesOperatorText)
{
    kordo::test::FechaDialogos fecha;
    host::TF_Erro erro;
    // The error carries the message and the statement that failed. The operator sees a plain
    // sentence, and the statement goes to the technical message only.
    erro.Translate(db::DatabaseError(QStringLiteral("ORA-00001: unique constraint violated"), QStringLiteral("INSERT ...")));
    ASSERT_EQ(fecha.vistos.size(), 1);
    EXPECT_TRUE(fecha.vistos[0].contains(QStringLiteral("Registro já cadastrado."))) << fecha.vistos[0].toStdString();
    EXPECT_TRUE(erro.sMensagemTecnica.contains(QStringLiteral("INSERT ...")));
}

TEST_P(AccountingErrorTest, ReportCountsItsRowsAndItsPrintButtonAsksForAPrinter)
{
    db::Query q;
    q.setSql(QStringLiteral("insert into kordo_fis.inconsistencia_contabilizacao (codigo_empresa, data, chave, especie, "
                            "documento, descricao_erro) values (1, SYSDATE, 'NF', 'NFE', '1', 'sem conta')"));
    // The same insert run five times gives five equal rows, and the report has to count each of
    // them.
    for (int i = 0; i < 5; ++i) q.execSql();
    forms::TF_ProcessarContabilizacaoInconsistencia tela;
    EXPECT_EQ(tela.reabrirInconsistencias(), 5);
    EXPECT_EQ(tela.rodapeTotal->text(), QStringLiteral("Total:5"));

    QString dialogo;
    // Set before the click, which blocks in the printer dialog's modal loop. Only the class name
    // is kept, since the dialog may be gone once click returns, and it stays empty if no dialog
    // came up.
    QTimer::singleShot(0, &tela, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        dialogo = modal ? QString::fromLatin1(modal->metaObject()->className()) : QString();
        // Rejecting lets the click return without printing.
        if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
    });
    tela.B_Imprime->click();
    EXPECT_TRUE(dialogo.contains(QLatin1String("PrintDialog"))) << dialogo.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engines, AccountingErrorTest, ::testing::ValuesIn(kordo::test::engines()), kordo::test::engineName);

} // namespace
