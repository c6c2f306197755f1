#pragma once
#include <QDateTime>
#include <QMarginsF>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>

class QPainter;
class QPrinter;
class QTextDocument;

namespace forms {

// An A4 listing: title and header lines, column titles repeated on every page,
// rows that grow with their text, and the house footer with the moment of
// printing and the page number. Laid out in screen pixels (96 per inch), so the
// preview and the printer draw the same pages.
class Relatorio {
public:
    struct Coluna {
        QString titulo;
        double larguraMm;
        bool numerica = false;
    };

    Relatorio();
    ~Relatorio();

    QString titulo;
    QStringList cabecalho;          // lines under the title ("Empresa: ...")
    QVector<Coluna> colunas;
    QVector<QStringList> linhas;
    QString rodape = QStringLiteral("Kordo - Sistemas Corporativos - RB");
    QDateTime emissao;              // the moment of printing; now when empty
    QMarginsF margensMm{6.35, 6.35, 6.35, 19.05};

    static QSizeF tamanhoPagina();  // A4 in pixels
    int numeroPaginas();
    void desenharPagina(QPainter& p, int indice);
    // Every page to a printer (a real one, or a PDF file when its output file is set).
    void imprimir(QPrinter& impressora);
    void salvarPdf(const QString& arquivo);

private:
    QTextDocument& corpo();
    double alturaCabecalho() const;
    static constexpr double alturaRodape = 34;

    std::unique_ptr<QTextDocument> m_corpo;
};

} // namespace forms
