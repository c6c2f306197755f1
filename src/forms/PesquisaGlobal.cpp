/*
 * Runs modal search dialogs that show an SQL result in a grid and hand the chosen row back to the
 * caller. An Open method prepares the statement and starts the dialog; a search or a title click
 * edits the text held in Query, and reabrir loads the model again. ModeloPesquisa keeps a pointer
 * to that Query and reads the rows window by window as the grid asks for them. Slots run inside
 * executarProtegido, which stops exceptions before they reach Qt's event loop. FechaAoSair empties
 * the model and closes the statement when Open ends, so results are copied out before that.
 */
#include "PesquisaGlobal.h"
#include "TratadorExcecoes.h"
#include "db/Query.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace forms {

// QPointer falls back to null by itself once the dialog it points to is destroyed, so a test for
// null tells whether the dialog still exists.
QPointer<TF_PesquisaGlobal> F_PesquisaGlobal;
QPointer<TF_PesquisaGlobal2> F_PesquisaGlobal2;
QPointer<TF_PesquisaGlobal5> F_PesquisaGlobal5;
QPointer<TF_PesquisaGlobal5Report> F_PesquisaGlobal5Report;

namespace {

// The two marks are lines of the statement of their own, found again by exact comparison. The
// server reads them as plain comments; the code uses them to cut out and replace the condition and
// the order without parsing the caller's SQL.
const QString kMarcaWhere = QStringLiteral("/* Clausula WHERE */");
const QString kMarcaOrderBy = QStringLiteral("/* Clausula ORDER BY */");
// Held without the colon, as paramByName takes it; Predicado adds the colon for the SQL text.
const QString kParametroPalavra = QStringLiteral("PALAVRA");

// The operators as the dialogs list them; the texts are also their meaning.
const QString kContendo = QStringLiteral("Contendo");
const QString kIniciado = QStringLiteral("Iniciado");
const QString kFinalizado = QStringLiteral("Finalizado");
// These go into the SQL text as they stand, so an entry added here must be a valid SQL comparison
// operator.
const QStringList kComparacoes{QStringLiteral("="), QStringLiteral("<"), QStringLiteral("<="),
                               QStringLiteral(">"), QStringLiteral(">="), QStringLiteral("<>")};
// The order of both lists matters, because callers pass a default operator as a position from 1: 1
// is "Iniciado" in this list and "Contendo" in kOperadores2.
const QStringList kOperadores5 = QStringList{kIniciado, kFinalizado, kContendo} + kComparacoes;
const QStringList kOperadores2 = QStringList{kContendo, kIniciado, kFinalizado} + kComparacoes;

// The grid reads its rows a window at a time, each window a run of the
// statement of its own, so every run must put the rows in one order: ties
// on the chosen column would come back in any order (PostgreSQL's top-N sort
// reorders them with the window's end) and a row could show twice or never.
// After the chosen column, every column of the row by position: no two
// different rows tie on all of them.
QString ordemEstavel(const QString& escolhida, int colunas)
{
    // For a chosen column "NOME" of a three-column row this gives "NOME", 1, 2, 3; with no choice
    // it gives 1, 2, 3. The numbers are SQL column positions, which count from 1.
    QStringList chaves;
    if (!escolhida.isEmpty()) chaves << escolhida;
    for (int c = 1; c <= colunas; ++c) chaves << QString::number(c);
    return chaves.join(QStringLiteral(", "));
}

// Selected rows: white on the family's dark blue.
const char* const kEstiloGrade =
    "QTableView { selection-background-color: #0A256A; selection-color: white; }";

// Qt stacks override cursors, so each set needs its restore. Tying the pair to a scope keeps it
// balanced when the statement throws.
class CursorEspera {
public:
    CursorEspera() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CursorEspera() { QApplication::restoreOverrideCursor(); }
};

// Between uses a dialog holds no rows and its statement is closed, whichever way Open ends.
class FechaAoSair {
public:
    FechaAoSair(ModeloPesquisa& modelo, db::Query& consulta) : m_modelo(modelo), m_consulta(consulta) {}
    ~FechaAoSair()
    {
        // The model lets go of its pointer first, so the grid cannot ask for another window from a
        // statement that is being closed.
        m_modelo.fechar();
        m_consulta.close();
    }

private:
    // Both are borrowed from the dialog, which outlives the Open call that holds this guard.
    ModeloPesquisa& m_modelo;
    db::Query& m_consulta;
};

QToolButton* botaoBarra(QToolBar* barra, const char* nome)
{
    auto* b = new QToolButton(barra);
    b->setObjectName(QLatin1String(nome));
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    barra->addWidget(b);
    return b;
}

// Adding the action to its widget makes the shortcut work there and puts the action in the
// widget's context menu, which is built from its action list.
QAction* acao(QWidget* dono, const char* nome, const QKeySequence& atalho = {})
{
    auto* a = new QAction(dono);
    a->setObjectName(QLatin1String(nome));
    a->setShortcut(atalho);
    dono->addAction(a);
    return a;
}

// Covers both the main Return key and the keypad's Enter. The type is tested first because the
// cast holds only for key events.
bool eEnter(QEvent* e)
{
    if (e->type() != QEvent::KeyPress) return false;
    const int k = static_cast<QKeyEvent*>(e)->key();
    return k == Qt::Key_Return || k == Qt::Key_Enter;
}

} // namespace

// ------------------------------------------------------------------ model

int ModeloPesquisa::indiceColuna(const QString& nome) const
{
    // Ignores case, and the first match wins when two columns share a name. A missing column gives
    // -1, which colunaSel and colunaAtivo also use for "none".
    for (int i = 0; i < m_colunas.size(); ++i)
        if (m_colunas[i].compare(nome, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// Starts a new result with its first window. The query is borrowed and must stay alive until
// fechar or the next abrir, since fetchMore reads through it. colunaSel and colunaAtivo are left
// alone, so a repeated search keeps its marker columns; the ticks themselves live in the rows and
// are lost here.
void ModeloPesquisa::abrir(db::Query& consulta)
{
    beginResetModel();
    m_consulta = &consulta;
    m_linhas.clear();
    m_colunas.clear();
    m_completo = false;
    try {
        lerJanela();
    } catch (...) {
        // A failed read leaves the model closed to further fetching. The reset must also be ended
        // on this path, or the attached views would stay in the middle of it.
        m_consulta = nullptr;
        m_completo = true;
        endResetModel();
        throw;
    }
    endResetModel();
}

// Forgets the marker columns too, since they are positions in a result that no longer exists. Open
// has to set them again after its first read.
void ModeloPesquisa::fechar()
{
    beginResetModel();
    m_consulta = nullptr;
    m_linhas.clear();
    m_colunas.clear();
    m_completo = true;
    colunaSel = colunaAtivo = -1;
    endResetModel();
}

// Runs the statement for the rows that follow those already held and appends them as text. Nothing
// is appended until the whole window has been read, so a failure halfway leaves the earlier rows
// intact.
void ModeloPesquisa::lerJanela()
{
    db::Query& q = *m_consulta;
    q.openWindow(int(m_linhas.size()), kJanela);
    // Names are taken from the first window and kept, as later windows are runs of the same
    // statement.
    if (m_colunas.isEmpty()) m_colunas = q.fieldNames();
    QVector<QStringList> novas;
    for (q.first(); !q.eof(); q.next()) {
        QStringList textos;
        for (int c = 0; c < q.fieldCount(); ++c) textos << q.field(c).asString();
        novas << textos;
    }
    // A short window is the last one. When the total is an exact multiple of kJanela, one more
    // window is needed: it comes back empty, sets m_completo and adds no rows.
    m_completo = novas.size() < kJanela;
    q.close();
    if (novas.isEmpty()) return;
    // The first window is read inside abrir's model reset, where insert notices must not be sent.
    // Later windows arrive with rows already present and do announce themselves.
    const bool inserir = !m_linhas.isEmpty();
    if (inserir) beginInsertRows({}, int(m_linhas.size()), int(m_linhas.size() + novas.size()) - 1);
    m_linhas += novas;
    if (inserir) endInsertRows();
}

bool ModeloPesquisa::canFetchMore(const QModelIndex& pai) const
{
    // A valid parent means a child of a cell, and this table has no children. m_consulta is null
    // once the model is closed.
    return !pai.isValid() && m_consulta && !m_completo;
}

// Called by the view while it scrolls, so a failure is reported here instead of being thrown into
// Qt.
void ModeloPesquisa::fetchMore(const QModelIndex& pai)
{
    if (!canFetchMore(pai)) return;
    try {
        lerJanela();
    } catch (...) {
        m_completo = true; // no endless retries from the view
        tratarExcecao(std::current_exception());
    }
}

// Ends even when a window fails, because fetchMore then sets m_completo and canFetchMore turns
// false.
void ModeloPesquisa::lerTudo()
{
    while (canFetchMore({})) fetchMore({});
}

// A mark is the text "1" in the selection column, so rows the statement itself delivers with "1"
// start out ticked.
bool ModeloPesquisa::marcada(int r) const
{
    return colunaSel >= 0 && m_linhas.at(r).value(colunaSel) == QLatin1String("1");
}

// Changes the copy held in memory; nothing is written to the database. dataChanged makes the view
// repaint the box.
void ModeloPesquisa::marcar(int r, bool sel)
{
    if (colunaSel < 0) return;
    m_linhas[r][colunaSel] = sel ? QStringLiteral("1") : QStringLiteral("0");
    const QModelIndex i = index(r, colunaSel);
    emit dataChanged(i, i);
}

// The selection column answers with a check state and no text, so its "0" or "1" is not painted
// beside the box. In the other columns a row whose active marker is not "1" gets red text.
QVariant ModeloPesquisa::data(const QModelIndex& i, int papel) const
{
    if (!i.isValid()) return {};
    const QStringList& l = m_linhas.at(i.row());
    if (i.column() == colunaSel) {
        if (papel == Qt::CheckStateRole) return marcada(i.row()) ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    if (papel == Qt::DisplayRole) return l.value(i.column());
    if (papel == Qt::ForegroundRole && colunaAtivo >= 0 && l.value(colunaAtivo) != QLatin1String("1"))
        return QColor(Qt::red);
    return {};
}

// Reached when the operator clicks a check box. The view's disabled edit triggers do not prevent
// that, since the delegate toggles the box without opening an editor.
bool ModeloPesquisa::setData(const QModelIndex& i, const QVariant& valor, int papel)
{
    if (!i.isValid() || i.column() != colunaSel || papel != Qt::CheckStateRole) return false;
    marcar(i.row(), valor.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags ModeloPesquisa::flags(const QModelIndex& i) const
{
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (i.isValid() && i.column() == colunaSel) f |= Qt::ItemIsUserCheckable;
    return f;
}

// The selection column gets no title; the others show the field names of the statement.
QVariant ModeloPesquisa::headerData(int secao, Qt::Orientation o, int papel) const
{
    if (o != Qt::Horizontal || papel != Qt::DisplayRole || secao == colunaSel) return {};
    return m_colunas.value(secao);
}

// ------------------------------------------------------------------ shared dialog

TF_PesquisaGlobalBase::TF_PesquisaGlobalBase(const char* nome, QWidget* parent) : QDialog(parent)
{
    // Builds what the dialogs share and leaves out the texts. A virtual call made here would not
    // reach the derived retraduzir, so the derived constructors call it once their own widgets
    // exist.
    setObjectName(QLatin1String(nome));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                   | Qt::WindowMaximizeButtonHint);
    resize(760, 480);

    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    auto* barra = new QToolBar(this);
    barra->setObjectName(QStringLiteral("ToolBar2"));
    barra->setStyleSheet(QStringLiteral("QToolBar { background: white; border: none; }"));
    B_OK = botaoBarra(barra, "B_OK");
    B_Cancela = botaoBarra(barra, "B_Cancela");
    barra->addSeparator();
    B_Pesquisa = botaoBarra(barra, "B_Pesquisa");
    raiz->addWidget(barra);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* linha = new QHBoxLayout(Panel1);
    m_barra = linha;
    // Belongs to Panel1 but is not in its layout yet; the derived constructors add it, each at its
    // own place in the row.
    Word_Search = new QLineEdit(Panel1);
    Word_Search->setObjectName(QStringLiteral("Word_Search"));
    Word_Search->setMinimumWidth(160);
    Word_Search->installEventFilter(this);
    raiz->addWidget(Panel1);

    modelo = new ModeloPesquisa(this);
    cxGrid1 = new QTableView(this);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGrid1->setModel(modelo);
    cxGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    cxGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid1->setStyleSheet(QLatin1String(kEstiloGrade));
    cxGrid1->verticalHeader()->hide();
    cxGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    cxGrid1->installEventFilter(this);
    raiz->addWidget(cxGrid1, 1);
    // Stays empty unless a derived dialog adds to it, as TF_PesquisaGlobal5Report does with its
    // marking buttons.
    auto* baixo = new QHBoxLayout;
    m_rodape = baixo;
    raiz->addLayout(baixo);

    Pesquisar1 = acao(this, "Pesquisar1", QKeySequence(Qt::Key_F3));
    OK1 = acao(this, "OK1");
    Cancela1 = acao(this, "Cancela1");
    Localizar1 = acao(Word_Search, "Localizar1");
    setContextMenuPolicy(Qt::ActionsContextMenu);
    Word_Search->setContextMenuPolicy(Qt::ActionsContextMenu);

    connect(B_OK, &QToolButton::clicked, this, &QDialog::accept);
    connect(B_Cancela, &QToolButton::clicked, this, &QDialog::reject);
    // The actions click the buttons rather than calling accept or reject, so a disabled button
    // also blocks its action.
    connect(OK1, &QAction::triggered, B_OK, &QToolButton::click);
    connect(Cancela1, &QAction::triggered, B_Cancela, &QToolButton::click);
    connect(B_Pesquisa, &QToolButton::clicked, this, &TF_PesquisaGlobalBase::B_PesquisaClick);
    connect(Pesquisar1, &QAction::triggered, this, &TF_PesquisaGlobalBase::B_PesquisaClick);
    connect(Localizar1, &QAction::triggered, this, [this] {
        B_PesquisaClick();
        // The search may already have accepted or rejected the dialog. Otherwise the focus moves
        // to the grid, where a second Enter confirms the current row.
        if (isVisible()) cxGrid1->setFocus();
    });
    connect(cxGrid1, &QTableView::doubleClicked, this, [this] { aoDuploClique(); });
    connect(cxGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int coluna) { executarProtegido([this, coluna] { tituloClicado(coluna); }); });
}

TF_PesquisaGlobalBase::~TF_PesquisaGlobalBase() = default;

// Overrides call the base version first and then set their own texts. It runs at construction and
// again on each language change, so it must do nothing but set texts.
void TF_PesquisaGlobalBase::retraduzir()
{
    setWindowTitle(tr("Pesquisa "));
    B_OK->setText(tr("&OK"));
    B_Cancela->setText(tr("&Cancela"));
    Pesquisar1->setText(tr("&Localizar"));
    OK1->setText(tr("OK"));
    Cancela1->setText(tr("Cancela"));
    Localizar1->setText(tr("Localizar"));
}

void TF_PesquisaGlobalBase::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::LanguageChange) retraduzir();
    QDialog::changeEvent(e);
}

void TF_PesquisaGlobalBase::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    FormShow();
}

// Enter in the word box searches, and Enter in the grid confirms. Returning true keeps the key
// from being handled a second time by the widget or the dialog.
bool TF_PesquisaGlobalBase::eventFilter(QObject* alvo, QEvent* e)
{
    if (eEnter(e) && alvo == Word_Search) {
        Localizar1->trigger();
        return true;
    }
    if (eEnter(e) && alvo == cxGrid1) {
        B_OK->click();
        return true;
    }
    return QDialog::eventFilter(alvo, e);
}

void TF_PesquisaGlobalBase::B_PesquisaClick()
{
    executarProtegido([this] { pesquisar(); });
}

// Runs a slot's work and lets no exception out into the event loop. Abort means the matter was
// already dealt with, so it ends quietly. Other failures are reported with the dialog left open,
// or, when m_carregaFalhas is set, stored while reject ends the dialog so that executar can throw
// them again.
void TF_PesquisaGlobalBase::executarProtegido(const std::function<void()>& acao)
{
    try {
        acao();
    } catch (const Abort&) {
    } catch (...) {
        if (!m_carregaFalhas) {
            tratarExcecao(std::current_exception());
            return;
        }
        m_falha = std::current_exception();
        reject();
    }
}

// Runs the dialog and brings a stored failure back to the caller on the ordinary call stack.
// m_falha is cleared before the throw, so the next use starts without it.
int TF_PesquisaGlobalBase::executar()
{
    m_falha = nullptr;
    const int r = exec();
    if (m_falha) std::rethrow_exception(std::exchange(m_falha, nullptr));
    return r;
}

// Loads the statement as it stands now. depoisDeAbrir needs the new column names, so it follows
// abrir, and the first row becomes current last, because the model reset drops the view's current
// cell.
void TF_PesquisaGlobalBase::reabrir(db::Query& q)
{
    const CursorEspera espera;
    modelo->abrir(q);
    depoisDeAbrir();
    if (modelo->rowCount() > 0) cxGrid1->setCurrentIndex(modelo->index(0, 0));
}

void TF_PesquisaGlobalBase::focarInicio(bool naPalavra)
{
    if (naPalavra) {
        Word_Search->setFocus();
        Word_Search->selectAll();
    } else {
        cxGrid1->setFocus();
    }
}

void TF_PesquisaGlobalBase::pesquisarAoMostrar()
{
    // Queued, so the search runs after the show event has finished. A single hit or a failure can
    // then close the dialog from inside exec's own loop.
    QMetaObject::invokeMethod(this, [this] { executarProtegido([this] { pesquisar(); }); }, Qt::QueuedConnection);
}

// Falls back to the first row when the grid has no current cell and gives -1 for an empty result,
// which callers must test before reading a row.
int TF_PesquisaGlobalBase::linhaAtual() const
{
    const QModelIndex i = cxGrid1->currentIndex();
    return i.isValid() ? i.row() : (modelo->rowCount() > 0 ? 0 : -1);
}

void TF_PesquisaGlobalBase::aoDuploClique()
{
    if (modelo->rowCount() > 0) B_OK->click();
}

// ------------------------------------------------------------------ column search

PesquisaPorColuna::PesquisaPorColuna(const char* nome, Perfil perfil, QWidget* parent)
    : TF_PesquisaGlobalBase(nome, parent), m_perfil(std::move(perfil)), Query(std::make_unique<db::Query>())
{
    ComboBox1 = new QComboBox(Panel1);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox2 = new QComboBox(Panel1);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->addItems(m_perfil.operadores);
    RadioMaiuscula = new QRadioButton(Panel1);
    RadioMaiuscula->setObjectName(QStringLiteral("RadioMaiuscula"));
    // The default ignores case: pesquisar folds both the column and the word to upper case.
    RadioMaiuscula->setChecked(true);
    RadioMinuscula = new QRadioButton(Panel1);
    RadioMinuscula->setObjectName(QStringLiteral("RadioMinuscula"));
    RadioIdentico = new QRadioButton(Panel1);
    RadioIdentico->setObjectName(QStringLiteral("RadioIdentico"));
    // The cast is needed for addWidget with a stretch factor, which QLayout lacks. It relies on
    // the base class building this row as a QHBoxLayout.
    auto* barra = static_cast<QHBoxLayout*>(barraPesquisa());
    barra->addWidget(ComboBox1);
    barra->addWidget(ComboBox2);
    barra->addWidget(Word_Search, 1);
    for (QWidget* w : {RadioMaiuscula, RadioMinuscula, RadioIdentico}) barra->addWidget(w);

    // The button that waits for a word is the family's "Localizar".
    B_Pesquisa->setObjectName(m_perfil.botaoSoComPalavra ? QStringLiteral("B_Localiza") : QStringLiteral("B_Pesquisa"));
    if (m_perfil.botaoSoComPalavra) {
        B_Pesquisa->setEnabled(false);
        connect(Word_Search, &QLineEdit::textChanged, this,
                [this](const QString& palavra) { B_Pesquisa->setEnabled(!palavra.isEmpty()); });
    }
}

PesquisaPorColuna::~PesquisaPorColuna() = default;

void PesquisaPorColuna::retraduzir()
{
    TF_PesquisaGlobalBase::retraduzir();
    RadioMaiuscula->setText(tr("&Maiúsculas"));
    RadioMinuscula->setText(tr("Mi&núsculas"));
    RadioIdentico->setText(tr("&Idêntico"));
    if (m_perfil.botaoSoComPalavra) {
        B_Pesquisa->setText(tr("&Localizar"));
        B_Pesquisa->setToolTip(tr("Localiza um registro"));
    } else {
        B_Pesquisa->setText(tr("&Pesquisar"));
    }
}

// Quotes a column name for SQL and doubles the quotes inside it, so a"b becomes "a""b". Quoted
// names keep their case, so the name must be spelled as the result reports it.
QString PesquisaPorColuna::identificador(const QString& coluna)
{
    return QLatin1Char('"') + QString(coluna).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// Builds the condition's text; the word itself goes in as a parameter. "Contendo", "Iniciado" and
// "Finalizado" give the same LIKE, and what sets them apart is where valorPalavra puts the %. Both
// must therefore be called with the same operator. An unknown operator throws, so that no other
// text gets into the SQL.
QString PesquisaPorColuna::Predicado(const QString& operador, const QString& expressao)
{
    const QString parametro = QLatin1Char(':') + kParametroPalavra;
    if (operador == kContendo || operador == kIniciado || operador == kFinalizado)
        return expressao + QStringLiteral(" LIKE ") + parametro + QStringLiteral(" ESCAPE '\\'");
    if (kComparacoes.contains(operador)) return expressao + QLatin1Char(' ') + operador + QLatin1Char(' ') + parametro;
    throw std::invalid_argument("operador de pesquisa desconhecido: " + operador.toStdString());
}

QString PesquisaPorColuna::valorPalavra(const QString& operador, const QString& palavra)
{
    // Comparisons take the word as typed, since % and _ have no special meaning to them.
    if (kComparacoes.contains(operador)) return palavra;
    QString literal = palavra;
    // The backslash has to be doubled first, or those added for % and _ would be doubled as well.
    // With "Iniciado", the word 50% becomes 50\%%: a literal percent sign, then the wildcard.
    literal.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('%'), QStringLiteral("\\%"))
        .replace(QLatin1Char('_'), QStringLiteral("\\_"));
    if (operador == kIniciado) return literal + QLatin1Char('%');
    if (operador == kFinalizado) return QLatin1Char('%') + literal;
    return QLatin1Char('%') + literal + QLatin1Char('%');
}

// Takes a new caller statement. It has to run before ordenarPor or pesquisar, which look for the
// marks that remontarBase writes.
void PesquisaPorColuna::montarSqlBase(const QString& sql)
{
    m_sqlChamador = sql;
    // The statement's columns, for the order of its windows; nothing is read.
    db::Query sonda(Query->databaseName());
    sonda.setSql(QStringList{QStringLiteral("SELECT T.* FROM ("), sql, QStringLiteral(") T WHERE 1 = 0")});
    sonda.open();
    // Must be known before remontarBase, whose ORDER BY lists this many positions.
    m_colunasChamador = sonda.fieldCount();
    remontarBase();
}

// Wraps the caller's statement as a subquery, so conditions and order can be added without looking
// into it. This drops an earlier search condition and a column order chosen before.
void PesquisaPorColuna::remontarBase()
{
    // The alias is one PostgreSQL requires; the caller's text goes in as it is.
    Query->setSql(QStringList{QStringLiteral("SELECT T.*  FROM ("), m_sqlChamador, QStringLiteral(") T "), kMarcaWhere,
                              kMarcaOrderBy, QStringLiteral("ORDER BY ") + ordemEstavel({}, m_colunasChamador)});
}

// Offers the result's columns for searching, without those in ocultas; an empty name in that list
// hides no named column. It needs the columns of an opened model.
void PesquisaPorColuna::preencherColunas(const QStringList& ocultas)
{
    ComboBox1->clear();
    for (const QString& c : modelo->colunas())
        if (!ocultas.contains(c, Qt::CaseInsensitive)) ComboBox1->addItem(c);
    QHeaderView* cabecalho = cxGrid1->horizontalHeader();
    // Counts the columns offered, not those in the grid. Up to three share the width; from four on
    // they take the width of their contents and can be dragged.
    if (ComboBox1->count() > 3) {
        cabecalho->setSectionResizeMode(QHeaderView::Interactive);
        cxGrid1->resizeColumnsToContents();
    } else {
        cabecalho->setSectionResizeMode(QHeaderView::Stretch);
    }
}

// Positions count from 1 among the offered entries, so hidden columns are skipped. With four
// columns, 2 selects index 1, 9 is held to the last index 3, and 0 selects nothing, in which case
// pesquisar does nothing.
void PesquisaPorColuna::selecionarPadroes(int defaultField, int defaultOperator)
{
    ComboBox1->setCurrentIndex(qBound(-1, defaultField - 1, ComboBox1->count() - 1));
    ComboBox2->setCurrentIndex(qBound(-1, defaultOperator - 1, ComboBox2->count() - 1));
}

// Replaces whatever follows the order mark and leaves the search condition alone. It changes only
// the text; the caller reopens the query afterwards.
void PesquisaPorColuna::ordenarPor(const QString& coluna)
{
    QStringList& linhas = Query->sql();
    const qsizetype marca = linhas.indexOf(kMarcaOrderBy);
    linhas.erase(linhas.begin() + marca + 1, linhas.end());
    linhas << QStringLiteral("ORDER BY ") + ordemEstavel(identificador(coluna), m_colunasChamador);
}

void PesquisaPorColuna::tituloClicado(int coluna)
{
    if (coluna < 0 || coluna >= modelo->colunas().size()) return;
    ordenarPor(modelo->colunas().at(coluna));
    reabrir(*Query);
}

// Turns the bar's choices into a condition, puts it between the two marks and reads the result
// again. It needs a base built by montarSqlBase.
void PesquisaPorColuna::pesquisar()
{
    if (!podePesquisar()) return;
    if (ComboBox1->currentIndex() < 0 || ComboBox2->currentIndex() < 0) return;
    // With this profile a column order chosen by a title click lasts until the next search.
    // Without it the order stays, because only the lines before the order mark are replaced below.
    if (m_perfil.reconstroiBase) remontarBase();

    const QString palavra = Word_Search->text().trimmed();
    // The cast lets LIKE, UPPER and LOWER work on numbers and dates too. The comparison operators
    // then compare text as well, where "10" comes before "9".
    const QString coluna = QStringLiteral("CAST(%1 AS VARCHAR(4000))").arg(identificador(ComboBox1->currentText()));
    QString expressao = coluna;
    QString valor = palavra;
    if (RadioMaiuscula->isChecked()) {
        expressao = QStringLiteral("UPPER(%1)").arg(coluna);
        valor = palavra.toUpper();
    } else if (RadioMinuscula->isChecked()) {
        expressao = QStringLiteral("LOWER(%1)").arg(coluna);
        valor = palavra.toLower();
    }
    const QString operador = ComboBox2->currentText();

    QStringList& linhas = Query->sql();
    const qsizetype onde = linhas.indexOf(kMarcaWhere);
    const qsizetype ordem = linhas.indexOf(kMarcaOrderBy);
    // Removes the where mark along with the previous condition; the mark is put back as the first
    // line of the new one. For a one-line caller statement the mark sits at index 3, WHERE goes to
    // 4, a filter to 5, and the order mark moves down behind them.
    linhas.erase(linhas.begin() + onde, linhas.begin() + ordem);
    QStringList condicao{kMarcaWhere, QStringLiteral("WHERE ") + Predicado(operador, expressao)};
    const QString filtro = filtroAtivo();
    // The filter starts with AND, so it has to follow the WHERE line.
    if (!filtro.isEmpty()) condicao << filtro;
    for (qsizetype i = 0; i < condicao.size(); ++i) linhas.insert(onde + i, condicao[i]);
    // Set after the text is complete, since the parameter enters the statement with the condition
    // just inserted.
    Query->paramByName(kParametroPalavra).setText(valorPalavra(operador, valor));

    reabrir(*Query);
    // A single hit is accepted at once, without waiting for the operator. completo() makes sure no
    // further row is still to be read.
    if (m_perfil.okLinhaUnica && modelo->completo() && modelo->rowCount() == 1) B_OK->click();
}

// ------------------------------------------------------------------ 5Report

TF_PesquisaGlobal5Report::TF_PesquisaGlobal5Report(QWidget* parent)
    : PesquisaPorColuna("F_PesquisaGlobal5Report", Perfil{kOperadores5, true, true, true}, parent)
{
    pnlAtivo = new QWidget(Panel1);
    pnlAtivo->setObjectName(QStringLiteral("pnlAtivo"));
    auto* ativo = new QHBoxLayout(pnlAtivo);
    ativo->setContentsMargins(0, 0, 0, 0);
    chkAtivos = new QCheckBox(pnlAtivo);
    chkAtivos->setObjectName(QStringLiteral("chkAtivos"));
    chkAtivos->setChecked(true);
    chkInativos = new QCheckBox(pnlAtivo);
    chkInativos->setObjectName(QStringLiteral("chkInativos"));
    ativo->addWidget(chkAtivos);
    ativo->addWidget(chkInativos);
    barraPesquisa()->addWidget(pnlAtivo);
    // clicked is sent for the operator's clicks and not for setChecked, so FormShow can reset the
    // boxes without starting extra searches.
    for (QCheckBox* c : {chkAtivos, chkInativos})
        connect(c, &QCheckBox::clicked, this, [this] { executarProtegido([this] { pesquisar(); }); });

    pnlMultiplasSelecao = new QWidget(this);
    pnlMultiplasSelecao->setObjectName(QStringLiteral("pnlMultiplasSelecao"));
    auto* marcas = new QHBoxLayout(pnlMultiplasSelecao);
    b_SelecionarTodos = new QToolButton(pnlMultiplasSelecao);
    b_SelecionarTodos->setObjectName(QStringLiteral("b_SelecionarTodos"));
    b_DesmarcarTodos = new QToolButton(pnlMultiplasSelecao);
    b_DesmarcarTodos->setObjectName(QStringLiteral("b_DesmarcarTodos"));
    b_InverterSelecao = new QToolButton(pnlMultiplasSelecao);
    b_InverterSelecao->setObjectName(QStringLiteral("b_InverterSelecao"));
    for (QToolButton* b : {b_SelecionarTodos, b_DesmarcarTodos, b_InverterSelecao}) marcas->addWidget(b);
    marcas->addStretch(1);
    rodape()->addWidget(pnlMultiplasSelecao);
    // 1 marks, 0 clears and -1 inverts.
    connect(b_SelecionarTodos, &QToolButton::clicked, this, [this] { marcarTodas(1); });
    connect(b_DesmarcarTodos, &QToolButton::clicked, this, [this] { marcarTodas(0); });
    connect(b_InverterSelecao, &QToolButton::clicked, this, [this] { marcarTodas(-1); });
    retraduzir();
}

void TF_PesquisaGlobal5Report::retraduzir()
{
    PesquisaPorColuna::retraduzir();
    chkAtivos->setText(tr("Ativos"));
    chkInativos->setText(tr("Inativos"));
    b_SelecionarTodos->setText(tr("Selecionar Todos"));
    b_SelecionarTodos->setToolTip(tr("Selecionar Todos"));
    b_DesmarcarTodos->setText(tr("Desmarcar Todos"));
    b_DesmarcarTodos->setToolTip(tr("Desmarcar Todos"));
    b_InverterSelecao->setText(tr("Inverter Seleção"));
    b_InverterSelecao->setToolTip(tr("Inverter Seleção"));
}

// Runs one search as described by parametrosPesquisa. An empty optional means the operator
// cancelled or something failed, and failures are reported here rather than thrown. The parameters
// are cleared at the end on both paths, so they must be filled in again before the next call.
std::optional<QStringList> TF_PesquisaGlobal5Report::Open()
{
    std::optional<QStringList> resposta;
    // Declared outside the try block, so the rows are still there when resultado copies them and
    // are dropped on return.
    const FechaAoSair fecha(*modelo, *Query);
    try {
        const TParametrosPesquisa& p = parametrosPesquisa;
        pnlMultiplasSelecao->setVisible(p.utilizaMultiplasSelecao);
        montarSqlBase(p.Sql);
        // This first read supplies the column names that the checks below and the column list
        // depend on.
        reabrir(*Query);
        // The active marker is a column of the result, not any "ATIVO" in the text.
        m_colunaAtivo = p.nomeCampoAtivo;
        if (m_colunaAtivo.isEmpty() && modelo->indiceColuna(QStringLiteral("ATIVO")) >= 0)
            m_colunaAtivo = QStringLiteral("ATIVO");
        if (!m_colunaAtivo.isEmpty()) {
            modelo->colunaAtivo = modelo->indiceColuna(m_colunaAtivo);
            if (modelo->colunaAtivo < 0)
                throw std::runtime_error("A pesquisa não tem a coluna de situação " + m_colunaAtivo.toStdString() + ".");
        }
        pnlAtivo->setVisible(!m_colunaAtivo.isEmpty());
        chkAtivos->setVisible(!p.EscondeCheckAtivoInativo);
        chkInativos->setVisible(!p.EscondeCheckAtivoInativo);
        if (p.utilizaMultiplasSelecao) {
            modelo->colunaSel = modelo->indiceColuna(QStringLiteral("SEL"));
            if (modelo->colunaSel < 0) throw std::runtime_error("A seleção múltipla pede a coluna SEL na pesquisa.");
        }
        Panel1->show();
        B_Pesquisa->show();
        Pesquisar1->setEnabled(true);
        preencherColunas({m_colunaAtivo, p.utilizaMultiplasSelecao ? QStringLiteral("SEL") : QString()});
        selecionarPadroes(p.DefaultField, p.DefaultOperator);
        Tag = 1;
        // From here on a failed search closes the dialog and comes out of executar into the catch
        // below, instead of being reported with the dialog still open.
        m_carregaFalhas = true;
        const int escolha = executar();
        if (escolha == QDialog::Accepted) resposta = resultado();
    } catch (...) {
        // The caller gets no list; the operator learns why.
        resposta.reset();
        tratarExcecao(std::current_exception());
    }
    m_carregaFalhas = false;
    m_colunaAtivo.clear();
    LimparParametros();
    return resposta;
}

// Each showing starts with active records only. The boxes are set before the search is queued, so
// its filter sees them.
void TF_PesquisaGlobal5Report::FormShow()
{
    focarInicio(Tag == 1);
    chkInativos->setChecked(false);
    chkAtivos->setChecked(true);
    pesquisarAoMostrar();
}

bool TF_PesquisaGlobal5Report::podePesquisar()
{
    // isVisibleTo asks whether the panel would show inside the dialog, whatever the state of the
    // dialog itself. Without the panel there is no situation to choose, so the search goes ahead.
    if (!pnlAtivo->isVisibleTo(this) || chkAtivos->isChecked() || chkInativos->isChecked()) return true;
    QMessageBox::information(this, tr("Informação"), tr("Informe uma das situações, \"Ativo\" ou \"Inativo\" !"));
    return false;
}

// Both boxes in the same state mean no filter. With the column ATIVO and just "Ativos" ticked it
// gives AND "ATIVO" = 1; with just "Inativos" ticked, = 0.
QString TF_PesquisaGlobal5Report::filtroAtivo() const
{
    if (m_colunaAtivo.isEmpty() || chkAtivos->isChecked() == chkInativos->isChecked()) return {};
    return QStringLiteral("AND %1 = %2").arg(identificador(m_colunaAtivo)).arg(chkAtivos->isChecked() ? 1 : 0);
}

void TF_PesquisaGlobal5Report::aoDuploClique()
{
    if (modelo->rowCount() == 0) return;
    // In multiple selection the answer is made from ticked rows, so the row under the double click
    // is ticked before confirming.
    if (modelo->colunaSel >= 0) modelo->marcar(linhaAtual(), true);
    B_OK->click();
}

// Reads the remaining windows first, so that rows not yet scrolled into view are changed too. On a
// large result this loads everything into memory.
void TF_PesquisaGlobal5Report::marcarTodas(int como)
{
    if (modelo->rowCount() == 0) return;
    const QModelIndex atual = cxGrid1->currentIndex();
    modelo->lerTudo();
    for (int r = 0; r < modelo->rowCount(); ++r) modelo->marcar(r, como < 0 ? !modelo->marcada(r) : como == 1);
    cxGrid1->setCurrentIndex(atual);
}

// Without a selection column the answer is the whole current row, or an empty list when there is
// none. With one, it is the ResultField value of each ticked row, except that a lone row is
// returned whole, ticked or not. ResultField counts from 0 here, unlike the result fields of the
// other dialogs.
QStringList TF_PesquisaGlobal5Report::resultado() const
{
    const int atual = linhaAtual();
    if (modelo->colunaSel < 0) return atual >= 0 ? modelo->linha(atual) : QStringList();
    if (modelo->completo() && modelo->rowCount() == 1) return modelo->linha(0);
    QStringList marcadas;
    for (int r = 0; r < modelo->rowCount(); ++r)
        if (modelo->marcada(r)) marcadas << modelo->linha(r).value(parametrosPesquisa.ResultField);
    return marcadas;
}

// ------------------------------------------------------------------ 2 and 5

TF_PesquisaGlobal2::TF_PesquisaGlobal2(QWidget* parent)
    : TF_PesquisaGlobal2("F_PesquisaGlobal2", Perfil{kOperadores2, false, true, false}, parent)
{
}

TF_PesquisaGlobal2::TF_PesquisaGlobal2(const char* nome, Perfil perfil, QWidget* parent)
    : PesquisaPorColuna(nome, std::move(perfil), parent)
{
    // Called here, where the widgets of the base classes already exist; TF_PesquisaGlobal5 comes
    // through this constructor too.
    retraduzir();
}

std::optional<QString> TF_PesquisaGlobal2::Open(const QString& sql, int resultField, int defaultField, int defaultOperator,
                                                pgStyle style)
{
    return abrirComum(sql, resultField, defaultField, defaultOperator, style, QString());
}

// Shared by both Open methods. Failures while building the statement or in the first read go to
// the caller; those during the dialog are reported by executarProtegido. Cancelling or an empty
// result gives nullopt.
std::optional<QString> TF_PesquisaGlobal2::abrirComum(const QString& sql, int resultField, int defaultField,
                                                      int defaultOperator, pgStyle style, const QString& orderField)
{
    const FechaAoSair fecha(*modelo, *Query);
    montarSqlBase(sql);
    // After montarSqlBase, which would reset the order, and before the first read, which should
    // already use it.
    if (!orderField.isEmpty()) ordenarPor(orderField);
    Panel1->setVisible(style == pgWordSearch);
    Tag = style == pgWordSearch ? 1 : 0;
    reabrir(*Query);
    preencherColunas({QStringLiteral("ROWID")});
    selecionarPadroes(defaultField, defaultOperator);
    if (executar() != QDialog::Accepted || linhaAtual() < 0) return std::nullopt;
    // resultField counts from 1, so 2 returns the second column. A position outside the row gives
    // an empty string.
    return modelo->linha(linhaAtual()).value(resultField - 1);
}

void TF_PesquisaGlobal2::FormShow()
{
    focarInicio(Tag == 1);
    pesquisarAoMostrar();
}

TF_PesquisaGlobal5::TF_PesquisaGlobal5(QWidget* parent)
    : TF_PesquisaGlobal2("F_PesquisaGlobal5", Perfil{kOperadores5, true, false, true}, parent)
{
}

std::optional<QString> TF_PesquisaGlobal5::Open(const QString& sql, int resultField, int defaultField, int defaultOperator,
                                                pgStyle style, const QString& orderField)
{
    return abrirComum(sql, resultField, defaultField, defaultOperator, style, orderField);
}

// Starts no search: the rows that Open has already read stay as they are until the operator
// searches.
void TF_PesquisaGlobal5::FormShow()
{
    focarInicio(Tag == 1);
}

void TF_PesquisaGlobal5::depoisDeAbrir()
{
    // The header keeps hidden sections across statements, so every column is set, which also shows
    // again one hidden by an earlier result. When ROWID is missing the index is -1 and no column
    // is hidden.
    const int rowid = modelo->indiceColuna(QStringLiteral("ROWID"));
    for (int c = 0; c < modelo->columnCount(); ++c) cxGrid1->setColumnHidden(c, c == rowid);
}

// ------------------------------------------------------------------ TF_PesquisaGlobal

TF_PesquisaGlobal::TF_PesquisaGlobal(QWidget* parent)
    : TF_PesquisaGlobalBase("F_PesquisaGlobal", parent), Query(std::make_unique<db::Query>())
{
    m_modo = new QLabel(Panel1);
    RadioConteudo = new QRadioButton(Panel1);
    RadioConteudo->setObjectName(QStringLiteral("RadioConteudo"));
    RadioConteudo->setChecked(true);
    RadioIniciado = new QRadioButton(Panel1);
    RadioIniciado->setObjectName(QStringLiteral("RadioIniciado"));
    RadioFinalizado = new QRadioButton(Panel1);
    RadioFinalizado->setObjectName(QStringLiteral("RadioFinalizado"));
    auto* barra = static_cast<QHBoxLayout*>(barraPesquisa());
    barra->addWidget(Word_Search, 1);
    barra->addWidget(m_modo);
    for (QWidget* w : {RadioConteudo, RadioIniciado, RadioFinalizado}) barra->addWidget(w);
    Word_Search->setText(QStringLiteral("%"));
    retraduzir();
}

TF_PesquisaGlobal::~TF_PesquisaGlobal() = default;

void TF_PesquisaGlobal::retraduzir()
{
    TF_PesquisaGlobalBase::retraduzir();
    B_Pesquisa->setText(tr("&Pesquisar"));
    Localizar1->setText(tr("&Localizar"));
    m_modo->setText(tr("Modo de Pesquisa:"));
    RadioConteudo->setText(tr("Conteúdo"));
    RadioConteudo->setToolTip(tr("Considera o conteúdo do campo para executar a pesquisa"));
    RadioIniciado->setText(tr("Iniciado por"));
    RadioIniciado->setToolTip(tr("Considera o início do campo para executar a pesquisa"));
    RadioFinalizado->setText(tr("Finalizado por"));
    RadioFinalizado->setToolTip(tr("Considera o final do campo para executar a pesquisa"));
}

// Runs the statement already held in Query, which has to be set before the call. The chosen row is
// copied so that Results can still read it after the rows are dropped.
std::optional<QString> TF_PesquisaGlobal::Open()
{
    const FechaAoSair fecha(*modelo, *Query);
    m_resultados.clear();
    Panel1->setVisible(WordSearch);
    if (executar() != QDialog::Accepted || linhaAtual() < 0) return std::nullopt;
    m_resultados = modelo->linha(linhaAtual());
    return m_resultados.value(ResultField - 1);
}

// Counts from 1; 0 or a position past the end gives an empty string, as does a call after a
// cancelled search.
QString TF_PesquisaGlobal::Results(int indice) const
{
    return m_resultados.value(indice - 1);
}

void TF_PesquisaGlobal::FormShow()
{
    Word_Search->clear();
    focarInicio(WordSearch);
    pesquisarAoMostrar();
}

// For "abc" the pattern is %ABC%, ABC% or %ABC, depending on the mode. The word is put in upper
// case here, while folding the column is left to the statement. A % or _ typed by the operator
// stays a wildcard.
void TF_PesquisaGlobal::pesquisar()
{
    const QString palavra = Word_Search->text().trimmed().toUpper();
    QString padrao = palavra + QLatin1Char('%');
    if (RadioConteudo->isChecked()) padrao = QLatin1Char('%') + palavra + QLatin1Char('%');
    else if (RadioFinalizado->isChecked()) padrao = QLatin1Char('%') + palavra;
    // The parameter is optional: a statement without it is simply read again.
    if (db::Param* p = Query->findParam(QStringLiteral("WordSearch"))) p->setText(padrao);
    reabrir(*Query);
}

// Rewrites the statement's own text to sort by the clicked column. It works on the first "where"
// and the first "order by" found, so these must belong to the outer statement. What follows that
// "order by" is discarded.
void TF_PesquisaGlobal::OrdenarGridPorColuna(int coluna)
{
    if (coluna < 0 || coluna >= modelo->colunas().size()) return;
    // A copy, needed to put the old text back if the new one fails.
    const QStringList anterior = Query->sql();
    // The caller's parameter values survive the rewritten text, whatever it holds.
    const std::vector<db::Param> parametros = Query->params();
    auto trocarTexto = [&](const auto& texto) {
        Query->setSql(texto);
        for (const db::Param& p : parametros)
            if (db::Param* novo = Query->findParam(p.name())) *novo = p;
    };
    QString texto = Query->sqlText();
    if (texto.endsWith(QLatin1Char('\n'))) texto.chop(1);

    static const QRegularExpression kWhere(QStringLiteral("\\bwhere\\b"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression kOrderBy(QStringLiteral("\\border\\s+by\\b"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch onde = kWhere.match(texto);
    const QRegularExpressionMatch ordem = kOrderBy.match(texto);
    const qsizetype fim = ordem.hasMatch() ? ordem.capturedStart() : texto.size();
    QString novo;
    if (onde.hasMatch() && onde.capturedStart() < fim) {
        novo = texto.left(onde.capturedStart());
        const QString condicao = texto.mid(onde.capturedEnd(), fim - onde.capturedEnd()).trimmed();
        // A "where" with nothing after it is dropped, as it would not be valid before the order.
        if (!condicao.isEmpty()) novo += QStringLiteral(" where ") + condicao;
    } else {
        novo = texto.left(fim);
    }
    const QString nome = PesquisaPorColuna::identificador(modelo->colunas().at(coluna));
    const int colunas = int(modelo->colunas().size());
    const QString crescente =
        QStringLiteral(" order by ") + ordemEstavel(nome + QStringLiteral(" ASC"), colunas) + QStringLiteral(" /* ORDER ASC */");
    // The direction is read from the text itself. A first click on NOME writes "NOME" ASC, the
    // second finds exactly that and writes DESC, and the third no longer finds it and returns to
    // ASC.
    novo += texto.contains(crescente) ? QStringLiteral(" order by ") + ordemEstavel(nome + QStringLiteral(" DESC"), colunas)
                                            + QStringLiteral(" /* ORDER DESC */")
                                      : crescente;
    trocarTexto(novo);
    try {
        reabrir(*Query);
    } catch (...) {
        QMessageBox::critical(this, tr("Erro"), tr("Erro no filtro!"));
        // The old statement is restored and read again so the grid has rows once more. Abort then
        // tells executarProtegido that the operator has already seen a message.
        trocarTexto(anterior);
        reabrir(*Query);
        throw Abort();
    }
}

} // namespace forms
