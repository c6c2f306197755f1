#pragma once
#include "FonteCaixas.h"
#include "station/links/SessaoOpc.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace station::worker {

// Asuan: the PLC's tags read through the OPC client library. The station
// raises its ready tag while waiting and lowers it, with the identifier, once
// it has a box; the library offers no wake-up, so an idle read pauses.
class FontePlc final : public FonteCaixas {
public:
    FontePlc(AmbienteFonte& ambiente, const ContextoExecucao& contexto);
    void abrir() override;
    CaixaLida proximaCaixa() override;
    void aguardando() override;
    void sincronizar() override;
    void interromper() override;
    void fechar() override;
    bool reiniciaPeriodicamente() const override { return true; }
    links::Fornecedor fornecedor() const override { return links::Fornecedor::Asuan; }

private:
    links::TagsPlc lerTags();
    CaixaLida falhaDeLeitura(const links::ErroOpc& e);
    void fimDaQueda();
    void registrarEventoConfiguracao(int codigo, double idLinha);
    void EscreverTagOpc(int indice, const QString& nomeTag, const QString& valor, const char* rotulo);
    void pausar(int ms);

    AmbienteFonte& m_ambiente;
    double m_idLinha;
    double m_codigoEmpresa;
    QString m_nomeEstacao;
    QString m_pastaBiblioteca;
    int m_pausaLeituraMs;
    int m_pausaMaximaFalhaMs;

    std::unique_ptr<links::SessaoOpc> m_opc;
    links::TagsPlc m_tags;
    QString FStringAnterior;
    int m_falhasSeguidas = 0; // reads failed since the PLC last answered

    std::atomic<bool> m_interrompida{false};
    std::mutex m_pausaMutex;
    std::condition_variable m_pausaCv;
};

} // namespace station::worker
