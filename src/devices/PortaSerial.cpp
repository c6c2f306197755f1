#include "devices/PortaSerial.h"

#include "devices/Log.h"
#include "devices/Rotinas.h"

#include <QDeadlineTimer>
#include <QSignalBlocker>
#include <QTimer>
#include <algorithm>
#include <QFileInfo>
#include <QSettings>
#include <cerrno>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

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
// Failed reads in a row on a line that still looks sound before the device
// counts as gone anyway, so a port that wakes and fails forever is closed.
constexpr int kFalhasLeituraToleradas = 16;
// What a purge reads before dropping it, at most: a line that never stops sending still gets purged.
constexpr qsizetype kMaximoPurga = 64 * 1024;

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

bool LinhaSerialPerdida(int fd)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0) return errno != EINTR;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
    termios t;
    return ::tcgetattr(fd, &t) != 0;
}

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

LinkSerial::LinkSerial(CanalIo& io, ResolvedorPortas resolvedor, Entrega entrega)
    : m_io(io), m_resolvedor(std::move(resolvedor)), m_entrega(std::move(entrega))
{
    m_io.executar([this] {
        m_porta = new QSerialPort(m_io.contexto());
        m_ocioso = new QTimer(m_io.contexto());
        m_ocioso->setSingleShot(true);
        m_religar = new QTimer(m_io.contexto());
        m_religar->setSingleShot(true);
        QObject::connect(m_porta, &QSerialPort::readyRead, m_porta, [this] { aoReceber(); });
        QObject::connect(m_porta, &QSerialPort::errorOccurred, m_porta, [this](QSerialPort::SerialPortError e) { aoErro(e); });
        QObject::connect(m_ocioso, &QTimer::timeout, m_porta, [this] { entregar(m_separador.descarregarOcioso()); });
        QObject::connect(m_religar, &QTimer::timeout, m_porta, [this] { reabrir(); });
    });
}

LinkSerial::~LinkSerial()
{
    fechar();
    m_io.executar([this] {
        delete m_religar;
        delete m_ocioso;
        delete m_porta;
    });
}

ConfiguracaoSerial LinkSerial::configuracao() const
{
    std::lock_guard lock(m_mutex);
    return m_cfg;
}

void LinkSerial::setConfiguracao(const ConfiguracaoSerial& c)
{
    std::lock_guard lock(m_mutex);
    m_cfg = c;
}

void LinkSerial::definirPacote(const QString& inicio, const QString& fim)
{
    m_io.executar([&] { m_separador.definir(inicio, fim); });
}

void LinkSerial::abrir()
{
    m_io.executar([this] {
        m_ativo = true;
        m_pausa.reiniciar();
        if (!abrirPorta()) agendarReabertura();
    });
}

void LinkSerial::fechar()
{
    m_io.executar([this] {
        m_ativo = false;
        m_religar->stop();
        fecharPorta();
    });
}

bool LinkSerial::aberto() const
{
    std::lock_guard lock(m_mutex);
    return m_aberto;
}

QString LinkSerial::erro() const
{
    std::lock_guard lock(m_mutex);
    return m_erro;
}

void LinkSerial::purgar()
{
    m_io.executar([this] {
        m_ocioso->stop();
        if (m_porta->isOpen()) {
            // What came unread goes through the splitter before it is dropped,
            // so it knows whether a packet was half way when the line was purged.
            QByteArray resto = m_porta->readAll();
            char bloco[1024];
            for (ssize_t n; resto.size() < kMaximoPurga && (n = ::read(int(m_porta->handle()), bloco, sizeof bloco)) > 0;)
                resto.append(bloco, n);
            m_separador.receber(QString::fromLatin1(resto));
            m_porta->clear(QSerialPort::AllDirections);
        }
        m_separador.purgar();
        if (m_separador.aguardaOcioso()) m_ocioso->start(kOciosoMs);
        m_falhasLeitura = 0; // the reads this purge empties are no sign of a lost device
    });
}

QString LinkSerial::lerTexto(const QString& nome)
{
    QString lido;
    m_io.executar([&] {
        // A probe of other names is no news of the device: nobody is told.
        m_sondando = true;
        m_religar->stop();
        m_porta->close();
        {
            std::lock_guard lock(m_mutex);
            m_cfg.nome = nome;
        }
        if (abrirPorta()) {
            // Read here, not through the packet handler, so a probe never reaches the receiver.
            const QSignalBlocker semPacotes(m_porta);
            QByteArray bytes;
            const QDeadlineTimer prazo(kJanelaLeituraMs);
            while (bytes.isEmpty() && !prazo.hasExpired() && m_porta->waitForReadyRead(int(prazo.remainingTime())))
                bytes = m_porta->read(kMaximoLeitura);
            lido = QString::fromLatin1(bytes);
        } else {
            agendarReabertura();
        }
        m_sondando = false;
    });
    return lido;
}

bool LinkSerial::abrirPorta()
{
    if (m_porta->isOpen()) m_porta->close();
    aplicarNaPorta(*m_porta, configuracao(), m_resolvedor);
    if (!m_porta->open(QIODevice::ReadWrite)) {
        qCDebug(lcDevices, "%s (%s) não abriu: %s", qUtf8Printable(configuracao().nome), qUtf8Printable(m_porta->portName()),
                qUtf8Printable(m_porta->errorString()));
        definirAberto(false, m_porta->errorString());
        return false;
    }
    qCDebug(lcDevices, "%s (%s) aberta", qUtf8Printable(configuracao().nome), qUtf8Printable(m_porta->portName()));
    m_porta->clear(QSerialPort::AllDirections);
    m_separador.limpar();
    m_pausa.reiniciar();
    m_falhasLeitura = 0;
    definirAberto(true, QString());
    return true;
}

void LinkSerial::fecharPorta()
{
    m_ocioso->stop();
    m_separador.limpar();
    if (!m_porta->isOpen()) return;
    GravarConfiguracaoPorta(configuracao(), QString(), QLatin1String(kArquivoPortas));
    m_porta->clear(QSerialPort::AllDirections);
    m_porta->close();
    std::lock_guard lock(m_mutex);
    m_aberto = false; // closed by its owner: no news for anyone
}

void LinkSerial::aoReceber()
{
    const QString dados = QString::fromLatin1(m_porta->readAll());
    if (!dados.isEmpty()) m_falhasLeitura = 0;
    for (const QString& pacote : m_separador.receber(dados)) entregar(pacote);
    if (m_separador.aguardaOcioso()) m_ocioso->start(kOciosoMs);
    else m_ocioso->stop();
}

void LinkSerial::entregar(const QString& pacote)
{
    const QString limpo = Aparar(pacote);
    qCDebug(lcDevices) << configuracao().nome << "recebeu" << pacote;
    if (!limpo.isEmpty()) m_entrega(limpo);
}

void LinkSerial::aoErro(QSerialPort::SerialPortError e)
{
    // A read that fails or finds the line hung up means the device is gone
    // (an unplugged adapter); left open, the port would report it forever.
    if ((e != QSerialPort::ResourceError && e != QSerialPort::ReadError) || !m_porta->isOpen()) return;
    // A read that finds nothing (a purge between the port's wake-up and its
    // read) or that the line turns away (EAGAIN) reports the same errors: the
    // device is still there.
    if (++m_falhasLeitura <= kFalhasLeituraToleradas && !LinhaSerialPerdida(int(m_porta->handle()))) {
        qCDebug(lcDevices, "%s: leitura sem dados (entrada limpa), porta mantida", qUtf8Printable(configuracao().nome));
        m_porta->clearError();
        // After EAGAIN QSerialPort stops watching the line; a read through it
        // starts the watch again, or the scale goes deaf with its port open.
        aoReceber();
        return;
    }
    // A hung-up line reads as end of file, and the port's text is then whatever
    // error an earlier call left behind ("Inappropriate ioctl for device"):
    // the operator is told what happened instead.
    const QString mensagem =
        QStringLiteral("Porta de Comunicação \"%1\" desconectada: dispositivo removido ou desligado").arg(configuracao().nome);
    // Closed from the event loop, not from inside the port's own notification.
    QMetaObject::invokeMethod(m_porta, [this, mensagem] { caiu(mensagem); }, Qt::QueuedConnection);
}

void LinkSerial::caiu(const QString& mensagem)
{
    if (!m_porta->isOpen()) return;
    m_ocioso->stop();
    m_separador.limpar();
    m_porta->close();
    definirAberto(false, mensagem);
    agendarReabertura();
}

void LinkSerial::reabrir()
{
    if (m_ativo && !m_porta->isOpen() && !abrirPorta()) agendarReabertura();
}

void LinkSerial::agendarReabertura()
{
    if (!m_ativo || m_religar->isActive()) return;
    const int pausa = m_pausa.proxima();
    qCDebug(lcDevices, "%s: nova tentativa em %d ms", qUtf8Printable(configuracao().nome), pausa);
    m_religar->start(pausa);
}

void LinkSerial::definirAberto(bool aberto, const QString& erro)
{
    {
        std::lock_guard lock(m_mutex);
        m_erro = erro;
        if (m_aberto == aberto) return;
        m_aberto = aberto;
    }
    if (!m_sondando && aoMudarConexao) aoMudarConexao(aberto);
}

} // namespace devices
