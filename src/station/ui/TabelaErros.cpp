/*
 * Turns the program's own list of error codes into a printed table by way of the database.
 * sqlListaErros() writes the codes as a query of constant rows, montarTabelaErros() runs it and
 * copies the result into a report, and mostrarTabelaErros() previews that report. The column
 * aliases in the query must match the names read back from it.
 */
#include "TabelaErros.h"
#include "station/ErrorCodes.h"
#include "db/DbUtils.h"
#include "db/Query.h"
#include "forms/Preview.h"
#include "forms/Relatorio.h"

#include <QStringList>

namespace station::ui {
namespace {

// Doubles inner quotes so that the text stays one SQL literal: D'agua becomes 'D''agua'.
QString literal(const char* texto)
{
    return QLatin1Char('\'') + QString::fromUtf8(texto).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

} // namespace

QString sqlListaErros()
{
    QStringList selects;
    for (const CodigoErro& c : tabelaErros()) {
        if (!c.naTabelaImpressa) continue;
        const QByteArray descricao = descricaoImpressa(c.codigo).toUtf8();
        // One arg() call with all four values replaces the markers in a single pass, so a "%1"
        // inside a description stays as text; chained calls would substitute it.
        selects << QStringLiteral("SELECT %1 CODIGO, %2 DESCRICAO, %3 LABEL1, %4 LABEL2 FROM dual")
                       .arg(literal(codigoErroTexto(c.codigo).toUtf8().constData()), literal(descricao.constData()),
                            literal(c.amostra1), literal(c.amostra2));
    }
    // Placed after the last UNION ALL branch, ORDER BY sorts the whole result, comparing codes as
    // text because they are quoted.
    return selects.join(QStringLiteral("\nUNION ALL\n")) + QStringLiteral("\nORDER BY CODIGO");
}

std::unique_ptr<forms::Relatorio> montarTabelaErros()
{
    db::Query Q_ListError;
    Q_ListError.setSql(sqlListaErros());
    Q_ListError.open();

    auto r = std::make_unique<forms::Relatorio>();
    r->papel = QPageSize::Letter;
    r->margensMm = {6.35, 6.35, 6.35, 6.35};
    // ppRListErrorBeforePrint: no logo, or one that is no image, prints the table without one.
    if (const auto logo = db::LogotipoEmpresa()) r->logotipo.loadFromData(*logo);
    r->titulo = QStringLiteral("Tabela de Erros do PLC / ERP");
    r->alinhamentoTitulo = Qt::AlignRight;
    r->pontosTitulo = 18;
    r->alturaCabecalhoMm = 19;
    r->bordas = true;
    const forms::Relatorio::EstiloLinha normal;
    const forms::Relatorio::EstiloLinha destaque{true, Qt::red};
    r->colunas = {{QStringLiteral("Código DataMatrix"), 25.781, Qt::AlignHCenter, 10},
                  {QStringLiteral("Descrição do Erro"), 83.785, Qt::AlignLeft, 9},
                  {QString(), 87.884, Qt::AlignHCenter, 7, {normal, destaque}}};
    r->rodape = QStringLiteral("Dorvanex - Sistemas Coperativos");
    r->formatoEmissao = QStringLiteral("%1");
    r->formatoPagina = QStringLiteral("Página %1 de %2");
    for (Q_ListError.first(); !Q_ListError.eof(); Q_ListError.next()) {
        auto texto = [&](const char* coluna) { return Q_ListError.fieldByName(QLatin1String(coluna)).asString(); };
        // Both samples share the third cell; the line break separates them so that each takes its
        // own style, normal and then destaque.
        r->linhas.append({texto("CODIGO"), texto("DESCRICAO"), texto("LABEL1") + QLatin1Char('\n') + texto("LABEL2")});
    }
    return r;
}

void mostrarTabelaErros(QWidget* pai)
{
    // Declared before the preview and so destroyed after it: the report outlives the window that
    // shows it.
    const auto relatorio = montarTabelaErros();
    forms::TF_Preview preview(pai);
    preview.Execute(*relatorio);
}

} // namespace station::ui
