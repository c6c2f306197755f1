#pragma once
#include "ComandosCaixa.h"
#include "DadosCaixa.h"
#include "StringCaixa.h"
#include "station/links/TextoEsteira.h"

#include <QString>
#include <optional>

namespace db {
class Query;
}

namespace station {

// A pre-label set aside as a sample and not collected yet (its columns
// amostra and data_coleta_amostra): it is refused, not weighed as production.
bool ehAmostraSemColeta(const db::Query& q);

// What the run knows before any box: fixed for the life of the worker.
struct ContextoIdentificacao {
    links::Fornecedor vEsteira = links::Fornecedor::Nenhum; // supplier of the run; Nenhum: reader and scale
    double empresaLinhaSelecionada = 1; // company of the line chosen on the screen ("TODAS": 1)
    double idProcesso = 0;            // ID_PROCESSO of the screen's process row; 0 matches any
    double almoxarifadoProcesso = 0;  // its CODIGO_ALMOXARIFADO; 0 when none
};

// Identification of a box and the checks of its weight and pieces, on the
// session "Data_Base" (any thread: each gets its own connection), where the
// utility routines and the key-9 list live too.
// One object per run: it keeps the last order list, as the worker's own
// statements do.
//
// How the worker calls it, per box, after DadosCaixa::novaCaixa():
//   reader and scale:  if (ident.receberLeitura(leitura, caixa)) { weigh; caixa.leitura.texto += grams + "g"; }
//   Aplipack frames:   ident.localizarPreEtiquetaAlfa(idAlfa, caixa) gives the pre-label number
//   then, when caixa.leitura.texto is set and not the zero string:
//     ident.identificar(caixa);        // product, pre-label, line, order, dates, tare
//     ident.validarPesoEPecas(caixa);  // pieces, net weight, limits, piece control
//   and when caixa.erro is still empty the box goes on to its lots and recording.
// Checks that fail set caixa.erro (the first one wins). CaixaInvalida
// escapes and refuses the box; db::DatabaseError escapes and ends the run.
class IdentificacaoCaixa {
public:
    explicit IdentificacaoCaixa(const ContextoIdentificacao& contexto);

    // A reader text (trimmed): exactly 25 characters become the box string;
    // anything else records the zero string with ERROR_0019. The pre-label
    // and its line are checked (caixa.linha). True when the box must now be
    // weighed, for as long as its line's timeoutPesagem.
    bool receberLeitura(const QString& leitura, DadosCaixa& caixa);

    // Pre-label by its alphanumeric id; its number, or 0 with ERROR_0004 or
    // ERROR_0014 in caixa.erro.
    double localizarPreEtiquetaAlfa(const QString& idAlfa, DadosCaixa& caixa);

    // The checks of the box string, in order, up to the product's order,
    // dates and tare.
    void identificar(DadosCaixa& caixa);

    // Piece range, net weight, standard weight or limits, piece control, of
    // a box identificar() passed.
    void validarPesoEPecas(DadosCaixa& caixa);

private:
    struct Parametros {
        std::optional<double> producao;
        QString horaInicioDia;
        double taraCarretilha = 0;
        double taraGancheira = 0;
        QDateTime agora;
        QString especieMovimento; // of producao; null when it has none
    };
    struct LinhaOrdem {
        double idTabelaPcp = 0;
        std::optional<double> idItemTabelaPcp;
        std::optional<double> codigoAlmoxarifado;
    };

    void lerPreEtiquetaLeitor(const char* comando, const QString& parametro, const QVariant& valor, DadosCaixa& caixa,
                              double* numeroEncontrado);
    bool abrirLinha(DadosCaixa& caixa, std::optional<LinhaProducao> linha);
    void lerPesoEPecas(const StringCaixa& s, DadosCaixa& caixa);
    void definirOperacao(DadosCaixa& caixa);
    static Parametros parametrosDaConsulta(const db::Query& q);
    // identificar()'s steps, once the pre-label's line and its company's parameters are read
    void BuscarDetalhesProduto(DadosCaixa& caixa, const QString& codigoProduto);
    void BuscarOrdemProducao(DadosCaixa& caixa, const QString& codigoProduto);
    void BuscarPrioridadeOP(DadosCaixa& caixa);
    void DefinirDatas(DadosCaixa& caixa);
    void CalcularTara(DadosCaixa& caixa);
    bool ordemPelaPrioridade(DadosCaixa& caixa, const QString& codigo, bool reescreverLista);
    void abrirDetalhes(DadosCaixa& caixa, const QString& codigo, comandos::ItemDosDetalhes item);
    void definirControlePecas(DadosCaixa& caixa);
    double pecasRestantes(const DadosCaixa& caixa);

    ContextoIdentificacao m_contexto;
    std::optional<LinhaOrdem> m_ordemProducao; // first row of the last Q_OrdemProducao
    Parametros m_parametros;                   // of the box in hand
};

} // namespace station
