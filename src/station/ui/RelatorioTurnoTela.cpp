/*
 * Asks for the start and end of a shift report's period and hands both back through de() and
 * ate(), which read the edit fields directly. Each change to either field decides again whether OK
 * can be pressed.
 */
#include "RelatorioTurnoTela.h"

#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>

namespace station::ui {

DialogoPeriodoTurno::DialogoPeriodoTurno(const QDate& dia, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DialogoPeriodoTurno"));
    setWindowTitle(tr("Relatório de turno"));
    auto* layout = new QFormLayout(this);
    const auto campo = [this](const char* nome, const QDateTime& valor) {
        auto* e = new QDateTimeEdit(valor, this);
        e->setObjectName(QLatin1String(nome));
        e->setCalendarPopup(true);
        e->setDisplayFormat(QStringLiteral("dd/MM/yyyy HH:mm"));
        return e;
    };
    edtDe = campo("edtDe", dia.startOfDay());
    // The end is the start of the next day: 10/03 gives 10/03 00:00 to 11/03 00:00, so the last
    // minute of the day is inside the period.
    edtAte = campo("edtAte", dia.addDays(1).startOfDay());
    layout->addRow(tr("De"), edtDe);
    layout->addRow(tr("Até"), edtAte);
    botoes = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addRow(botoes);
    // The comparison is strict, so two equal times also disable OK.
    const auto conferir = [this] { botoes->button(QDialogButtonBox::Ok)->setEnabled(de() < ate()); };
    connect(edtDe, &QDateTimeEdit::dateTimeChanged, this, conferir);
    connect(edtAte, &QDateTimeEdit::dateTimeChanged, this, conferir);
    connect(botoes, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(botoes, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QDateTime DialogoPeriodoTurno::de() const
{
    return edtDe->dateTime();
}

QDateTime DialogoPeriodoTurno::ate() const
{
    return edtAte->dateTime();
}

} // namespace station::ui
