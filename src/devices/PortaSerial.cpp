#include "devices/PortaSerial.h"

#include "devices/ReceiveSlot.h"
#include "devices/Rotinas.h"

#include <QDeadlineTimer>
#include <QSignalBlocker>
#include <algorithm>
#include <QFileInfo>
#include <QSettings>

namespace devices {

namespace {

constexpr int kVelocidadesBalanca[] = {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200,
                                       38400, 56000, 57600, 115200, 128000, 256000};
constexpr int kVelocidadesLeitor[] = {2400, 4800, 9600, 14400, 19200, 38400};
// A reading without a stop text ends when the line stays quiet this long
// (several characters' time even at 1200 bps and behind a USB adapter's latency).
constexpr int kOciosoMs = 40;
// LerPortaSerial's window: 31 looks of 4 ms.
constexpr int kJanelaLeituraMs = 31 * 4;
constexpr int kMaximoLeitura = 1024;

template <std::size_t N>
bool contem(const int (&lista)[N], int valor)
{
    return std::find(std::begin(lista), std::end(lista), valor) != std::end(lista);
}

ConfiguracaoSerial aplicarComuns(ConfiguracaoSerial c, qint32 velocidade, bool velocidadeAceita, qint32 bitsDados,
                                 double bitsParada, TParidadePeriferico paridade, TControleFluxo fluxo)
{
    if (velocidadeAceita) c.velocidade = velocidade;
    if (bitsDados >= 5 && bitsDados <= 8) c.bitsDados = bitsDados;
    c.bitsParada = BitsParadaDoValor(bitsParada);
    c.paridade = paridade;
    c.controleFluxo = fluxo;
    return c;
}

const char* const kTextosParidade[] = {"NENHUM", "PAR", "ÍMPAR", "MARCA", "ESPAÇO"};
const char* const kTextosFluxo[] = {"NENHUM", "HARDWARE", "SOFTWARE"};

QString caminhoArquivo(QString pasta, const QString& arquivo)
{
    pasta = pasta.trimmed();
    if (pasta.isEmpty()) pasta = PastaTemporaria();
    if (!pasta.endsWith(QLatin1Char('/'))) pasta += QLatin1Char('/');
    return pasta + arquivo;
}

void aplicarNaPorta(QSerialPort& porta, const ConfiguracaoSerial& c, const ResolvedorPortas& resolvedor)
{
    porta.setPortName(resolvedor.dispositivo(c.nome));
    porta.setBaudRate(c.velocidade);
    porta.setDataBits(QSerialPort::DataBits(c.bitsDados));
    // termios has no 1.5 stop bits; a UART sends 1.5 for CSTOPB on 5-bit words.
    porta.setStopBits(c.bitsParada == TBitsParada::Um ? QSerialPort::OneStop : QSerialPort::TwoStop);
    static constexpr QSerialPort::Parity kParidade[] = {QSerialPort::NoParity, QSerialPort::EvenParity,
                                                        QSerialPort::OddParity, QSerialPort::MarkParity,
                                                        QSerialPort::SpaceParity};
    porta.setParity(kParidade[int(c.paridade)]);
    static constexpr QSerialPort::FlowControl kFluxo[] = {QSerialPort::NoFlowControl, QSerialPort::HardwareControl,
                                                          QSerialPort::SoftwareControl};
    porta.setFlowControl(kFluxo[int(c.controleFluxo)]);
}

} // namespace

ConfiguracaoSerial ConfiguracaoBalanca(const TParametrizacaoPeriferico& p, ConfiguracaoSerial base)
{
    return aplicarComuns(base, p.BitsSegundos, contem(kVelocidadesBalanca, p.BitsSegundos), p.BitsDados,
                         p.BitsParada, p.Paridade, p.ControleFluxo);
}

ConfiguracaoSerial ConfiguracaoLeitor(const TParametrizacaoPeriferico& p, ConfiguracaoSerial base)
{
    return aplicarComuns(base, p.BitsSegundosLeitor, contem(kVelocidadesLeitor, p.BitsSegundosLeitor),
                         p.BitsDadosLeitor, p.BitsParadaLeitor, p.ParidadeLeitor, p.ControleFluxoLeitor);
}

void GravarConfiguracaoPorta(const ConfiguracaoSerial& c, QString pasta, const QString& arquivo)
{
    try {
        QSettings ini(caminhoArquivo(std::move(pasta), arquivo), QSettings::IniFormat);
        ini.beginGroup(QStringLiteral("Porta"));
        ini.setValue(QStringLiteral("Nome"), c.nome);
        ini.setValue(QStringLiteral("Velocidade"), c.velocidade);
        ini.setValue(QStringLiteral("BitsDados"), c.bitsDados);
        static const char* const kParada[] = {"1", "1.5", "2"};
        ini.setValue(QStringLiteral("BitsParada"), QLatin1String(kParada[int(c.bitsParada)]));
        ini.setValue(QStringLiteral("Paridade"), QString::fromUtf8(kTextosParidade[int(c.paridade)]));
        ini.setValue(QStringLiteral("ControleFluxo"), QLatin1String(kTextosFluxo[int(c.controleFluxo)]));
        ini.endGroup();
        ini.sync();
    } catch (const std::exception&) {
        // the settings are a convenience for the next start; closing goes on
    }
}

std::optional<ConfiguracaoSerial> LerConfiguracaoPorta(QString pasta, const QString& arquivo)
{
    QString caminho;
    try {
        caminho = caminhoArquivo(std::move(pasta), arquivo);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!QFileInfo(caminho).isFile()) return std::nullopt;
    QSettings ini(caminho, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError) return std::nullopt;
    ini.beginGroup(QStringLiteral("Porta"));
    ConfiguracaoSerial c;
    c.nome = NormalizarNomePorta(ini.value(QStringLiteral("Nome"), c.nome).toString().trimmed());
    bool ok = false;
    const int velocidade = ini.value(QStringLiteral("Velocidade")).toInt(&ok);
    if (ok && contem(kVelocidadesBalanca, velocidade)) c.velocidade = velocidade;
    const int bits = ini.value(QStringLiteral("BitsDados")).toInt(&ok);
    if (ok && bits >= 5 && bits <= 8) c.bitsDados = bits;
    const double parada = ini.value(QStringLiteral("BitsParada")).toDouble(&ok);
    if (ok) c.bitsParada = BitsParadaDoValor(parada);
    if (ini.contains(QStringLiteral("Paridade")))
        c.paridade = ParidadeDoTexto(ini.value(QStringLiteral("Paridade")).toString());
    c.controleFluxo = ControleFluxoDoTexto(ini.value(QStringLiteral("ControleFluxo")).toString());
    return c;
}

bool PortaSerialDisponivel(const QString& nome, const ResolvedorPortas& resolvedor)
{
    if (nome.trimmed().isEmpty()) return false;
    QSerialPort teste;
    teste.setPortName(resolvedor.dispositivo(nome));
    if (!teste.open(QIODevice::ReadWrite)) return false;
    teste.close();
    return true;
}

LinkSerial::LinkSerial(ReceiveSlot& slot, ResolvedorPortas resolvedor, QObject* parent)
    : QObject(parent), m_slot(slot), m_resolvedor(std::move(resolvedor))
{
    m_ocioso.setSingleShot(true);
    connect(&m_porta, &QSerialPort::readyRead, this, &LinkSerial::aoReceber);
    connect(&m_porta, &QSerialPort::errorOccurred, this, &LinkSerial::aoErro);
    connect(&m_ocioso, &QTimer::timeout, this, [this] { entregar(m_separador.descarregarOcioso()); });
}

LinkSerial::~LinkSerial()
{
    fechar();
}

bool LinkSerial::abrir()
{
    m_erro.clear();
    if (m_porta.isOpen()) m_porta.close();
    aplicarNaPorta(m_porta, m_cfg, m_resolvedor);
    if (!m_porta.open(QIODevice::ReadWrite)) {
        m_erro = m_porta.errorString();
        return false;
    }
    m_porta.clear(QSerialPort::AllDirections);
    m_separador.limpar();
    return true;
}

void LinkSerial::fechar()
{
    m_ocioso.stop();
    m_separador.limpar();
    if (!m_porta.isOpen()) return;
    GravarConfiguracaoPorta(m_cfg, QString(), QLatin1String(kArquivoPortas));
    m_porta.clear(QSerialPort::AllDirections);
    m_porta.close();
}

QString LinkSerial::lerTexto(const QString& nome)
{
    if (m_porta.isOpen()) m_porta.close();
    m_cfg.nome = nome;
    if (!abrir()) return {};
    // Read here, not through the packet handler, so a probe never reaches the slot.
    const QSignalBlocker semPacotes(&m_porta);
    QByteArray lido;
    const QDeadlineTimer prazo(kJanelaLeituraMs);
    while (lido.isEmpty() && !prazo.hasExpired() && m_porta.waitForReadyRead(int(prazo.remainingTime())))
        lido = m_porta.read(kMaximoLeitura);
    return QString::fromLatin1(lido);
}

void LinkSerial::aoReceber()
{
    const QString dados = QString::fromLatin1(m_porta.readAll());
    for (const QString& pacote : m_separador.receber(dados)) entregar(pacote);
    if (m_separador.aguardaOcioso()) m_ocioso.start(kOciosoMs);
    else m_ocioso.stop();
}

void LinkSerial::entregar(const QString& pacote)
{
    const QString limpo = Aparar(pacote);
    if (!limpo.isEmpty()) m_slot.escrever(limpo);
}

void LinkSerial::aoErro(QSerialPort::SerialPortError e)
{
    // A read that fails or finds the line hung up means the device is gone
    // (an unplugged adapter); left open, the port would report it forever.
    if ((e != QSerialPort::ResourceError && e != QSerialPort::ReadError) || !m_porta.isOpen()) return;
    const QString mensagem = QStringLiteral("Porta de Comunicação \"%1\" desconectada: %2")
                                 .arg(m_cfg.nome, m_porta.errorString());
    // Closed from the event loop, not from inside the port's own notification.
    QMetaObject::invokeMethod(this, [this, mensagem] {
        fechar();
        m_slot.sinalizarFalha(mensagem);
    }, Qt::QueuedConnection);
}

} // namespace devices
