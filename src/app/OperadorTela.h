#pragma once
#include <QObject>
#include <QPointer>
#include <optional>

class QWidget;

// Works the station's screen as its operator would, for unattended runs and
// demonstrations: picks the line when the screen opens and presses Iniciar;
// asked to (SIGINT/SIGTERM), presses Parar and closes the screen, so the run
// ends the way the stop button ends it.
class OperadorTela : public QObject {
public:
    OperadorTela(std::optional<double> idLinha, bool iniciar);
    // Parar (when running), then close the screen; nothing before it opened.
    void encerrar();

protected:
    bool eventFilter(QObject* alvo, QEvent* e) override;

private:
    void operar();

    std::optional<double> m_idLinha;
    bool m_iniciar;
    QPointer<QWidget> m_tela;
};
