#pragma once
#include <QDialog>

class QComboBox;
class QKeyEvent;
class QLabel;
class QScrollArea;
class QToolButton;

namespace forms {

class PaginasRelatorio;
class TNumEdit;

// On-screen preview of a report's pages (a listing, or pages a report draws
// itself): page navigation, zoom, print (to a printer or a PDF file through
// the print dialog). The page box drives the viewer from
// the keyboard: Enter goes to the typed page, the page and arrow keys scroll,
// Ctrl+Home and Ctrl+End go to the first and last page.
class TF_Preview : public QDialog {
    Q_OBJECT
public:
    explicit TF_Preview(QWidget* parent = nullptr);

    // Shows the report modally; returns when the preview closes.
    void Execute(PaginasRelatorio& relatorio);
    // Binds without showing (a grab to a picture and the tests use it).
    void vincular(PaginasRelatorio& relatorio);

    PaginasRelatorio* paginas() const { return m_relatorio; }
    int paginaAtual() const { return m_pagina; }
    int numeroPaginas() const;
    double zoomAtual() const { return m_zoom; }
    void irParaPagina(int pagina); // 1-based, clamped

    // Whether the pages were generated since the form was shown.
    bool Executed = false;

    QToolButton* B_Sair = nullptr;
    QToolButton* B_Imprime = nullptr;
    TNumEdit* NumEdit1 = nullptr;
    QComboBox* AdrockComboBox1 = nullptr;
    QScrollArea* ppViewer1 = nullptr;
    QLabel* L_Status = nullptr;

protected:
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* alvo, QEvent* e) override;

private:
    void retraduzir();
    void FormShow();
    void NumEdit1Enter();
    void NumEdit1Exit();
    bool NumEdit1KeyDown(QKeyEvent* e);
    void AdrockComboBox1Change();
    void ppViewer1PageChange();
    void desenhar();
    double zoomDaLista() const;

    PaginasRelatorio* m_relatorio = nullptr;
    QLabel* m_folha = nullptr;
    int m_pagina = 1;
    double m_zoom = 1.0;
};

} // namespace forms
