#pragma once
#include <QObject>
#include <functional>

class QSocketNotifier;

namespace base {

// SIGINT and SIGTERM as a request handled on the Qt thread: the signal
// handler only writes a byte to a pipe, and the request runs where the event
// loop reads it. One per process.
class PedidoParada : public QObject {
public:
    explicit PedidoParada(std::function<void()> aoPedir);
    ~PedidoParada() override;
    PedidoParada(const PedidoParada&) = delete;
    PedidoParada& operator=(const PedidoParada&) = delete;

private:
    std::function<void()> m_aoPedir;
    QSocketNotifier* m_notificador = nullptr;
};

} // namespace base
