#pragma once
#include "FonteCaixas.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace station::worker {

// The other end of an in-process source: whoever drives the run puts boxes in
// from any thread and reads the replies the worker gave.
class CanalMemoria {
public:
    using Resposta = std::pair<Desfecho, QString>;

    void enviar(CaixaLida caixa);
    std::vector<Resposta> respostas() const;

private:
    friend class FonteMemoria;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<CaixaLida> m_caixas;
    std::vector<Resposta> m_respostas;
    bool m_interrompido = false;
};

// A source of boxes inside the process, a peer of the conveyors: each box put
// into the channel is one pass, every outcome is answered back to it.
class FonteMemoria final : public FonteCaixas {
public:
    FonteMemoria(AmbienteFonte& ambiente, std::shared_ptr<CanalMemoria> canal);
    void abrir() override {}
    CaixaLida proximaCaixa() override;
    void aguardando() override { m_ambiente.ponte.status(QStringLiteral("ERP Disponível - Aguardando...")); }
    void sincronizar() override { m_ambiente.ponte.status(QStringLiteral("Lendo Peso...")); }
    void responder(Desfecho desfecho, const QString& texto) override;
    void interromper() override;
    void fechar() override {}
    links::Fornecedor fornecedor() const override { return links::Fornecedor::Nenhum; }

private:
    AmbienteFonte& m_ambiente;
    std::shared_ptr<CanalMemoria> m_canal;
};

} // namespace station::worker
