#pragma once
#include "forms/PaginasRelatorio.h"
#include "station/turno/RelatorioTurno.h"

#include <QDialog>

class QDateTimeEdit;
class QDialogButtonBox;

namespace station::ui {

// The shift report's pages in the report preview.
class PaginasTurnoPreview final : public forms::PaginasRelatorio {
public:
    explicit PaginasTurnoPreview(turno::DadosTurno dados) : m_paginas(std::move(dados)) {}
    QPageSize tamanhoPapel() const override { return turno::PaginasTurno::papel(); }
    int numeroPaginas() override { return m_paginas.numeroPaginas(); }
    void desenharPagina(QPainter& p, int indice) override { m_paginas.desenharPagina(p, indice, kPixelsPorPolegada); }

private:
    turno::PaginasTurno m_paginas;
};

// The period of a shift report, the whole of the given day unless changed;
// a period that ends before it starts is not taken.
class DialogoPeriodoTurno : public QDialog {
    Q_OBJECT
public:
    DialogoPeriodoTurno(const QDate& dia, QWidget* parent = nullptr);

    QDateTime de() const;
    QDateTime ate() const;

    QDateTimeEdit* edtDe = nullptr;
    QDateTimeEdit* edtAte = nullptr;
    QDialogButtonBox* botoes = nullptr;
};

} // namespace station::ui
