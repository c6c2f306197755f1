/*
 * Delivers label text or files to a printer over a TCP socket, a character device, a new file in a
 * spool folder or a CUPS job. A port name is first resolved to a destination, which then selects
 * the writer; CUPS jobs go through a connection that lives for one call. The lower functions throw
 * ErroSaida with the stage that failed, and the entry points turn it into the operator's message.
 * The timeouts and the current printer are shared under one mutex, and a raw job changes the
 * printer that later text pages use.
 */
#include "labels/SaidaImpressora.h"
#include "labels/Log.h"

#include "devices/ConexaoViva.h"
#include "devices/NomesPorta.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>
#include <QRegularExpression>
#include <QTcpSocket>

#include <cups/cups.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace labels {

namespace {

// Guards the two variables below and is not recursive. Opening a ConexaoCups takes it to read the
// timeouts, so a connection has to exist before this lock is held.
std::mutex g_mutex;
TimeoutsImpressora g_timeouts;
QString g_impressoraAtual; // chosen by EnviarSpoolRaw; empty: the CUPS default

// Compared with the port in upper case, so any letter case of the name matches.
const QString kGeneric = QStringLiteral("GENERIC");
const QByteArray kCrLf("\r\n");

// Has to be called before anything else that may change errno.
QString erroSistema() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Returns once all bytes were handed to the operating system, which does not tell whether the
// printer has processed them.
void escreverTcp(const DestinoPorta& d, const QByteArray& dados)
{
    // A copy, so a change of the timeouts during this job does not affect it.
    const TimeoutsImpressora t = timeoutsImpressora();
    QTcpSocket s;
    s.connectToHost(d.host, d.porta);
    if (!s.waitForConnected(t.conectarMs))
        throw ErroSaida(ErroSaida::Etapa::Abrir, QStringLiteral("%1:%2: %3").arg(d.host).arg(d.porta).arg(s.errorString()));
    devices::ManterConexaoViva(s);
    // This only fills the socket's buffer; the sending happens while the loop below waits.
    if (s.write(dados) != dados.size()) throw ErroSaida(ErroSaida::Etapa::Escrever, s.errorString());
    // A printer that stops reading mid-job must not hold the label worker.
    QDeadlineTimer prazo(t.escreverMs);
    // The deadline covers the whole job, not each wait, so a printer that takes a few bytes at a
    // time cannot prolong it.
    while (s.bytesToWrite() > 0) {
        if (prazo.hasExpired() || !s.waitForBytesWritten(int(prazo.remainingTime())))
            throw ErroSaida(ErroSaida::Etapa::Escrever,
                            QStringLiteral("%1:%2: %3").arg(d.host).arg(d.porta).arg(prazo.hasExpired() ? QStringLiteral("tempo esgotado") : s.errorString()));
    }
    s.disconnectFromHost();
    // Waiting is only meaningful while the socket is still closing; it may already be unconnected
    // after the call above. The result is ignored because the data has left the buffer by now.
    if (s.state() != QAbstractSocket::UnconnectedState) s.waitForDisconnected(t.conectarMs);
}

// A device the port names: only one that exists and is a character device
// itself, so a port naming a file or a link never writes over what is behind it.
int abrirDispositivo(const DestinoPorta& d)
{
    // Non-blocking so that a device that never takes data times out instead of hanging.
    const int flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (d.seguirLink ? 0 : O_NOFOLLOW);
    // O_NOCTTY keeps a serial terminal from becoming the process's controlling terminal.
    // O_NOFOLLOW concerns the last part of the path only, and is left out for destinations that
    // allow links.
    const int fd = ::open(QFile::encodeName(d.caminho).constData(), flags);
    if (fd < 0) throw ErroSaida(ErroSaida::Etapa::Abrir, d.caminho + QStringLiteral(": ") + erroSistema());
    struct stat st {};
    // The check is made on the open descriptor, not on the path, so it is about the very object
    // that will be written.
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
        ::close(fd);
        throw ErroSaida(ErroSaida::Etapa::Abrir, d.caminho + QStringLiteral(": não é um dispositivo de caracteres"));
    }
    return fd;
}

// A new file of its own for each label, in the spool folder, for whatever
// takes labels from there; never one that exists.
int criarNoSpool(const DestinoPorta& d, QString& caminho)
{
    // The file is created relative to this descriptor, so it lands in the folder opened here even
    // if the path is renamed meanwhile. The full path in caminho serves the messages.
    const int pasta = ::open(QFile::encodeName(d.caminho).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (pasta < 0) throw ErroSaida(ErroSaida::Etapa::Abrir, d.caminho + QStringLiteral(": ") + erroSistema());
    const QString base = d.nomeArquivo + QLatin1Char('_') + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
    int fd = -1;
    // Labels of the same millisecond collide, so the plain name is tried first and then "_1" to
    // "_99". Only EEXIST leads to another try; any other error would repeat and ends the loop.
    for (int n = 0; fd < 0 && n < 100; ++n) {
        const QString nome = n == 0 ? base : base + QStringLiteral("_%1").arg(n);
        caminho = d.caminho + QLatin1Char('/') + nome;
        // O_EXCL makes the existence test and the creation one step, so two processes cannot get
        // the same file. Mode 0600 limits access to the owner, which whatever collects the labels
        // must take into account.
        fd = ::openat(pasta, QFile::encodeName(nome).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    // Taken before the folder is closed, since close() may change errno.
    const QString erro = erroSistema();
    ::close(pasta);
    if (fd < 0) throw ErroSaida(ErroSaida::Etapa::Abrir, caminho + QStringLiteral(": ") + erro);
    return fd;
}

// Handles both spool files and devices. Each way out after opening closes the descriptor, so a new
// exit has to do the same.
void escreverArquivo(const DestinoPorta& d, const QByteArray& dados)
{
    const TimeoutsImpressora t = timeoutsImpressora();
    QString caminho = d.caminho;
    // For a spool file caminho is replaced by the name actually created, so later errors mention
    // that file and not the folder.
    const int fd = d.tipo == DestinoPorta::Tipo::Spool ? criarNoSpool(d, caminho) : abrirDispositivo(d);
    QDeadlineTimer prazo(t.escreverMs);
    qsizetype enviado = 0;
    while (enviado < dados.size()) {
        const ssize_t n = ::write(fd, dados.constData() + enviado, size_t(dados.size() - enviado));
        // A write may take only part of the data; the next one continues after the bytes accepted.
        if (n > 0) { enviado += n; continue; }
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN means that the device is full for now, so it goes on to the wait below instead of
        // failing.
        if (n < 0 && errno != EAGAIN) {
            const QString e = erroSistema();
            ::close(fd);
            throw ErroSaida(ErroSaida::Etapa::Escrever, caminho + QStringLiteral(": ") + e);
        }
        pollfd p{fd, POLLOUT, 0};
        // poll() gets only what remains of the job's deadline, so repeated waits do not add up
        // beyond it.
        if (prazo.hasExpired() || ::poll(&p, 1, int(prazo.remainingTime())) <= 0) {
            ::close(fd);
            throw ErroSaida(ErroSaida::Etapa::Escrever, caminho + QStringLiteral(": tempo esgotado"));
        }
    }
    // The result counts, because an error in writing may be reported only at closing.
    if (::close(fd) != 0) throw ErroSaida(ErroSaida::Etapa::Fechar, caminho + QStringLiteral(": ") + erroSistema());
}

// ---- CUPS

class ConexaoCups {
public:
    // Throws when no connection comes about, so an object that exists holds a usable handle and
    // the destructor needs no null test.
    ConexaoCups()
    {
        const TimeoutsImpressora t = timeoutsImpressora();
        m_http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, t.conectarMs, nullptr);
        if (!m_http) throw ErroSaida(ErroSaida::Etapa::Abrir, QStringLiteral("spooler %1: %2").arg(QString::fromUtf8(cupsServer()), QString::fromUtf8(cupsLastErrorString())));
        // CUPS takes seconds as a fraction, so 1500 ms is passed as 1.5.
        httpSetTimeout(m_http, t.escreverMs / 1000.0, nullptr, nullptr);
    }
    ~ConexaoCups() { httpClose(m_http); }
    // A copy would close the same handle twice.
    ConexaoCups(const ConexaoCups&) = delete;
    ConexaoCups& operator=(const ConexaoCups&) = delete;
    http_t* http() const { return m_http; }

    // Printer names in the spooler's order (instances left out).
    QStringList impressoras() const
    {
        cups_dest_t* dests = nullptr;
        // CUPS allocates the array; the names are copied into QStrings before it is freed.
        const int n = cupsGetDests2(m_http, &dests);
        QStringList nomes;
        for (int i = 0; i < n; ++i)
            if (!dests[i].instance) nomes << QString::fromUtf8(dests[i].name);
        cupsFreeDests(n, dests);
        return nomes;
    }
    QString padrao() const
    {
        // Null when no default printer is set, which becomes an empty string.
        const char* nome = cupsGetDefault2(m_http);
        return nome ? QString::fromUtf8(nome) : QString();
    }

private:
    http_t* m_http;
};

// CUPS keeps only the outcome of the latest operation, so this must be read before the next CUPS
// call.
QString ultimoErroCups() { return QString::fromUtf8(cupsLastErrorString()); }

// One job of one document; the stage that fails throws, and a created job is cancelled.
void enviarTrabalho(const ConexaoCups& c, const QString& impressora, const QByteArray& dados, const char* formato)
{
    const QByteArray nome = impressora.toUtf8();
    static const char* kTitulo = "Spooler Document Name";
    const int job = cupsCreateJob(c.http(), nome.constData(), kTitulo, 0, nullptr);
    // Without a job number there is nothing to cancel, so this throws directly instead of going
    // through falhar.
    if (job == 0) throw ErroSaida(ErroSaida::Etapa::Abrir, ultimoErroCups());
    auto falhar = [&](ErroSaida::Etapa etapa) {
        // Saved first, because the cancellation replaces CUPS's last error.
        const QString erro = ultimoErroCups();
        cupsCancelJob2(c.http(), nome.constData(), job, 0);
        throw ErroSaida(etapa, erro);
    };
    // Both calls answer "continue" when the server is ready for more data. If the document cannot
    // be started, nothing is written.
    if (cupsStartDocument(c.http(), nome.constData(), job, kTitulo, formato, 1) != HTTP_STATUS_CONTINUE
        || cupsWriteRequestData(c.http(), dados.constData(), size_t(dados.size())) != HTTP_STATUS_CONTINUE)
        falhar(ErroSaida::Etapa::Escrever);
    // Status values up to this one are forms of success; the greater ones are errors.
    if (cupsFinishDocument(c.http(), nome.constData()) > IPP_STATUS_OK_EVENTS_COMPLETE) falhar(ErroSaida::Etapa::Fechar);
}

// The printer chosen by the latest raw job wins over the spooler's default. Empty when there is
// neither, which callers must test.
QString impressoraAtual(const ConexaoCups& c)
{
    std::lock_guard lock(g_mutex);
    return g_impressoraAtual.isEmpty() ? c.padrao() : g_impressoraAtual;
}

// The current printer's text page: the spooler lays the plain text out on a page.
void imprimirTexto(const QByteArray& dados)
{
    const ConexaoCups c;
    const QString impressora = impressoraAtual(c);
    if (impressora.isEmpty()) throw ErroSaida(ErroSaida::Etapa::Abrir, QStringLiteral("nenhuma impressora atual"));
    enviarTrabalho(c, impressora, dados, CUPS_FORMAT_TEXT);
}

QString erroPorta(const QString& porta)
{
    return QStringLiteral("Problemas ao abrir conexão com a porta ") + porta + QStringLiteral(" da impressora !");
}

} // namespace

TimeoutsImpressora timeoutsImpressora()
{
    std::lock_guard lock(g_mutex);
    return g_timeouts;
}

// Takes effect for jobs and connections started afterwards; those under way keep the values they
// copied.
void definirTimeoutsImpressora(const TimeoutsImpressora& t)
{
    std::lock_guard lock(g_mutex);
    g_timeouts = t;
}

QString PastaSpoolImpressora()
{
    const QString pasta = qEnvironmentVariable("KORDO_SPOOL_DIR").trimmed();
    // Empty means that no spool folder is set. Otherwise the path is made absolute and cleaned,
    // because ResolverPortaImpressora() compares it as text.
    return pasta.isEmpty() ? pasta : QDir::cleanPath(QDir(pasta).absolutePath());
}

// The tests run from the most specific form to the least: TCP address, share, spool file, mapped
// or numbered device, other path. Whatever fits none is refused, and nothing is opened here.
DestinoPorta ResolverPortaImpressora(const QString& porta)
{
    static const QRegularExpression tcp(QStringLiteral("^(?:tcp://)?([A-Za-z0-9.-]+|\\[[0-9A-Fa-f:]+\\]):([0-9]{1,5})/?$"),
                                        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression dispositivoNomeado(QStringLiteral("^(COM[1-9][0-9]{0,2}|LPT[1-9])$"), QRegularExpression::CaseInsensitiveOption);
    const QString nome = porta.trimmed();
    if (nome.isEmpty()) throw ErroSaida(ErroSaida::Etapa::Abrir, QStringLiteral("porta da impressora não informada"));
    const devices::ResolvedorPortas resolvedor = devices::ResolvedorPortas::doAmbiente();
    const std::optional<QString> mapeado = resolvedor.substituto(nome);
    // The tests below look at this resolved target, except the COM and LPT pattern, which looks at
    // the name as given.
    const QString alvo = resolvedor.dispositivo(nome);
    const auto m = tcp.match(alvo);
    if (m.hasMatch()) {
        const int numero = m.captured(2).toInt();
        if (numero < 1 || numero > 65535) throw ErroSaida(ErroSaida::Etapa::Abrir, QStringLiteral("porta TCP inválida: ") + alvo);
        QString host = m.captured(1);
        // The brackets only separate the address from the port, so "[::1]" becomes "::1" for the
        // socket.
        if (host.startsWith(QLatin1Char('['))) host = host.mid(1, host.size() - 2);
        return {DestinoPorta::Tipo::Tcp, {}, {}, false, host, quint16(numero)};
    }
    // Tested before the device rules so that a share gets its own message rather than the general
    // refusal.
    if (alvo.startsWith(QLatin1String("\\\\")))
        throw ErroSaida(ErroSaida::Etapa::Abrir, QStringLiteral("compartilhamento sem mapeamento em KORDO_PORTAS: ") + alvo);
    const QString spool = PastaSpoolImpressora();
    const QFileInfo caminho(QDir::cleanPath(alvo));
    // Only a direct child of the folder counts, and ".." was already resolved by cleanPath. With
    // the folder /var/labels, /var/labels/ROLO.1 qualifies and gives the base name "ROLO_1", while
    // /var/labels/a/b does not.
    if (!spool.isEmpty() && caminho.isAbsolute() && caminho.absolutePath() == spool && !caminho.fileName().isEmpty()) {
        static const QRegularExpression inseguro(QStringLiteral("[^A-Za-z0-9_-]"));
        const QString seguro = caminho.fileName().replace(inseguro, QStringLiteral("_"));
        return {DestinoPorta::Tipo::Spool, spool, seguro, false, {}, 0};
    }
    // Links are followed only for a mapped name; a plain COM or LPT name that leads to a link is
    // refused at opening.
    if (mapeado || dispositivoNomeado.match(nome).hasMatch()) return {DestinoPorta::Tipo::Dispositivo, alvo, {}, bool(mapeado), {}, 0};
    // Any other path is treated as a device, so abrirDispositivo() refuses it if it turns out to
    // be an ordinary file.
    if (alvo.contains(QLatin1Char('/'))) return {DestinoPorta::Tipo::Dispositivo, alvo, {}, false, {}, 0};
    // a bare name ("ZEBRA01") is most likely a mistyped printer: never a file of that name
    throw ErroSaida(ErroSaida::Etapa::Abrir, QStringLiteral("%1 não é impressora TCP, nome de KORDO_PORTAS, dispositivo "
                                                            "nem arquivo da pasta de spool").arg(alvo));
}

// Errors are ErroSaida with the stage, and an unusable port name counts as the opening stage.
void EscreverNaPorta(const QString& porta, const QByteArray& dados)
{
    const DestinoPorta d = ResolverPortaImpressora(porta);
    if (d.tipo == DestinoPorta::Tipo::Tcp) escreverTcp(d, dados);
    else escreverArquivo(d, dados);
}

// An unreachable spooler and the lack of a current printer both give an empty string, so the
// caller cannot tell them apart.
QString ImpressoraAtual()
{
    try {
        return impressoraAtual(ConexaoCups());
    } catch (const ErroSaida&) {
        return {};
    }
}

void EnviarDadosPorta(const QString& texto, const QString& porta)
{
    // Blank text returns before the port is looked at, so even an invalid port raises no error
    // then.
    if (texto.trimmed().isEmpty()) return;
    try {
        if (porta.toUpper() == kGeneric) {
            // Goes out without the line end that the other ways add.
            EnviarSpoolRaw(QStringLiteral("Generic"), texto.toUtf8());
            return;
        }
        const QByteArray dados = texto.toUtf8() + kCrLf;
        // Unlike GENERIC, this name must match in its exact letter case.
        if (porta == QLatin1String("TSPRN")) imprimirTexto(dados);
        else EscreverNaPorta(porta, dados);
    } catch (const std::exception& e) {
        // The operator gets the known text; the cause goes to the log.
        qCWarning(lcLabels, "%s: %s", qUtf8Printable(erroPorta(porta)), e.what());
        throw std::runtime_error(erroPorta(porta).toStdString());
    }
}

// Takes the first queue whose name contains the text, in any letter case: "Generic" finds
// "Label_Generic_1".
void EnviarSpoolRaw(const QString& nomeImpressora, const QByteArray& dados)
{
    const ConexaoCups c;
    const QString procurado = nomeImpressora.toUpper();
    QString escolhida;
    for (const QString& nome : c.impressoras())
        if (nome.toUpper().contains(procurado)) { escolhida = nome; break; }
    // Never another printer than the one asked for.
    if (escolhida.isEmpty())
        throw ErroSaida(ErroSaida::Etapa::Abrir, QStringLiteral("impressora \"%1\" não encontrada no spooler").arg(nomeImpressora));
    {
        // The choice is stored before the job is sent, so it stands even if the job then fails.
        // The inner block releases the lock before the slow part begins.
        std::lock_guard lock(g_mutex);
        g_impressoraAtual = escolhida;
    }
    enviarTrabalho(c, escolhida, dados, CUPS_FORMAT_RAW);
}

// The result is false when the text was sent or there was none, and true when the file does not
// exist or sending failed, so true must not be read as success.
bool EnviarArquivoPorta(const QString& arquivo, const QString& porta, const MostrarMensagem& mensagem)
{
    QFile f(arquivo);
    if (!f.exists()) return true;
    QByteArray texto;
    if (!f.open(QIODevice::ReadOnly)) {
        mensagem(QStringLiteral("Problemas ao acessar o arquivo de impressão \"") + arquivo + QStringLiteral("\"!"), 20);
    } else {
        while (!f.atEnd()) {
            // The lines are joined without their ends: "^XA\r\n^XZ\r\n" becomes "^XA^XZ", and
            // blank lines vanish.
            QByteArray linha = f.readLine();
            while (linha.endsWith('\n') || linha.endsWith('\r')) linha.chop(1);
            texto += linha;
        }
        if (f.error() != QFileDevice::NoError)
            mensagem(QStringLiteral("Problemas ao ler o arquivo de impressão \"") + arquivo + QStringLiteral("\"!"), 20);
    }
    // Also reached when the file could not be opened, which the operator has been told by now.
    if (texto.isEmpty()) return false;
    try {
        if (porta.toUpper() == kGeneric) EnviarSpoolRaw(porta, texto);
        else if (porta == QLatin1String("TSPRN") || porta == QLatin1String("PRN")) imprimirTexto(texto + kCrLf);
        else EscreverNaPorta(porta, texto + kCrLf);
        return false;
    } catch (const ErroSaida& e) {
        // The stage recorded in the exception selects the operator's text.
        switch (e.etapa) {
        case ErroSaida::Etapa::Abrir:
            mensagem(QStringLiteral("Problemas ao abrir a porta ") + porta + QStringLiteral(" da impressora !"), 20);
            break;
        case ErroSaida::Etapa::Escrever: mensagem(QStringLiteral("Problemas ao enviar dados para a impressora !"), 20); break;
        case ErroSaida::Etapa::Fechar: mensagem(QStringLiteral("Problemas ao fechar a conexão com a impressora !"), 20); break;
        }
    } catch (const std::exception&) {
        mensagem(erroPorta(porta), 20);
    }
    return true;
}

// Returns 0 once the job is in the queue and a nonzero code otherwise. The file is sent unchanged,
// line ends included, unlike in EnviarArquivoPorta().
int EnviarArquivoSpool(const QString& arquivo, const QString& nomeImpressora, const MostrarMensagem& mensagem)
{
    const QString codigoTecnico = QStringLiteral("\r\rCódigo Técnico do Erro => ");
    // Gives -1 when CUPS reports no error of its own, so a failure is never returned as 0.
    auto codigo = [] { return cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE ? int(cupsLastError()) : -1; };
    try {
        const ConexaoCups c;
        const QString impressora = nomeImpressora.isEmpty() ? impressoraAtual(c) : nomeImpressora;
        // A given name must equal a queue's name exactly; there is no partial match as in
        // EnviarSpoolRaw().
        if (impressora.isEmpty() || !c.impressoras().contains(impressora)) {
            mensagem(QStringLiteral("Impressora Padrão não localizada !\rCaso não exista impressora Padrão Instale uma ou use impressão "
                                    "diretamente para porta da Impressora selecionando por exemplo a porta \"LPT1\"!"), 9);
            return codigo();
        }
        QFile f(arquivo);
        if (!f.open(QIODevice::ReadOnly)) {
            mensagem(QStringLiteral("Problemas ao transferir dados da impressão para fila de Impressão!") + codigoTecnico
                         + QString::number(int(f.error())), 9);
            // This is Qt's file error number, not a CUPS status.
            return int(f.error());
        }
        enviarTrabalho(c, impressora, f.readAll(), CUPS_FORMAT_RAW);
        return 0;
    } catch (const ErroSaida& e) {
        const int cod = codigo();
        switch (e.etapa) {
        case ErroSaida::Etapa::Abrir:
            mensagem(QStringLiteral("Problemas ao adicionar a impressão na fila de Impressão!") + codigoTecnico + QString::number(cod), 9);
            break;
        case ErroSaida::Etapa::Escrever:
            mensagem(QStringLiteral("Problemas ao transferir dados da impressão para fila de Impressão!") + codigoTecnico + QString::number(cod), 9);
            break;
        case ErroSaida::Etapa::Fechar:
            mensagem(QStringLiteral("Problemas ao escalonar impressão na fila de Impressão!") + codigoTecnico + QString::number(cod), 9);
            break;
        }
        return cod;
    }
}

} // namespace labels
