#include "FonteEsteira.h"
#include "FonteLeitorBalanca.h"
#include "FontePlc.h"
#include "db/Query.h"
#include "station/box/ComandosCaixa.h"
#include "station/worker/TThreadLeitura.h"

namespace station::worker {

using links::Fornecedor;

namespace {

// Q_ValidaTodasLinhas<supplier>: the first of the user's lines of one supplier,
// in the order of the screen's list. Whether the user may run a line is the
// box steps' line statement's to say.
std::optional<LinhaSelecionada> primeiraLinhaDoFornecedor(Fornecedor fornecedor)
{
    const QString base = QStringLiteral("Data_Base");
    db::Query linhas(base);
    linhas.setSql(QStringLiteral("SELECT id_linha_producao FROM kordo_pcp.linha_producao "
                                 "WHERE fornecedor_esteira_automat = :fornecedor ORDER BY descricao"));
    linhas.paramByName(QStringLiteral("fornecedor")).setText(links::nomeFornecedor(fornecedor));
    linhas.open();
    for (linhas.first(); !linhas.eof(); linhas.next()) {
        db::Query q(base);
        q.setSql(QString::fromUtf8(comandos::LinhaProducao));
        q.paramByName(QStringLiteral("id_linha_producao")).setFloat(linhas.fieldByName(QStringLiteral("id_linha_producao")).asFloat());
        q.open();
        if (q.isEmpty()) continue;
        LinhaSelecionada l;
        l.hostAutomatizacao = q.fieldByName(QStringLiteral("host_automatizacao")).asString();
        const db::Field porta = q.fieldByName(QStringLiteral("port_automatizacao"));
        l.portAutomatizacao = porta.isNull() ? 0 : int(porta.asFloat());
        return l;
    }
    return std::nullopt;
}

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
    if (linha.fornecedorEsteira != QLatin1String("TODAS") && linha.idLinhaProducao != 0)
        return {daLinha, linha.hostAutomatizacao, linha.portAutomatizacao};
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
    if (endereco.fornecedor == Fornecedor::Nenhum) return std::make_unique<FonteLeitorBalanca>(ambiente, contexto);
    links::ConfiguracaoEsteira c;
    c.fornecedor = endereco.fornecedor;
    c.host = endereco.host;
    c.porta = endereco.porta;
    c.enderecoEscuta = contexto.parametros.enderecoEscuta;
    c.tamanhoMaximoMensagem = contexto.parametros.tamanhoMaximoMensagem;
    c.capacidadeFila = contexto.parametros.capacidadeFila;
    if (endereco.fornecedor == Fornecedor::Aplipack)
        return std::make_unique<FonteEsteiraCliente>(ambiente, c, links::criarClienteEsteira(c));
    return std::make_unique<FonteEsteiraServidor>(ambiente, c, links::criarServidorEsteira(c));
}

} // namespace station::worker
