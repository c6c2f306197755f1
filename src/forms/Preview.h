#pragma once
#include <QDialog>

class QComboBox;
class QLabel;
class QScrollArea;
class QSpinBox;
class QToolButton;

namespace forms {

class Relatorio;

// On-screen preview of a report: page navigation, zoom, print (to a printer
// or a PDF file through the print dialog).
class TF_Preview : public QDialog {
    Q_OBJECT
public:
    explicit TF_Preview(QWidget* parent = nullptr);

    // Shows the report modally; returns when the preview closes.
    void Execute(Relatorio& relatorio);
    // Binds without showing (the screen's grab and the tests use it).
    void vincular(Relatorio& relatorio);

    int paginaAtual() const { return m_pagina; }
    double zoomAtual() const { return m_zoom; }
    void irParaPagina(int pagina); // 1-based, clamped

    QToolButton* B_Sair = nullptr;
    QToolButton* B_Imprime = nullptr;
    QSpinBox* NumEdit1 = nullptr;
    QComboBox* AdrockComboBox1 = nullptr;
    QScrollArea* ppViewer1 = nullptr;
    QLabel* L_Status = nullptr;

protected:
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void retraduzir();
    void AdrockComboBox1Change();
    void B_ImprimeClick();
    void desenhar();
    double zoomDaLista() const;

    Relatorio* m_relatorio = nullptr;
    QLabel* m_pagina_ = nullptr;
    int m_pagina = 1;
    double m_zoom = 1.0;
};

} // namespace forms
