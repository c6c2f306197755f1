/*
 * Drives the search dialogs through their own modal loop on a demo database and checks which rows
 * they list and what they answer. A test sets the statement, registers a callback with
 * quandoAberto and then calls Open, which blocks until the callback, or a single matching row,
 * closes the dialog. The registration therefore has to come before Open, and what the callback saw
 * travels out in local variables that are checked after Open returns. FechaMensagens has to be
 * alive before a step that may show a message box, because that box blocks the callback too. The
 * fixture adjusts two products, and the expected row counts depend on that.
 */
#include "forms/PesquisaGlobal.h"
#include "support/TestDatabase.h"
#include "db/Query.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QSet>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace forms;

// The ativo column in this list is what makes the dialogs offer the active/inactive filter.
// Columns are counted from one in the field parameters, so 1 is the code and 2 the description.
const QString kProdutos = QStringLiteral("SELECT codigo_produto, descricao, ativo FROM kordo_ven.produto");

// Runs acao once the modal dialog is up and its opening search has run, then
// cancels the dialog if acao left it open.
void quandoAberto(QDialog& d, std::function<void()> acao)
{
    // The timer is a child of the dialog, so it goes away with it even if the dialog is never
    // shown. It can only tick once an event loop runs, which is the one Open starts.
    auto* t = new QTimer(&d);
    QObject::connect(t, &QTimer::timeout, &d, [t, &d, acao] {
        // Ticks that come before the dialog is visible are ignored. If Open answers without
        // showing anything, acao never runs and the caller's variables keep their starting values.
        if (!d.isVisible()) return;
        t->stop();
        t->deleteLater();
        // The queued call lets events already posted to the dialog go first, and it is dropped if
        // the dialog is destroyed meanwhile. With the timer stopped above, acao runs once.
        QMetaObject::invokeMethod(&d, [&d, acao] {
            acao();
            if (d.isVisible()) d.reject();
        }, Qt::QueuedConnection);
    });
    t->start(5);
}

// Answers the message boxes a search shows, keeping their texts; the search
// dialog itself stays open.
class FechaMensagens : public QObject {
public:
    // A message box runs its own modal loop inside the search call, so nothing after that call can
    // close it. This timer keeps ticking in the nested loop and does it from there.
    FechaMensagens()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // The cast gives null when the active modal widget is the search dialog, which is why
            // only message boxes are dismissed.
            if (auto* m = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                vistos << m->text();
                m->reject();
            }
        });
        m_timer.start(10);
    }
    QStringList vistos;

private:
    QTimer m_timer;
};

// Setting the text replaces the previous word, and Enter starts the search. A dialog that answers
// a single row by itself may already be closed when this returns, so check isVisible before
// reading its model.
void digitarEProcurar(PesquisaPorColuna& d, const QString& palavra)
{
    d.Word_Search->setText(palavra);
    QTest::keyClick(d.Word_Search, Qt::Key_Return);
}

// Reads column c, counted from zero, of the rows loaded so far. For a list longer than one window
// that is only its beginning.
QStringList coluna(const ModeloPesquisa& m, int c)
{
    QStringList l;
    for (int r = 0; r < m.rowCount(); ++r) l << m.linha(r).value(c);
    return l;
}

class PesquisaTest : public kordo::test::DemoDatabaseTest {
protected:
    void SetUp() override
    {
        DemoDatabaseTest::SetUp();
        // With no database the updates below could not run, so they are passed over.
        if (!m_db) return;
        // One of the nine products becomes inactive, which gives the counts used below: 8 active,
        // 9 in all.
        exec(QStringLiteral("UPDATE kordo_ven.produto SET ativo = 0 WHERE codigo_produto = '1008'"));
        // This description carries an apostrophe, a percent sign and accents for the literal
        // search cases. The doubled quote is SQL's way of writing one apostrophe.
        exec(QStringLiteral("UPDATE kordo_ven.produto SET descricao = 'PÉ D''ÁGUA 50% OFF' WHERE codigo_produto = '1006'"));
    }
    void exec(const QString& sql)
    {
        db::Query q;
        q.setSql(sql);
        q.execSql();
    }
};

TEST_P(PesquisaTest, TF_PesquisaGlobal5Report_ActiveFilterFoundByTheAtivoColumn)
{
    TF_PesquisaGlobal5Report d;
    d.parametrosPesquisa.Sql = kProdutos;
    // -1 is no possible row count, so a callback that never ran fails the checks below.
    int ativos = -1, todos = -1;
    bool vermelho = false;
    quandoAberto(d, [&] {
        EXPECT_TRUE(d.pnlAtivo->isVisible());
        ativos = d.modelo->rowCount();
        // The click adds the inactive products to the active ones and searches again without the
        // search button, so the count goes from 8 to 9.
        d.chkInativos->click();
        todos = d.modelo->rowCount();
        // The row is looked up by its code because the statement has no ORDER BY and its position
        // is not given.
        const int inativa = int(coluna(*d.modelo, 0).indexOf(QStringLiteral("1008")));
        vermelho = d.modelo->index(inativa, 1).data(Qt::ForegroundRole).value<QColor>() == QColor(Qt::red);
        d.chkAtivos->click(); // only the inactive one left: answered at once
    });
    const auto r = d.Open();
    EXPECT_EQ(ativos, 8);
    EXPECT_EQ(todos, 9);
    EXPECT_TRUE(vermelho);
    ASSERT_TRUE(r);
    // The answer is the entire row, in the order of the SELECT list.
    EXPECT_EQ(*r, (QStringList{QStringLiteral("1008"), QStringLiteral("COSTELA BOVINA CONGELADA CX 20KG"), QStringLiteral("0")}));
    EXPECT_TRUE(d.parametrosPesquisa.Sql.isEmpty()) << "every way out resets the parameters";
}

// The letters ATIVO occur here only inside a quoted text, not as a column. The filter must stay
// hidden and no condition may be added, so all nine products are listed, the inactive one
// included.
TEST_P(PesquisaTest, TF_PesquisaGlobal5Report_AtivoOnlyInTheTextIsNoFilter)
{
    FechaMensagens fecha;
    TF_PesquisaGlobal5Report d;
    d.parametrosPesquisa.Sql = QStringLiteral("SELECT codigo_produto, descricao FROM kordo_ven.produto WHERE descricao <> 'INATIVO'");
    bool filtro = true;
    int linhas = -1;
    quandoAberto(d, [&] {
        filtro = d.pnlAtivo->isVisible();
        linhas = d.modelo->rowCount();
        d.B_OK->click();
    });
    EXPECT_TRUE(d.Open());
    EXPECT_FALSE(filtro);
    EXPECT_EQ(linhas, 9);
    EXPECT_EQ(fecha.vistos, QStringList());
}

TEST_P(PesquisaTest, TF_PesquisaGlobal5Report_NeitherSituationAsksForOne)
{
    FechaMensagens fecha;
    TF_PesquisaGlobal5Report d;
    d.parametrosPesquisa.Sql = kProdutos;
    int antes = -1, depois = -1;
    quandoAberto(d, [&] {
        antes = d.modelo->rowCount();
        // Active is the situation ticked at opening, so this leaves neither. setChecked emits no
        // clicked signal, and the single message expected below comes from the explicit search.
        d.chkAtivos->setChecked(false);
        // Returns only after FechaMensagens has dismissed the message box, so the count read next
        // is the one left by the refused search.
        d.B_PesquisaClick();
        depois = d.modelo->rowCount();
    });
    EXPECT_FALSE(d.Open());
    EXPECT_EQ(antes, depois) << "the search did not run";
    ASSERT_EQ(fecha.vistos.size(), 1);
    EXPECT_TRUE(fecha.vistos[0].contains(QStringLiteral("Informe uma das situações, \"Ativo\" ou \"Inativo\" !")));
}

// The typed word is data: quotes, wildcards and SQL fragments are searched literally.
TEST_P(PesquisaTest, TF_PesquisaGlobal5Report_WordIsSearchedLiterally)
{
    const struct {
        const char* palavra;
        const char* operador;
        int linhas; // -1: one row, answered at once
    } casos[] = {
        {"D'ÁGUA", "Contendo", -1},
        {"50%", "Contendo", -1},
        {"%", "Contendo", -1},
        {"_", "Contendo", 0},
        {"' OR '1'='1", "Contendo", 0},
        {"COSTELA", "Iniciado", 0}, // inactive
        {"CX 12KG", "Finalizado", 3},
        {"1001", "=", -1},
        {"1005", ">=", 4},
    };
    for (const auto& c : casos) {
        TF_PesquisaGlobal5Report d;
        d.parametrosPesquisa.Sql = kProdutos;
        // The two comparison operators are tried on the code, field 1, and the text operators on
        // the description, field 2.
        d.parametrosPesquisa.DefaultField = QString::fromLatin1(c.operador) == QLatin1String("=")
                                                    || QString::fromLatin1(c.operador) == QLatin1String(">=")
                                                ? 1
                                                : 2;
        // Stays -1 when the search closes the dialog by itself, which is how the table marks a
        // single match. The ">=" case gives 4 because 1008, though above 1005, is inactive and
        // filtered out.
        int linhas = -1;
        quandoAberto(d, [&] {
            d.ComboBox2->setCurrentText(QString::fromLatin1(c.operador));
            digitarEProcurar(d, QString::fromUtf8(c.palavra));
            if (d.isVisible()) linhas = d.modelo->rowCount();
        });
        const auto r = d.Open();
        EXPECT_EQ(linhas, c.linhas) << c.palavra;
        if (c.linhas == -1) {
            ASSERT_TRUE(r) << c.palavra;
            // The percent sign is taken out of the word before comparing: "50%" is looked for as
            // "50", and "%" becomes an empty text that every row contains. For that last word the
            // evidence is the single row, not this line.
            EXPECT_TRUE(r->join(QLatin1Char('|')).contains(QString::fromUtf8(c.palavra).remove(QLatin1Char('%')))) << c.palavra;
        }
    }
}

TEST_P(PesquisaTest, TF_PesquisaGlobal5Report_MultipleSelection)
{
    // The leading constant column holds the mark of each row: 0 means not marked.
    const QString sql = QStringLiteral("SELECT 0 SEL, codigo_produto, descricao FROM kordo_ven.produto WHERE id_linha = 2");
    {
        // One row: all its columns, marked or not.
        TF_PesquisaGlobal5Report d;
        d.parametrosPesquisa.Sql = sql + QStringLiteral(" AND codigo_produto = '1003'");
        d.parametrosPesquisa.utilizaMultiplasSelecao = true;
        // No callback is registered because a lone row answers by itself. If it did not, Open
        // would wait here with nobody to close the dialog.
        const auto r = d.Open();
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, (QStringList{QStringLiteral("0"), QStringLiteral("1003"), QStringLiteral("MEIA CARCAÇA SUÍNA RESFRIADA")}));
    }
    TF_PesquisaGlobal5Report d;
    d.parametrosPesquisa.Sql = sql;
    d.parametrosPesquisa.utilizaMultiplasSelecao = true;
    QStringList colunas;
    quandoAberto(d, [&] {
        EXPECT_TRUE(d.pnlMultiplasSelecao->isVisible());
        // The mark column must not be offered as a column to search in, so the combo lists two
        // names for three selected columns.
        for (int i = 0; i < d.ComboBox1->count(); ++i) colunas << d.ComboBox1->itemText(i);
        // Marking all and inverting leaves nothing marked, so the one row ticked next, the second,
        // is the only one in the answer. Had either button failed, other codes would appear in it.
        d.b_SelecionarTodos->click();
        d.b_InverterSelecao->click();
        d.modelo->setData(d.modelo->index(1, 0), Qt::Checked, Qt::CheckStateRole);
        d.B_OK->click();
    });
    const auto r = d.Open();
    EXPECT_EQ(colunas, (QStringList{QStringLiteral("CODIGO_PRODUTO"), QStringLiteral("DESCRICAO")}));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, QStringList{QStringLiteral("1004")}) << "ResultField 1 of the one marked row";
}

// The number 3 selects "Contendo" in the two newer dialogs but "Finalizado" in TF_PesquisaGlobal2,
// so a caller cannot move between them and keep its number. The report dialog is left at its
// default operator. The callbacks only read, so each dialog ends cancelled.
TEST_P(PesquisaTest, DefaultOperatorThreeDependsOnTheDialog)
{
    TF_PesquisaGlobal5Report report;
    report.parametrosPesquisa.Sql = kProdutos;
    QString r5report, r5, r2;
    quandoAberto(report, [&] { r5report = report.ComboBox2->currentText(); });
    report.Open();
    TF_PesquisaGlobal5 cinco;
    quandoAberto(cinco, [&] { r5 = cinco.ComboBox2->currentText(); });
    cinco.Open(kProdutos, 1, 2, 3, pgWordSearch);
    TF_PesquisaGlobal2 dois;
    quandoAberto(dois, [&] { r2 = dois.ComboBox2->currentText(); });
    dois.Open(kProdutos, 1, 2, 3, pgWordSearch);
    EXPECT_EQ(r5report, QStringLiteral("Contendo"));
    EXPECT_EQ(r5, QStringLiteral("Contendo"));
    EXPECT_EQ(r2, QStringLiteral("Finalizado"));
}

TEST_P(PesquisaTest, TF_PesquisaGlobal2_NoAutomaticAnswerAndTitleSort)
{
    TF_PesquisaGlobal2 d;
    int linhas = -1;
    QString primeiro;
    quandoAberto(d, [&] {
        d.ComboBox2->setCurrentText(QStringLiteral("="));
        digitarEProcurar(d, QStringLiteral("1007"));
        linhas = d.modelo->rowCount();
        // Emitting the header's signal runs the title sort without a mouse click. Section 1 counts
        // from zero and is codigo_produto, while the result field 2 passed to Open counts from one
        // and means the same column. The sort must keep the filter, so 1007 is still the first
        // row.
        emit d.cxGrid1->horizontalHeader()->sectionClicked(1);
        // Enter answers with the current row, so one has to be current before the key is sent.
        d.cxGrid1->setCurrentIndex(d.modelo->index(0, 0));
        primeiro = d.modelo->linha(0).value(1);
        QTest::keyClick(d.cxGrid1, Qt::Key_Return);
    });
    const auto r = d.Open(QStringLiteral("SELECT descricao, codigo_produto FROM kordo_ven.produto"), 2, 2, 1, pgWordSearch);
    EXPECT_EQ(linhas, 1) << "one row waits for the operator";
    EXPECT_EQ(primeiro, QStringLiteral("1007"));
    EXPECT_EQ(r, std::optional<QString>(QStringLiteral("1007"))) << "Enter in the grid answers";
}

TEST_P(PesquisaTest, TF_PesquisaGlobal5_OrderFieldRowidAndSingleRow)
{
    TF_PesquisaGlobal5 d;
    QStringList ordem;
    bool rowidOculto = false, botaoEsperaPalavra = false;
    quandoAberto(d, [&] {
        ordem = coluna(*d.modelo, 1);
        rowidOculto = d.cxGrid1->isColumnHidden(0);
        // Read before any word is typed: the search button is disabled until there is one.
        botaoEsperaPalavra = !d.B_Pesquisa->isEnabled();
        d.ComboBox1->setCurrentText(QStringLiteral("CODIGO_PRODUTO"));
        digitarEProcurar(d, QStringLiteral("1901"));
    });
    // The hidden ROWID column still counts in the result field: 3 is descricao, the third column
    // of the statement, although it is the second one visible.
    const auto r = d.Open(QStringLiteral("SELECT sequencial_produto rowid_, codigo_produto, descricao FROM kordo_ven.produto")
                              .replace(QStringLiteral("rowid_"), QStringLiteral("\"ROWID\"")),
                          3, 2, 3, pgWordSearch, QStringLiteral("DESCRICAO"));
    EXPECT_EQ(ordem.first(), QStringLiteral("1001")) << "ordered by DESCRICAO: ACÉM first";
    EXPECT_TRUE(rowidOculto);
    EXPECT_TRUE(botaoEsperaPalavra);
    EXPECT_EQ(r, std::optional<QString>(QStringLiteral("DIANTEIRO BOVINO COM OSSO (MATÉRIA-PRIMA)")));
}

TEST_P(PesquisaTest, ColumnNamesAreQuotedIdentifiers)
{
    TF_PesquisaGlobal5Report d;
    // A name no unquoted identifier could be (Qt's SQLite driver drops quotes
    // inside result names, so none here).
    d.parametrosPesquisa.Sql = QStringLiteral("SELECT codigo_produto \"Cód. do produto\", descricao FROM kordo_ven.produto");
    d.parametrosPesquisa.DefaultField = 1;
    d.parametrosPesquisa.DefaultOperator = 4; // "="
    // Searching on this column makes the dialog put its name into the condition, where it is only
    // valid between quotes.
    quandoAberto(d, [&] { digitarEProcurar(d, QStringLiteral("1002")); });
    const auto r = d.Open();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->value(0), QStringLiteral("1002"));
}

TEST_P(PesquisaTest, LargeResultsAreReadAWindowAtATime)
{
    TF_PesquisaGlobal2 d;
    int inicio = -1, depois = -1;
    quandoAberto(d, [&] {
        inicio = d.modelo->rowCount();
        // The join of nine products with themselves four times has 9 x 9 x 9 x 9 = 6561 rows.
        // Reaching the bottom of the first window must load more rows, but not the whole result.
        d.cxGrid1->scrollToBottom();
        QApplication::processEvents();
        depois = d.modelo->rowCount();
    });
    d.Open(QStringLiteral("SELECT a.codigo_produto a, b.codigo_produto b, c.codigo_produto c, e.codigo_produto e "
                          "FROM kordo_ven.produto a, kordo_ven.produto b, kordo_ven.produto c, kordo_ven.produto e"),
           1, 1, 1, pgSingle);
    EXPECT_EQ(inicio, ModeloPesquisa::kJanela);
    EXPECT_GT(depois, inicio);
    EXPECT_LT(depois, 6561);
}

// 729 different rows, four windows, whose first column holds five values:
// long runs of ties on it that only a sort of the whole join can order.
const QString kCruzada = QStringLiteral(
    "SELECT MOD(a.sequencial_produto + b.sequencial_produto + c.sequencial_produto, 5) grupo, "
    "a.codigo_produto a, b.codigo_produto b, c.codigo_produto c "
    "FROM kordo_ven.produto a, kordo_ven.produto b, kordo_ven.produto c");
// Three copies of the nine products: 9 x 9 x 9.
constexpr int kLinhasCruzada = 729;

// Reads the whole list as the grid would, window after window, and tells
// whether every row came exactly once, column 0 in order (descending or not).
::testing::AssertionResult cadaLinhaUmaVez(ModeloPesquisa& m, bool decrescente = false)
{
    // rowCount tells only the rows loaded so far, so the remaining windows must be read before
    // counting.
    m.lerTudo();
    QSet<QString> vistas;
    for (int r = 0; r < m.rowCount(); ++r) {
        // The first row is compared with itself and so always passes. Comparing as text is enough
        // because the values are the single digits 0 to 4.
        const QString antes = r > 0 ? m.linha(r - 1).value(0) : m.linha(r).value(0);
        if (decrescente ? m.linha(r).value(0) > antes : m.linha(r).value(0) < antes)
            return ::testing::AssertionFailure() << "row " << r << " out of order";
        vistas.insert(m.linha(r).join(QLatin1Char('|')));
    }
    // Both counts are needed: if a window repeated one row and lost another, 729 rows would still
    // be read but fewer would be different.
    if (m.rowCount() != kLinhasCruzada || vistas.size() != kLinhasCruzada)
        return ::testing::AssertionFailure() << m.rowCount() << " rows read, " << vistas.size() << " different";
    return ::testing::AssertionSuccess();
}

TEST_P(PesquisaTest, LongListsPageOverAStableOrder)
{
    const std::vector<std::pair<const char*, bool>> casos{{"as opened", false}, {"after a title click", true}};
    for (const auto& [caso, clicar] : casos) {
        TF_PesquisaGlobal2 d;
        ::testing::AssertionResult lidas = ::testing::AssertionFailure() << "dialog never opened";
        // The init capture copies clicar because C++17 does not let a lambda capture a structured
        // binding directly. lidas starts as a failure, so a callback that never ran cannot pass.
        quandoAberto(d, [&, clicar = clicar] {
            if (clicar) emit d.cxGrid1->horizontalHeader()->sectionClicked(0);
            lidas = cadaLinhaUmaVez(*d.modelo);
        });
        d.Open(kCruzada, 1, 1, 1, pgSingle);
        EXPECT_TRUE(lidas) << caso;
    }

    // The caller's own statement, sorted by a title both ways.
    TF_PesquisaGlobal d;
    d.Query->setSql(kCruzada);
    ::testing::AssertionResult crescente = ::testing::AssertionFailure(), decrescente = ::testing::AssertionFailure();
    quandoAberto(d, [&] {
        d.OrdenarGridPorColuna(0);
        crescente = cadaLinhaUmaVez(*d.modelo);
        // Sorting by the same column a second time turns the direction round.
        d.OrdenarGridPorColuna(0);
        decrescente = cadaLinhaUmaVez(*d.modelo, true);
    });
    d.Open();
    EXPECT_TRUE(crescente) << "ascending";
    EXPECT_TRUE(decrescente) << "descending";
}

TEST_P(PesquisaTest, TF_PesquisaGlobal_ModesResultsAndSort)
{
    TF_PesquisaGlobal d;
    // The caller's statement has its own place for the word, the :WordSearch parameter. It
    // compares upper-case text, so the lower-case "pat" typed below finds its row only if the
    // dialog converts it.
    d.Query->setSql(QStringLiteral("select codigo_produto, descricao from kordo_ven.produto where upper(descricao) like :WordSearch"));
    d.ResultField = 1;
    QString palavraAoMostrar = QStringLiteral("?");
    int iniciados = -1;
    QStringList crescente, decrescente, depoisDoErro;
    quandoAberto(d, [&] {
        palavraAoMostrar = d.Word_Search->text();
        d.RadioIniciado->setChecked(true);
        d.Word_Search->setText(QStringLiteral("pat"));
        d.B_Pesquisa->click();
        iniciados = d.modelo->rowCount();
        // An empty word lists all nine products again, which the two sorts need.
        d.Word_Search->clear();
        d.B_Pesquisa->click();
        d.OrdenarGridPorColuna(0);
        crescente = coluna(*d.modelo, 0);
        d.OrdenarGridPorColuna(0);
        decrescente = coluna(*d.modelo, 0);
        // After the descending sort the first row is 1901, so that is the code OK must return.
        d.cxGrid1->setCurrentIndex(d.modelo->index(0, 0));
        d.B_OK->click();
    });
    const auto r = d.Open();
    EXPECT_EQ(palavraAoMostrar, QString());
    EXPECT_EQ(iniciados, 1);
    ASSERT_EQ(crescente.size(), 9);
    EXPECT_EQ(crescente.first(), QStringLiteral("1001"));
    EXPECT_EQ(decrescente.first(), QStringLiteral("1901"));
    EXPECT_EQ(r, std::optional<QString>(QStringLiteral("1901")));
    // Results gives the other columns of the chosen row, counted from one.
    EXPECT_EQ(d.Results(2), QStringLiteral("DIANTEIRO BOVINO COM OSSO (MATÉRIA-PRIMA)"));

    // A statement the sort cannot rebuild: "Erro no filtro!", the previous one stays.
    FechaMensagens fecha;
    d.Query->setSql(QStringLiteral("select * from (select codigo_produto, descricao from kordo_ven.produto "
                                   "order by descricao) t where upper(descricao) like :WordSearch"));
    quandoAberto(d, [&] {
        emit d.cxGrid1->horizontalHeader()->sectionClicked(0);
        depoisDoErro = coluna(*d.modelo, 0);
    });
    d.Open();
    ASSERT_EQ(fecha.vistos.size(), 1);
    EXPECT_TRUE(fecha.vistos[0].contains(QStringLiteral("Erro no filtro!")));
    EXPECT_EQ(depoisDoErro.size(), 9);
    // The failed sort must also leave the statement's text alone, not just the listed rows.
    EXPECT_TRUE(d.Query->sqlText().contains(QStringLiteral("order by descricao) t where")));
}

// Runs every test above once for each engine, so the expected values must hold on all of them.
INSTANTIATE_TEST_SUITE_P(Engines, PesquisaTest, ::testing::ValuesIn(kordo::test::engines()), kordo::test::engineName);

} // namespace
