#pragma once
#include <QDialog>
#include <exception>

class QLabel;
class QMenu;
class QPlainTextEdit;
class QToolButton;

namespace host {

// The library's handler of unhandled exceptions: the database's operator text
// for the error, the technical text kept for support.
class TF_Erro : public QDialog {
    Q_OBJECT
public:
    explicit TF_Erro(QWidget* parent = nullptr);

    // Never throws: a failure while handling is shown in its place.
    void Translate(const std::exception& e);

    // What the operator is shown for a technical text, asked of the database
    // (the technical text itself when the database cannot answer).
    static QString mensagemOperador(const QString& mensagemTecnica);
    // The clipboard text of "Copiar informações técnicas".
    QString informacoesTecnicas() const;

    QString sMensagemTecnica;
    QPlainTextEdit* Memo1 = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QMenu* PopupMenu1 = nullptr;

protected:
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void retraduzir();
    void mostrar(const QString& mensagem, const QString& mensagemTecnica);
    void contabilizacaoOnline();
    void Copiarinformaestcnicas1Click();
};

} // namespace host
