#pragma once
#include "FonteCaixas.h"
#include "station/links/LinkEsteira.h"

#include <functional>
#include <optional>

namespace station::worker {

// What the TCP conveyors share: the link opened at the start, its queue
// waited on, refused messages recorded, replies on the box's connection.
class FonteEsteira : public FonteCaixas {
public:
    void abrir() final;
    CaixaLida proximaCaixa() override;
    void interromper() override { m_link->fila().interromper(); }
    std::optional<CaixaLida> caixaPendente() override;
    void fechar() override;
    QStringList mensagensNaoAtendidas() override;
    void limitarProximaEspera(std::chrono::steady_clock::time_point ate) override { m_limiteEspera = ate; }
    void retomar() override { vControleValor.clear(); }
    links::Fornecedor fornecedor() const override { return m_config.fornecedor; }

protected:
    FonteEsteira(AmbienteFonte& ambiente, const links::ConfiguracaoEsteira& config, std::unique_ptr<links::LinkEsteira> link);
    // After the link was opened, or failed to open.
    virtual void aoAbrir() {}
    // One message (trimmed), come on `conexao`, to a box, or nullopt when it is no new box.
    virtual std::optional<CaixaLida> caixaDaMensagem(const QString& texto, std::uint64_t conexao) = 0;
    void responderNaConexao(const QString& texto) { m_link->responder(m_conexaoCaixa, texto); }

    AmbienteFonte& m_ambiente;
    links::ConfiguracaoEsteira m_config;
    std::unique_ptr<links::LinkEsteira> m_link;
    QString vControleValor; // the last message taken: the same text again is the same box

private:
    // The next box from the queue, taken by `tomar`; nullopt when it has none.
    std::optional<CaixaLida> caixaDaFila(const std::function<std::optional<links::MensagemEsteira>()>& tomar);

    std::uint64_t m_conexaoCaixa = 0;
    std::optional<std::chrono::steady_clock::time_point> m_limiteEspera;
};

// Torfresma and WR Automação: the conveyor connects to the station and sends
// the box string, or an error keyword. Torfresma gets a reply for every box.
class FonteEsteiraServidor final : public FonteEsteira {
public:
    FonteEsteiraServidor(AmbienteFonte& ambiente, const links::ConfiguracaoEsteira& config,
                         std::unique_ptr<links::LinkEsteira> link);
    ~FonteEsteiraServidor() override;
    // While the link accepts nothing (no host on the line, host unknown) the
    // status line says why instead of waiting.
    void aguardando() override;
    void sincronizar() override;
    void responder(Desfecho desfecho, const QString& texto) override;
    void retomar() override;

private:
    std::optional<CaixaLida> caixaDaMensagem(const QString& texto, std::uint64_t conexao) override;
    void responderDaCaixa(const QString& texto);
    QString FStringAnterior;
    // The replies to the last message taken, and the connection that last had them.
    QStringList m_respostasDaCaixa;
    std::uint64_t m_conexaoRespondida = 0;
};

// Aplipack: the station connects to the conveyor's server and reconnects when
// it drops; a frame names the pre-label by its alphanumeric id.
class FonteEsteiraCliente final : public FonteEsteira {
public:
    FonteEsteiraCliente(AmbienteFonte& ambiente, const links::ConfiguracaoEsteira& config,
                        std::unique_ptr<links::LinkEsteira> link);
    ~FonteEsteiraCliente() override;
    void aguardando() override;
    void sincronizar() override;

private:
    void aoAbrir() override;
    std::optional<CaixaLida> caixaDaMensagem(const QString& texto, std::uint64_t conexao) override;
};

} // namespace station::worker
