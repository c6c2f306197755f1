/*
 * Picks the source of boxes for a run from the line's supplier. Asuan is settled first, from the
 * line's own text; other lines are resolved to a supplier and an endpoint, which join the run's
 * parameters in the configuration of a TCP conveyor link. The conveyor and reader sources keep a
 * reference to ambiente, so it must outlive them.
 */
#include "FonteEsteira.h"
#include "FonteLeitorBalanca.h"
#include "FontePlc.h"
#include "station/LinhasProducao.h"
#include "station/worker/TThreadLeitura.h"

namespace station::worker {

using links::Fornecedor;

namespace {

struct EnderecoEsteira {
    Fornecedor fornecedor = Fornecedor::Nenhum;
    QString host;
    int porta = 0;
};

// DefinirFornecedor: "TODAS" (or no line) runs the first supplier the user has
// a line of, with that line's endpoint; with none, reader and scale.
EnderecoEsteira DefinirFornecedor(const LinhaSelecionada& linha)
{
    const Fornecedor daLinha = links::fornecedorDoTexto(linha.fornecedorEsteira);
    // A named supplier with idLinhaProducao 0 goes to the search below too, which may settle on
    // another supplier.
    if (linha.fornecedorEsteira != QLatin1String("TODAS") && linha.idLinhaProducao != 0)
        return {daLinha, linha.hostAutomatizacao, linha.portAutomatizacao};
    // The order is the priority: a user with lines of both Torfresma and WRAutomacao gets
    // Torfresma. Asuan is not searched for.
    for (Fornecedor f : {Fornecedor::Aplipack, Fornecedor::Torfresma, Fornecedor::WRAutomacao}) {
        if (auto primeira = primeiraLinhaDoFornecedor(f)) return {f, primeira->hostAutomatizacao, primeira->portAutomatizacao};
    }
    return {};
}

} // namespace

std::unique_ptr<FonteCaixas> criarFonteCaixas(const ContextoExecucao& contexto, AmbienteFonte& ambiente)
{
    if (links::fornecedorDoTexto(contexto.linha.fornecedorEsteira) == Fornecedor::Asuan)
        return std::make_unique<FontePlc>(ambiente, contexto);
    const EnderecoEsteira endereco = DefinirFornecedor(contexto.linha);
    // Nenhum comes from an empty search, or from a selected line whose supplier text maps to it.
    if (endereco.fornecedor == Fornecedor::Nenhum) return std::make_unique<FonteLeitorBalanca>(ambiente, contexto);
    links::ConfiguracaoEsteira c;
    c.fornecedor = endereco.fornecedor;
    c.host = endereco.host;
    c.porta = endereco.porta;
    c.enderecoEscuta = contexto.parametros.enderecoEscuta;
    c.tamanhoMaximoMensagem = contexto.parametros.tamanhoMaximoMensagem;
    c.capacidadeFila = contexto.parametros.capacidadeFila;
    c.intervaloMensagemMs = contexto.parametros.intervaloMensagemMs;
    c.conexoesPorEndereco = contexto.parametros.conexoesPorEndereco;
    c.conexoesTotal = contexto.parametros.conexoesTotal;
    c.conexaoOciosaMs = contexto.parametros.conexaoOciosaMs;
    if (endereco.fornecedor == Fornecedor::Aplipack)
        return std::make_unique<FonteEsteiraCliente>(ambiente, c, links::criarClienteEsteira(c));
    return std::make_unique<FonteEsteiraServidor>(ambiente, c, links::criarServidorEsteira(c));
}

} // namespace station::worker
