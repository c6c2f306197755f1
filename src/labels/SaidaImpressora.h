#pragma once
#include <QByteArray>
#include <QString>
#include <functional>
#include <stdexcept>

// Label printer output: ports (device or file paths, raw TCP printers) and
// the CUPS spooler. Every output is bounded by the connect and write timeouts.
namespace labels {

struct TimeoutsImpressora {
    int conectarMs = 5000;
    int escreverMs = 15000;
};
// Process-wide; tests and plants with slow printers change them.
TimeoutsImpressora timeoutsImpressora();
void definirTimeoutsImpressora(const TimeoutsImpressora& t);

// Where a configured printer port leads. A port comes from the database, so
// it never names just any file: it is a raw TCP printer, a character device
// that already exists, or a new file in the spool folder.
struct DestinoPorta {
    enum class Tipo { Dispositivo, Spool, Tcp } tipo = Tipo::Dispositivo;
    QString caminho;          // Dispositivo: the device; Spool: the spool folder
    QString nomeArquivo;      // Spool: the port's name made safe, the start of each label's file name
    bool seguirLink = false;  // Dispositivo: a name mapped in KORDO_PORTAS may reach its device through a link (udev names)
    QString host;             // Tcp
    quint16 porta = 0;        // Tcp
};
// The spool folder of label files (KORDO_SPOOL_DIR); empty when none is set.
QString PastaSpoolImpressora();
// "host:9100" and "tcp://host:port" are raw TCP printers; a path inside the
// spool folder is a new file there for each label (created 0600, its name
// made safe). A name set in KORDO_PORTAS leads where the setting says; "LPTn",
// "COMn" and other paths are devices, opened only when they already exist as
// character devices (no link followed unless the setting named it, nothing
// created or truncated). A bare name ("ZEBRA01") and a Windows share
// ("\\server\printer") lead nowhere. Throws ErroSaida (Abrir) for a port
// that leads nowhere allowed.
DestinoPorta ResolverPortaImpressora(const QString& porta);

// A failure of printer output, with the stage it happened at.
class ErroSaida : public std::runtime_error {
public:
    enum class Etapa { Abrir, Escrever, Fechar };
    ErroSaida(Etapa etapa, const QString& detalhe) : std::runtime_error(detalhe.toStdString()), etapa(etapa) {}
    Etapa etapa;
};

// Writes the bytes to the port; throws ErroSaida.
void EscreverNaPorta(const QString& porta, const QByteArray& dados);

// The printer the spooler jobs go to when none is named: the CUPS default
// until EnviarSpoolRaw chooses one. Empty when there is none.
QString ImpressoraAtual();

// One label text to a port: nothing when blank; "GENERIC" (any case) to the
// spooler printer whose name contains "Generic"; exactly "TSPRN" as a text
// page of the current printer; anything else the port itself, text + CR LF in
// UTF-8. Throws std::runtime_error "Problemas ao abrir conexão com a porta ..."
void EnviarDadosPorta(const QString& texto, const QString& porta);

// Makes the first spooler printer whose name contains nomeImpressora (any
// case) the current printer and sends the bytes to it as one RAW job.
// Throws std::runtime_error when no printer matches or the job fails.
void EnviarSpoolRaw(const QString& nomeImpressora, const QByteArray& dados);

// Messages of the file senders: text, font size (the error sound always goes with them).
using MostrarMensagem = std::function<void(const QString& texto, int tamanhoFonte)>;

// Sends a label file to a port, its lines joined without separators.
// True when sending FAILED (the callers' long-standing convention).
bool EnviarArquivoPorta(const QString& arquivo, const QString& porta, const MostrarMensagem& mensagem);

// Queues the file unchanged as a RAW job on the named printer, or on the
// current one when the name is empty. 0 when queued, else the CUPS status.
int EnviarArquivoSpool(const QString& arquivo, const QString& nomeImpressora, const MostrarMensagem& mensagem);

} // namespace labels
