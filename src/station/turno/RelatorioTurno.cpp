/*
 * Turns the event rows of a production line over a period into figures per product, and those
 * figures into semicolon-separated text. lerTurno runs two queries over the same period, one for
 * recorded boxes and one for refusals, and gathers both into one map keyed by product. It then
 * adds catalogue data and weight limits and hands over a sorted list. The ProdutoTurno methods
 * work out totals, deviation and giveaway on demand from the stored weights, so nothing derived
 * can go stale. csvTurno reads the finished DadosTurno without touching the database.
 */
#include "RelatorioTurno.h"

#include "base/NumeroDecimal.h"
#include "db/DbError.h"
#include "db/OracleFormat.h"
#include "db/Query.h"
#include "station/ErrorCodes.h"
#include "station/Metricas.h"
#include "station/box/CalculosCaixa.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace station::turno {

int ProdutoTurno::recusadas() const
{
    // Adds up event rows, not distinct boxes: a box that left two refusal rows counts twice.
    int n = 0;
    for (const auto& [codigo, caixas] : recusas) n += caixas;
    return n;
}

double ProdutoTurno::totalLiquido() const { return std::accumulate(pesosLiquidos.begin(), pesosLiquidos.end(), 0.0); }

double ProdutoTurno::media() const { return pesosLiquidos.empty() ? 0 : totalLiquido() / double(pesosLiquidos.size()); }

double ProdutoTurno::desvioPadrao() const
{
    // Dividing by n - 1 needs at least two weights. For 10.0, 10.2 and 10.4 the mean is 10.2, the
    // squares add up to 0.08, and the root of 0.08 / 2 is 0.2.
    if (pesosLiquidos.size() < 2) return 0;
    const double m = media();
    double soma = 0;
    for (double p : pesosLiquidos) soma += (p - m) * (p - m);
    return std::sqrt(soma / double(pesosLiquidos.size() - 1));
}

std::optional<double> ProdutoTurno::giveawayKg() const
{
    // With 10 kg declared and boxes of 10.2, 9.9 and 10.3, this gives 30.4 - 30 = 0.4 kg. A
    // negative result means the boxes together fell short. No value, unlike 0, means there was
    // nothing to compare.
    if (!pesoDeclarado || pesosLiquidos.empty()) return std::nullopt;
    return totalLiquido() - *pesoDeclarado * double(pesosLiquidos.size());
}

std::optional<double> ProdutoTurno::giveawayPercentual() const
{
    const std::optional<double> kg = giveawayKg();
    // A present kg already proves that a declared weight and at least one box exist, so the
    // dereference is valid and, with the weight above zero, so is the division below. In the
    // example of 0.4 kg over 30 kg declared, the share is 1.33 percent.
    if (!kg || *pesoDeclarado <= 0) return std::nullopt;
    return *kg / (*pesoDeclarado * double(pesosLiquidos.size())) * 100.0;
}

int ProdutoTurno::abaixoDoDeclarado() const
{
    // A product without a declared weight also gives 0, so this count alone does not tell "none
    // short" from "not comparable". Against 10 kg, a box of 9.9996 rounds to 10000 g and passes,
    // while 9.999 is counted.
    if (!pesoDeclarado) return 0;
    // To the gram the scale and the database keep: binary noise is no shortfall.
    return int(std::count_if(pesosLiquidos.begin(), pesosLiquidos.end(),
                             [&](double p) { return std::round(p * 1000) < std::round(*pesoDeclarado * 1000); }));
}

QDateTime lerMomento(const QString& texto)
{
    const QString t = texto.trimmed();
    // Each format has to match the whole text, so a value with seconds fails the pattern without
    // them and the other way round. The first valid reading wins.
    for (const char* formato : {"dd/MM/yyyy HH:mm:ss", "dd/MM/yyyy HH:mm", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-ddTHH:mm",
                                "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm"}) {
        const QDateTime m = QDateTime::fromString(t, QLatin1String(formato));
        if (m.isValid()) return m;
    }
    for (const char* formato : {"dd/MM/yyyy", "yyyy-MM-dd"}) {
        const QDate d = QDate::fromString(t, QLatin1String(formato));
        // A bare date becomes the first moment of that day in local time, so as the end of a
        // period it leaves that day out.
        if (d.isValid()) return d.startOfDay();
    }
    return {};
}

namespace {

// Binds all four parameters, so a statement passed here needs :sucesso in its own conditions
// besides the three that kFiltroTurno brings.
void filtrarTurno(db::Query& q, double idLinha, const QDateTime& de, const QDateTime& ate)
{
    q.paramByName(QStringLiteral("id_linha")).setFloat(idLinha);
    q.paramByName(QStringLiteral("de")).setDateTime(de);
    q.paramByName(QStringLiteral("ate")).setDateTime(ate);
    q.paramByName(QStringLiteral("sucesso")).setText(QString::fromUtf8(MensagemSucesso));
}

// A weight the report sums and draws. One that is not a number (PostgreSQL's
// numeric holds NaN) would make every figure of its product NaN: it is named instead.
double pesoDaCaixa(const db::Query& q, const QString& coluna)
{
    const double v = q.fieldByName(coluna).asFloat();
    // The message names the box, so each query whose weights pass through here has to select
    // numero_caixa as well.
    if (!std::isfinite(v))
        throw db::DatabaseError(QStringLiteral("O campo %1 da caixa %2 não é um número")
                                    .arg(coluna, q.fieldByName(QStringLiteral("numero_caixa")).asString()));
    return v;
}

// Closed at the start and open at the end, so a row created exactly when one shift ends and the
// next begins is counted once, in the later one. It opens the WHERE clause, so further conditions
// follow with AND, and the event table has to carry the alias pa.
const QString kFiltroTurno = QStringLiteral(" WHERE pa.id_linha_producao = :id_linha AND pa.data_criacao >= :de AND pa.data_criacao < :ate");

// The product's catalogue figures and the window its boxes were held to,
// as the weight check sets it.
void completarProduto(ProdutoTurno& p, double limiteMinimoItem, double limiteMaximoItem)
{
    // Needs sequencialProduto and the weights already in p: the first selects the catalogue row,
    // the second decides whether a window is worked out from the item's limits.
    db::Query q;
    q.setSql(QStringList{QStringLiteral("SELECT codigo_produto, descricao, NVL(peso_liquido, 0) peso_liquido, NVL(peso_bruto, 0) peso_bruto,"),
                         QStringLiteral("       NVL(permite_peso_padrao, 0) permite_peso_padrao, tipo_peso_padrao,"),
                         QStringLiteral("       NVL(variacao_peso_padrao_minimo, 0) variacao_minimo, NVL(variacao_peso_padrao_maximo, 0) variacao_maximo"),
                         QStringLiteral("  FROM kordo_ven.produto WHERE sequencial_produto = :sequencial_produto")});
    q.paramByName(QStringLiteral("sequencial_produto")).setFloat(p.sequencialProduto);
    q.open();
    // A product missing from the catalogue keeps its weights and refusals, with an empty code and
    // no declared weight or limits.
    if (q.eof()) return;
    p.codigo = q.fieldByName(QStringLiteral("codigo_produto")).asString();
    p.descricao = q.fieldByName(QStringLiteral("descricao")).asString();
    PesoPadrao padrao;
    padrao.permitePesoPadrao = q.fieldByName(QStringLiteral("permite_peso_padrao")).asFloat() == 1;
    padrao.tipoPesoPadrao = q.fieldByName(QStringLiteral("tipo_peso_padrao")).asString();
    padrao.pesoLiquido = q.fieldByName(QStringLiteral("peso_liquido")).asFloat();
    padrao.variacaoMinimo = q.fieldByName(QStringLiteral("variacao_minimo")).asFloat();
    padrao.variacaoMaximo = q.fieldByName(QStringLiteral("variacao_maximo")).asFloat();
    // A catalogue weight of zero or null leaves the optional empty, which keeps the giveaway blank
    // instead of measuring every box against 0 kg.
    if (padrao.pesoLiquido > 0) p.pesoDeclarado = padrao.pesoLiquido;
    if (padrao.aplica()) {
        // A standard weight of 10 kg with variations of 0.2 and 0.3 gives a window from 9.8 to
        // 10.3 kg.
        p.limiteMinimo = padrao.pesoLiquido - padrao.variacaoMinimo;
        p.limiteMaximo = padrao.pesoLiquido + padrao.variacaoMaximo;
    } else if (!p.pesosLiquidos.empty()) {
        // Reached only with recorded boxes. For a product that was only refused no item limits
        // were read, so its window stays unset.
        const LimitesPeso l = limitesPeso(limiteMinimoItem, limiteMaximoItem, q.fieldByName(QStringLiteral("peso_bruto")).asFloat());
        p.limiteMinimo = l.minimo;
        p.limiteMaximo = l.maximo;
    }
}

} // namespace

DadosTurno lerTurno(double idLinha, const QDateTime& de, const QDateTime& ate)
{
    DadosTurno d;
    d.idLinha = idLinha;
    d.de = de;
    d.ate = ate;
    {
        db::Query q;
        q.setSql(QStringLiteral("SELECT descricao FROM kordo_pcp.linha_producao WHERE id_linha_producao = :id_linha"));
        q.paramByName(QStringLiteral("id_linha")).setFloat(idLinha);
        q.open();
        // An unknown line leaves the description empty and the reading goes on.
        if (!q.eof()) d.descricaoLinha = q.fieldByName(QStringLiteral("descricao")).asString();
    }

    // Shared by both queries, so a product with accepted and refused boxes ends up as one entry.
    // Key 0 gathers refusals without a product.
    std::map<double, ProdutoTurno> produtos;
    std::map<double, std::pair<double, double>> limitesItem; // of the product's latest recorded box
    db::Query aceitas;
    // The left join keeps boxes without a table item, whose limits then read as 0. A cancelled box
    // is dropped here, and its success message keeps it out of the refusals too, so it appears in
    // neither count.
    aceitas.setSql(QStringList{
        QStringLiteral("SELECT le.sequencial_produto, le.numero_caixa, NVL(le.peso_padrao_real, le.peso) liquido,"),
        QStringLiteral("       NVL(i.limite_minimo_peso, 0) limite_minimo_peso, NVL(i.limite_maximo_peso, 0) limite_maximo_peso"),
        QStringLiteral("  FROM kordo_pcp.producao_automatica pa"),
        QStringLiteral("  JOIN kordo_pcp.lote_entrada le ON le.id_lote_entrada = pa.id_lote_entrada"),
        QStringLiteral("  LEFT JOIN kordo_pcp.item_tabela_pcp i ON i.id_item_tabela_pcp = le.id_item_tabela_pcp"),
        kFiltroTurno,
        QStringLiteral("   AND pa.mensagem_erro = :sucesso AND NVL(le.cancelado, 0) = 0"),
        QStringLiteral(" ORDER BY pa.id_producao_automatica")});
    filtrarTurno(aceitas, idLinha, de, ate);
    aceitas.open();
    for (aceitas.first(); !aceitas.eof(); aceitas.next()) {
        const double produto = aceitas.fieldByName(QStringLiteral("sequencial_produto")).asFloat();
        ProdutoTurno& p = produtos[produto];
        p.sequencialProduto = produto;
        p.pesosLiquidos.push_back(pesoDaCaixa(aceitas, QStringLiteral("liquido")));
        // Rows come in event order, so each box overwrites the limits of the one before and the
        // last one's remain for the whole product.
        limitesItem[produto] = {pesoDaCaixa(aceitas, QStringLiteral("limite_minimo_peso")),
                                pesoDaCaixa(aceitas, QStringLiteral("limite_maximo_peso"))};
    }

    // A label that was not printed leaves a row too, for a box that was recorded: no refusal.
    db::Query recusadas;
    // The left join keeps refusals whose label is unknown, under product 0. A null message becomes
    // a space because comparing null with the success text is neither true nor false, and the row
    // would vanish from the count.
    recusadas.setSql(QStringList{
        QStringLiteral("SELECT NVL(pe.sequencial_produto, 0) sequencial_produto, pa.mensagem_erro"),
        QStringLiteral("  FROM kordo_pcp.producao_automatica pa"),
        QStringLiteral("  LEFT JOIN kordo_pcp.pre_etiqueta pe ON pe.id_pre_etiqueta = pa.id_pre_etiqueta"),
        kFiltroTurno,
        QStringLiteral("   AND NVL(pa.mensagem_erro, ' ') <> :sucesso AND NVL(pa.mensagem_erro, ' ') NOT LIKE 'ERROR_9992%'")});
    filtrarTurno(recusadas, idLinha, de, ate);
    recusadas.open();
    for (recusadas.first(); !recusadas.eof(); recusadas.next()) {
        const double produto = recusadas.fieldByName(QStringLiteral("sequencial_produto")).asFloat();
        ProdutoTurno& p = produtos[produto];
        p.sequencialProduto = produto;
        ++p.recusas[codigoDoEvento(recusadas.fieldByName(QStringLiteral("mensagem_erro")).asString())];
    }

    // Runs after both queries are read, since completarProduto looks at the collected weights.
    // Product 0 has no catalogue row to look up.
    for (auto& [produto, p] : produtos) {
        if (produto == 0) {
            p.descricao = QStringLiteral("Produto não identificado");
            continue;
        }
        const auto l = limitesItem.find(produto);
        completarProduto(p, l == limitesItem.end() ? 0 : l->second.first, l == limitesItem.end() ? 0 : l->second.second);
    }
    // Entries are moved out, so from here on only the one for product 0 still holds its data in
    // the map. It is held back to be appended after the sort.
    for (auto& [produto, p] : produtos)
        if (produto != 0) d.produtos.push_back(std::move(p));
    std::sort(d.produtos.begin(), d.produtos.end(), [](const ProdutoTurno& a, const ProdutoTurno& b) {
        // Padding with zeros puts numeric codes in number order: as plain text "1000" would come
        // before "95". An empty code pads to all zeros and sorts first.
        return a.codigo.rightJustified(20, QLatin1Char('0')) < b.codigo.rightJustified(20, QLatin1Char('0'));
    });
    if (const auto semProduto = produtos.find(0); semProduto != produtos.end()) d.produtos.push_back(std::move(semProduto->second));
    return d;
}

namespace {

// Fixed decimals, decimal comma, no grouping: a spreadsheet of the plant reads it as it stands.
QString kg(double v) { return db::formatNumberModel(v, QStringLiteral("FM9999999990D000")); }
// A missing value becomes an empty cell, distinct from a measured zero.
QString kg(const std::optional<double>& v) { return v ? kg(*v) : QString(); }
QString campo(const QString& texto)
{
    // A text from the catalogue that a spreadsheet would evaluate as a formula stays a text.
    static const QString inicioDeFormula = QStringLiteral("=+-@\t\r");
    // The apostrophe goes in before the quoting below, so it lands inside the quotes when both
    // apply: "-18 GRAUS" becomes "'-18 GRAUS".
    const QString t = !texto.isEmpty() && inicioDeFormula.contains(texto.front()) ? QLatin1Char('\'') + texto : texto;
    // a lone CR ends a record for spreadsheets as LF does
    if (!t.contains(QLatin1Char(';')) && !t.contains(QLatin1Char('"')) && !t.contains(QLatin1Char('\n')) && !t.contains(QLatin1Char('\r')))
        return t;
    // Inner quotes are doubled so the cell does not end early: CAIXA "A";5 is written as "CAIXA
    // ""A"";5".
    return QLatin1Char('"') + QString(t).replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
}

} // namespace

QString csvTurno(const DadosTurno& d)
{
    // These fifteen names have to stay in the same order as the cells built for each product
    // below. Without products the result is this heading alone.
    QStringList linhas{QStringLiteral("linha;produto;descricao;aceitas;recusadas;recusas_por_codigo;liquido_total_kg;media_kg;"
                                      "desvio_padrao_kg;declarado_kg;limite_minimo_kg;limite_maximo_kg;giveaway_kg;giveaway_pct;"
                                      "abaixo_do_declarado")};
    for (const ProdutoTurno& p : d.produtos) {
        QStringList codigos;
        // All refusal codes share one cell as code=count pairs parted by spaces, in ascending code
        // order because the map is sorted.
        for (const auto& [codigo, caixas] : p.recusas)
            codigos << QStringLiteral("%1=%2").arg(codigo == kSemCodigo ? QStringLiteral("sem_codigo") : codigoErroTexto(codigo)).arg(caixas);
        const std::optional<double> pct = p.giveawayPercentual();
        // Only the product code and description are free catalogue text, so only they go through
        // campo.
        linhas << QStringList{base::formatNumber(d.idLinha), campo(p.codigo), campo(p.descricao), QString::number(p.aceitas()),
                              QString::number(p.recusadas()), codigos.join(QLatin1Char(' ')), kg(p.totalLiquido()), kg(p.media()),
                              kg(p.desvioPadrao()), kg(p.pesoDeclarado), kg(p.limiteMinimo), kg(p.limiteMaximo), kg(p.giveawayKg()),
                              pct ? db::formatNumberModel(*pct, QStringLiteral("FM9999990D00")) : QString(),
                              QString::number(p.abaixoDoDeclarado())}
                      .join(QLatin1Char(';'));
    }
    return linhas.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace station::turno
