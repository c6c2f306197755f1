#pragma once
#include "station/links/LinkEsteira.h"

#include <QStringList>

namespace kordo::test {

// A conveyor link without a socket: the test puts messages into its queue and
// reads the replies (after the worker has ended, or from the worker's thread).
class LinkMemoria final : public station::links::LinkEsteira {
public:
    explicit LinkMemoria(const station::links::ConfiguracaoEsteira& c) : LinkEsteira(c) {}
    void abrir() override {}
    void fechar() override {}
    bool aberto() const override { return true; }
    void responder(std::uint64_t conexao, const QString& texto) override
    {
        respostas << QStringLiteral("%1 %2").arg(conexao).arg(texto);
    }
    void receber(const QString& texto, std::uint64_t conexao = 7) { fila().colocar({station::links::MensagemEsteira::Tipo::Caixa, texto, conexao, {}}); }
    QStringList respostas;
};

} // namespace kordo::test
