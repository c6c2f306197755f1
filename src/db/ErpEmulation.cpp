/*
 * Answers in C++ the ERP package functions that SQL statements call, for an engine that has no
 * such packages. Each emulated function receives the session's package state, a reader for its own
 * lookups and the arguments as variants, and the table at the end ties it to its qualified name
 * and argument count. Only the two company functions use the shared state: the setter stores what
 * the getter later returns, so the company must be set before it is read. The rules for messages,
 * state words and lot labels are free functions that need neither a session nor a database.
 */
#include "ErpEmulation.h"
#include "DbError.h"

#include <QDateTime>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace db {
namespace {

QVariant setEmpresa(SessionPackageState& st, ErpReader&, const QVariantList& a)
{
    // value(0) gives an invalid variant when the list is short, and that counts as null. A null or
    // missing argument thus clears the company, and a later read gives null and not 0.
    st.empresa = a.value(0).isNull() ? std::nullopt : std::optional<double>(a.value(0).toDouble());
    return a.value(0);
}

QVariant getEmpresa(SessionPackageState& st, ErpReader&, const QVariantList&)
{
    return st.empresa ? QVariant(*st.empresa) : QVariant();
}

QVariant mensagemErro(SessionPackageState&, ErpReader&, const QVariantList& a)
{
    // Without this test a null message would become an empty string, match no code and come back
    // as the text for an unforeseen error.
    if (a.value(0).isNull()) return {};
    const QString m = mensagemOperador(a.value(0).toString());
    return m.isEmpty() ? QVariant() : QVariant(m);
}

// Gross weight of a box of the product: net + per package (the order's tare
// when above 0, else the packaging's weight) + the plastic film per piece
// (at least one) when the packaging uses it; nulls as 0.
QVariant pesoBrutoProduto(SessionPackageState&, ErpReader& db, const QVariantList& a)
{
    if (a.value(0).isNull()) return {};
    const double liquido = a.value(1).toDouble(), pecas = a.value(2).toDouble();
    const double embalagens = a.value(3).toDouble(), taraOrdem = a.value(4).toDouble();
    // The arguments stand in the order of the markers, and the order's tare goes in twice because
    // it is both tested and used. Net 20, 10 pieces, 2 packages, no order tare, packaging of 0.5
    // and film of 0.01: the tare is 0.5 * 2 + 0.01 * 10 = 1.1 and the result 21.1.
    const auto tara = db.scalar(
        "SELECT (CASE WHEN :t1 > 0 THEN :t2 ELSE NVL(e.peso, 0) END) * :qe"
        "       + CASE WHEN NVL(e.utiliza_embalagem_plastica, 0) = 1 THEN NVL(e.peso_embalagem_plastica, 0) * :pc ELSE 0 END tara"
        "  FROM kordo_ven.produto p LEFT JOIN kordo_ven.embalagem e ON e.id_embalagem = p.id_embalagem"
        " WHERE p.sequencial_produto = :seq",
        {taraOrdem, taraOrdem, embalagens, std::max(pecas, 1.0), a.value(0).toDouble()});
    // No row means the product does not exist, and the answer is null, not the bare net weight. A
    // product without packaging still has its row through the left join and gets just the order's
    // tare, if there is one.
    if (!tara || tara->isNull()) return {};
    // Rounded to four decimals: 21.10004 gives 21.1 and 21.10006 gives 21.1001.
    return QVariant(std::round((liquido + tara->toDouble()) * 10000.0) / 10000.0);
}

// State of a production order in the production control: its newest history row.
QVariant situacaoTabelaPcp(SessionPackageState&, ErpReader& db, const QVariantList& a)
{
    // the newest row: latest start, then latest key; a closed 'I' row reads as 'C'
    const auto s = db.scalar(
        "SELECT CASE WHEN h.situacao = 'I' AND h.data_fim IS NOT NULL THEN 'C' ELSE h.situacao END"
        "  FROM kordo_pcp.historico_horas_tabela_pcp h"
        " WHERE h.id_tabela_pcp = :id"
        " ORDER BY h.data_inicio DESC, h.id_historico_horas_tabela_pcp DESC",
        {a.value(0).toDouble()});
    // An order without history and a null state both become an empty string, which is worded as
    // not started.
    return QVariant(situacaoDescricao(s && !s->isNull() ? s->toString() : QString()));
}

QVariant etiquetaLote(SessionPackageState&, ErpReader&, const QVariantList& a)
{
    QDateTime data;
    const QVariant d = a.value(0);
    // The date may come as a date-time or as text. Of a text only the first ten characters are
    // parsed, so a time after them does no harm. A null or unreadable date leaves data invalid,
    // and the label then has no date parts.
    if (d.typeId() == QMetaType::QDateTime) data = d.toDateTime();
    else if (!d.isNull()) data = QDateTime::fromString(d.toString().left(10), QStringLiteral("yyyy-MM-dd"));
    // Going through a 64-bit integer gives plain digits without a decimal point or exponent. A
    // null sequence stays empty here and is later padded to 000.
    const QString seq = a.value(2).isNull() ? QString() : QString::number(qint64(std::llround(a.value(2).toDouble())));
    return QVariant(formatarEtiquetaLote(data, a.value(1).toString(), seq, a.value(3).toString()));
}

// The plant keeps no shift plan here: every order is visible on every shift.
QVariant visualizaOpTurno(SessionPackageState&, ErpReader&, const QVariantList&) { return QVariant(1.0); }

} // namespace

// Looks for known codes and phrases of Oracle, SQLite and PostgreSQL anywhere in the technical
// text, ignoring case. The tests run from top to bottom and the first match wins, so a new test
// must be placed with regard to those above it.
QString mensagemOperador(const QString& tecnica)
{
    auto has = [&](const char* m) { return tecnica.contains(QString::fromUtf8(m), Qt::CaseInsensitive); };
    auto any = [&](std::initializer_list<const char*> ms) {
        for (const char* m : ms) if (has(m)) return true;
        return false;
    };
    if (any({"ORA-00001", "UNIQUE constraint failed", "duplicate key value"}))
        return QStringLiteral("Registro já cadastrado. Verifique os dados informados.");
    if (any({"ORA-01400", "ORA-01407", "NOT NULL constraint failed", "null value in column"}))
        return QStringLiteral("Campo obrigatório não informado.");
    if (has("ORA-02291")) return QStringLiteral("Registro relacionado não encontrado.");
    if (has("ORA-02292")) return QStringLiteral("Registro não pode ser excluído: existem registros dependentes.");
    if (any({"ORA-12899", "ORA-01438", "value too long", "numeric field overflow"}))
        return QStringLiteral("Valor maior que o permitido para o campo.");
    if (any({"ORA-01722", "ORA-06502", "invalid input syntax"})) return QStringLiteral("Valor numérico inválido.");
    if (any({"ORA-01830", "ORA-01843", "ORA-01847", "ORA-01861"})) return QStringLiteral("Data inválida.");
    if (any({"ORA-00054", "ORA-00060", "database is locked", "deadlock detected"}))
        return QStringLiteral("Registro em uso por outro usuário. Tente novamente.");
    if (any({"ORA-01013", "canceling statement"})) return QStringLiteral("Operação cancelada pelo usuário.");
    // The word connection alone could appear in other errors, so it counts only together with
    // closed, lost or refused.
    if (any({"ORA-03113", "ORA-03114", "ORA-12541", "ORA-12170"}) || (has("connection") && any({"closed", "lost", "refused"})))
        return QStringLiteral("Conexão com o banco de dados perdida. Verifique a rede e entre novamente no sistema.");
    // an application error of the ERP carries the operator's text after its code
    static const QRegularExpression app(QStringLiteral("ORA-20\\d{3}: ?([^\\n]*)"));
    // The capture ends at the line break, so call stack lines below the message are dropped:
    // "ORA-20001: Lote fechado" followed by more lines gives "Lote fechado". A code with no text
    // after it falls through to the tests below.
    if (const auto m = app.match(tecnica); m.hasMatch() && !m.captured(1).trimmed().isEmpty()) return m.captured(1).trimmed();
    // This message is already worded for a reader and names the sequence, so it is returned whole.
    if (has("Sequence ") && has("não existe")) return tecnica;
    return QStringLiteral("Ocorreu um erro não previsto. Copie as informações técnicas e entre em contato com o suporte.");
}

// The comparison is exact. Anything but these four letters, including an empty string or a
// lower-case letter, reads as not started.
QString situacaoDescricao(const QString& situacao)
{
    if (situacao == QLatin1String("I")) return QStringLiteral("Iniciada");
    if (situacao == QLatin1String("P") || situacao == QLatin1String("C")) return QStringLiteral("Pausada");
    if (situacao == QLatin1String("F")) return QStringLiteral("Finalizada");
    return QStringLiteral("Não Iniciada");
}

// With no format, day 5, month 3, year 2024, product 1234 and sequence 7 give 05 + 03 + 24 + 1234
// + 007, that is 0503241234007.
QString formatarEtiquetaLote(const QDateTime& data, const QString& codigoProduto, const QString& sequencia,
                             const QString& formatacao)
{
    const QString f = formatacao.isEmpty() ? QStringLiteral("DDMMAAPRODSEQ") : formatacao;
    // An invalid date makes its parts empty: the label gets shorter, but is still built.
    auto part = [&](const char* fmt) { return data.isValid() ? data.toString(QLatin1String(fmt)) : QString(); };
    // one pass over the format, so a product code never gets read as a token
    QString out;
    for (qsizetype i = 0; i < f.size();) {
        const QStringView rest = QStringView(f).mid(i);
        // AAAA has to be tested before AA, or a four-digit year would come out as the two-digit
        // one twice, 2424 for 2024. Characters that start no token are copied as they are, one by
        // one.
        if (rest.startsWith(u"AAAA")) { out += part("yyyy"); i += 4; }
        else if (rest.startsWith(u"AA")) { out += part("yy"); i += 2; }
        else if (rest.startsWith(u"MM")) { out += part("MM"); i += 2; }
        else if (rest.startsWith(u"DD")) { out += part("dd"); i += 2; }
        else if (rest.startsWith(u"PROD")) { out += codigoProduto; i += 4; }
        else if (rest.startsWith(u"SEQ")) { out += sequencia.rightJustified(3, QLatin1Char('0')); i += 3; }
        else out += f[i++];
    }
    return out;
}

// The table is built on the first call and then shared by reference. The functions read their
// arguments by position and see null for a missing one, so a count too low here would show up as
// null arguments and not as an error.
const std::vector<ErpFunction>& erpFunctions()
{
    static const std::vector<ErpFunction> fns = {
        {"kordo.pkg_kordo.set_empresa", 1, setEmpresa},
        {"kordo.pkg_kordo.get_empresa", 0, getEmpresa},
        {"kordo.pkg_erro.mensagem_erro", 1, mensagemErro},
        {"kordo_ven.peso_bruto_produto", 5, pesoBrutoProduto},
        {"kordo_pcp.pkg_historico_horas_tabela_pcp.situacao_tabela_pcp", 1, situacaoTabelaPcp},
        {"kordo_pcp.pkg_lote_separacao.etiqueta_lote", 4, etiquetaLote},
        {"kordo_pcp.pkg_linha_producao.visualizaopturno", 2, visualizaOpTurno},
    };
    return fns;
}

} // namespace db
