#pragma once
#include "PaginasRelatorio.h"

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QMarginsF>
#include <QPageSize>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>

class QTextDocument;

namespace forms {

// A listing: logo, title and header lines, column titles repeated on every
// page, rows that grow with their text, and the house footer with the moment of
// printing and the page number. Laid out in screen pixels (96 per inch), so the
// preview and the printer draw the same pages.
class Relatorio : public PaginasRelatorio {
public:
    struct EstiloLinha {
        bool negrito = false;
        QColor cor = Qt::black;
    };
    struct Coluna {
        QString titulo;
        double larguraMm;
        Qt::Alignment alinhamento = Qt::AlignLeft;
        double pontos = 8;
        // Style of each line of a cell ('\n' separates them); the last one
        // goes on for further lines. Empty: plain text.
        QVector<EstiloLinha> estilosLinhas = {};
    };

    Relatorio();
    ~Relatorio() override;

    QPageSize::PageSizeId papel = QPageSize::A4;
    QMarginsF margensMm{6.35, 6.35, 6.35, 19.05};
    QImage logotipo;                // top left, stretched to its box; none when null
    QSizeF tamanhoLogotipoMm{47.9, 16.1};
    QString titulo;
    Qt::Alignment alinhamentoTitulo = Qt::AlignHCenter;
    double pontosTitulo = 14;
    QStringList cabecalho;          // lines under the title ("Empresa: ...")
    double alturaCabecalhoMm = 0;   // the band above the column titles; 0: as its lines need
    QVector<Coluna> colunas;
    QVector<QStringList> linhas;
    bool bordas = false;            // every cell boxed, the column titles between two rules
    QString rodape = QStringLiteral("Kordo - Sistemas Corporativos - RB");
    QString formatoEmissao = QStringLiteral("Emissão: %1");
    QString formatoPagina = QStringLiteral("Pag.: %1"); // %1 the page, %2 (when present) the page count
    QDateTime emissao;              // the moment of printing; now when empty

    QPageSize tamanhoPapel() const override { return QPageSize(papel); }
    int numeroPaginas() override;
    void desenharPagina(QPainter& p, int indice) override;

private:
    QTextDocument& corpo();
    double alturaCabecalho() const;
    static constexpr double alturaRodape = 34;

    std::unique_ptr<QTextDocument> m_corpo;
};

} // namespace forms
