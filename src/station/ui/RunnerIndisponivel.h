#pragma once
#include "station/StationRunner.h"

#include <QPointer>
#include <QObject>

namespace station::ui {

// Stands in for the reading worker until it is plugged into the library: a
// run starts and stops as the screen expects, and says that no box is read.
class RunnerIndisponivel : public StationRunner {
public:
    explicit RunnerIndisponivel(StationView& view) : m_view(view) {}
    void iniciar(const LinhaSelecionada& linha, const QString& nomeEstacao) override;
    void parar() override;
    bool emExecucao() const override { return m_emExecucao; }
    void aguardarFim() override {}

private:
    StationView& m_view;
    bool m_emExecucao = false;
};

} // namespace station::ui
