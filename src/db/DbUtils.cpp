/*
 * Runs short statements, written in Oracle's SQL, for sequences, settings, company data and the
 * rows of KORDO.CLAUSULA_IN, and holds a few text conversions. The queries here open their own
 * Query on the default session and read the first row; where the value's type is only known at run
 * time, bindTyped picks how to bind it. Drawing sequences takes two halves that share the column
 * names S0, S1 and so on: one builds the select list, the other reads the row. Names of tables,
 * columns and sequences are joined into the SQL as they stand, so they must come from code, not
 * from data.
 */
#include "DbUtils.h"
#include "db/Log.h"
#include "DbError.h"
#include "ErpGateway.h"
#include "Query.h"

#include <cctype>
#include <unistd.h>

namespace db {
namespace {

const QString kDataBase = Session::DefaultName;

// Narrower than the numbers bindTyped accepts: a UInt or LongLong answers false here, so
// InserirClausulaIn refuses it, while BuscaValor takes it as a key.
bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UChar:
    case QMetaType::Float:
    case QMetaType::Double: return true;
    default: return false;
    }
}

bool isDate(const QVariant& v) { return v.typeId() == QMetaType::QDateTime || v.typeId() == QMetaType::QDate; }

bool isText(const QVariant& v) { return v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray; }

// Values reach the server typed: a number or a date as text would depend on
// how each engine reads "1,5" or "05/03/2024".
void bindTyped(Param& p, const QVariant& v)
{
    // A null still gets a data type, set before the value is cleared. The test comes first because
    // a null QVariant can carry a numeric or date type and would otherwise be bound as that type's
    // default.
    if (!v.isValid() || v.isNull()) { p.setDataType(DataType::Text); p.clear(); return; }
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    // Integers travel as double too, which is exact up to 2^53.
    case QMetaType::Double: p.setFloat(v.toDouble()); break;
    case QMetaType::QDateTime: p.setDateTime(v.toDateTime()); break;
    case QMetaType::QDate: p.setDate(v.toDate()); break;
    // Bytes are taken as UTF-8 text, not as binary data.
    case QMetaType::QByteArray: p.setText(QString::fromUtf8(v.toByteArray())); break;
    default: p.setText(v.toString());
    }
}

QString computerName()
{
    // The zeroed buffer and the size less one keep a terminator in place even if the name is cut
    // to fit.
    char buf[256] = {};
    if (gethostname(buf, sizeof buf - 1) != 0) return QString();
    // the plant registers workstations by their 15-character network name
    return QString::fromLocal8Bit(buf).left(15);
}

} // namespace

QDateTime DataHoraServidor()
{
    Query q(kDataBase);
    q.setSql(QStringLiteral("SELECT SYSDATE Data FROM DUAL"));
    q.open();
    return q.fieldByName(QStringLiteral("Data")).asDateTime();
}

// The number is the count of columns so far, so {"A", "B"} gives "A.NEXTVAL S0, B.NEXTVAL S1".
QString colunasProximosSequenciais(const QStringList& nomes)
{
    QStringList colunas;
    for (const QString& nome : nomes)
        colunas << nome.trimmed() + QStringLiteral(".NEXTVAL S") + QString::number(colunas.size());
    return colunas.join(QStringLiteral(", "));
}

// Needs a row from a statement that used the list above, with quantos equal to the number of names
// given there; the values come back in that order.
std::vector<double> valoresProximosSequenciais(const Query& q, qsizetype quantos)
{
    std::vector<double> valores;
    for (qsizetype i = 0; i < quantos; ++i) valores.push_back(q.fieldByName(QStringLiteral("S") + QString::number(i)).asFloat());
    return valores;
}

// Every failure is rethrown with the same message, the real cause going into the statement text.
// TransientError must be caught before its base DatabaseError, or a lock conflict would lose the
// type that tells the caller a retry is possible.
std::vector<double> ProximosSequenciais(const QStringList& nomes)
{
    QStringList seqs;
    for (const QString& nome : nomes) seqs << nome.trimmed();
    const QString nomesJuntos = seqs.join(QStringLiteral(", "));
    const QString msg = QStringLiteral("Sequence %1 não existe!").arg(nomesJuntos);
    const QString sql = QStringLiteral("SELECT ") + colunasProximosSequenciais(seqs) + QStringLiteral(" FROM DUAL");
    try {
        Query q(kDataBase);
        q.setSql(sql);
        q.open();
        return valoresProximosSequenciais(q, seqs.size());
    } catch (const TransientError& e) {
        // a lock conflict: the caller's transaction may still retry
        qCWarning(lcDb, "ProximoSequencial(%s): %s", qUtf8Printable(nomesJuntos), qUtf8Printable(e.message()));
        throw TransientError(msg, e.message() + QLatin1Char('\n') + e.statement());
    } catch (const DatabaseError& e) {
        qCWarning(lcDb, "ProximoSequencial(%s): %s", qUtf8Printable(nomesJuntos), qUtf8Printable(e.message()));
        throw DatabaseError(msg, e.message() + QLatin1Char('\n') + e.statement());
    } catch (const std::exception& e) {
        qCWarning(lcDb, "ProximoSequencial(%s): %s", qUtf8Printable(nomesJuntos), e.what());
        // Other exceptions carry no statement of their own, so the SQL built above is added.
        throw DatabaseError(msg, QString::fromLocal8Bit(e.what()) + QLatin1Char('\n') + sql);
    }
}

double ProximoSequencial(const QString& nome)
{
    // One name yields one value, so front() has an element to return.
    return ProximosSequenciais({nome}).front();
}

QVariant BuscaValor(const QString& tabela, const QString& campo, const QString& campoChave,
                    const QString& condicaoExtra, const QVariant& chave)
{
    Query q(kDataBase);
    q.addSql(QStringLiteral("SELECT ") + campo + QStringLiteral(" FROM ") + tabela + QStringLiteral(" WHERE ") + campoChave
             + QStringLiteral(" = :1"));
    // The parentheses hold an OR inside the extra condition: without them "key = :1 AND A OR B"
    // would also match rows of other keys.
    if (!condicaoExtra.isEmpty())
        q.addSql(QStringLiteral("AND (") + condicaoExtra + QLatin1Char(')'));
    bindTyped(q.paramByName(QStringLiteral("1")), chave);
    q.open();
    if (q.eof()) return QVariant();
    return q.field(0).value();
}

QVariant LerConfiguracao(const QString& campo)
{
    Query q(kDataBase);
    // There is no WHERE clause: the first row returned is the one read. The same text names the
    // selected column and the field read back, so it has to be a plain column name.
    q.setSql(QStringLiteral("SELECT ") + campo + QStringLiteral(" FROM KORDO.CONFIG_KORDO"));
    q.open();
    if (q.eof()) return QVariant();
    return q.fieldByName(campo).value();
}

QVariant EmpresaAtual()
{
    Query q(kDataBase);
    q.setSql(QStringLiteral("select KORDO.PKG_KORDO.Get_Empresa EMPRESA from dual"));
    q.open();
    if (q.eof()) return QVariant(0);
    return QVariant(int(q.fieldByName(QStringLiteral("EMPRESA")).asInteger()));
}

QString NomeEmpresa(double codigo)
{
    if (codigo <= 0) return QStringLiteral("<Todas>");
    Query q(kDataBase);
    q.setSql(QStringLiteral("select RAZAO_SOCIAL NOME from KORDO_FIS.EMPRESA WHERE Codigo_Empresa=:empresa"));
    q.paramByName(QStringLiteral("empresa")).setFloat(codigo);
    q.open();
    // An unknown code gives a null string, distinct from the "<Todas>" of codes up to 0.
    if (q.eof()) return QString();
    return MaiusculasAZ(q.fieldByName(QStringLiteral("NOME")).asString());
}

std::optional<QByteArray> LogotipoEmpresa()
{
    try {
        Query q(kDataBase);
        q.setSql(QStringList{QStringLiteral("SELECT LOGOTIPO FROM KORDO_FIS.EMPRESA"),
                             QStringLiteral(" WHERE CODIGO_EMPRESA = KORDO.PKG_KORDO.GET_EMPRESA")});
        q.open();
        if (q.eof()) return std::nullopt;
        const Field f = q.fieldByName(QStringLiteral("LOGOTIPO"));
        if (f.isNull()) return std::nullopt;
        return f.asBytes();
    } catch (...) {
        // Nothing is logged or passed on, so a caller cannot tell a failed read from a company
        // without a logo.
        return std::nullopt;
    }
}

QString UsuarioBanco()
{
    Query q(kDataBase);
    // USER is a reserved word in Oracle, hence the quoted alias; the value is read by position.
    q.setSql(QStringLiteral("SELECT USER \"USER\" FROM DUAL"));
    q.open();
    return q.field(0).asString();
}

QString NomeEstacao(const QString& clientName, const QString& nomeComputador)
{
    // The trimmed copy serves only the tests; a name that passes is returned from the untrimmed
    // text. "PC1" has under four characters and gives way to the computer's name, "CAIXA01" is
    // kept. The comparisons with the fixed names are case-sensitive.
    const QString t = clientName.trimmed();
    const bool usarComputador = t.isEmpty() || t == QLatin1String("Console") || t == QLatin1String("MS Sans Serif")
        || t.size() < 4 || clientName.contains(QLatin1Char('?')) || clientName.contains(QChar(0x00FF));
    return MaiusculasAZ(usarComputador ? nomeComputador : clientName);
}

QString NomeEstacao()
{
    return NomeEstacao(qEnvironmentVariable("ClientName"), computerName());
}

// Removes all rows under the key at once, whereas InserirClausulaIn adds one row per call, so a
// list of values takes several inserts.
void LimparClausulaIn(int chave)
{
    Query q(kDataBase);
    q.setSql(QStringLiteral("DELETE KORDO.CLAUSULA_IN WHERE CHAVE = :Chave"));
    q.paramByName(QStringLiteral("Chave")).setInteger(chave);
    q.execSql();
}

void InserirClausulaIn(int chave, const QVariant& valor)
{
    QString coluna;
    // An empty column name marks a refused value. Null is tested first because a null QVariant may
    // still report a number, date or text type.
    if (valor.isNull() || !valor.isValid()) coluna.clear();
    else if (isNumber(valor)) coluna = QStringLiteral("NUMERO ) ");
    else if (isDate(valor)) coluna = QStringLiteral("DATA )");
    else if (isText(valor)) coluna = QStringLiteral("CARACTER ) ");
    if (coluna.isEmpty())
        throw DatabaseError(QStringLiteral("Tipo de dado inválido!"));

    Query q(kDataBase);
    // The parenthesis opened here is closed by the column fragment: a number gives "( CHAVE ,
    // NUMERO )".
    q.addSql(QStringLiteral("INSERT INTO KORDO.CLAUSULA_IN ( CHAVE , "));
    q.addSql(coluna);
    q.addSql(QStringLiteral("VALUES ( :CHAVE , :DADOS )"));
    q.paramByName(QStringLiteral("CHAVE")).setInteger(chave);
    bindTyped(q.paramByName(QStringLiteral("DADOS")), valor);
    q.execSql();
}

void SetarDataUtilizacaoLayout(const QString& databaseName, double idLayoutExp)
{
    ErpGateway::daSessao(databaseName)->setarDataUtilizacaoLayout(idLayoutExp);
}

QString HexParaTexto(const QByteArray& hex)
{
    // An odd last digit is dropped by the division.
    const qsizetype n = hex.size() / 2;
    QByteArray bytes;
    bytes.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        bool ok = false;
        const int b = hex.mid(2 * i, 2).toInt(&ok, 16);
        // "+1" or " 1" would pass toInt: only two real digits make a byte
        if (!ok || !isxdigit(uchar(hex[2 * i])) || !isxdigit(uchar(hex[2 * i + 1]))) break;
        bytes.append(char(b));
    }
    // the text ends where the digits stop
    const qsizetype units = bytes.size() / 2;
    // Two bytes make one unit, low byte first: "41004200" is the bytes 41 00 42 00 and reads "AB".
    // A single byte left over is ignored, and the loop fills every unit of the uninitialised
    // string.
    QString out(units, Qt::Uninitialized);
    for (qsizetype i = 0; i < units; ++i)
        out[i] = QChar(char16_t(uchar(bytes[2 * i]) | (uchar(bytes[2 * i + 1]) << 8)));
    return out;
}

// Works on a copy and keeps the length; toUpper would also change accented letters, whereas here
// "são" becomes "SãO".
QString MaiusculasAZ(const QString& texto)
{
    QString out = texto;
    for (QChar& c : out)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - 'a' + 'A');
    return out;
}

} // namespace db
