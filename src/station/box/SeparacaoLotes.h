#pragma once
#include "LoteSeparacao.h"
#include "db/Session.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <vector>

namespace db {
class Query;
}

namespace station {

// What the box knows once its weight and pieces passed.
struct CaixaLote {
    double idPreEtiqueta = 0;      // FNumeroCaixa
    double sequencialProduto = 0;
    double idTabelaPcp = 0;        // the box's production order
    double idLinhaProducao = 0;    // vLinhaProducao
    double codigoEmpresa = 0;      // vEmpresa
    QDateTime dataProducao;        // the lot's date is its day
    double peso = 0;               // Peso_Gravar, kg
    double tara = 0;               // p_tara
    double pecas = 0;              // FPecas
    // Known when the caller already holds the pre-label's lock and read it:
    // the pre-label is already in a lot. Otherwise the step locks and reads it.
    std::optional<bool> preEtiquetaEmLote;
    // Known when the caller read it with the pre-label (destinoDaConsulta):
    // the destination's lot settings, or none. Otherwise the step reads them.
    std::optional<std::optional<DestinoLote>> destino;
};

// The lot settings of the box's destination, which any statement can carry:
// its columns and the joins that give them from :id_tabela_pcp and
// :sequencial_produto (the order's first item of the product, by key, whose
// sales order has a destination). destinoDaConsulta reads them back; none
// when the order has no such item.
QString colunasDestino();
QString juncoesDestino();
std::optional<DestinoLote> destinoDaConsulta(const db::Query& q);

// The separation-lot and sample step of one run. It owns the run's random
// generator (seeded once) and the sample positions drawn for the last lot it
// opened, for all products.
//
// Stations share lots (same destination, product and day on other lines):
// every decision is taken inside the box's transaction after the box's
// pre-label and then its product are locked, a lot is numbered under the
// day's numbering lock (db::ErpGateway), and a lot weighs what its own
// pre-labels weigh. None of it needs an index of ours; on SQLite the
// transaction's write lock (BEGIN IMMEDIATE) is all of it.
class SeparacaoLotes {
public:
    explicit SeparacaoLotes(std::uint32_t semente, QString databaseName = db::Session::DefaultName);

    // The step, inside the box's recording transaction (the caller has it open
    // on this thread). Empty: the box goes on to its recording in the same
    // transaction. Otherwise the error text: ERROR_0021 or ERROR_0022 with
    // nothing written, or ERROR_0020 for a sample, whose lot and pre-label
    // writes the caller commits without recording the box.
    // Boxes of destinations without lots, and pre-labels already in a lot,
    // pass untouched.
    QString aplicar(const CaixaLote& caixa);

    // The step and, when the box goes on, `gravarCaixa` in one transaction of
    // its own, retried as a whole on a lock conflict. In either, the sample
    // positions drawn for a lot whose transaction rolls back go with it.
    QString executar(const CaixaLote& caixa, const std::function<void()>& gravarCaixa);

    const std::vector<int>& posicoesAmostra() const { return m_posicoesAmostra; }

private:
    std::optional<DestinoLote> lerDestino(const CaixaLote& caixa);
    bool preEtiquetaLivre(const CaixaLote& caixa);
    // The product's current lot of the day with its pre-labels' totals, read
    // under the product's lock, and the server's clock as it was read.
    SituacaoLote lerLoteAtual(const CaixaLote& caixa, QDateTime& agora);
    std::vector<OrdemAtiva> ordensAtivas(const CaixaLote& caixa, const DestinoLote& destino);
    double abrirLote(const CaixaLote& caixa, const DestinoLote& destino, double idLoteAnterior);
    void gravarPreEtiqueta(const CaixaLote& caixa, double idLote, int posicao, bool amostra, bool ultima, const QDateTime& agora);
    void gravarPesoLote(double idLote, const std::optional<bool>& encerrado);

    QString m_base;
    std::mt19937 m_gerador;
    std::vector<int> m_posicoesAmostra;
};

} // namespace station
