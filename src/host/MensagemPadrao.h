#pragma once
#include <QDialog>

class QLabel;
class QPushButton;

namespace host {

// The large standard message box, optionally with the error sound.
class TF_MensagemPadrao : public QDialog {
    Q_OBJECT
public:
    explicit TF_MensagemPadrao(QWidget* parent = nullptr);

    bool DisparaSomErro = false;
    QLabel* lblMsg = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnSim = nullptr;
    QPushButton* btnNao = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void retraduzir();
};

// Plays the error sound file of the installation; the default beep when the
// file is missing. A file that fails to play is passed over.
void TocarSomErro();

// Shows the text (without surrounding blanks) in the standard message box and
// returns when the operator closes it. Main thread only.
void ExibirMensagemPadrao(const QString& texto, int tamanhoFonte, bool som);

} // namespace host
