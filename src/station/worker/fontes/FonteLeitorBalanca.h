#pragma once
#include "FonteCaixas.h"

namespace devices {
class Perifericos;
}

namespace station::worker {

// A line without a conveyor: the workstation's reader gives the pre-label,
// the box steps find it and its line, then the scale weighs the box within
// the line's window with a weighing of its own (see devices::Pesagem). The ports
// live on an I/O thread of their own: opened by abrir() on the main thread,
// closed by fechar() on the worker's. A device that goes down is reported
// once and comes back by itself.
class FonteLeitorBalanca final : public FonteCaixas {
public:
    FonteLeitorBalanca(AmbienteFonte& ambiente, const ContextoExecucao& contexto);
    ~FonteLeitorBalanca() override;
    void abrir() override;
    CaixaLida proximaCaixa() override;
    void aguardando() override;
    void sincronizar() override;
    void interromper() override;
    void fechar() override;
    links::Fornecedor fornecedor() const override { return links::Fornecedor::Nenhum; }

private:
    QString aguardarLeitura();
    void pesar(CaixaLida& lida, int limiteMs);
    void dispositivoMudou(const QString& dispositivo, const QString& texto, bool conectado);
    void publicarLigacoes();

    AmbienteFonte& m_ambiente;
    int m_codigoEmpresa;
    QString m_nomeEstacao;
    std::unique_ptr<devices::Perifericos> m_perifericos;
};

} // namespace station::worker
