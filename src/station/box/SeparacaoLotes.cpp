/*
 * Assigns a weighed box to a separation lot and decides whether it is a sample, all within the
 * box's database transaction. Control enters at executar, which runs aplicar and then the caller's
 * own recording step if aplicar returned no text. aplicar finds the destination, locks the
 * pre-label and then the product row, reads the current lot, applies the plain rules of
 * LoteSeparacao, and writes the pre-label before the lot's weight. The locks come before the reads
 * they protect, so that order must stay. Between boxes the object keeps the drawn sample positions
 * and the random generator.
 */
#include "SeparacaoLotes.h"
#include "PontosGravacao.h"

#include "db/CamposConsulta.h"
#include "db/DbError.h"
#include "db/DbUtils.h"
#include "db/ErpGateway.h"
#include "base/NumeroDecimal.h"
#include "db/Query.h"
#include "db/Session.h"
#include "station/ErrorCodes.h"

namespace station {
namespace {

// Lot numbers taken meanwhile that outlast this many rounds are left to the transaction's own retry.
constexpr int kTentativas = 5;

// Only exactly 1 counts as set; any other number reads as false.
bool sinalizado(const db::Query& q, const char* coluna)
{
    return numero(q, coluna) == 1;
}

// Binds the whole date-time. Queries that mean a day apply TRUNC themselves, while data_criacao
// needs its time because decidirLote measures the pause in seconds.
void bindData(db::Query& q, const char* nome, const QDateTime& valor)
{
    q.paramByName(QLatin1String(nome)).setDateTime(valor);
}

} // namespace

// The seed fixes the generator's sequence, so the same seed and the same run of opened lots draw
// the same sample positions.
SeparacaoLotes::SeparacaoLotes(std::uint32_t semente, QString databaseName)
    : m_base(std::move(databaseName)), m_gerador(semente)
{
}

// These columns use the aliases dd, di and dp, so a query has to join them through juncoesDestino;
// destinoDaConsulta then reads them by name. The planned quantity comes out as a weight: for unit
// type 'P' it is taken as it stands, otherwise it is multiplied by the product's net weight, so 50
// units of 20 kg give 1000.
QString colunasDestino()
{
    return QStringLiteral(
        "dd.id_destino_abate, dd.utiliza_separacao_lote, dd.qtde_maxima_kg_lote, dd.tempo_parada_lote,"
        " dd.coleta_primeira_caixa_lote, dd.coleta_ultima_caixa_lote, dd.coleta_aleatoria_caixa_lote, dd.qtde_caixa_coleta_lote,"
        " dd.utiliza_coleta_lote, dd.controle_lote_por_op,"
        " DECODE(di.tipo_unidade_medida, 'P', di.quantidade_produzir, di.quantidade_produzir * dp.peso_liquido) quantidade_produzir,"
        " dp.peso_liquido peso_liquido_produto");
}

// The order's first item of the product that has a destination, by its key.
QString juncoesDestino()
{
    // The inner joins inside the subquery skip items without a sales order, destination or product
    // before MIN picks one. With none left MIN is null, the outer left joins match nothing, and
    // the surrounding row survives with null columns. The query that uses this text must bind
    // id_tabela_pcp and sequencial_produto.
    return QStringList{
        QStringLiteral("  LEFT JOIN kordo_pcp.item_tabela_pcp di"),
        QStringLiteral("    ON di.id_item_tabela_pcp = (SELECT MIN(i.id_item_tabela_pcp) FROM kordo_pcp.item_tabela_pcp i"),
        QStringLiteral("                                  JOIN kordo_pcp.tabela_pcp t ON t.id_tabela_pcp = i.id_tabela_pcp"),
        QStringLiteral("                                  JOIN kordo_ven.ordem_venda ov ON ov.id_ordem_venda = i.id_ordem_venda"),
        QStringLiteral("                                  JOIN kordo_pec.destino_abate d ON d.id_destino_abate = ov.id_destino_abate"),
        QStringLiteral("                                  JOIN kordo_ven.produto p ON p.sequencial_produto = i.sequencial_produto"),
        QStringLiteral("                                 WHERE i.id_tabela_pcp = :id_tabela_pcp AND i.sequencial_produto = :sequencial_produto)"),
        QStringLiteral("  LEFT JOIN kordo_ven.ordem_venda dov ON dov.id_ordem_venda = di.id_ordem_venda"),
        QStringLiteral("  LEFT JOIN kordo_pec.destino_abate dd ON dd.id_destino_abate = dov.id_destino_abate"),
        QStringLiteral("  LEFT JOIN kordo_ven.produto dp ON dp.sequencial_produto = di.sequencial_produto")}
        .join(QLatin1Char('\n'));
}

// Expects the query to stand on a row. A null destination id means the order has no item with a
// destination, which differs from a destination whose flags are all off, although aplicar skips
// the lot in both cases.
std::optional<DestinoLote> destinoDaConsulta(const db::Query& q)
{
    if (q.fieldByName(QStringLiteral("id_destino_abate")).isNull()) return std::nullopt;
    DestinoLote d;
    d.idDestinoAbate = numero(q, "id_destino_abate");
    d.utilizaSeparacaoLote = sinalizado(q, "utiliza_separacao_lote");
    d.qtdeMaximaKgLote = numero(q, "qtde_maxima_kg_lote");
    d.tempoParadaLote = numero(q, "tempo_parada_lote");
    d.utilizaColetaLote = sinalizado(q, "utiliza_coleta_lote");
    d.coletaPrimeiraCaixaLote = sinalizado(q, "coleta_primeira_caixa_lote");
    d.coletaUltimaCaixaLote = sinalizado(q, "coleta_ultima_caixa_lote");
    d.coletaAleatoriaCaixaLote = sinalizado(q, "coleta_aleatoria_caixa_lote");
    d.qtdeCaixaColetaLote = numero(q, "qtde_caixa_coleta_lote");
    d.controleLotePorOp = sinalizado(q, "controle_lote_por_op");
    d.quantidadeProduzir = numero(q, "quantidade_produzir");
    d.pesoLiquidoProduto = numero(q, "peso_liquido_produto");
    return d;
}

// Selecting from DUAL with left joins gives one row even without a destination, so emptiness is
// not tested here: the null id tells destinoDaConsulta.
std::optional<DestinoLote> SeparacaoLotes::lerDestino(const CaixaLote& caixa)
{
    db::Query q(m_base);
    q.setSql(QStringLiteral("SELECT ") + colunasDestino() + QStringLiteral("\n  FROM DUAL\n") + juncoesDestino());
    q.paramByName(QStringLiteral("id_tabela_pcp")).setFloat(caixa.idTabelaPcp);
    q.paramByName(QStringLiteral("sequencial_produto")).setFloat(caixa.sequencialProduto);
    q.open();
    return destinoDaConsulta(q);
}

// True when the pre-label has no lot yet. The row lock lasts until the transaction ends, so the
// answer still holds when gravarPreEtiqueta writes; calling this outside a transaction would lose
// that.
bool SeparacaoLotes::preEtiquetaLivre(const CaixaLote& caixa)
{
    // Locks the pre-label first: a second station weighing the same box waits here.
    db::Query q(m_base);
    q.setSql(QStringLiteral("SELECT id_lote_separacao FROM kordo_pcp.pre_etiqueta WHERE id_pre_etiqueta = :id_pre_etiqueta FOR UPDATE"));
    q.paramByName(QStringLiteral("id_pre_etiqueta")).setFloat(caixa.idPreEtiqueta);
    q.open();
    // An unknown pre-label would otherwise look like one without a lot, and a lot could be opened
    // for a box that has no row to update.
    if (q.isEmpty())
        throw db::DatabaseError(QStringLiteral("Pré-etiqueta %1 não encontrada").arg(base::formatNumber(caixa.idPreEtiqueta)));
    return q.fieldByName(QStringLiteral("id_lote_separacao")).isNull();
}

// Returns the day's latest lot of the product as it stands before this box, or one with idLote 0.
// It also fills agora from the database clock, so pauses do not depend on each station's own
// clock.
SituacaoLote SeparacaoLotes::lerLoteAtual(const CaixaLote& caixa, QDateTime& agora)
{
    // One station at a time decides on the product's lots (the first of a day
    // included, when there is no lot row yet to lock): its row always exists.
    // The lock is answered with the read below, which starts once the lock is
    // granted and so sees all the station before it committed.
    db::Query produto(m_base);
    produto.setSql(QStringLiteral("SELECT sequencial_produto FROM kordo_ven.produto WHERE sequencial_produto = :sequencial_produto FOR UPDATE"));
    produto.paramByName(QStringLiteral("sequencial_produto")).setFloat(caixa.sequencialProduto);
    produto.execQueued();

    // the product, the day's last lot with what its pre-labels add up to, and
    // the clock: one row even before the day's first lot
    SituacaoLote s;
    db::Query q(m_base);
    // The latest lot is the one with the highest id, whatever its situacao, so a lot already
    // marked 'F' can still receive a box light enough to fit. Grouping by the lot's columns folds
    // its pre-labels into one row, and total_peso_ordem adds only those of the box's own order.
    q.setSql(QStringList{
        QStringLiteral("SELECT SYSDATE agora, p.sequencial_produto, l.id_lote_separacao, l.peso_limite_lote, l.total_amostras,"),
        QStringLiteral("       NVL(SUM(pe.peso_liquido), 0) total_peso_liquido, NVL(MAX(pe.sequencia_etiqueta), 0) ultima_sequencia,"),
        QStringLiteral("       COUNT(pe.id_pre_etiqueta) caixas, MAX(pe.data_criacao) data_criacao,"),
        QStringLiteral("       NVL(SUM(DECODE(pe.amostra, 'S', 1, 0)), 0) qtd_amostras,"),
        QStringLiteral("       NVL(SUM(DECODE(pe.id_tabela_pcp, :id_tabela_pcp, pe.peso_liquido, 0)), 0) total_peso_ordem"),
        QStringLiteral("  FROM DUAL"),
        QStringLiteral("  LEFT JOIN kordo_ven.produto p ON p.sequencial_produto = :sequencial_produto"),
        QStringLiteral("  LEFT JOIN kordo_pcp.lote_separacao l"),
        QStringLiteral("    ON l.id_lote_separacao = (SELECT MAX(x.id_lote_separacao) FROM kordo_pcp.lote_separacao x"),
        QStringLiteral("                               WHERE x.data_lote = TRUNC(:data_producao) AND x.sequencial_produto = :sequencial_produto)"),
        QStringLiteral("  LEFT JOIN kordo_pcp.pre_etiqueta pe ON pe.id_lote_separacao = l.id_lote_separacao"),
        QStringLiteral(" GROUP BY p.sequencial_produto, l.id_lote_separacao, l.peso_limite_lote, l.total_amostras")});
    bindData(q, "data_producao", caixa.dataProducao);
    q.paramByName(QStringLiteral("sequencial_produto")).setFloat(caixa.sequencialProduto);
    q.paramByName(QStringLiteral("id_tabela_pcp")).setFloat(caixa.idTabelaPcp);
    q.open();
    // The row exists even for an unknown product, so the null key is what reveals it. In that case
    // the FOR UPDATE above locked nothing and the lots would be decided without protection.
    if (q.fieldByName(QStringLiteral("sequencial_produto")).isNull())
        throw db::DatabaseError(QStringLiteral("Produto %1 não encontrado").arg(base::formatNumber(caixa.sequencialProduto)));
    // Set before the early return, since the first box of a day also needs the time for its
    // pre-label.
    agora = q.fieldByName(QStringLiteral("agora")).asDateTime();
    // The default lot has a limit of 0, so decidirLote sees a 20 kg box as 20000 g >= 0 g and
    // opens the day's first lot.
    if (q.fieldByName(QStringLiteral("id_lote_separacao")).isNull()) return s;
    s.idLote = numero(q, "id_lote_separacao");
    s.pesoLimite = numero(q, "peso_limite_lote");
    s.totalAmostras = numero(q, "total_amostras");
    s.pesoLiquido = numero(q, "total_peso_liquido");
    s.pesoLiquidoOrdem = numero(q, "total_peso_ordem");
    s.ultimaSequencia = inteiro(q, "ultima_sequencia");
    // For example, 61 kg over 3 boxes gives 20.33; a lot without pre-labels gives 0.
    s.media = mediaPesoLiquido(s.pesoLiquido, inteiro(q, "caixas"));
    s.amostrasColetadas = inteiro(q, "qtd_amostras");
    s.ultimaCaixa = dataOuNula(q, "data_criacao");
    return s;
}

// Lists the day's orders on the same line and destination that have no pre-label of this product
// flagged as ultima_etiqueta_lote. The box's own order may be among them: controlePorOrdem looks
// it up for its remaining weight and skips it when searching for unfinished ones.
std::vector<OrdemAtiva> SeparacaoLotes::ordensAtivas(const CaixaLote& caixa, const DestinoLote& destino)
{
    db::Query q(m_base);
    // Only pre-labels already in a lot add to the weight. The half-open date range takes in the
    // whole production day, whatever time data_programacao carries.
    q.setSql(QStringList{
        QStringLiteral("SELECT t.id_tabela_pcp, d.qtde_maxima_kg_lote,"),
        QStringLiteral("       NVL((SELECT SUM(pe.peso_liquido) FROM kordo_pcp.pre_etiqueta pe"),
        QStringLiteral("             WHERE pe.id_tabela_pcp = t.id_tabela_pcp AND pe.sequencial_produto = i.sequencial_produto"),
        QStringLiteral("               AND pe.id_lote_separacao IS NOT NULL), 0) peso_liquido"),
        QStringLiteral("  FROM kordo_pcp.tabela_pcp t"),
        QStringLiteral("  JOIN kordo_pcp.item_tabela_pcp i ON i.id_tabela_pcp = t.id_tabela_pcp AND i.sequencial_produto = :sequencial_produto"),
        QStringLiteral("  JOIN kordo_ven.ordem_venda ov ON ov.id_ordem_venda = i.id_ordem_venda"),
        QStringLiteral("  JOIN kordo_pec.destino_abate d ON d.id_destino_abate = ov.id_destino_abate"),
        QStringLiteral(" WHERE t.id_linha_producao = :id_linha_producao"),
        QStringLiteral("   AND t.data_programacao >= TRUNC(:data_producao) AND t.data_programacao < ADD_DAYS(TRUNC(:data_producao), 1)"),
        QStringLiteral("   AND ov.id_destino_abate = :id_destino_abate"),
        QStringLiteral("   AND NOT EXISTS (SELECT 1 FROM kordo_pcp.pre_etiqueta u"),
        QStringLiteral("                    WHERE u.id_tabela_pcp = t.id_tabela_pcp AND u.sequencial_produto = i.sequencial_produto"),
        QStringLiteral("                      AND u.ultima_etiqueta_lote = 1)"),
        QStringLiteral(" ORDER BY t.id_tabela_pcp")});
    q.paramByName(QStringLiteral("sequencial_produto")).setFloat(caixa.sequencialProduto);
    q.paramByName(QStringLiteral("id_linha_producao")).setFloat(caixa.idLinhaProducao);
    bindData(q, "data_producao", caixa.dataProducao);
    q.paramByName(QStringLiteral("id_destino_abate")).setFloat(destino.idDestinoAbate);
    q.open();
    std::vector<OrdemAtiva> ordens;
    for (q.first(); !q.eof(); q.next()) {
        OrdemAtiva o;
        o.idTabelaPcp = numero(q, "id_tabela_pcp");
        o.pesoLiquido = numero(q, "peso_liquido");
        // The target is the destination's maximum per lot, not the order's planned quantity: 1000
        // kg with 940 kg in lots leaves 60. The result turns negative once an order has passed its
        // target.
        o.restante = numero(q, "qtde_maxima_kg_lote") - o.pesoLiquido;
        ordens.push_back(o);
    }
    return ordens;
}

// Closes the previous lot, inserts the new one and returns its id. The caller must hold the
// product lock from lerLoteAtual, or two stations could each open a lot for the same product.
double SeparacaoLotes::abrirLote(const CaixaLote& caixa, const DestinoLote& destino, double idLoteAnterior)
{
    // An id of 0 means the product had no lot that day, so there is nothing to close.
    if (idLoteAnterior != 0) {
        db::Query fecha(m_base);
        fecha.setSql(QStringLiteral("UPDATE kordo_pcp.lote_separacao SET situacao = 'F' WHERE id_lote_separacao = :ID_LOTE_SEPARACAO"));
        fecha.paramByName(QStringLiteral("ID_LOTE_SEPARACAO")).setFloat(idLoteAnterior);
        fecha.execSql();
    }
    // Drawn once, outside the loop: a failed insert is rolled back, so the same id can be used
    // again with another number.
    const double id = db::ProximoSequencial(QStringLiteral("KORDO_PCP.SQ_LOTE_SEPARACAO"));

    // The day's numbers are shared by every product and station: one station
    // numbers at a time. A number taken meanwhile by a writer that does not
    // lock (a unique index says so) is drawn again, inside this transaction.
    db::ErpGateway::daSessao(m_base)->travarNumeracaoLotesSeparacao(caixa.dataProducao.date());
    for (int tentativa = 0; tentativa < kTentativas; ++tentativa) {
        db::Query maior(m_base);
        maior.setSql(QStringLiteral("SELECT NVL(MAX(sequencia_lote), 0) sequencia_lote FROM kordo_pcp.lote_separacao WHERE data_lote = TRUNC(:data_lote)"));
        bindData(maior, "data_lote", caixa.dataProducao);
        maior.open();
        // The highest number is read again each round. If 7 was the highest, 8 is tried; when
        // another writer has taken 8, the next round reads 8 and tries 9.
        const double sequencia = numero(maior, "sequencia_lote") + 1;
        passarPor(PontoGravacao::NumeroLoteLido);

        // Marks the point just before the insert, so a refused number undoes only that insert and
        // keeps the previous lot's closing and the locks taken so far.
        db::Savepoint antesDoNumero(db::Session::named(m_base), QStringLiteral("kordo_lote_separacao"));
        db::Query q(m_base);
        q.setSql(QStringList{
            QStringLiteral("INSERT INTO kordo_pcp.lote_separacao (id_lote_separacao, codigo_empresa, data_lote, sequencial_produto,"),
            QStringLiteral("       sequencia_lote, peso_limite_lote, peso_produzido, total_amostras, situacao)"),
            QStringLiteral("VALUES (:id_lote_separacao, :codigo_empresa, TRUNC(:data_lote), :sequencial_produto,"),
            QStringLiteral("       :sequencia_lote, :peso_limite_lote, :peso_produzido, :total_amostras, 'A')")});
        q.paramByName(QStringLiteral("id_lote_separacao")).setFloat(id);
        q.paramByName(QStringLiteral("codigo_empresa")).setFloat(caixa.codigoEmpresa);
        bindData(q, "data_lote", caixa.dataProducao);
        q.paramByName(QStringLiteral("sequencial_produto")).setFloat(caixa.sequencialProduto);
        q.paramByName(QStringLiteral("sequencia_lote")).setFloat(sequencia);
        q.paramByName(QStringLiteral("peso_limite_lote")).setFloat(destino.pesoLimiteNovoLote());
        // A starting value only: gravarPesoLote replaces it with the sum of the pre-labels once
        // this box's own is written.
        q.paramByName(QStringLiteral("peso_produzido")).setFloat(caixa.peso);
        q.paramByName(QStringLiteral("total_amostras")).setFloat(destino.totalAmostrasNovoLote());
        try {
            q.execSql();
            return id;
        } catch (const db::TransientError&) {
            // Passed on untouched, so that a passing database failure is not mistaken for a used
            // number. This clause has to stay ahead of the broader one below.
            throw;
        } catch (const db::DatabaseError&) {
            antesDoNumero.rollback();
            db::Query tomado(m_base);
            tomado.setSql(QStringLiteral("SELECT COUNT(*) n FROM kordo_pcp.lote_separacao WHERE data_lote = TRUNC(:data_lote) AND sequencia_lote = :sequencia_lote"));
            bindData(tomado, "data_lote", caixa.dataProducao);
            tomado.paramByName(QStringLiteral("sequencia_lote")).setFloat(sequencia);
            tomado.open();
            // If nobody holds the number, the insert failed for some other reason, and drawing
            // again would hide it; the original error goes on to the caller.
            if (numero(tomado, "n") == 0) throw;
        }
    }
    throw db::TransientError(QStringLiteral("Número de lote de separação disputado %1 vezes").arg(kTentativas));
}

// Writes the box's result on its pre-label, and later boxes are decided from these values. The
// condition on id_lote_separacao together with the expected count of one row turns a pre-label
// that already has a lot into an error instead of moving it to another.
void SeparacaoLotes::gravarPreEtiqueta(const CaixaLote& caixa, double idLote, int posicao, bool amostra, bool ultima,
                                       const QDateTime& agora)
{
    db::Query q(m_base);
    q.setSql(QStringList{
        QStringLiteral("UPDATE kordo_pcp.pre_etiqueta"),
        QStringLiteral("   SET peso_liquido = :peso_liquido, tara = :tara, pecas = :pecas, id_lote_separacao = :id_lote_separacao,"),
        QStringLiteral("       data_criacao = :data_criacao, sequencia_etiqueta = :sequencia_etiqueta, amostra = :amostra,"),
        QStringLiteral("       amostra_automatica = :amostra_automatica, user_separacao_amostra = :user_separacao_amostra,"),
        QStringLiteral("       data_separacao_amostra = :data_separacao_amostra, ultima_etiqueta_lote = :ultima_etiqueta_lote,"),
        QStringLiteral("       id_tabela_pcp = :id_tabela_pcp"),
        QStringLiteral(" WHERE id_pre_etiqueta = :id_pre_etiqueta AND id_lote_separacao IS NULL")});
    q.paramByName(QStringLiteral("peso_liquido")).setFloat(caixa.peso);
    q.paramByName(QStringLiteral("tara")).setFloat(caixa.tara);
    q.paramByName(QStringLiteral("pecas")).setFloat(caixa.pecas);
    q.paramByName(QStringLiteral("id_lote_separacao")).setFloat(idLote);
    // The same database time that decided the lot; the next box measures its pause from the
    // highest data_criacao.
    bindData(q, "data_criacao", agora);
    q.paramByName(QStringLiteral("sequencia_etiqueta")).setFloat(posicao);
    // lerLoteAtual counts exactly 'S' as a collected sample, so the letter must match its DECODE.
    q.paramByName(QStringLiteral("amostra")).setText(amostra ? QStringLiteral("S") : QStringLiteral("N"));
    q.paramByName(QStringLiteral("amostra_automatica")).setFloat(amostra ? 1 : 0);
    q.paramByName(QStringLiteral("user_separacao_amostra")).setText(amostra ? db::UsuarioBanco() : QString());
    q.paramByName(QStringLiteral("data_separacao_amostra")).setDateTimeOrNull(amostra ? std::optional<QDateTime>(agora) : std::nullopt);
    // A 1 here takes the order out of ordensAtivas for this product, so it no longer holds back
    // other orders.
    q.paramByName(QStringLiteral("ultima_etiqueta_lote")).setFloat(ultima ? 1 : 0);
    q.paramByName(QStringLiteral("id_tabela_pcp")).setFloat(caixa.idTabelaPcp);
    q.paramByName(QStringLiteral("id_pre_etiqueta")).setFloat(caixa.idPreEtiqueta);
    // answered with the box's next statement that waits, always before its commit
    q.execQueued(db::ExpectedRows{
        1, QStringLiteral("Pré-etiqueta %1 já está em um lote de separação").arg(base::formatNumber(caixa.idPreEtiqueta))});
}

// Has to run after gravarPreEtiqueta, because the sum includes this box only once its pre-label
// carries the lot's id. NVL keeps the stored situacao when no new one is given.
void SeparacaoLotes::gravarPesoLote(double idLote, const std::optional<bool>& encerrado)
{
    // The lot weighs what its own pre-labels weigh: no increment can be lost.
    db::Query q(m_base);
    q.setSql(QStringList{
        QStringLiteral("UPDATE kordo_pcp.lote_separacao"),
        QStringLiteral("   SET peso_produzido = (SELECT NVL(SUM(pe.peso_liquido), 0) FROM kordo_pcp.pre_etiqueta pe"),
        QStringLiteral("                          WHERE pe.id_lote_separacao = :ID_LOTE_SEPARACAO),"),
        QStringLiteral("       situacao = NVL(:SITUACAO, situacao)"),
        QStringLiteral(" WHERE id_lote_separacao = :ID_LOTE_SEPARACAO")});
    q.paramByName(QStringLiteral("ID_LOTE_SEPARACAO")).setFloat(idLote);
    q.paramByName(QStringLiteral("SITUACAO")).setText(!encerrado ? QString() : *encerrado ? QStringLiteral("F") : QStringLiteral("A"));
    q.execQueued(); // nothing waits on it: answered with the box's next statement
}

// Returns an empty text when the box may be recorded. A text from controlePorOrdem comes before
// anything is written, whereas the sample text at the end comes after the pre-label and the lot
// have been updated.
QString SeparacaoLotes::aplicar(const CaixaLote& caixa)
{
    // Outside a transaction the lot could be read by one station and written by another.
    if (!db::inTransaction(db::Session::named(m_base).connection()))
        throw db::DatabaseError(QStringLiteral("O lote de separação é gravado dentro da transação da caixa"));
    // The production date selects the day's lots and their numbering, so no lot can be chosen
    // without it.
    if (!caixa.dataProducao.isValid()) throw db::DatabaseError(QStringLiteral("Caixa sem data de produção para o lote de separação"));
    // Two optionals are nested: the outer one tells whether the caller has already looked the
    // destination up, the inner one whether there is any. Only an absent outer value costs a
    // query.
    const std::optional<DestinoLote> destino = caixa.destino ? *caixa.destino : lerDestino(caixa);
    if (!destino || !destino->utilizaSeparacaoLote) return {};
    // A box weighed again (a collected sample) keeps its lot, position, weight and marks.
    if (caixa.preEtiquetaEmLote ? *caixa.preEtiquetaEmLote : !preEtiquetaLivre(caixa)) return {};

    QDateTime agora;
    const SituacaoLote atual = lerLoteAtual(caixa, agora);
    passarPor(PontoGravacao::LoteLido);
    // Checked before a lot is opened, so a refused box leaves the current lot open and uses up no
    // lot number. For example, another started order with 60 kg remaining and an average box of 20
    // kg blocks this one, since 40 kg would still be missing.
    if (destino->controleLotePorOp) {
        const QString erro = controlePorOrdem(*destino, atual, caixa.peso, caixa.idTabelaPcp, ordensAtivas(caixa, *destino));
        if (!erro.isEmpty()) return erro;
    }

    SituacaoLote lote = atual;  // the box's lot, before the box
    // Follows the highest position rather than the count of boxes, so a gap in the sequence never
    // makes a position repeat.
    int posicao = atual.ultimaSequencia + 1;
    double pesoProduzido = atual.pesoLiquido;
    // With a limit of 1000 kg, a lot at 980 and a 20 kg box reach the limit, so that box already
    // goes to a new lot. With a longest pause of 0.125 days, 10800 seconds still continue the lot
    // and 10801 do not.
    const bool continua = decidirLote(atual, caixa.peso, agora, destino->tempoParadaLote) == DecisaoLote::Continuar;
    if (!continua) {
        // Clears the old lot's weight and sample count, which would otherwise count against the
        // new lot in the checks below.
        lote = {};
        lote.idLote = abrirLote(caixa, *destino, atual.idLote);
        lote.pesoLimite = destino->pesoLimiteNovoLote();
        lote.totalAmostras = destino->totalAmostrasNovoLote();
        lote.media = atual.media;  // the best guess of a box's weight the new lot has
        posicao = 1;
        // For a new lot this already includes the box, as caixaAmostra expects; for a continued
        // one it is the weight before the box.
        pesoProduzido = caixa.peso;
        // The positions belong to the lot: should the box's transaction roll back, so do they.
        db::onRollback(db::Session::named(m_base), [this, antes = m_posicoesAmostra] { m_posicoesAmostra = antes; });
        // Replaced only after the handler above has copied the old positions. With 1000 kg, 20 kg
        // per box and 5 samples, 50 boxes give windows of 10: when box 1 is a sample too, the
        // first draw falls in 2 to 11, and drawing 7 moves the next window to 9 to 18.
        m_posicoesAmostra = sortearPosicoesAmostra(*destino, lote.pesoLimite, m_gerador);
    }
    // With a limit of 1000, a lot at 965 plus a 20 kg box and a 20 kg average makes 1005, so this
    // box closes the lot; from 960 the sum is exactly 1000 and it stays open.
    const bool encerrando = loteEncerrando(lote.pesoLiquido, caixa.peso, lote.media, lote.pesoLimite);
    const bool amostra = caixaAmostra(*destino, posicao, encerrando, pesoProduzido, lote.media, m_posicoesAmostra);
    // Takes the lot as it was before this box, so a sample found just above is not yet among
    // amostrasColetadas. When no samples are owed the result is true whatever the weights.
    const bool ultima = ultimaEtiquetaLote(lote, destino->quantidadeProduzir, pesoProduzido, caixa.peso);

    gravarPreEtiqueta(caixa, lote.idLote, posicao, amostra, ultima, agora);
    // A lot opened by this box keeps the 'A' of its insert; only a continued lot has its situacao
    // rewritten, to 'F' or back to 'A'.
    gravarPesoLote(lote.idLote, continua ? std::optional<bool>(encerrando) : std::nullopt);
    // The text holds back the recording of a sample box although its place in the lot is already
    // written. When the box is weighed again, its pre-label has a lot, so aplicar returns early
    // with an empty text and the box can go on.
    return amostra ? textoErro(20) : QString();
}

// Runs the lot step and the caller's recording in one transaction, so an exception from
// gravarCaixa concerns the lot's writes as well. An empty gravarCaixa is accepted.
QString SeparacaoLotes::executar(const CaixaLote& caixa, const std::function<void()>& gravarCaixa)
{
    QString erro;
    db::runInTransaction(db::Session::named(m_base), [&] {
        // A returned text is not an exception: the function ends normally, so the writes made for
        // a sample box are not abandoned. Assigning here, inside the transaction, also replaces
        // any text left by an earlier attempt.
        erro = aplicar(caixa);
        if (erro.isEmpty() && gravarCaixa) gravarCaixa();
    });
    return erro;
}

} // namespace station
