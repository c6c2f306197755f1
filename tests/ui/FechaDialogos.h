/*
 * A 20 ms timer looks for an active modal widget, joins its object name, label texts and editor
 * contents with '|' into one entry of vistos, then dismisses it. An empty vistos therefore means
 * no dialog was caught.
 */
#pragma once
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTimer>

namespace kordo::test {

// Answers the modal dialogs a test provokes: records what each said, then closes it.
class FechaDialogos : public QObject {
public:
    FechaDialogos()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // The timer keeps firing inside a dialog's own event loop, so a blocking exec()
            // returns.
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) return;
            QStringList textos{modal->objectName()};
            for (auto* l : modal->findChildren<QLabel*>()) if (!l->text().isEmpty()) textos << l->text();
            for (auto* m : modal->findChildren<QPlainTextEdit*>()) textos << m->toPlainText();
            vistos << textos.join(QLatin1Char('|'));
            if (auto* d = qobject_cast<QDialog*>(modal)) d->reject(); else modal->close();
        });
        m_timer.start(20);
    }
    QStringList vistos;

private:
    QTimer m_timer;
};

} // namespace kordo::test
