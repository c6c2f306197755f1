/*
 * Builds the station screen and keeps it in step with the run that a StationRunner drives. The
 * constructor builds the widgets, then the runner, which gets the screen as its StationView; the
 * first show loads the lines, the server's date and the workstation name, then fills the grid. One
 * button and F10 both start and stop the run, and the runner's state (running, finishing or
 * neither) decides the button's colour and whether the window may close. The runner reports back
 * through the StationView methods and the terminou signal, which puts the screen back to stopped.
 * Widgets belong to the main thread; Monitoragem alone is written to be called from the worker as
 * well, so it queues its lines.
 */
#include "ProducaoAutomatizada.h"
#include "station/Log.h"
#include "GradeEventos.h"
#include "RelatorioTurnoTela.h"
#include "TabelaErros.h"
#include "station/ErrorCodes.h"
#include "station/LinhasProducao.h"
#include "db/DbUtils.h"
#include "db/Query.h"
#include "forms/Preview.h"
#include "forms/TratadorExcecoes.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace station::ui {

// Set at the end of the constructor, and null again by itself once the screen is destroyed,
// because QPointer follows the object's life.
QPointer<TF_ProducaoAutomatizada> F_ProducaoAutomatizada;

namespace {

// The start button's three states: green is ready to start, red is running (a click stops it),
// grey is disabled.
const QColor kVerde(0, 128, 0);
const QColor kVermelhoExecucao(204, 0, 0);
const QColor kCinza(160, 160, 164);

// A legend swatch. Its colour sits in the palette's Window role, and a plain child frame paints
// that role only with autoFillBackground on. The same widgets are handed to DelegateErros, so
// changing a colour here changes the legend and the rows together.
QFrame* amostra(QWidget* pai, const char* nome, const QColor& cor)
{
    auto* f = new QFrame(pai);
    f->setObjectName(QLatin1String(nome));
    f->setFixedSize(12, 12);
    f->setFrameShape(QFrame::Box);
    f->setAutoFillBackground(true);
    QPalette p = f->palette();
    p.setColor(QPalette::Window, cor);
    f->setPalette(p);
    return f;
}

} // namespace

// The order matters: the widgets must exist before the factory receives the view, and the runner
// must exist before retraduzir(), which asks processoEmExecucao() and so dereferences m_runner.
// The error table printing starts out as mostrarTabelaErros and can be replaced through the
// setter.
TF_ProducaoAutomatizada::TF_ProducaoAutomatizada(const FabricaRunner& fabrica, QWidget* parent)
    : QDialog(parent), m_impressaoTabelaErros(mostrarTabelaErros)
{
    setObjectName(QStringLiteral("F_ProducaoAutomatizada"));
    // The title bar buttons are listed one by one; no minimise hint is among them.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint);
    montarTela();
    m_runner = fabrica(*this);
    connect(m_runner.get(), &StationRunner::terminou, this, &TF_ProducaoAutomatizada::fimDaExecucao);
    try {
        m_servidorEstado = http::ServidorEstado::doAmbiente();
    } catch (const std::exception& e) {
        // The station runs without its status endpoint; the log says why.
        qCWarning(lcStation, "%s", e.what());
    }
    retraduzir();
    F_ProducaoAutomatizada = this;
}

// Members are destroyed in reverse order of declaration and m_runner is declared first, so without
// the explicit reset it would go last, after the warnings and lines that the view's methods use.
TF_ProducaoAutomatizada::~TF_ProducaoAutomatizada()
{
    // The worker may still queue calls to this view: it ends first, joined
    // without serving events, since this view is already half gone.
    m_runner.reset();
}

// Creates the widgets without their texts, which retraduzir() sets. The signals are connected at
// the end, so nothing set during the building runs a handler while later widgets are still null.
void TF_ProducaoAutomatizada::montarTela()
{
    auto* raiz = new QVBoxLayout(this);

    // Top panel: line, date, workstation, status line.
    auto* topo = new QGridLayout;
    // Labels 0 to 2 head the top fields; 3 to 7 are created further down as children of the
    // legend.
    for (int i = 0; i < 3; ++i) m_rotulos[i] = new QLabel(this);
    DBLookupComboBox1 = new QComboBox(this);
    DBLookupComboBox1->setObjectName(QStringLiteral("DBLookupComboBox1"));
    DBLookupComboBox1->setMinimumWidth(260);
    cxDateEdit1 = new QDateEdit(this);
    cxDateEdit1->setObjectName(QStringLiteral("cxDateEdit1"));
    cxDateEdit1->setCalendarPopup(true);
    cxDateEdit1->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    edtestacao = new QLineEdit(this);
    edtestacao->setObjectName(QStringLiteral("edtestacao"));
    edtestacao->setEnabled(false);
    edtprogresso = new QLineEdit(this);
    edtprogresso->setObjectName(QStringLiteral("edtprogresso"));
    edtprogresso->setReadOnly(true);
    edtprogresso->setFixedSize(700, 47);
    QFont grande(QStringLiteral("Tahoma"));
    grande.setPixelSize(32);
    edtprogresso->setFont(grande);
    topo->addWidget(m_rotulos[0], 0, 0);
    topo->addWidget(m_rotulos[1], 0, 1);
    topo->addWidget(m_rotulos[2], 0, 2);
    topo->addWidget(DBLookupComboBox1, 1, 0);
    topo->addWidget(cxDateEdit1, 1, 1);
    topo->addWidget(edtestacao, 1, 2);
    // Row 0, column 3, two rows high: the status line stands beside both the captions and the
    // fields. The empty column 4 takes the spare width, which keeps the fields to the left.
    topo->addWidget(edtprogresso, 0, 3, 2, 1);
    topo->setColumnStretch(4, 1);
    raiz->addLayout(topo);

    pnAvisos = new QLabel(this);
    pnAvisos->setObjectName(QStringLiteral("pnAvisos"));
    pnAvisos->setWordWrap(true);
    pnAvisos->setStyleSheet(QStringLiteral("QLabel { background: rgb(255,255,128); color: rgb(160,0,0); "
                                           "font: bold 16px \"Tahoma\"; padding: 6px; border: 1px solid rgb(160,0,0); }"));
    pnAvisos->hide();
    raiz->addWidget(pnAvisos);

    // Left button bar and the grid.
    auto* meio = new QHBoxLayout;
    auto* botoes = new QVBoxLayout;
    btnatualizar = new QToolButton(this);
    btnatualizar->setObjectName(QStringLiteral("btnatualizar"));
    btnatualizar->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    btnTabelaErros = new QToolButton(this);
    btnTabelaErros->setObjectName(QStringLiteral("btnTabelaErros"));
    btnTabelaErros->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    btnRelatorioTurno = new QToolButton(this);
    btnRelatorioTurno->setObjectName(QStringLiteral("btnRelatorioTurno"));
    btnRelatorioTurno->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    for (QToolButton* b : {btnatualizar, btnTabelaErros, btnRelatorioTurno}) {
        b->setIconSize(QSize(32, 32));
        b->setAutoRaise(true);
        botoes->addWidget(b);
    }
    botoes->addStretch(1);
    meio->addLayout(botoes);

    MainTable = new ModeloEventos(this);
    cxGrid1DBTableView1 = new QTableView(this);
    cxGrid1DBTableView1->setObjectName(QStringLiteral("cxGrid1DBTableView1"));
    cxGrid1DBTableView1->setModel(MainTable);
    cxGrid1DBTableView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid1DBTableView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid1DBTableView1->setSelectionMode(QAbstractItemView::SingleSelection);
    cxGrid1DBTableView1->setWordWrap(true);
    cxGrid1DBTableView1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    cxGrid1DBTableView1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    cxGrid1DBTableView1->verticalHeader()->hide();
    // Together with word wrap this lets a row grow in height until a long text fits its column.
    cxGrid1DBTableView1->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    cxGrid1DBTableView1->horizontalHeader()->setStretchLastSection(true);
    QFont fonteGrade(QStringLiteral("Tahoma"));
    fonteGrade.setPixelSize(13);
    cxGrid1DBTableView1->setFont(fonteGrade);
    cxGrid1DBTableView1->setStyleSheet(QStringLiteral("QTableView { background: white; }"));
    // Widths can be set only after setModel(), since the header has no sections before that. The
    // last column, Mensagem, is stretched to the remaining space whatever width it gets here.
    for (int c = 0; c < ModeloEventos::NumeroColunas; ++c)
        cxGrid1DBTableView1->setColumnWidth(c, ModeloEventos::largura(ModeloEventos::Coluna(c)));
    meio->addWidget(cxGrid1DBTableView1, 1);
    raiz->addLayout(meio, 1);

    // Legend, the hidden options and the start button.
    auto* legenda = new QFrame(this);
    legenda->setObjectName(QStringLiteral("pnLegenda"));
    auto* ll = new QHBoxLayout(legenda);
    for (int i = 3; i < 8; ++i) m_rotulos[i] = new QLabel(legenda);
    QFont negrito = m_rotulos[3]->font();
    negrito.setBold(true);
    m_rotulos[3]->setFont(negrito);
    pnERROR_9999 = amostra(legenda, "pnERROR_9999", QColor(255, 117, 117));
    pnERROR_0005 = amostra(legenda, "pnERROR_0005", QColor(255, 255, 128));
    ll->addWidget(m_rotulos[3]);
    ll->addWidget(pnERROR_9999);
    ll->addWidget(m_rotulos[4]);
    ll->addSpacing(12);
    ll->addWidget(pnERROR_0005);
    ll->addWidget(m_rotulos[5]);
    ll->addSpacing(12);
    m_rotulos[6]->hide(); // "F10"
    m_rotulos[7]->hide(); // "Parar Automação Asuan"
    ll->addWidget(m_rotulos[6]);
    ll->addWidget(m_rotulos[7]);
    ll->addStretch(1);
    cbMonitorar = new QCheckBox(legenda);
    cbMonitorar->setObjectName(QStringLiteral("cbMonitorar"));
    cbMonitorar->hide();
    ll->addWidget(cbMonitorar);
    pnInicio = new QFrame(legenda);
    pnInicio->setObjectName(QStringLiteral("pnInicio"));
    pnInicio->setFixedSize(124, 50);
    // The panel, not the button, carries the state colour: definirCorInicio() changes its palette,
    // and the flat button lies on top of it.
    pnInicio->setAutoFillBackground(true);
    auto* pl = new QVBoxLayout(pnInicio);
    pl->setContentsMargins(0, 0, 0, 0);
    btnInicio = new QPushButton(pnInicio);
    btnInicio->setObjectName(QStringLiteral("btnInicio"));
    btnInicio->setFlat(true);
    // Push buttons in a QDialog are auto-default, so without this the Enter key could start or
    // stop the run.
    btnInicio->setAutoDefault(false);
    btnInicio->setStyleSheet(QStringLiteral("QPushButton { color: white; font: bold 20px \"Tahoma\"; border: none; }"));
    btnInicio->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    pl->addWidget(btnInicio);
    ll->addWidget(pnInicio);
    raiz->addWidget(legenda);

    pnlLog = new QWidget(this);
    pnlLog->setObjectName(QStringLiteral("pnlLog"));
    auto* logLayout = new QVBoxLayout(pnlLog);
    mmMonitorar = new QPlainTextEdit(pnlLog);
    mmMonitorar->setObjectName(QStringLiteral("mmMonitorar"));
    mmMonitorar->setReadOnly(true);
    mmMonitorar->setMaximumBlockCount(5000); // a long day stays bounded
    mmMonitorar->hide();
    logLayout->addWidget(mmMonitorar);
    pnlLog->hide();
    raiz->addWidget(pnlLog);

    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    // The shortcut belongs to the dialog, so disabling the panel blocks the button inside it but
    // not F10. The check gives both the same rule.
    connect(f10, &QShortcut::activated, this, [this] {
        if (pnInicio->isEnabled()) btnInicioClick();
    });
    connect(btnInicio, &QPushButton::clicked, this, &TF_ProducaoAutomatizada::btnInicioClick);
    connect(btnatualizar, &QToolButton::clicked, this, &TF_ProducaoAutomatizada::btnatualizarClick);
    connect(btnTabelaErros, &QToolButton::clicked, this, &TF_ProducaoAutomatizada::btnTabelaErrosClick);
    connect(btnRelatorioTurno, &QToolButton::clicked, this, &TF_ProducaoAutomatizada::btnRelatorioTurnoClick);
    connect(edtprogresso, &QLineEdit::textChanged, this, &TF_ProducaoAutomatizada::edtprogressoChange);
    connect(DBLookupComboBox1, &QComboBox::currentIndexChanged, this,
            [this] { forms::protegido([this] { Q_EmpresaAfterScroll(); }); });
    connect(cxDateEdit1, &QDateEdit::dateChanged, this, &TF_ProducaoAutomatizada::AtualizarBotaoInicio);
    // The tick is copied to an atomic flag because Monitoragem reads it from the worker's thread,
    // where the check box must not be touched.
    connect(cbMonitorar, &QCheckBox::toggled, this, [this](bool marcado) {
        m_monitorar = marcado;
        if (marcado) mmMonitorar->clear();
    });
    // The swatch for a box already used goes first, the one for general errors second; both are
    // plain QWidget pointers, so a swap would compile and exchange the row colours. The view does
    // not own its delegate, hence the screen as parent.
    cxGrid1DBTableView1->setItemDelegate(new DelegateErros(pnERROR_0005, pnERROR_9999, this));
}

// Sets every fixed text again, so it must stand being called at any time: from the constructor,
// after the lines are loaded and on a language change.
void TF_ProducaoAutomatizada::retraduzir()
{
    m_rotulos[0]->setText(tr("Linha de Produção"));
    m_rotulos[1]->setText(tr("Data de Produção"));
    m_rotulos[2]->setText(tr("Estação de Trabalho"));
    m_rotulos[3]->setText(tr("Legendas:"));
    m_rotulos[4]->setText(tr("Erros gerais"));
    m_rotulos[5]->setText(tr("Caixa já utilizada"));
    m_rotulos[6]->setText(tr("F10"));
    m_rotulos[7]->setText(tr("Parar Automação Asuan"));
    btnatualizar->setToolTip(tr("Atualizar registros"));
    btnTabelaErros->setToolTip(tr("Imprimir tabela de erros"));
    btnRelatorioTurno->setToolTip(tr("Relatório de turno da linha"));
    // This text depends on the run, so a language change in the middle of one must keep "Parar".
    btnInicio->setText(processoEmExecucao() ? tr("Parar") : tr("Iniciar"));
    cbMonitorar->setText(tr("Monitorar"));
    // Decided by the first line of the list, not the chosen one. In the constructor the list is
    // still empty, which gives the general title.
    const bool asuan = !m_linhas.empty() && m_linhas.front().fornecedor() == links::Fornecedor::Asuan;
    setWindowTitle(asuan ? tr("Produção Automática - Asuan") : tr("Produção Automática - Conexão Balança/Leitor Serial"));
    // The header texts come from the model; this signal makes the view ask for columns 0 to 10
    // again.
    if (MainTable) emit MainTable->headerDataChanged(Qt::Horizontal, 0, ModeloEventos::NumeroColunas - 1);
}

void TF_ProducaoAutomatizada::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::LanguageChange) retraduzir();
    QDialog::changeEvent(e);
}

// The exception travels as an exception_ptr because the catch block has long been left when the
// timer fires; the lambda's copy keeps it alive. With the screen as context, nothing is shown if
// the screen is destroyed first.
void TF_ProducaoAutomatizada::tratarFalha(std::exception_ptr falha)
{
    // Shown once the current event is done, so a dialog never opens in the
    // middle of a show or paint.
    QTimer::singleShot(0, this, [falha] { forms::tratarExcecao(falha); });
}

void TF_ProducaoAutomatizada::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (m_mostrada) return;
    // Set before FormShow(), so the loading is not repeated at a later show, even if it failed.
    // Exceptions are caught here because they must not pass through Qt's event delivery.
    m_mostrada = true;
    try {
        FormShow();
    } catch (...) {
        tratarFalha(std::current_exception());
    }
}

// Each step uses the ones before it: the caption needs the lines, the start button needs line,
// date and workstation, and the grid needs line and date. An exception skips the remaining steps,
// and the status line then still reads "Parado".
void TF_ProducaoAutomatizada::FormShow()
{
    setWindowState(windowState() | Qt::WindowMaximized);
    edtprogresso->setText(tr("Parado"));
    abrirLinhas();
    retraduzir(); // the caption follows the first line of the list
    // The production day starts from the database server's clock, not the workstation's.
    cxDateEdit1->setDate(db::DataHoraServidor().date());
    edtestacao->setText(db::NomeEstacao());
    // Needed here because the workstation field has no signal connected that would refresh the
    // button.
    AtualizarBotaoInicio();
    edtprogresso->setText(tr("Aguardando iniciar o processo..."));
    // Ticking the hidden box fires toggled, which turns the monitor log on.
    cbMonitorar->setChecked(true);
    mmMonitorar->clear();
    btnatualizarClick();
}

// Row i of the box is entry i of m_linhas, and linhaAtual() relies on that, so both are always
// filled together and in the same order.
void TF_ProducaoAutomatizada::abrirLinhas()
{
    m_linhas = linhasDoUsuario();
    // Clearing and filling the box changes its current index several times, and each change would
    // look up a process. The signals are blocked and the handler is called once at the end
    // instead.
    const QSignalBlocker bloqueio(DBLookupComboBox1);
    DBLookupComboBox1->clear();
    for (const LinhaSelecionada& l : m_linhas) DBLookupComboBox1->addItem(l.descricao, l.idLinhaProducao);
    DBLookupComboBox1->setCurrentIndex(m_linhas.empty() ? -1 : 0);
    Q_EmpresaAfterScroll();
}

void TF_ProducaoAutomatizada::Q_EmpresaAfterScroll()
{
    AtualizarBotaoInicio();
    btnRelatorioTurno->setEnabled(linhaAtual().idLinhaProducao > 0); // "TODAS" is no line of its own
    // Emptied before the lookup, so that if processoCorrente() throws, the previous line's process
    // is not left attached to the new line.
    m_processo.reset();
    m_processo = processoCorrente(linhaAtual().idLinhaProducao);
}

// Returns a copy with the process found at the last line change filled in. With no row chosen
// (index -1) or an index past the list, it returns a default LinhaSelecionada.
LinhaSelecionada TF_ProducaoAutomatizada::linhaAtual() const
{
    const int i = DBLookupComboBox1->currentIndex();
    if (i < 0 || i >= int(m_linhas.size())) return {};
    LinhaSelecionada l = m_linhas[i];
    l.processo = m_processo;
    return l;
}

void TF_ProducaoAutomatizada::definirCorInicio(const QColor& cor)
{
    QPalette p = pnInicio->palette();
    p.setColor(QPalette::Window, cor);
    pnInicio->setPalette(p);
}

// Grey and disabled when a field is empty or the last run is still finishing, otherwise red while
// running and green when not. With line, date and workstation filled and no run, it is green;
// after a stop it stays grey until the worker has ended.
void TF_ProducaoAutomatizada::AtualizarBotaoInicio()
{
    const bool completo = !edtestacao->text().isEmpty() && !DBLookupComboBox1->currentText().isEmpty()
                       && !cxDateEdit1->text().isEmpty();
    // A start while the last run is finishing would wait for it inside the click.
    if (!completo || processoTerminando()) {
        definirCorInicio(kCinza);
        pnInicio->setEnabled(false);
        return;
    }
    definirCorInicio(processoEmExecucao() ? kVermelhoExecucao : kVerde);
    pnInicio->setEnabled(true);
}

// Connected to textChanged, so the colour follows whoever writes the status, this screen or the
// runner through mostrarStatus(). "Parado" is matched translated and untranslated; either is red,
// any other text black.
void TF_ProducaoAutomatizada::edtprogressoChange()
{
    const QString texto = edtprogresso->text();
    const bool parado = texto == tr("Parado") || texto == QLatin1String("Parado");
    QPalette p = edtprogresso->palette();
    p.setColor(QPalette::Text, parado ? Qt::red : Qt::black);
    edtprogresso->setPalette(p);
}

// One click handler for both directions, chosen by the runner's state and not by the button's
// text. A click while the run is finishing does nothing.
void TF_ProducaoAutomatizada::btnInicioClick()
{
    forms::protegido([this] {
        if (processoTerminando()) return;
        if (!processoEmExecucao()) {
            // Each worker starts a fresh log; lines still queued from the last run land before the clearing.
            QMetaObject::invokeMethod(mmMonitorar, &QPlainTextEdit::clear, Qt::QueuedConnection);
            try {
                // The screen changes to running only after iniciar() has returned, so any
                // exception leaves the fields unlocked and the button as it was.
                m_runner->iniciar(linhaAtual(), edtestacao->text());
            } catch (const InicioAbortado&) {
                return; // the operator has seen the warning; the screen stays stopped
            }
            ControlarProcesso(true);
        } else {
            ControlarProcesso(false);
        }
    });
}

// The screen's side of a start (the run has started) or of a stop (the run is asked to end).
void TF_ProducaoAutomatizada::ControlarProcesso(bool iniciar)
{
    if (iniciar) {
        // Removes the reason that fimDaExecucao() left on screen if the previous run ended on a
        // failure.
        avisoResolvido(QStringLiteral("fim"));
        edtprogresso->setText(tr("Aguardando a pesagem..."));
        btnInicio->setText(tr("Parar"));
        definirCorInicio(kVermelhoExecucao);
        // Grid reloads take line and day from these two boxes, so locking them keeps the grid on
        // what was chosen at the start.
        DBLookupComboBox1->setEnabled(false);
        cxDateEdit1->setEnabled(false);
        return;
    }
    if (processoEmExecucao()) {
        // Only asks the run to end. The worker may go on for a while, and fimDaExecucao() follows
        // when it is done.
        m_runner->parar();
        Monitoragem(QStringLiteral("Finalizando Processo"));
    }
    mostrarParado();
}

// Runs twice in an ordinary stop: once when the stop is asked for, when the button may still turn
// grey, and again from fimDaExecucao(), which lets it turn green.
void TF_ProducaoAutomatizada::mostrarParado()
{
    edtprogresso->setText(tr("Parado"));
    btnInicio->setText(tr("Iniciar"));
    DBLookupComboBox1->setEnabled(true);
    cxDateEdit1->setEnabled(true);
    AtualizarBotaoInicio();
}

void TF_ProducaoAutomatizada::encerrarProcesso()
{
    // The run is ended first because mostrarParado() colours the button by the runner's state.
    m_runner->encerrar();
    m_avisos.clear();
    mostrarAvisos();
    mostrarParado();
}

void TF_ProducaoAutomatizada::btnatualizarClick()
{
    forms::protegido([this] { MainTable->carregar(cxDateEdit1->date(), linhaAtual().idLinhaProducao); });
}

void TF_ProducaoAutomatizada::btnTabelaErrosClick()
{
    forms::protegido([this] {
        // The setter accepts an empty function, and calling an empty std::function throws.
        if (m_impressaoTabelaErros) m_impressaoTabelaErros(this);
    });
}

void TF_ProducaoAutomatizada::btnRelatorioTurnoClick()
{
    forms::protegido([this] {
        // Read before the dialogs open, so the report keeps the line that was chosen at the click.
        const double idLinha = linhaAtual().idLinhaProducao;
        DialogoPeriodoTurno periodo(cxDateEdit1->date(), this);
        if (periodo.exec() != QDialog::Accepted) return;
        // The report data is read before the preview opens, and the pages are declared before it,
        // so they outlive the preview that shows them.
        PaginasTurnoPreview paginas(turno::lerTurno(idLinha, periodo.de(), periodo.ate()));
        forms::TF_Preview preview(this);
        preview.Execute(paginas);
    });
}

void TF_ProducaoAutomatizada::mostrarStatus(const QString& texto)
{
    edtprogresso->setText(texto);
}

// The worker asks after every box and the grid reads all of the day's rows:
// a burst of boxes reloads it once.
void TF_ProducaoAutomatizada::atualizarGrade()
{
    m_recargaGrade.pedir();
}

void TF_ProducaoAutomatizada::registrarMonitor(const QString& texto)
{
    Monitoragem(texto);
}

// The time is taken in the calling thread, so a line shows when something happened and not when
// the main thread got round to it. The time part ends in milliseconds, as in "14:07:09:120:
// Finalizando Processo".
void TF_ProducaoAutomatizada::Monitoragem(const QString& mensagem)
{
    if (!m_monitorar) return;
    const QString linha = QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss:zzz"))
                        + QStringLiteral(": ") + mensagem;
    // The worker calls this from its own thread; the memo belongs to the main one.
    QMetaObject::invokeMethod(mmMonitorar, [m = QPointer<QPlainTextEdit>(mmMonitorar), linha] {
        if (m) m->appendPlainText(linha);
    }, Qt::QueuedConnection);
}

// The boxes are modal: the call returns only when the operator has closed the message.
void TF_ProducaoAutomatizada::exibirMensagem(const QString& texto, MessageKind tipo)
{
    const QString titulo = tr(".:: Advertência ::.");
    switch (tipo) {
    case MessageKind::Information: QMessageBox::information(this, titulo, texto); break;
    case MessageKind::Warning: QMessageBox::warning(this, titulo, texto); break;
    case MessageKind::Error: QMessageBox::critical(this, titulo, texto); break;
    }
}

// One text per key. A known key keeps its place and gets the new text: with A and B showing, a
// second notice for A changes the first line and leaves B second.
void TF_ProducaoAutomatizada::aviso(const QString& chave, const QString& texto)
{
    auto it = std::find_if(m_avisos.begin(), m_avisos.end(), [&](const auto& a) { return a.first == chave; });
    if (it != m_avisos.end()) it->second = texto;
    else m_avisos.emplace_back(chave, texto);
    mostrarAvisos();
}

// A key that is not in the list is simply ignored, so callers need not know whether the warning
// was ever shown.
void TF_ProducaoAutomatizada::avisoResolvido(const QString& chave)
{
    std::erase_if(m_avisos, [&](const auto& a) { return a.first == chave; });
    mostrarAvisos();
}

// Rebuilds the panel from the whole list, so every change to m_avisos must be followed by this
// call. An empty list hides the panel.
void TF_ProducaoAutomatizada::mostrarAvisos()
{
    QStringList textos;
    for (const auto& a : m_avisos) textos << a.second;
    pnAvisos->setText(textos.join(QLatin1Char('\n')));
    pnAvisos->setVisible(!textos.isEmpty());
}

// The run has ended, stopped or on a failure: its warnings end with it, and a
// run that ended on a failure says why until the next start.
void TF_ProducaoAutomatizada::fimDaExecucao(const QString& falha)
{
    m_avisos.clear();
    if (!falha.isEmpty()) {
        // The key "fim" is the one that the next successful start clears.
        m_avisos.emplace_back(QStringLiteral("fim"), falha);
        Monitoragem(falha);
    }
    mostrarAvisos();
    mostrarParado();
    // The close waits for the event loop, so it happens after this signal handler has returned;
    // closeEvent() then asks for the runner's state again.
    if (m_fecharAoTerminar) QTimer::singleShot(0, this, [this] { close(); });
}

void TF_ProducaoAutomatizada::closeEvent(QCloseEvent* e)
{
    // The frame cannot close a running station; the library's own shutdown
    // stops the process first.
    if (processoEmExecucao()) {
        e->ignore();
        return;
    }
    // Stopped but still finishing: the screen goes once the run has ended.
    if (processoTerminando()) {
        // Remembers the wish to close; fimDaExecucao() carries it out.
        m_fecharAoTerminar = true;
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

// Repeats the checks of closeEvent() because QDialog::reject() hides the dialog without sending a
// close event. QDialog::closeEvent() itself calls reject() on a visible dialog, so the two must
// agree on when closing is allowed.
void TF_ProducaoAutomatizada::reject()
{
    if (processoEmExecucao()) return;
    if (processoTerminando()) {
        m_fecharAoTerminar = true;
        return;
    }
    QDialog::reject();
}

void TF_ProducaoAutomatizada::keyPressEvent(QKeyEvent* e)
{
    // Esc must not close the station from under the operator.
    if (e->key() == Qt::Key_Escape) {
        // This holds for a stopped station too, where QDialog would turn Esc into reject() and the
        // screen would go.
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

} // namespace station::ui
