#include "base/Cp1252.h"
#include "LinkEsteira.h"
#include "devices/CanalIo.h"
#include "devices/ClienteTcp.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <atomic>
#include <map>
#include <stdexcept>

namespace station::links {
namespace {

// Turns one receive event into queue entries: too long is refused (and the
// caller drops the peer), line breaks separate messages that arrived together.
bool entregar(FilaMensagens& fila, const QByteArray& bytes, int maximo, std::uint64_t conexao, bool aparar)
{
    if (bytes.size() > maximo) {
        fila.colocar({MensagemEsteira::Tipo::Recusada,
                      QStringLiteral("Mensagem da esteira recusada: mais de %1 bytes sem interrupção").arg(maximo), conexao});
        return false;
    }
    const QString texto = base::deCp1252(bytes);
    static const QRegularExpression quebra(QStringLiteral("[\r\n]+"));
    const QStringList partes = texto.split(quebra, Qt::SkipEmptyParts);
    for (const QString& parte : partes) {
        const QString m = aparar ? parte.trimmed() : parte;
        if (!m.trimmed().isEmpty()) fila.colocar({MensagemEsteira::Tipo::Caixa, m, conexao});
    }
    return true;
}

void enviarEFechar(QTcpSocket* s)
{
    if (s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() > 0) s->waitForBytesWritten(1000);
    s->abort();
    delete s;
}

class ServidorEsteira final : public LinkEsteira {
public:
    explicit ServidorEsteira(const ConfiguracaoEsteira& c) : LinkEsteira(c) {}
    ~ServidorEsteira() override { fechar(); }

    void abrir() override
    {
        QString erro;
        m_io.executar([&] { erro = escutar(); });
        if (!erro.isEmpty()) throw std::runtime_error(erro.toStdString());
    }

    void fechar() override
    {
        m_io.executar([&] {
            auto conexoes = std::move(m_conexoes);
            m_conexoes.clear();
            for (auto& [id, s] : conexoes) {
                s->disconnect(); // its disconnected handler would touch the map
                enviarEFechar(s);
            }
            delete m_servidor;
            m_servidor = nullptr;
        });
        m_aberto = false;
    }

    bool aberto() const override { return m_aberto; }

    void responder(std::uint64_t conexao, const QString& texto) override
    {
        QByteArray bytes = base::paraCp1252(texto);
        m_io.postar([this, conexao, bytes] {
            auto it = m_conexoes.find(conexao);
            if (it == m_conexoes.end() || it->second->state() != QAbstractSocket::ConnectedState) return;
            it->second->write(bytes);
            it->second->flush();
        });
    }

private:
    QString escutar()
    {
        if (m_servidor) return {};
        QHostAddress endereco(QHostAddress::Any);
        if (!m_config.enderecoEscuta.trimmed().isEmpty() && !endereco.setAddress(m_config.enderecoEscuta.trimmed()))
            return QStringLiteral("Endereço de escuta inválido: %1").arg(m_config.enderecoEscuta);
        if (m_config.porta <= 0 || m_config.porta > 65535)
            return QStringLiteral("Porta de automação inválida: %1").arg(m_config.porta);
        m_permitidos.clear();
        const QString host = m_config.host.trimmed();
        if (!host.isEmpty()) {
            QHostAddress literal;
            if (literal.setAddress(host)) m_permitidos.append(literal);
            else m_permitidos = QHostInfo::fromName(host).addresses();
            if (m_permitidos.isEmpty()) return QStringLiteral("Host de automação desconhecido: %1").arg(host);
        }
        auto* servidor = new QTcpServer(m_io.contexto());
        if (!servidor->listen(endereco, quint16(m_config.porta))) {
            const QString erro = servidor->errorString();
            delete servidor;
            return erro;
        }
        QObject::connect(servidor, &QTcpServer::newConnection, servidor, [this] { aceitar(); });
        m_servidor = servidor;
        m_aberto = true;
        return {};
    }

    bool permitido(const QHostAddress& par) const
    {
        if (m_permitidos.isEmpty()) return true;
        for (const QHostAddress& a : m_permitidos)
            if (a.isEqual(par, QHostAddress::TolerantConversion)) return true;
        return false;
    }

    void aceitar()
    {
        while (QTcpSocket* s = m_servidor->nextPendingConnection()) {
            if (!permitido(s->peerAddress())) {
                s->abort();
                s->deleteLater();
                continue;
            }
            const std::uint64_t id = ++m_ultimaConexao;
            s->setReadBufferSize(m_config.tamanhoMaximoMensagem + 1);
            m_conexoes[id] = s;
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, id] {
                if (!entregar(m_fila, s->readAll(), m_config.tamanhoMaximoMensagem, id, false)) s->abort();
            });
            QObject::connect(s, &QTcpSocket::disconnected, s, [this, s, id] {
                m_conexoes.erase(id);
                s->deleteLater();
            });
        }
    }

    devices::CanalIo m_io{QStringLiteral("kordo-esteira-io")};
    QTcpServer* m_servidor = nullptr;
    std::map<std::uint64_t, QTcpSocket*> m_conexoes;
    QList<QHostAddress> m_permitidos;
    std::uint64_t m_ultimaConexao = 0;
    std::atomic<bool> m_aberto{false};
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
        m_cliente.abrir(m_config.host, quint16(m_config.porta));
    }
    bool aguardarConexao(int ms) override { return m_cliente.aguardarConexao(ms); }
    void fechar() override { m_cliente.fechar(); }
    bool aberto() const override { return m_cliente.conectado(); }
    QString erro() const override { return m_cliente.erro(); }
    void responder(std::uint64_t, const QString&) override {} // Aplipack hears nothing back

private:
    devices::CanalIo m_io{QStringLiteral("kordo-esteira-io")};
    devices::ClienteTcp m_cliente{
        m_io, m_config.tamanhoMaximoMensagem + 1,
        {// The conveyor is the peer we chose: an over-long message is refused and the link goes on.
         [this](const QByteArray& dados) { entregar(m_fila, dados, m_config.tamanhoMaximoMensagem, 1, true); },
         [this](bool conectado) {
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
