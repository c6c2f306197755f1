#pragma once
#include "db/DbError.h"
#include "station/worker/EtapasCaixa.h"

#include <atomic>
#include <memory>

namespace kordo::test {

// The plant's steps, whose database is gone for the first box. The workers of
// one run (a periodic restart makes new steps) may share the flag, so that only
// the run's first box finds it gone.
class BancoCaiNaPrimeiraCaixa final : public station::worker::EtapasDelegadas {
public:
    explicit BancoCaiNaPrimeiraCaixa(std::unique_ptr<station::worker::EtapasCaixa> etapas, std::atomic<bool>* caiu = nullptr)
        : EtapasDelegadas(std::move(etapas)), m_caiu(caiu ? *caiu : m_proprio)
    {
    }
    QString processar(const QString& caixa, station::worker::DadosGravacao& g) override
    {
        if (!m_caiu.exchange(true)) throw db::ConexaoPerdida(QStringLiteral("server closed the connection unexpectedly"));
        return EtapasDelegadas::processar(caixa, g);
    }

private:
    std::atomic<bool> m_proprio{false};
    std::atomic<bool>& m_caiu;
};

} // namespace kordo::test
