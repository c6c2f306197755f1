#include "OperadorTela.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPushButton>
#include <QAbstractButton>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

const QString kTela = QStringLiteral("F_ProducaoAutomatizada");
const QString kLinhas = QStringLiteral("DBLookupComboBox1");
const QString kInicio = QStringLiteral("btnInicio");
const QString kAtualizar = QStringLiteral("btnatualizar");
constexpr int kNovaTentativaMs = 200;

} // namespace

OperadorTela::OperadorTela(std::optional<double> idLinha, bool iniciar) : m_idLinha(idLinha), m_iniciar(iniciar)
{
    qApp->installEventFilter(this);
}

bool OperadorTela::eventFilter(QObject* alvo, QEvent* e)
{
    if (e->type() == QEvent::Show && !m_tela && alvo->objectName() == kTela) {
        m_tela = qobject_cast<QWidget*>(alvo);
        // After the screen's own opening steps (its line list among them).
        QTimer::singleShot(0, this, &OperadorTela::operar);
    }
    return false;
}

void OperadorTela::operar()
{
    if (!m_tela) return;
    auto* linhas = m_tela->findChild<QComboBox*>(kLinhas);
    auto* inicio = m_tela->findChild<QPushButton*>(kInicio);
    if (!linhas || !inicio) return;
    if (m_idLinha) {
        const int i = linhas->findData(*m_idLinha);
        if (i < 0) {
            std::fprintf(stderr, "kordo-host: a linha %g não está entre as linhas do usuário\n", *m_idLinha);
            return;
        }
        linhas->setCurrentIndex(i);
        // Picking a line does not reload the grid: the operator presses the refresh button for its boxes.
        if (auto* atualizar = m_tela->findChild<QAbstractButton*>(kAtualizar)) atualizar->click();
    }
    if (m_iniciar) inicio->click();
}

void OperadorTela::encerrar()
{
    if (!m_tela) {
        QApplication::quit();
        return;
    }
    // Message boxes in front wait for no one now; the run may still queue
    // more of them, so this is done again until the screen is gone.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != m_tela) {
        modal->close();
        QTimer::singleShot(kNovaTentativaMs, this, &OperadorTela::encerrar);
        return;
    }
    auto* linhas = m_tela->findChild<QComboBox*>(kLinhas);
    auto* inicio = m_tela->findChild<QPushButton*>(kInicio);
    // The line list is locked while a run is on: the button then reads Parar.
    if (linhas && inicio && !linhas->isEnabled()) inicio->click();
    if (!m_tela->close()) QTimer::singleShot(kNovaTentativaMs, this, &OperadorTela::encerrar);
}
