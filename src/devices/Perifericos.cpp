#include "devices/Perifericos.h"

#include "db/ErpGateway.h"

namespace devices {

namespace {

QString portaIndisponivel(const QString& porta)
{
    return QStringLiteral("Porta de Comunicação parametrizada \"%1\" não existe ou está indisponível.").arg(porta);
}

QString caracter(qint32 codigo)
{
    return codigo > 0 && codigo <= 0xFFFF ? QString(QChar(char16_t(codigo))) : QString();
}

constexpr int kComMaisAlta = 20;
constexpr int kEsperaConexaoMs = 600;

} // namespace

bool ConfigurarPortaBalanca(LinkSerial& porta, const TParametrizacaoPeriferico& p, const Aviso& aviso)
{
    porta.fechar();
    if (p.Parametrizado) {
        ConfiguracaoSerial c = ConfiguracaoBalanca(p, porta.configuracao());
        c.nome = p.PortaComunicacao;
        porta.setConfiguracao(c);
    } else if (const auto salva = LerConfiguracaoPorta(QString(), QLatin1String(kArquivoPortas))) {
        porta.setConfiguracao(*salva);
    }
    if (p.PortaComunicacao.isEmpty()) return false;
    if (!PortaSerialDisponivel(p.PortaComunicacao, porta.resolvedor())) {
        aviso(portaIndisponivel(p.PortaComunicacao));
        return false;
    }
    return porta.abrir();
}

bool ConfigurarPortaBalanca(LinkTcpBalanca& cliente, const TParametrizacaoPeriferico& p, const Aviso& aviso)
{
    cliente.fechar();
    if (!cliente.abrir(p.balancaIP, p.balancaIpPorta))
        aviso(QStringLiteral("Não foi possível abrir a porta de comunicação \"%1:%2\r%3")
                  .arg(p.balancaIP)
                  .arg(p.balancaIpPorta)
                  .arg(cliente.erro()));
    return false;
}

bool ConfigurarPortaLeitor(LinkSerial& porta, const TParametrizacaoPeriferico& p, const Aviso& aviso)
{
    porta.fechar();
    ConfiguracaoSerial c = porta.configuracao();
    QString nome = p.PortaComunicacaoLeitor;
    if (!p.Parametrizado) {
        c = LerConfiguracaoPorta(QString(), QLatin1String(kArquivoPortas)).value_or(c);
        nome = c.nome;
    }
    if (!PortaSerialDisponivel(nome, porta.resolvedor())) {
        aviso(QStringLiteral("Leitor Serial parametrizado \"%1\" não existe ou está indisponível.").arg(nome));
        return false;
    }
    if (p.Parametrizado) {
        c = ConfiguracaoLeitor(p, c);
        c.nome = nome;
    }
    porta.setConfiguracao(c);
    porta.definirPacote(p.StringInicioLeitor, p.StringFimLeitor);
    return porta.abrir();
}

bool VerificarConexaoSocket(LinkTcpBalanca& cliente, const Aviso& aviso)
{
    if (cliente.aguardarConexao(kEsperaConexaoMs)) return true;
    aviso(portaIndisponivel(cliente.endereco()));
    return false;
}

void SetarPortaSerialBalanca(const TParametrizacaoPeriferico& p, const QString& nomePorta)
{
    if (nomePorta.trimmed().isEmpty()) return;
    db::ErpGateway::daSessao()->setarPortaSerialBalanca(p.id_parametro_balanca_item, nomePorta);
}

void DetectarPortaBalanca(const TParametrizacaoPeriferico& p, LinkSerial& porta, const Aviso& aviso)
{
    if (p.detectar_porta_serial != 1) return;
    const QString configurada = porta.configuracao().nome;
    if (!porta.lerTexto(configurada).isEmpty()) return;

    for (int n = 1; n <= kComMaisAlta; ++n) {
        const QString nome = QStringLiteral("COM%1").arg(n);
        if (porta.lerTexto(nome).isEmpty()) continue;
        if (nome != p.PortaComunicacao) SetarPortaSerialBalanca(p, nome);
        return;
    }
    aviso(QStringLiteral("Atenção! Balança não localizada! Verifique se a Balança está ligada e conectada na "
                         "Estação de Trabalho!!"));
    // Back on the configured port, so a scale switched on later is still read.
    porta.lerTexto(configurada);
}

Perifericos::Perifericos(Aviso aviso, ResolvedorPortas resolvedor, QObject* parent)
    : QObject(parent), m_aviso(std::move(aviso)), m_resolvedor(std::move(resolvedor))
{
}

Perifericos::~Perifericos()
{
    fechar();
}

void Perifericos::configurar(int codigoEmpresa, const QString& nomeEstacao)
{
    m_leitor = std::make_unique<LinkSerial>(m_slotLeitor, m_resolvedor);

    const std::optional<BalancaPadrao> padrao = CarregarBalancaPadrao(codigoEmpresa, nomeEstacao);
    if (!padrao) throw InicioAbandonado(QStringLiteral("ATENÇÃO! Não existem balanças parametrizadas. Por favor verifique."));

    m_clienteBalanca = std::make_unique<LinkTcpBalanca>(m_slotBalanca);
    m_balanca = TBalanca();
    m_parametrizado = true;
    m_parametros = CarregarParametrizacaoPeriferico(codigoEmpresa, nomeEstacao, int(padrao->idParametroBalancaItem));
    if (m_parametros.TerminalSemPortaSerial != 0)
        throw InicioAbandonado(QStringLiteral("ATENÇÃO! Terminal sem porta serial configurada. Por favor verifique."));

    CriaListaBalanca(codigoEmpresa, nomeEstacao);
    ConfigurarPortaLeitor(*m_leitor, m_parametros, m_aviso);
    if (m_parametros.TipoRotinaBalanca == QLatin1String("G"))
        m_balanca.configurar(TBalanca::configuracaoGenerica(m_parametros));
    SetarConfiguracaoBalanca(*padrao);
}

void Perifericos::CriaListaBalanca(int codigoEmpresa, const QString& nomeEstacao)
{
    if (m_listaCriada) return;
    m_listaCriada = true;
    for (const ItemListaBalanca& item : CarregarListaBalanca(codigoEmpresa, nomeEstacao)) {
        const TParametrizacaoPeriferico p =
            CarregarParametrizacaoPeriferico(codigoEmpresa, nomeEstacao, int(item.idParametroBalancaItem));
        // Rows that are not serial keep their place, so later indexes still match their ports.
        m_listaBalanca.push_back(p.balancaComunicacao == QLatin1String("S")
                                     ? std::make_unique<LinkSerial>(m_slotBalanca, m_resolvedor)
                                     : nullptr);
    }
}

LinkSerial* Perifericos::RetornaBalanca(int indice)
{
    if (indice >= 0 && indice < int(m_listaBalanca.size()) && m_listaBalanca[std::size_t(indice)])
        return m_listaBalanca[std::size_t(indice)].get();
    m_aviso(portaIndisponivel(m_parametros.PortaComunicacao));
    return nullptr;
}

void Perifericos::SetarConfiguracaoBalanca(const BalancaPadrao& padrao)
{
    if (m_parametros.balancaComunicacao == QLatin1String("S")) {
        m_clienteBalanca->fechar();
        m_portaBalanca = RetornaBalanca(padrao.indice);
        if (!m_portaBalanca) return;
        m_portaBalanca->definirPacote(caracter(m_parametros.CaracterInicio), caracter(m_parametros.CaracterFim));
        ConfigurarPortaBalanca(*m_portaBalanca, m_parametros, m_aviso);
        m_parametros.id_parametro_balanca_item = padrao.idParametroBalancaItem;
        DetectarPortaBalanca(m_parametros, *m_portaBalanca, m_aviso);
    } else if (balancaTcp() && !m_clienteBalanca->conectado()) {
        if (m_portaBalanca) m_portaBalanca->fechar();
        ConfigurarPortaBalanca(*m_clienteBalanca, m_parametros, m_aviso);
        VerificarConexaoSocket(*m_clienteBalanca, m_aviso);
    }
}

void Perifericos::fechar()
{
    if (m_leitor) m_leitor->fechar();
    if (m_portaBalanca) m_portaBalanca->fechar();
    if (m_clienteBalanca) m_clienteBalanca->fechar();
}

void Perifericos::cancelar()
{
    m_slotLeitor.cancelar();
    m_slotBalanca.cancelar();
}

void Perifericos::rearmar()
{
    m_slotLeitor.rearmar();
    m_slotBalanca.rearmar();
}

} // namespace devices
