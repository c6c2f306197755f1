#pragma once
#include <QByteArray>
#include <QString>

namespace sim {

// The master side of a pseudo-terminal: what a device on a serial cable
// would be. The station opens slavePath() (or the link made to it) as its port.
class PseudoTerminal {
public:
    // Opens a new pseudo-terminal in raw mode; throws std::runtime_error on failure.
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    QString slavePath() const { return m_slave; }
    // Makes `link` a symbolic link to the slave (replacing an old link of ours only).
    void criarLink(const QString& link);
    // Sends bytes as the device would; false when nobody reads and the line is full.
    bool enviar(const QByteArray& dados);
    // The cable is pulled: the station's port sees the line go away.
    void desligar();
    bool ligado() const { return m_master >= 0; }

private:
    int m_master = -1;
    QString m_slave;
    QString m_link;
};

} // namespace sim
