#include "base/Cp1252.h"
#include "station/Log.h"
#include "EnquadradorMensagens.h"
#include "LinkEsteira.h"
#include "base/TextoVisivel.h"
#include "devices/CanalIo.h"
#include "devices/ClienteTcp.h"
#include "devices/ConexaoViva.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace station::links {
namespace {

// The beginning of a box string waits this long for its rest (a retransmission).
constexpr int kEsperaCaixaMs = 1000;
// A refused address, or any other notice of one kind, is told once in this long.
constexpr qint64 kIntervaloAvisoMs = 60000;

// Where the first control byte of a message is: no box string holds one, and
// a NUL would cut the statement that records it. -1 when none.
qsizetype posicaoControle(const QByteArray& bytes)
{
    for (qsizetype i = 0; i < bytes.size(); ++i)
        if (static_cast<unsigned char>(bytes[i]) < 0x20) return i;
    return -1;
}

// One connection's receiving side, on the link's thread: its bytes cut into
// messages, checked, and queued; what pauses longer than the gap is a message.
class Recepcao {
public:
    Recepcao(FilaMensagens& fila, const ConfiguracaoEsteira& c, std::uint64_t conexao)
        : m_fila(fila),
          m_conexao(conexao),
          m_intervaloMs(c.intervaloMensagemMs > 0 ? c.intervaloMensagemMs : 1),
          m_quadros(c.fornecedor != Fornecedor::Aplipack, c.tamanhoMaximoMensagem)
    {
        m_intervalo.setSingleShot(true);
        QObject::connect(&m_intervalo, &QTimer::timeout, [this] { encerrar(); });
    }

    void receber(const QByteArray& bytes)
    {
        entregar(m_quadros.receber(bytes));
        if (!m_quadros.pendente()) m_intervalo.stop();
        else m_intervalo.start(m_quadros.aguardaCaixa() ? std::max(m_intervaloMs, kEsperaCaixaMs) : m_intervaloMs);
    }

    // The gap passed, or the connection ended: what came is one message.
    void encerrar()
    {
        m_intervalo.stop();
        entregar(m_quadros.encerrar());
    }

private:
    void entregar(const std::vector<Quadro>& quadros)
    {
        for (const Quadro& q : quadros) {
            if (q.excedida) {
                recusar(q, QStringLiteral("mais de %1 bytes sem fim de mensagem").arg(q.bytes.size()));
                continue;
            }
            if (const qsizetype p = posicaoControle(q.bytes); p >= 0) {
                recusar(q, QStringLiteral("byte de controle 0x%1 na posição %2")
                               .arg(unsigned(static_cast<unsigned char>(q.bytes[p])), 2, 16, QLatin1Char('0'))
                               .arg(p + 1));
                continue;
            }
            const QString texto = base::deCp1252(q.bytes).trimmed();
            if (!texto.isEmpty()) m_fila.colocar({MensagemEsteira::Tipo::Caixa, texto, m_conexao, {}});
        }
    }

    void recusar(const Quadro& q, const QString& motivo)
    {
        m_fila.colocar({MensagemEsteira::Tipo::Recusada, QStringLiteral("Mensagem da esteira recusada: ") + motivo, m_conexao,
                        base::textoVisivel(base::deCp1252(q.bytes))});
    }

    FilaMensagens& m_fila;
    const std::uint64_t m_conexao;
    const int m_intervaloMs;
    EnquadradorMensagens m_quadros;
    QTimer m_intervalo;
};

// Notices of one kind (a refused address, say) told once a minute, with how
// many were not told since; a flood of them stays a few lines.
class AvisosLimitados {
public:
    // The count of the ones not told since the last, when this one is to be told.
    std::optional<int> avisar(const QString& chave)
    {
        const qint64 agora = m_relogio.elapsed();
        if (m_ultimos.size() > 256) m_ultimos.clear(); // many addresses: forget, tell again
        auto [it, novo] = m_ultimos.try_emplace(chave, Ultimo{agora, 0});
        if (novo) return 0;
        if (agora - it->second.quando < kIntervaloAvisoMs) {
            ++it->second.suprimidos;
            return std::nullopt;
        }
        const int suprimidos = it->second.suprimidos;
        it->second = {agora, 0};
        return suprimidos;
    }

private:
    struct Ultimo {
        qint64 quando;
        int suprimidos;
    };
    QElapsedTimer m_relogio = [] { QElapsedTimer t; t.start(); return t; }();
    std::map<QString, Ultimo> m_ultimos;
};

void enviarEFechar(QTcpSocket* s)
{
    if (s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() > 0) s->waitForBytesWritten(1000);
    s->abort();
    delete s;
}

class ServidorEsteira final : public LinkEsteira {
public:
    explicit ServidorEsteira(const ConfiguracaoEsteira& c) : LinkEsteira(c) { m_relogio.start(); }
    ~ServidorEsteira() override { fechar(); }

    void abrir() override
    {
        QString erro;
        m_io.executar([&] { erro = escutar(); });
        if (!erro.isEmpty()) {
            definirErro(erro);
            qCWarning(lcStation, "%s", qUtf8Printable(erro));
            throw std::runtime_error(erro.toStdString());
        }
    }

    void fechar() override
    {
        m_io.executar([&] {
            auto conexoes = std::move(m_conexoes);
            m_conexoes.clear();
            for (auto& [id, c] : conexoes) {
                c->socket->disconnect(); // its disconnected handler would touch the map
                enviarEFechar(c->socket);
            }
            delete m_servidor; // with its timers and a look-up under way
            m_servidor = nullptr;
            m_aceite = nullptr;
            m_retomarAceite = m_novaBusca = nullptr;
            m_resolvido = false;
        });
        m_aberto = false;
    }

    bool aberto() const override { return m_aberto; }

    QString erro() const override
    {
        std::lock_guard lock(m_erroMutex);
        return m_erro;
    }

    void responder(std::uint64_t conexao, const QString& texto) override
    {
        QByteArray bytes = base::paraCp1252(texto);
        m_io.postar([this, conexao, bytes] {
            auto it = m_conexoes.find(conexao);
            if (it == m_conexoes.end() || it->second->socket->state() != QAbstractSocket::ConnectedState) return;
            it->second->socket->write(bytes);
            it->second->socket->flush();
            ativa(*it->second);
        });
    }

private:
    struct Conexao {
        Conexao(QTcpSocket* s, const QHostAddress& endereco, FilaMensagens& fila, const ConfiguracaoEsteira& c,
                std::uint64_t id)
            : socket(s), par(endereco), recepcao(fila, c, id)
        {
            ociosa.setSingleShot(true);
        }
        QTcpSocket* socket;
        QHostAddress par;
        Recepcao recepcao;
        QTimer ociosa;
        qint64 ultimaAtividade = 0;
    };

    QString escutar()
    {
        if (m_servidor) return {};
        QHostAddress endereco(QHostAddress::Any);
        if (!m_config.enderecoEscuta.trimmed().isEmpty() && !endereco.setAddress(m_config.enderecoEscuta.trimmed()))
            return QStringLiteral("Endereço de escuta inválido: %1").arg(m_config.enderecoEscuta);
        if (m_config.porta <= 0 || m_config.porta > 65535)
            return QStringLiteral("Porta de automação inválida: %1").arg(m_config.porta);
        // The protocol has no authentication: the line's host is the only peer.
        if (m_config.host.trimmed().isEmpty())
            return QStringLiteral("Host de automação não informado na linha: nenhuma conexão da esteira é aceita. "
                                  "Informe o endereço da esteira no cadastro da linha de produção.");
        auto* servidor = new QTcpServer(m_io.contexto());
        if (!servidor->listen(endereco, quint16(m_config.porta))) {
            const QString erro = QStringLiteral("Porta de automação %1 indisponível: %2").arg(m_config.porta).arg(servidor->errorString());
            delete servidor;
            return erro;
        }
        m_servidor = servidor;
        // Connections are taken here, not by the server: out of descriptors,
        // its accept would fail again at once, a full core for as long as it lasts.
        servidor->pauseAccepting();
        m_aceite = new QSocketNotifier(servidor->socketDescriptor(), QSocketNotifier::Read, servidor);
        m_aceite->setEnabled(false); // until the host is known
        QObject::connect(m_aceite, &QSocketNotifier::activated, servidor, [this] { aceitar(); });
        m_retomarAceite = new QTimer(servidor);
        m_retomarAceite->setSingleShot(true);
        QObject::connect(m_retomarAceite, &QTimer::timeout, servidor, [this] {
            m_aceite->setEnabled(true);
            aceitar();
        });
        m_novaBusca = new QTimer(servidor);
        m_novaBusca->setSingleShot(true);
        QObject::connect(m_novaBusca, &QTimer::timeout, servidor, [this] { buscarHost(); });
        m_permitidos.clear();
        m_resolvido = false;
        buscarHost();
        return {};
    }

    // A literal address at once; a name on this thread, without holding the
    // screen, again after a pause while it is not found.
    void buscarHost()
    {
        const QString host = m_config.host.trimmed();
        QHostAddress literal;
        if (literal.setAddress(host)) {
            hostConhecido({literal});
            return;
        }
        QHostInfo::lookupHost(host, m_servidor, [this, host](const QHostInfo& info) {
            if (info.error() == QHostInfo::NoError && !info.addresses().isEmpty()) {
                hostConhecido(info.addresses());
                return;
            }
            const int pausa = m_pausaBusca.proxima();
            const QString erro = QStringLiteral("Host de automação desconhecido: %1 (%2)").arg(host, info.errorString());
            if (erro != this->erro()) {
                definirErro(erro);
                avisar(erro);
                if (aoMudarConexao) aoMudarConexao(false);
            }
            m_novaBusca->start(pausa);
        });
    }

    void hostConhecido(const QList<QHostAddress>& enderecos)
    {
        m_permitidos = enderecos;
        m_resolvido = true;
        definirErro({});
        m_aberto = true;
        if (aoMudarConexao) aoMudarConexao(true);
        if (!m_retomarAceite->isActive()) m_aceite->setEnabled(true);
        aceitar(); // the connections that waited for the host
    }

    bool permitido(const QHostAddress& par) const
    {
        for (const QHostAddress& a : m_permitidos)
            if (a.isEqual(par, QHostAddress::TolerantConversion)) return true;
        return false;
    }

    void aceitar()
    {
        if (!m_resolvido || !m_aceite->isEnabled()) return; // they wait in the kernel meanwhile
        for (;;) {
            const int descritor = ::accept4(int(m_servidor->socketDescriptor()), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (descritor < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK) suspenderAceite(qt_error_string(errno));
                return;
            }
            m_pausaAceite.reiniciar();
            auto* s = new QTcpSocket(m_servidor);
            if (!s->setSocketDescriptor(descritor)) {
                ::close(descritor);
                delete s;
                continue;
            }
            const QHostAddress par = s->peerAddress();
            if (!permitido(par)) {
                avisarLimitado(par.toString(), QStringLiteral("Conexão da esteira recusada: %1 não é o host de automação da linha (%2)")
                                                   .arg(par.toString(), m_config.host.trimmed()));
                s->abort();
                delete s;
                continue;
            }
            // A conveyor whose host vanished frees its place instead of holding it until the idle limit.
            devices::ManterConexaoViva(*s);
            abrirVaga(par);
            adicionar(s, par);
        }
    }

    // Out of descriptors (or another resource): accepting waits a growing
    // pause instead of failing again at once.
    void suspenderAceite(const QString& erro)
    {
        m_aceite->setEnabled(false);
        const int pausa = m_pausaAceite.proxima();
        avisarLimitado(QStringLiteral("aceite"),
                       QStringLiteral("Conexões da esteira suspensas: %1; nova tentativa em %2 ms").arg(erro).arg(pausa));
        m_retomarAceite->start(pausa);
    }

    // The caps hold before a new connection joins: the least recently active
    // of its address, or of all, makes room. A conveyor that connects again
    // after its side lost the old connection is never locked out.
    void abrirVaga(const QHostAddress& par)
    {
        const int porEndereco = std::max(1, m_config.conexoesPorEndereco);
        const int total = std::max(1, m_config.conexoesTotal);
        int doPar = 0;
        for (const auto& [id, c] : m_conexoes) doPar += c->par.isEqual(par, QHostAddress::TolerantConversion);
        if (doPar >= porEndereco)
            fecharMaisAntiga(&par, QStringLiteral("limite de %1 conexões por endereço").arg(porEndereco));
        if (int(m_conexoes.size()) >= total) fecharMaisAntiga(nullptr, QStringLiteral("limite de %1 conexões").arg(total));
    }

    void fecharMaisAntiga(const QHostAddress* par, const QString& motivo)
    {
        auto antiga = m_conexoes.end();
        for (auto it = m_conexoes.begin(); it != m_conexoes.end(); ++it) {
            if (par && !it->second->par.isEqual(*par, QHostAddress::TolerantConversion)) continue;
            if (antiga == m_conexoes.end() || it->second->ultimaAtividade < antiga->second->ultimaAtividade) antiga = it;
        }
        if (antiga != m_conexoes.end()) encerrarConexao(antiga->first, motivo);
    }

    void adicionar(QTcpSocket* s, const QHostAddress& par)
    {
        const std::uint64_t id = ++m_ultimaConexao;
        s->setReadBufferSize(m_config.tamanhoMaximoMensagem + 1);
        auto conexao = std::make_unique<Conexao>(s, par, m_fila, m_config, id);
        Conexao& c = *conexao;
        m_conexoes[id] = std::move(conexao);
        // Queued: the timer goes with the connection it closes.
        QObject::connect(&c.ociosa, &QTimer::timeout, m_servidor, [this, id] {
            encerrarConexao(id, QStringLiteral("%1 s sem mensagens").arg(m_config.conexaoOciosaMs / 1000));
        }, Qt::QueuedConnection);
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, &c] {
            ativa(c);
            c.recepcao.receber(c.socket->readAll());
        });
        QObject::connect(s, &QTcpSocket::disconnected, s, [this, id] { encerrarConexao(id, {}); });
        ativa(c);
    }

    void ativa(Conexao& c)
    {
        c.ultimaAtividade = m_relogio.elapsed();
        if (m_config.conexaoOciosaMs > 0) c.ociosa.start(m_config.conexaoOciosaMs);
    }

    // What came on it before it went is one message; motivo: why the station
    // closes it (empty when the peer did).
    void encerrarConexao(std::uint64_t id, const QString& motivo)
    {
        auto it = m_conexoes.find(id);
        if (it == m_conexoes.end()) return;
        std::unique_ptr<Conexao> c = std::move(it->second);
        m_conexoes.erase(it);
        c->recepcao.encerrar();
        c->socket->disconnect();
        if (!motivo.isEmpty()) {
            const QString par = c->par.toString();
            avisarLimitado(par + motivo, QStringLiteral("Conexão da esteira de %1 fechada: %2").arg(par, motivo));
            c->socket->abort();
        }
        c->socket->deleteLater();
    }

    void avisarLimitado(const QString& chave, const QString& texto)
    {
        const std::optional<int> suprimidos = m_avisos.avisar(chave);
        if (!suprimidos) return;
        avisar(*suprimidos ? texto + QStringLiteral(" (e mais %1 desde o último aviso)").arg(*suprimidos) : texto);
    }

    void avisar(const QString& texto)
    {
        qCWarning(lcStation, "%s", qUtf8Printable(texto));
        if (aoAvisar) aoAvisar(texto);
    }

    void definirErro(const QString& erro)
    {
        std::lock_guard lock(m_erroMutex);
        m_erro = erro;
    }

    devices::CanalIo m_io{QStringLiteral("kordo-esteira-io")};
    // Owned by the I/O thread.
    QTcpServer* m_servidor = nullptr;
    QSocketNotifier* m_aceite = nullptr;
    QTimer* m_retomarAceite = nullptr;
    QTimer* m_novaBusca = nullptr;
    std::map<std::uint64_t, std::unique_ptr<Conexao>> m_conexoes;
    QList<QHostAddress> m_permitidos;
    bool m_resolvido = false;
    std::uint64_t m_ultimaConexao = 0;
    devices::PausaReconexao m_pausaAceite;
    devices::PausaReconexao m_pausaBusca;
    AvisosLimitados m_avisos;
    QElapsedTimer m_relogio;
    // Read from any thread.
    std::atomic<bool> m_aberto{false};
    mutable std::mutex m_erroMutex;
    QString m_erro;
};

class ClienteEsteira final : public LinkEsteira {
public:
    explicit ClienteEsteira(const ConfiguracaoEsteira& c) : LinkEsteira(c) {}
    ~ClienteEsteira() override { fechar(); }

    void abrir() override
    {
        if (m_config.host.trimmed().isEmpty() || m_config.porta <= 0 || m_config.porta > 65535)
            throw std::runtime_error(QStringLiteral("Endereço de automação inválido: %1:%2")
                                         .arg(m_config.host).arg(m_config.porta).toStdString());
        m_io.executar([&] {
            if (!m_recepcao) m_recepcao = std::make_unique<Recepcao>(m_fila, m_config, 1);
        });
        m_cliente.abrir(m_config.host, quint16(m_config.porta));
    }
    bool aguardarConexao(int ms) override { return m_cliente.aguardarConexao(ms); }
    void fechar() override
    {
        m_cliente.fechar();
        m_io.executar([&] { m_recepcao.reset(); }); // its timer belongs to that thread
    }
    bool aberto() const override { return m_cliente.conectado(); }
    QString erro() const override { return m_cliente.erro(); }
    void responder(std::uint64_t, const QString&) override {} // Aplipack hears nothing back

private:
    devices::CanalIo m_io{QStringLiteral("kordo-esteira-io")};
    std::unique_ptr<Recepcao> m_recepcao; // on the I/O thread, while open
    devices::ClienteTcp m_cliente{
        m_io, m_config.tamanhoMaximoMensagem + 1,
        {// The conveyor is the peer we chose: a refused message is an event and the link goes on.
         [this](const QByteArray& dados) {
             if (m_recepcao) m_recepcao->receber(dados);
         },
         [this](bool conectado) {
             if (!conectado && m_recepcao) m_recepcao->encerrar();
             if (aoMudarConexao) aoMudarConexao(conectado);
         }}};
};

} // namespace

std::unique_ptr<LinkEsteira> criarServidorEsteira(const ConfiguracaoEsteira& c)
{
    return std::make_unique<ServidorEsteira>(c);
}

std::unique_ptr<LinkEsteira> criarClienteEsteira(const ConfiguracaoEsteira& c)
{
    return std::make_unique<ClienteEsteira>(c);
}

} // namespace station::links
