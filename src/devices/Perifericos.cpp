/*
 * Sets up and runs the reader port and the scale link of a workstation. configurar() loads the
 * settings, creates the links, opens the reader, prepares the weighing and then opens the scale as
 * a serial port or a TCP client. Received text goes by callback to m_pesagem for the scale and to
 * m_slotLeitor for the reader. Connection changes of the scale reach the weighing first, and those
 * of both devices reach the m_aoMudar observer.
 */
#include "devices/Perifericos.h"

#include "db/ErpGateway.h"

namespace devices {

namespace {

QString portaIndisponivel(const QString& porta)
{
    return QStringLiteral("Porta de Comunicação parametrizada \"%1\" não existe ou está indisponível.").arg(porta);
}

// Codes outside 1 to 65535 give empty text, meaning no delimiter; 2 gives the one-character string
// U+0002.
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
    // A missing port is warned about but still opened, because the link goes on trying until the
    // device appears.
    if (!PortaSerialDisponivel(p.PortaComunicacao, porta.resolvedor())) aviso(portaIndisponivel(p.PortaComunicacao));
    porta.abrir();
    return porta.aberto();
}

bool ConfigurarPortaBalanca(LinkTcpBalanca& cliente, const TParametrizacaoPeriferico& p, const Aviso& aviso)
{
    cliente.fechar();
    cliente.setEndereco({p.balancaIP, quint16(p.balancaIpPorta)});
    // A failure to start connecting becomes a warning, so it does not abandon the run.
    try {
        cliente.abrir();
    } catch (const std::exception& e) {
        aviso(QStringLiteral("Não foi possível abrir a porta de comunicação \"%1\r%2")
                  .arg(cliente.endereco().texto(), QString::fromStdString(e.what())));
    }
    return false;
}

bool ConfigurarPortaLeitor(LinkSerial& porta, const TParametrizacaoPeriferico& p, const Aviso& aviso)
{
    porta.fechar();
    ConfiguracaoSerial c = porta.configuracao();
    QString nome = p.PortaComunicacaoLeitor;
    if (!p.Parametrizado) {
        // Without a settings row, the saved port file decides, or the link's current configuration
        // when nothing is saved.
        c = LerConfiguracaoPorta(QString(), QLatin1String(kArquivoPortas)).value_or(c);
        nome = c.nome;
    }
    if (!PortaSerialDisponivel(nome, porta.resolvedor())) {
        aviso(QStringLiteral("Leitor Serial parametrizado \"%1\" não existe ou está indisponível.").arg(nome));
        // A named port that is missing now can still be opened later; a blank name leaves nothing
        // to try.
        if (nome.trimmed().isEmpty()) return false;
    }
    if (p.Parametrizado) {
        c = ConfiguracaoLeitor(p, c);
        c.nome = nome;
    }
    porta.setConfiguracao(c);
    porta.definirPacote(p.StringInicioLeitor, p.StringFimLeitor);
    porta.abrir(); // a reader plugged in later is opened then
    return porta.aberto();
}

bool VerificarConexaoSocket(LinkTcpBalanca& cliente, const Aviso& aviso)
{
    if (cliente.aguardarConexao(kEsperaConexaoMs)) return true;
    aviso(portaIndisponivel(cliente.endereco().texto()));
    return false;
}

void SetarPortaSerialBalanca(const TParametrizacaoPeriferico& p, const QString& nomePorta)
{
    if (nomePorta.trimmed().isEmpty()) return;
    db::ErpGateway::daSessao()->setarPortaSerialBalanca(p.id_parametro_balanca_item, nomePorta);
}

// Text from lerTexto() counts as the scale answering. With COM3 configured and the scale on COM5,
// COM3 is tried first, then COM1 to COM4 stay silent, and COM5 is written to the row and left
// open.
void DetectarPortaBalanca(const TParametrizacaoPeriferico& p, LinkSerial& porta, const Aviso& aviso)
{
    if (p.detectar_porta_serial != 1) return;
    const QString configurada = porta.configuracao().nome;
    if (!porta.lerTexto(configurada).isEmpty()) return;

    for (int n = 1; n <= kComMaisAlta; ++n) {
        const QString nome = QStringLiteral("COM%1").arg(n);
        if (porta.lerTexto(nome).isEmpty()) continue;
        // The loop can reach the configured port again; an answer there needs no write.
        if (nome != p.PortaComunicacao) SetarPortaSerialBalanca(p, nome);
        return;
    }
    aviso(QStringLiteral("Atenção! Balança não localizada! Verifique se a Balança está ligada e conectada na "
                         "Estação de Trabalho!!"));
    // Back on the configured port, so a scale switched on later is still read.
    porta.lerTexto(configurada);
}

Perifericos::Perifericos(Aviso aviso, ResolvedorPortas resolvedor, AoMudarDispositivo aoMudar)
    : m_aviso(std::move(aviso)), m_resolvedor(std::move(resolvedor)), m_aoMudar(std::move(aoMudar))
{
}

// Closes the links while the members their callbacks use still exist.
Perifericos::~Perifericos()
{
    fechar();
}

std::unique_ptr<LinkSerial> Perifericos::criarLinkSerial(bool daBalanca)
{
    auto link = std::make_unique<LinkSerial>(m_io, m_resolvedor, [this, daBalanca](const QString& t) {
        if (daBalanca) m_pesagem.receber(t);
        else m_slotLeitor.escrever(t);
    });
    // The raw pointer stays valid when the unique_ptr moves into the list, since the link itself
    // does not move, and the callback belongs to that link.
    link->aoMudarConexao = [this, daBalanca, l = link.get()](bool conectado) {
        const QString nome = l->configuracao().nome;
        const QString texto = conectado ? QStringLiteral("Porta de Comunicação \"%1\" conectada").arg(nome) : l->erro();
        // The reader's slot has no failure: the worker simply waits for the next reading.
        if (daBalanca) balancaMudou(nome, conectado, texto);
        else if (m_aoMudar) m_aoMudar(nome, texto, conectado);
    };
    return link;
}

// The weighing is updated before the observer is told, so an observer that reacts finds its state
// current.
void Perifericos::balancaMudou(const QString& dispositivo, bool conectado, const QString& texto)
{
    if (conectado) m_pesagem.restabelecer();
    else m_pesagem.sinalizarFalha(texto);
    if (m_aoMudar) m_aoMudar(dispositivo, texto, conectado);
}

void Perifericos::configurar(int codigoEmpresa, const QString& nomeEstacao)
{
    m_leitor = criarLinkSerial(false);

    const std::optional<BalancaPadrao> padrao = CarregarBalancaPadrao(codigoEmpresa, nomeEstacao);
    if (!padrao) throw InicioAbandonado(QStringLiteral("ATENÇÃO! Não existem balanças parametrizadas. Por favor verifique."));

    m_clienteBalanca = std::make_unique<LinkTcpBalanca>(m_io, [this](const QString& t) { m_pesagem.receber(t); });
    m_clienteBalanca->aoMudarConexao = [this](bool conectado) {
        const QString endereco = m_clienteBalanca->endereco().texto();
        balancaMudou(endereco, conectado,
                     conectado ? QStringLiteral("Balança \"%1\" conectada").arg(endereco)
                               : QStringLiteral("Balança \"%1\" desconectada: %2").arg(endereco, m_clienteBalanca->erro()));
    };
    m_parametrizado = true;
    m_parametros = CarregarParametrizacaoPeriferico(codigoEmpresa, nomeEstacao, int(padrao->idParametroBalancaItem));
    if (m_parametros.TerminalSemPortaSerial != 0)
        throw InicioAbandonado(QStringLiteral("ATENÇÃO! Terminal sem porta serial configurada. Por favor verifique."));

    CriaListaBalanca(codigoEmpresa, nomeEstacao);
    ConfigurarPortaLeitor(*m_leitor, m_parametros, m_aviso);
    // Done after the settings are loaded, which balancaTcp() reads, and before the scale link
    // opens, so the first frame meets a configured parser. Routines other than "G" get the default
    // configuration.
    m_pesagem.configurar(m_parametros.TipoRotinaBalanca == QLatin1String("G")
                             ? TBalanca::configuracaoGenerica(m_parametros)
                             : TBalanca::Configuracao(),
                         balancaTcp());
    SetarConfiguracaoBalanca(*padrao);
}

void Perifericos::CriaListaBalanca(int codigoEmpresa, const QString& nomeEstacao)
{
    // A repeated call keeps the links already made, because m_portaBalanca may point to one of
    // them.
    if (m_listaCriada) return;
    m_listaCriada = true;
    for (const ItemListaBalanca& item : CarregarListaBalanca(codigoEmpresa, nomeEstacao)) {
        const TParametrizacaoPeriferico p =
            CarregarParametrizacaoPeriferico(codigoEmpresa, nomeEstacao, int(item.idParametroBalancaItem));
        // Rows that are not serial keep their place, so later indexes still match their ports.
        m_listaBalanca.push_back(p.balancaComunicacao == QLatin1String("S") ? criarLinkSerial(true) : nullptr);
    }
}

// An entry can be null inside the range: with COM1 serial and then a TCP row, index 0 gives a link
// and index 1 the warning. The warning names the configured port, not the index.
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
        // The TCP client is closed first, so that one kind of scale link at a time feeds
        // m_pesagem.
        m_clienteBalanca->fechar();
        m_portaBalanca = RetornaBalanca(padrao.indice);
        if (!m_portaBalanca) return;
        m_portaBalanca->definirPacote(caracter(m_parametros.CaracterInicio), caracter(m_parametros.CaracterFim));
        ConfigurarPortaBalanca(*m_portaBalanca, m_parametros, m_aviso);
        // Needed before detection, which writes the port it finds to the row with this id.
        m_parametros.id_parametro_balanca_item = padrao.idParametroBalancaItem;
        DetectarPortaBalanca(m_parametros, *m_portaBalanca, m_aviso);
    } else if (balancaTcp() && !m_clienteBalanca->aberto()) {
        if (m_portaBalanca) m_portaBalanca->fechar();
        ConfigurarPortaBalanca(*m_clienteBalanca, m_parametros, m_aviso);
        // Opening only starts the connection, so the wait follows; its result is not used, since a
        // later connection is reported through aoMudarConexao.
        VerificarConexaoSocket(*m_clienteBalanca, m_aviso);
    }
}

void Perifericos::fechar()
{
    // Links are null until configurar() has created them, and it may have thrown before that.
    if (m_leitor) m_leitor->fechar();
    if (m_portaBalanca) m_portaBalanca->fechar();
    if (m_clienteBalanca) m_clienteBalanca->fechar();
}

void Perifericos::purgar()
{
    // The TCP client is left out; on a TCP station m_portaBalanca can be null, hence the test.
    for (LinkSerial* porta : {m_leitor.get(), m_portaBalanca})
        if (porta && porta->aberto()) porta->purgar();
}

} // namespace devices
