#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

// Small recurring questions to the database. Each routine runs its own
// statement on "Data_Base" (SetarDataUtilizacaoLayout on the caller's
// database), so they may be called from any thread.
namespace db {

class Query;

// The server's clock.
QDateTime DataHoraServidor();

// Next value of a sequence. Any failure reads "Sequence <name> não existe!";
// the real cause stays in the error's statement text and in the log.
double ProximoSequencial(const QString& nome);
// Next values of several sequences, in the order named, in one statement.
std::vector<double> ProximosSequenciais(const QStringList& nomes);
// The select list that draws them, for a statement that reads other things
// too (columns S0, S1, ...), and the values a row of it drew.
QString colunasProximosSequenciais(const QStringList& nomes);
std::vector<double> valoresProximosSequenciais(const Query& q, qsizetype quantos);

// First column of the first row of "SELECT campo FROM tabela WHERE
// campoChave = :1 [AND (extra)]"; null when no row. Table, columns and extra
// are fixed texts of the calling code; only the key is data, always bound.
QVariant BuscaValor(const QString& tabela, const QString& campo, const QString& campoChave,
                    const QString& condicaoExtra, const QVariant& chave);

// A column of KORDO.CONFIG_KORDO; null when the table is empty.
QVariant LerConfiguracao(const QString& campo);

// The session's current company as an int (0 when none is set).
QVariant EmpresaAtual();

// Upper-case name of a company; "<Todas>" for codes <= 0, without a query.
QString NomeEmpresa(double codigo);

// The current company's logo as stored (an image file's bytes); nullopt when
// there is none or it cannot be read. Decoding is the reports' business.
std::optional<QByteArray> LogotipoEmpresa();

// The database login.
QString UsuarioBanco();

// The name the workstation is registered under: the terminal client's name
// when it looks like one, else the computer's name (15 characters at most).
QString NomeEstacao();
// The same choice over given values, for callers that already hold them.
QString NomeEstacao(const QString& clientName, const QString& nomeComputador);

void LimparClausulaIn(int chave);
// Numbers (int, short, unsigned char, float, double), dates and texts only;
// anything else fails with "Tipo de dado inválido!" before touching the table.
void InserirClausulaIn(int chave, const QVariant& valor);

// The layout was used now (through the ERP's layout package).
void SetarDataUtilizacaoLayout(const QString& databaseName, double idLayoutExp);

// Text kept as hexadecimal UTF-16LE code units (four digits per character).
QString HexParaTexto(const QByteArray& hex);

// Upper case of the letters a to z only; other characters stay as they are.
QString MaiusculasAZ(const QString& texto);

} // namespace db
