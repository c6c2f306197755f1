#pragma once
#include "db/Session.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace db {

// What one handled box leaves in kordo_pcp.producao_automatica; the server's
// clock and the database user are filled in by the writer, and the id too
// unless the caller drew it with its other sequence values.
struct EventoProducao {
    std::optional<double> id;
    std::optional<double> idLinhaProducao;
    std::optional<double> idPreEtiqueta;
    std::optional<double> idLoteEntrada;
    std::optional<QDateTime> dataProducao;
    QString stringPlc;
    QString mensagemErro;
    std::optional<double> idTabelaPcp;
    int origemAutomatica = 1; // 0: written by a label job that records its own box
};

// Q_InsereProducao_Automatica: the only writer of event rows. Uses its own
// statement per call, so any thread may call it, inside a db::Transaction or
// not. Text longer than its column is cut, and mensagem_erro says so.
// Returns the new id_producao_automatica.
double InsereProducaoAutomatica(const EventoProducao& evento, const QString& databaseName = db::Session::DefaultName);

} // namespace db
