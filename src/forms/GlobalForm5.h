#pragma once
#include <QDialog>

class QAction;
class QFrame;
class QToolBar;
class QToolButton;
class QVBoxLayout;

namespace forms {

// The root frame of the ERP's screens: a white tool bar on top, the screen's
// own content below.
class TF_Global_Form5 : public QDialog {
    Q_OBJECT
public:
    explicit TF_Global_Form5(QWidget* parent = nullptr);

    QToolBar* ToolBar1 = nullptr;
    // Where a derived screen puts its controls.
    QVBoxLayout* conteudo() const { return m_conteudo; }

protected:
    void changeEvent(QEvent* e) override;
    virtual void retraduzir();

private:
    QVBoxLayout* m_conteudo = nullptr;
};

// A single-record screen: "Sair" first on the tool bar, Esc closes, and Enter
// moves on to the next field as the plant's operators are used to.
class TF_Single_Form5 : public TF_Global_Form5 {
    Q_OBJECT
public:
    explicit TF_Single_Form5(QWidget* parent = nullptr);
    ~TF_Single_Form5() override;

    QToolButton* B_Sair = nullptr;
    QAction* Sair1 = nullptr;

    // A flat tool-bar button in the family's size.
    QToolButton* adicionarBotao(const QString& nome, const QString& texto, const QString& dica);

protected:
    bool eventFilter(QObject* alvo, QEvent* e) override;
    void retraduzir() override;
    // Enter pressed with the focus on w; true when handled.
    bool FormKeyPress(QWidget* w);

private:
    void B_SairClick();
};

} // namespace forms
