#pragma once
#include "devices/NomesPorta.h"
#include "devices/ParametrizacaoPeriferico.h"
#include "devices/SeparadorPacotes.h"

#include <QObject>
#include <QSerialPort>
#include <QTimer>
#include <functional>
#include <optional>

namespace devices {

class ReceiveSlot;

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

// One serial device (scale or barcode reader): its settings, open/close, and
// every packet its splitter cuts stored, trimmed, into the receive slot.
// Lives on the thread that runs its events (the main thread). A port that
// goes away while open (an unplugged adapter) is closed and reported through
// the slot's failure.
class LinkSerial : public QObject {
    Q_OBJECT
public:
    LinkSerial(ReceiveSlot& slot, ResolvedorPortas resolvedor, QObject* parent = nullptr);
    ~LinkSerial() override;

    const ConfiguracaoSerial& configuracao() const { return m_cfg; }
    void setConfiguracao(const ConfiguracaoSerial& c) { m_cfg = c; }
    // Start and stop texts of a packet (empty: none).
    void definirPacote(const QString& inicio, const QString& fim) { m_separador.definir(inicio, fim); }
    const SeparadorPacotes& separador() const { return m_separador; }
    const ResolvedorPortas& resolvedor() const { return m_resolvedor; }

    // Opens with the current settings and clears both buffers; false with
    // erro() set when the port cannot be opened or refuses a setting.
    bool abrir();
    // Stores the settings in PORT.INI (failures ignored), clears the buffers
    // and closes. Harmless when closed.
    void fechar();
    bool aberto() const { return m_porta.isOpen(); }
    QString erro() const { return m_erro; }

    // LerPortaSerial: reopens the port under `nome` and returns what arrives
    // within ~124 ms (at most 1024 characters); empty when nothing came or the
    // port could not be opened. Packets are not delivered meanwhile.
    QString lerTexto(const QString& nome);

private:
    void aoReceber();
    void aoErro(QSerialPort::SerialPortError e);
    void entregar(const QString& pacote);

    ReceiveSlot& m_slot;
    ResolvedorPortas m_resolvedor;
    ConfiguracaoSerial m_cfg;
    SeparadorPacotes m_separador;
    QSerialPort m_porta;
    QTimer m_ocioso; // a quiet line ends a packet that has no stop text
    QString m_erro;
};

} // namespace devices
