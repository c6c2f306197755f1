/*
 * Lists the recorded accounting inconsistencies in a grid with a total below it, and prints the
 * same rows. reabrirInconsistencias runs the query and copies its rows into the model;
 * montarRelatorio then reads the still open query, not the grid, so it has to come after a reopen.
 * retraduzir sets the captions and also the row total, which is why filling the grid ends with it.
 */
#include "ProcessarContabilizacaoInconsistencia.h"
#include "Relatorio.h"
#include "TratadorExcecoes.h"
#include "db/DbUtils.h"
#include "db/OracleFormat.h"
#include "db/Query.h"

#include <QHeaderView>
#include <QLabel>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace forms {

// A QPointer goes back to null by itself when the form is destroyed; each new form puts itself
// here at the end of its constructor.
QPointer<TF_ProcessarContabilizacaoInconsistencia> F_ProcessarContabilizacaoInconsistencia;

namespace {

// Fetches the text twice: DESCRICAO is the cut for the grid, DESCRICAO_ERRO the whole text for the
// report. Rows with no date come last.
const char* const kSqlInconsistencia =
    "SELECT t.codigo_empresa, t.data, t.chave, t.especie, t.documento, t.descricao_erro,\n"
    "       SUBSTR(t.descricao_erro, 1, 250) descricao\n"
    "  FROM kordo_fis.inconsistencia_contabilizacao t\n"
    " ORDER BY t.data NULLS LAST, t.especie NULLS LAST";

QString textoData(const db::Field& f)
{
    // A null date gives an empty cell.
    return f.isNull() ? QString() : f.asDateTime().toString(QStringLiteral("dd/MM/yyyy"));
}

} // namespace

TF_ProcessarContabilizacaoInconsistencia::TF_ProcessarContabilizacaoInconsistencia(QWidget* parent)
    : TF_Single_Form5(parent), Q_Inconsistencia(std::make_unique<db::Query>())
{
    setObjectName(QStringLiteral("F_ProcessarContabilizacaoInconsistencia"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    resize(885, 560);
    Q_Inconsistencia->setSql(QString::fromUtf8(kSqlInconsistencia));

    ToolBar1->addSeparator();
    B_Imprime = adicionarBotao(QStringLiteral("B_Imprime"), QString(), QString());
    connect(B_Imprime, &QToolButton::clicked, this, [this] { protegido([this] { B_ImprimeClick(); }); });

    m_modelo = new QStandardItemModel(0, 6, this);
    cxGrid1 = new QTableView(this);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGrid1->setModel(m_modelo);
    cxGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid1->horizontalHeader()->setStretchLastSection(true);
    cxGrid1->verticalHeader()->hide();
    conteudo()->addWidget(cxGrid1, 1);
    rodapeTotal = new QLabel(this);
    rodapeTotal->setObjectName(QStringLiteral("rodapeTotal"));
    conteudo()->addWidget(rodapeTotal);

    // Header texts for montarRelatorio, fixed when the form is built. The period starts and ends
    // on the server's current day; both fields are public, so they can be replaced before
    // printing.
    sEmpresaContabil = db::NomeEmpresa(db::EmpresaAtual().toDouble());
    const QString hoje = db::DataHoraServidor().toString(QStringLiteral("dd/MM/yyyy"));
    sPeriodoContabil = hoje + QStringLiteral(" a ") + hoje;
    retraduzir();
    F_ProcessarContabilizacaoInconsistencia = this;
}

// Defined here, where db::Query is a complete type, because the unique_ptr in the header sees only
// its declaration.
TF_ProcessarContabilizacaoInconsistencia::~TF_ProcessarContabilizacaoInconsistencia() = default;

void TF_ProcessarContabilizacaoInconsistencia::retraduzir()
{
    TF_Single_Form5::retraduzir();
    setWindowTitle(tr("Inconsistências Contábeis"));
    // B_Imprime stays null until the constructor makes it, so an earlier call stops before
    // touching the model and the total label, which are made later still.
    if (!B_Imprime) return;
    B_Imprime->setText(tr("&Imprime"));
    B_Imprime->setToolTip(tr("Imprimir o relatório"));
    m_modelo->setHorizontalHeaderLabels({tr("Empresa"), tr("Data"), tr("Chave"), tr("Espécie"), tr("Documento"),
                                         tr("Descrição")});
    rodapeTotal->setText(tr("Total:%1").arg(db::formatNumberModel(m_modelo->rowCount(), QStringLiteral("FM999G999G990"))));
}

int TF_ProcessarContabilizacaoInconsistencia::reabrirInconsistencias()
{
    Q_Inconsistencia->close();
    Q_Inconsistencia->open();
    // Drops the rows but keeps the columns and their headers, which clear() would remove too.
    m_modelo->setRowCount(0);
    for (Q_Inconsistencia->first(); !Q_Inconsistencia->eof(); Q_Inconsistencia->next()) {
        const db::Query& q = *Q_Inconsistencia;
        // The order must match the six header labels in retraduzir. appendRow passes the items to
        // the model, which deletes them.
        QList<QStandardItem*> linha{new QStandardItem(q.fieldByName(QStringLiteral("CODIGO_EMPRESA")).asString()),
                                    new QStandardItem(textoData(q.fieldByName(QStringLiteral("DATA")))),
                                    new QStandardItem(q.fieldByName(QStringLiteral("CHAVE")).asString()),
                                    new QStandardItem(q.fieldByName(QStringLiteral("ESPECIE")).asString()),
                                    new QStandardItem(q.fieldByName(QStringLiteral("DOCUMENTO")).asString()),
                                    new QStandardItem(q.fieldByName(QStringLiteral("DESCRICAO")).asString())};
        m_modelo->appendRow(linha);
    }
    retraduzir();
    return Q_Inconsistencia->recordCount();
}

std::unique_ptr<Relatorio> TF_ProcessarContabilizacaoInconsistencia::montarRelatorio()
{
    auto r = std::make_unique<Relatorio>();
    r->titulo = QStringLiteral("Relação Inconsistências Contabilização");
    // RelatorioBeforePrint
    r->cabecalho = {QStringLiteral("Empresa: ") + sEmpresaContabil, QStringLiteral("Período: ") + sPeriodoContabil};
    // Widths are in millimetres and add up to 197, just inside the 197.3 that A4 leaves between
    // Relatorio's default side margins of 6.35.
    r->colunas = {{QStringLiteral("Empresa"), 16, Qt::AlignRight}, {QStringLiteral("Data"), 20}, {QStringLiteral("Chave"), 30},
                  {QStringLiteral("Espécie"), 18}, {QStringLiteral("Documento"), 28}, {QStringLiteral("Descrição"), 85}};
    // The report prints the whole text; the grid shows its first 250 characters.
    for (int i = 0; i < Q_Inconsistencia->recordCount(); ++i) {
        db::Query& q = *Q_Inconsistencia;
        q.gotoBookmark(i);
        r->linhas.append({q.fieldByName(QStringLiteral("CODIGO_EMPRESA")).asString(),
                          textoData(q.fieldByName(QStringLiteral("DATA"))), q.fieldByName(QStringLiteral("CHAVE")).asString(),
                          q.fieldByName(QStringLiteral("ESPECIE")).asString(),
                          q.fieldByName(QStringLiteral("DOCUMENTO")).asString(),
                          q.fieldByName(QStringLiteral("DESCRICAO_ERRO")).asString()});
    }
    return r;
}

void TF_ProcessarContabilizacaoInconsistencia::B_ImprimeClick()
{
    // The temporary unique_ptr lives to the end of the statement, so the report exists for the
    // whole print call.
    montarRelatorio()->imprimirComDialogo(this);
}

} // namespace forms
