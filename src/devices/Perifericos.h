#pragma once
#include "devices/LinkTcpBalanca.h"
#include "devices/NomesPorta.h"
#include "devices/ParametrizacaoPeriferico.h"
#include "devices/Pesagem.h"
#include "devices/PortaSerial.h"
#include "devices/ReceiveSlot.h"

#include <memory>
#include <stdexcept>
#include <vector>

namespace devices {

// The start of a run is abandoned; what() is the warning the operator must
// see ("ATENÇÃO! Não existem balanças parametrizadas. ...").
class InicioAbandonado : public std::runtime_error {
public:
    explicit InicioAbandonado(const QString& aviso) : std::runtime_error(aviso.toStdString()), m_aviso(aviso) {}
    QString aviso() const { return m_aviso; }

private:
    QString m_aviso;
};

// Scale port set-up (record -> port). Both show their warnings through
// `aviso` and never throw for a missing port, which its link keeps trying.
// Serial: true when the port was opened.
bool ConfigurarPortaBalanca(LinkSerial& porta, const TParametrizacaoPeriferico& p, const Aviso& aviso);
// TCP: starts connecting; always false (VerificarConexaoSocket tells the outcome).
bool ConfigurarPortaBalanca(LinkTcpBalanca& cliente, const TParametrizacaoPeriferico& p, const Aviso& aviso);
// Reader port set-up: true when opened.
bool ConfigurarPortaLeitor(LinkSerial& porta, const TParametrizacaoPeriferico& p, const Aviso& aviso);
// Waits up to 600 ms for the scale's connection; warns when it did not come.
bool VerificarConexaoSocket(LinkTcpBalanca& cliente, const Aviso& aviso);
// When p asks for it: finds a serial scale that answers on another COM port
// (COM1 to COM20), leaves the port open there and writes the port found back
// to the scale row (through the ERP gateway). Database errors propagate.
void DetectarPortaBalanca(const TParametrizacaoPeriferico& p, LinkSerial& porta, const Aviso& aviso);
void SetarPortaSerialBalanca(const TParametrizacaoPeriferico& p, const QString& nomePorta);

// The worker's devices when the line has no conveyor supplier: the reader
// port, the scale (serial port from the workstation's scale list, or TCP
// client), the frame parser and the two receive slots they fill, all links on
// one I/O thread of their own.
//
// Use: create and call configurar() while the worker is being built (one
// Perifericos per run); the worker thread then waits on slotLeitor() and
// weighs each box with pesagem().pesar(), which has parsed every frame of the
// scale since the run started. A scale whose link is down ends every window
// with its failure until it is back. fechar() (or the destructor) closes
// every port; nothing is delivered afterwards.
class Perifericos {
public:
    // A device (named by its port or address) went down (the text says why)
    // or came back, told on the devices' I/O thread during the run.
    using AoMudarDispositivo = std::function<void(const QString& dispositivo, const QString& texto, bool conectado)>;

    explicit Perifericos(Aviso aviso, ResolvedorPortas resolvedor = ResolvedorPortas::doAmbiente(),
                         AoMudarDispositivo aoMudar = {});
    ~Perifericos();
    Perifericos(const Perifericos&) = delete;
    Perifericos& operator=(const Perifericos&) = delete;

    // The device branch of the worker's device check. Throws InicioAbandonado
    // when the workstation has no default scale or no serial port, and
    // db::DatabaseError for failures of its statements.
    void configurar(int codigoEmpresa, const QString& nomeEstacao);

    // The scale list entry at `indice`: a serial port, or nullptr (with the
    // port warning) when the index is out of the list or holds no serial port.
    LinkSerial* RetornaBalanca(int indice);

    // FecharPorta of the reader, the scale port and the scale client.
    void fechar();
    // After each reading: what the open serial ports of the reader and the
    // scale hold unread is dropped.
    void purgar();

    bool parametrizado() const { return m_parametrizado; }
    const TParametrizacaoPeriferico& parametros() const { return m_parametros; }
    bool balancaTcp() const { return m_parametros.balancaComunicacao == QLatin1String("I"); }
    Pesagem& pesagem() { return m_pesagem; }
    ReceiveSlot& slotLeitor() { return m_slotLeitor; }
    LinkSerial& leitor() { return *m_leitor; }
    LinkSerial* portaBalanca() { return m_portaBalanca; }
    LinkTcpBalanca& clienteBalanca() { return *m_clienteBalanca; }
    int quantidadeListaBalanca() const { return int(m_listaBalanca.size()); }

private:
    void CriaListaBalanca(int codigoEmpresa, const QString& nomeEstacao);
    void SetarConfiguracaoBalanca(const BalancaPadrao& padrao);
    std::unique_ptr<LinkSerial> criarLinkSerial(bool daBalanca);
    void balancaMudou(const QString& dispositivo, bool conectado, const QString& texto);

    Aviso m_aviso;
    ResolvedorPortas m_resolvedor;
    AoMudarDispositivo m_aoMudar;
    // The thread, the slot and the weighing outlive the links that use them.
    CanalIo m_io{QStringLiteral("kordo-dispositivos-io")};
    ReceiveSlot m_slotLeitor;
    Pesagem m_pesagem;
    TParametrizacaoPeriferico m_parametros;
    bool m_parametrizado = false;
    std::unique_ptr<LinkSerial> m_leitor;
    std::unique_ptr<LinkTcpBalanca> m_clienteBalanca;
    // One entry per distinct scale port; null where the row is not a serial scale.
    std::vector<std::unique_ptr<LinkSerial>> m_listaBalanca;
    bool m_listaCriada = false;
    LinkSerial* m_portaBalanca = nullptr;
};

} // namespace devices
