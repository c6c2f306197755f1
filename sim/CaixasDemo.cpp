/*
 * Supplies the strings that a simulator sends as boxes. The caller first passes its arguments
 * through opcao; caixas and framesAplipack then return the strings given there unchanged, or else
 * format the rows that preEtiquetas reads from the database. With neither strings nor a database
 * URL the result is empty.
 */
#include "CaixasDemo.h"

#include "db/DatabaseUrl.h"
#include "db/Query.h"
#include "db/Session.h"

#include <cmath>
#include <stdexcept>

namespace sim {

// Steps i onto the value, so the caller's own ++i reaches the next option. An unknown option
// leaves i alone and returns false; a missing value reads as empty.
bool FonteCaixas::opcao(const QStringList& args, int& i)
{
    const QString a = args[i];
    const QString v = i + 1 < args.size() ? args[i + 1] : QString();
    if (a == QLatin1String("--box") || a == QLatin1String("--frame")) m_dados << v;
    else if (a == QLatin1String("--demo-db")) m_url = v;
    else if (a == QLatin1String("--line")) m_linha = v.toInt();
    else if (a == QLatin1String("--count")) m_quantidade = v.toInt();
    else return false;
    ++i;
    return true;
}

QList<FonteCaixas::PreEtiqueta> FonteCaixas::preEtiquetas() const
{
    if (m_url.isEmpty()) return {};
    db::Session sessao(QStringLiteral("Simulador"));
    sessao.open(db::DatabaseUrl::parse(m_url));
    db::Query q(QStringLiteral("Simulador"));
    q.setSql(QStringList{
        QStringLiteral("SELECT pe.id_pre_etiqueta, pe.id_alfa, p.codigo_produto, NVL(p.peso_bruto, 10) peso_bruto"),
        QStringLiteral("  FROM kordo_pcp.pre_etiqueta pe"),
        QStringLiteral("  JOIN kordo_ven.produto p ON p.sequencial_produto = pe.sequencial_produto"),
        QStringLiteral(" WHERE pe.id_linha_producao = :linha"),
        QStringLiteral("   AND NOT EXISTS (SELECT 1 FROM kordo_pcp.lote_entrada le WHERE le.id_pre_etiqueta = pe.id_pre_etiqueta)"),
        QStringLiteral(" ORDER BY pe.id_pre_etiqueta")});
    q.paramByName(QStringLiteral("linha")).setFloat(m_linha);
    q.open();
    QList<PreEtiqueta> lista;
    for (q.first(); !q.eof() && lista.size() < m_quantidade; q.next())
        lista.append({q.fieldByName(QStringLiteral("id_pre_etiqueta")).asString(), q.fieldByName(QStringLiteral("id_alfa")).asString(),
                      q.fieldByName(QStringLiteral("codigo_produto")).asString(), q.fieldByName(QStringLiteral("peso_bruto")).asFloat()});
    sessao.close();
    // A database without a free pre-label is an error, unlike a missing URL, which returns an
    // empty list above.
    if (lista.isEmpty()) throw std::runtime_error("nenhuma pré-etiqueta livre nessa linha do banco de demonstração");
    return lista;
}

QStringList FonteCaixas::caixas(int tamanho) const
{
    if (!m_dados.isEmpty()) return m_dados;
    QStringList r;
    for (const PreEtiqueta& p : preEtiquetas()) {
        // Product 1001 with id 200001 gives 0000010010000200001R1004%, 25 characters.
        const QString inicio = QStringLiteral("%1%2R10%3%").arg(p.produto, 9, QLatin1Char('0')).arg(p.id, 10, QLatin1Char('0')).arg(4, 2, 10, QLatin1Char('0'));
        const QString gramas = QString::number(std::llround(p.pesoKg * 1000));
        // The 1 is the final g: for 32 characters 6 digits remain, so 10 kg becomes 010000g. The
        // width is a minimum; longer numbers are not cut.
        const int largura = tamanho > 0 ? tamanho - int(inicio.size()) - 1 : 0;
        r << inicio + QStringLiteral("%1").arg(gramas, largura, QLatin1Char('0')) + QLatin1Char('g');
    }
    return r;
}

QStringList FonteCaixas::framesAplipack() const
{
    if (!m_dados.isEmpty()) return m_dados;
    QStringList r;
    for (const PreEtiqueta& p : preEtiquetas()) {
        // Cut, not rounded, to five characters: 12.5 gives 12.50 and 101.25 gives 101.2.
        QString peso = QString::number(p.pesoKg, 'f', 3).left(5);
        // Built in pieces: in one pattern "%2004" would read as placeholder 20.
        r << QStringLiteral("01%1 %2").arg(p.idAlfa.left(7), 7).arg(p.produto, 6, QLatin1Char('0'))
                 + QStringLiteral("004 %1").arg(peso, 5, QLatin1Char('0'));
    }
    return r;
}

} // namespace sim
