#include "ErpEmulation.h"
#include "DbError.h"

#include <QDateTime>
#include <QRegularExpression>
#include <cmath>

namespace db {
namespace {

QVariant setEmpresa(SessionPackageState& st, ErpReader&, const QVariantList& a)
{
    st.empresa = a.value(0).isNull() ? std::nullopt : std::optional<double>(a.value(0).toDouble());
    return a.value(0);
}

QVariant getEmpresa(SessionPackageState& st, ErpReader&, const QVariantList&)
{
    return st.empresa ? QVariant(*st.empresa) : QVariant();
}

QVariant mensagemErro(SessionPackageState&, ErpReader&, const QVariantList& a)
{
    if (a.value(0).isNull()) return {};
    const QString m = mensagemOperador(a.value(0).toString());
    return m.isEmpty() ? QVariant() : QVariant(m);
}

// Gross weight of a box of the product: net + packaging (the order's tare
// when given, else the packaging's weight, plus the plastic film) per
// package + the product's production tare per piece.
QVariant pesoBrutoProduto(SessionPackageState&, ErpReader& db, const QVariantList& a)
{
    if (a.value(0).isNull()) return {};
    const double liquido = a.value(1).toDouble(), pecas = a.value(2).toDouble();
    const double embalagens = a.value(3).isNull() ? 1 : a.value(3).toDouble();
    const double taraOrdem = a.value(4).toDouble();
    const auto tara = db.scalar(
        "SELECT (CASE WHEN :t1 = 0 THEN NVL(e.peso, 0) ELSE :t2 END"
        "        + CASE WHEN NVL(e.utiliza_embalagem_plastica, 0) = 1 THEN NVL(e.peso_embalagem_plastica, 0) ELSE 0 END) * :qe"
        "       + :pc * NVL(p.tara_producao, 0) tara"
        "  FROM kordo_ven.produto p LEFT JOIN kordo_ven.embalagem e ON e.id_embalagem = p.id_embalagem"
        " WHERE p.sequencial_produto = :seq",
        {taraOrdem, taraOrdem, embalagens, pecas, a.value(0).toDouble()});
    if (!tara || tara->isNull()) return {};
    return QVariant(std::round((liquido + tara->toDouble()) * 10000.0) / 10000.0);
}

// State of a production order in the production control: its newest history row.
QVariant situacaoTabelaPcp(SessionPackageState&, ErpReader& db, const QVariantList& a)
{
    const auto s = db.scalar(
        "SELECT h.situacao FROM kordo_pcp.historico_horas_tabela_pcp h"
        " WHERE h.id_historico_horas_tabela_pcp = (SELECT MAX(x.id_historico_horas_tabela_pcp)"
        "          FROM kordo_pcp.historico_horas_tabela_pcp x WHERE x.id_tabela_pcp = :id)",
        {a.value(0).toDouble()});
    return QVariant(situacaoDescricao(s && !s->isNull() ? s->toString() : QString()));
}

QVariant etiquetaLote(SessionPackageState&, ErpReader&, const QVariantList& a)
{
    QDateTime data;
    const QVariant d = a.value(0);
    if (d.typeId() == QMetaType::QDateTime) data = d.toDateTime();
    else if (!d.isNull()) data = QDateTime::fromString(d.toString().left(10), QStringLiteral("yyyy-MM-dd"));
    const QString seq = a.value(2).isNull() ? QString() : QString::number(qint64(std::llround(a.value(2).toDouble())));
    return QVariant(formatarEtiquetaLote(data, a.value(1).toString(), seq, a.value(3).toString()));
}

// The plant keeps no shift plan here: every order is visible on every shift.
QVariant visualizaOpTurno(SessionPackageState&, ErpReader&, const QVariantList&) { return QVariant(1.0); }

} // namespace

QString mensagemOperador(const QString& tecnica)
{
    struct Regra { const char* const* marcas; const char* texto; };
    static const char* const unico[] = {"ORA-00001", "UNIQUE constraint failed", "duplicate key value", nullptr};
    static const char* const obrigatorio[] = {"ORA-01400", "ORA-01407", "NOT NULL constraint failed", "null value in column", nullptr};
    static const char* const relacionado[] = {"ORA-02291", "ORA-02292", "FOREIGN KEY constraint failed", "violates foreign key constraint", nullptr};
    static const char* const bloqueio[] = {"ORA-00054", "ORA-00060", "database is locked", "deadlock detected", "could not obtain lock", nullptr};
    static const char* const conexao[] = {"ORA-03113", "ORA-03114", "ORA-12541", "ORA-12170", "server closed the connection", "could not connect to server", nullptr};
    static const Regra regras[] = {
        {unico, "Registro já cadastrado. Verifique os dados informados."},
        {obrigatorio, "Informação obrigatória não preenchida."},
        {relacionado, "Registro relacionado a outras informações. Operação não permitida."},
        {bloqueio, "Registro em uso por outro usuário. Tente novamente em alguns instantes."},
        {conexao, "Sem comunicação com o banco de dados. Verifique a rede e tente novamente."},
    };
    for (const Regra& r : regras)
        for (const char* const* m = r.marcas; *m; ++m)
            if (tecnica.contains(QLatin1String(*m), Qt::CaseInsensitive)) return QString::fromUtf8(r.texto);
    // an application error of the ERP carries the operator's text after its code
    static const QRegularExpression app(QStringLiteral("ORA-20\\d{3}:\\s*([^\\n]*?)\\s*(?:ORA-\\d{5}|\\n|$)"));
    if (const auto m = app.match(tecnica); m.hasMatch() && !m.captured(1).isEmpty()) return m.captured(1);
    static const QRegularExpression code(QStringLiteral("^\\s*ORA-\\d{5}:\\s*"));
    QString t = tecnica;
    t.remove(code);
    return t.section(QLatin1Char('\n'), 0, 0).trimmed();
}

QString situacaoDescricao(const QString& situacao)
{
    if (situacao == QLatin1String("I")) return QStringLiteral("Iniciada");
    if (situacao == QLatin1String("P")) return QStringLiteral("Pausada");
    if (situacao == QLatin1String("F")) return QStringLiteral("Finalizada");
    return QStringLiteral("Não Iniciada");
}

QString formatarEtiquetaLote(const QDateTime& data, const QString& codigoProduto, const QString& sequencia,
                             const QString& formatacao)
{
    QString f = formatacao.isEmpty() ? QStringLiteral("{DD}{MM}{AA}-{SEQ}") : formatacao;
    f.replace(QLatin1String("{DD}"), data.isValid() ? data.toString(QStringLiteral("dd")) : QString());
    f.replace(QLatin1String("{MM}"), data.isValid() ? data.toString(QStringLiteral("MM")) : QString());
    f.replace(QLatin1String("{AAAA}"), data.isValid() ? data.toString(QStringLiteral("yyyy")) : QString());
    f.replace(QLatin1String("{AA}"), data.isValid() ? data.toString(QStringLiteral("yy")) : QString());
    f.replace(QLatin1String("{PRODUTO}"), codigoProduto);
    f.replace(QLatin1String("{SEQ}"), sequencia.rightJustified(3, QLatin1Char('0')));
    return f;
}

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
