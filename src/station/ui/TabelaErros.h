#pragma once
#include <QString>
#include <memory>

class QWidget;

namespace forms { class Relatorio; }

namespace station::ui {

// Q_ListError: one row per code of the printed table (CODIGO, DESCRICAO and
// the two sample lines LABEL1, LABEL2), in code order.
QString sqlListaErros();

// The printed table of error codes, read through Q_ListError on "Data_Base":
// Letter paper, the company's logo, the codes in boxed rows with the second
// sample line in bold red, page N of M.
std::unique_ptr<forms::Relatorio> montarTabelaErros();

// The table in the report preview (btnTabelaErrosClick).
void mostrarTabelaErros(QWidget* pai);

} // namespace station::ui
