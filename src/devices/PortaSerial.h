#pragma once
#include "devices/CanalIo.h"
#include "devices/Link.h"
#include "devices/NomesPorta.h"
#include "devices/ParametrizacaoPeriferico.h"
#include "devices/SeparadorPacotes.h"

#include <QSerialPort>
#include <functional>
#include <mutex>
#include <optional>

class QTimer;

namespace devices {

// Shows a warning to the operator (caption ".:: Advertência ::."); the caller
// decides how (the screen, the headless runner's log).
using Aviso = std::function<void(const QString& texto)>;

// What a serial port is set to. A new port is COM1, 9600 8N1, no flow control.
struct ConfiguracaoSerial {
    QString nome = QStringLiteral("COM1"); // as configured: "COM3" or a device path
    qint32 velocidade = 9600;
    int bitsDados = 8;
    TBitsParada bitsParada = TBitsParada::Um;
    TParidadePeriferico paridade = TParidadePeriferico::ppNenhum;
    TControleFluxo controleFluxo = TControleFluxo::cfNenhum;
    bool operator==(const ConfiguracaoSerial&) const = default;
};

// The record's scale settings over `base`: speeds outside the scale's list and
// data bits outside 5..8 leave base's value. The name is not touched.
ConfiguracaoSerial ConfiguracaoBalanca(const TParametrizacaoPeriferico& p, ConfiguracaoSerial base);
// The same for the reader, whose speeds are 2400 to 38400 only.
ConfiguracaoSerial ConfiguracaoLeitor(const TParametrizacaoPeriferico& p, ConfiguracaoSerial base);

// PORT.INI: the settings of the serial port closed last. Reading a missing or
// damaged file gives nullopt; values out of range keep the new-port defaults.
void GravarConfiguracaoPorta(const ConfiguracaoSerial& c, QString pasta, const QString& arquivo);
std::optional<ConfiguracaoSerial> LerConfiguracaoPorta(QString pasta, const QString& arquivo);
inline const char* const kArquivoPortas = "PORT.INI";

// True when the port can be opened exclusively now; a port that this or any
// other program holds open is unavailable.
bool PortaSerialDisponivel(const QString& nome, const ResolvedorPortas& resolvedor);

// The serial line open on `fd` hung up or its device went away, as a pulled
// adapter or a closed pseudo-terminal shows; a line whose input was just
// purged is still sound.
bool LinhaSerialPerdida(int fd);

// One serial device (scale or barcode reader) on an I/O thread: its settings,
// open/close, and every packet its splitter cuts handed, trimmed, to
// `entrega` on that thread. Once opened, a port that cannot be opened or goes
// away (an unplugged adapter) is opened again under the same name after a
// pause that grows from 250 ms to 5 s, until fechar(); aoMudarConexao tells
// when it goes down and up.
class LinkSerial final : public Link {
public:
    using Entrega = std::function<void(const QString& pacote)>;
    LinkSerial(CanalIo& io, ResolvedorPortas resolvedor, Entrega entrega);
    ~LinkSerial() override;

    ConfiguracaoSerial configuracao() const;
    void setConfiguracao(const ConfiguracaoSerial& c);
    // Start and stop texts of a packet (empty: none).
    void definirPacote(const QString& inicio, const QString& fim);
    const ResolvedorPortas& resolvedor() const { return m_resolvedor; }

    // Opens with the current settings and clears both buffers; when it cannot,
    // erro() says why and the port is tried again.
    void abrir() override;
    // Stores the settings in PORT.INI (failures ignored), clears the buffers
    // and closes. Harmless when closed.
    void fechar() override;
    bool aberto() const override;
    QString erro() const override;
    // Drops what the port holds unread or unsent, and a packet half received.
    void purgar();

    // LerPortaSerial: reopens the port under `nome` and returns what arrives
    // within ~124 ms (at most 1024 characters); empty when nothing came or the
    // port could not be opened. Packets are not delivered meanwhile.
    QString lerTexto(const QString& nome);

private:
    // On the I/O thread.
    bool abrirPorta();
    void fecharPorta();
    void aoReceber();
    void aoErro(QSerialPort::SerialPortError e);
    void caiu(const QString& mensagem);
    void reabrir();
    void agendarReabertura();
    void entregar(const QString& pacote);
    void definirAberto(bool aberto, const QString& erro);

    CanalIo& m_io;
    const ResolvedorPortas m_resolvedor;
    const Entrega m_entrega;
    // Owned by the I/O thread.
    QSerialPort* m_porta = nullptr;
    QTimer* m_ocioso = nullptr;  // a quiet line ends a packet that has no stop text
    QTimer* m_religar = nullptr;
    SeparadorPacotes m_separador;
    bool m_ativo = false;        // between abrir() and fechar(): a closed port is opened again
    bool m_sondando = false;     // inside lerTexto()
    int m_falhasLeitura = 0;     // failed reads since the last good one or purge
    PausaReconexao m_pausa;
    // Read from any thread.
    mutable std::mutex m_mutex;
    ConfiguracaoSerial m_cfg;
    bool m_aberto = false;
    QString m_erro;
};

} // namespace devices
