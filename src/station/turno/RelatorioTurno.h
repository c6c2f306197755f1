#pragma once
#include <QDateTime>
#include <QPageSize>
#include <QString>

#include <map>
#include <optional>
#include <vector>

class QPainter;

namespace station::turno {

// One product's boxes of a shift on one line. Weights in kilograms.
struct ProdutoTurno {
    double sequencialProduto = 0;      // 0: refused boxes whose product was never known
    QString codigo;
    QString descricao;
    std::vector<double> pesosLiquidos; // net weight of each recorded box (the weighed one for standard-weight boxes)
    std::map<int, int> recusas;        // outcome code -> event rows of refused boxes
    std::optional<double> pesoDeclarado; // the product's standard net weight, when it has one
    std::optional<double> limiteMinimo, limiteMaximo; // the weight window its boxes were held to

    int aceitas() const { return int(pesosLiquidos.size()); }
    int recusadas() const;
    double totalLiquido() const;
    double media() const;              // 0 without boxes
    double desvioPadrao() const;       // sample standard deviation; 0 for fewer than two boxes
    // Net weight packed above the declared weight (boxes under it count
    // against it), and its share of the declared weight of those boxes.
    std::optional<double> giveawayKg() const;
    std::optional<double> giveawayPercentual() const;
    int abaixoDoDeclarado() const;
};

struct DadosTurno {
    double idLinha = 0;
    QString descricaoLinha;
    QDateTime de, ate;                 // [de, ate) on the event rows' creation time
    std::vector<ProdutoTurno> produtos; // by product code; the unknown product last
};

// The shift of a line from its event rows and recorded boxes, on this
// thread's "Data_Base" session. Throws db::DatabaseError.
DadosTurno lerTurno(double idLinha, const QDateTime& de, const QDateTime& ate);

// "dd/MM/yyyy HH:mm[:ss]", "dd/MM/yyyy" (midnight) or ISO; invalid otherwise.
QDateTime lerMomento(const QString& texto);

// One row per product, ';'-separated, numbers in the station's format.
QString csvTurno(const DadosTurno& dados);

// The report's pages: figures per product, refusals by code, and each
// product's net-weight distribution against its declared weight and limits.
// Laid out once on A4; the PDF file, a viewer and a printer get the same pages.
class PaginasTurno {
public:
    explicit PaginasTurno(DadosTurno dados);

    static QPageSize papel();
    int numeroPaginas() const { return m_paginas; }
    // Page `indice` (from 0) on p, whose units are `pontosPorPolegada` to the
    // inch from the top left of the sheet.
    void desenharPagina(QPainter& p, int indice, double pontosPorPolegada) const;
    // Throws std::runtime_error when the file cannot be written.
    void gravarPdf(const QString& arquivo) const;

private:
    DadosTurno m_dados;
    QDateTime m_emissao; // one moment on every page, however often they are drawn
    int m_paginas;
};

} // namespace station::turno
