#pragma once
#include "db/Session.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace db {

// What one handled box leaves in kordo_pcp.producao_automatica; the server's
// clock, the database user and the id are filled in by the writer.
struct EventoProducao {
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
// The same row with its id drawn by the insert itself, for a caller that does
// not read it back: in a transaction it waits for nothing and goes out with
// the next statement that does, or with the commit.
void InsereProducaoAutomaticaSemId(const EventoProducao& evento, const QString& databaseName = db::Session::DefaultName);

} // namespace db
