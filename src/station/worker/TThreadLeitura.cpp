#include "TThreadLeitura.h"

#include "db/DbError.h"
#include "db/OracleFormat.h"
#include "db/Query.h"
#include "devices/Perifericos.h"
#include "devices/Pesagem.h"
#include "station/ErrorCodes.h"
#include "station/EventoProducao.h"
#include "station/box/ComandosCaixa.h"

#include <QCoreApplication>
#include <chrono>

namespace station::worker {

using links::Fornecedor;

namespace {

const QString kBase = QStringLiteral("Data_Base");

// Q_ValidaTodasLinhas<supplier>: the first of the user's lines of one supplier,
// in the order of the screen's list. Whether the user may run a line is the
// box steps' line statement's to say.
std::optional<LinhaSelecionada> primeiraLinhaDoFornecedor(const QString& fornecedor)
{
    db::Query linhas(kBase);
    linhas.setSql(QStringLiteral("SELECT id_linha_producao FROM kordo_pcp.linha_producao "
                                 "WHERE fornecedor_esteira_automat = :fornecedor ORDER BY descricao"));
    linhas.paramByName(QStringLiteral("fornecedor")).setText(fornecedor);
    linhas.open();
    for (linhas.first(); !linhas.eof(); linhas.next()) {
        db::Query q(kBase);
        q.setSql(QString::fromUtf8(comandos::LinhaProducao));
        q.paramByName(QStringLiteral("id_linha_producao")).setFloat(linhas.fieldByName(QStringLiteral("id_linha_producao")).asFloat());
        q.open();
        if (q.isEmpty()) continue;
        LinhaSelecionada l;
        l.idLinhaProducao = q.fieldByName(QStringLiteral("id_linha_producao")).asFloat();
        l.descricao = q.fieldByName(QStringLiteral("descricao")).asString();
        l.fornecedorEsteira = fornecedor;
        l.hostAutomatizacao = q.fieldByName(QStringLiteral("host_automatizacao")).asString();
        const db::Field porta = q.fieldByName(QStringLiteral("port_automatizacao"));
        l.portAutomatizacao = porta.isNull() ? 0 : int(porta.asFloat());
        return l;
    }
    return std::nullopt;
}

} // namespace

TThreadLeitura::TThreadLeitura(const ContextoExecucao& contexto, PonteView& ponte, std::unique_ptr<EtapasCaixa> etapas)
    : m_ctx(contexto), m_ponte(ponte), m_etapas(std::move(etapas))
{
    if (!m_etapas) throw std::invalid_argument("Etapas da caixa indisponíveis");
    m_caixa.vImprimiEtiquetaErro = m_ctx.linha.imprimeEtiquetaErro;
    if (m_ctx.parametros.pastaBibliotecaOpc.isEmpty())
        m_ctx.parametros.pastaBibliotecaOpc = QCoreApplication::applicationDirPath();

    m_fornecedor = links::fornecedorDoTexto(m_ctx.linha.fornecedorEsteira);
    if (m_fornecedor == Fornecedor::Asuan) {
        PrepararOpc();
        return;
    }
    const LinhaSelecionada linha = DefinirFornecedor();
    if (m_fornecedor == Fornecedor::Nenhum) PrepararPerifericos();
    else PrepararEsteiraTcp(linha);
}

TThreadLeitura::~TThreadLeitura()
{
    Terminate();
    WaitFor();
}

// "TODAS" runs the first supplier the user has a line of, with that line's
// endpoint; with none, reader and scale.
LinhaSelecionada TThreadLeitura::DefinirFornecedor()
{
    if (m_ctx.linha.fornecedorEsteira != QLatin1String("TODAS") && m_ctx.linha.idLinhaProducao != 0) return m_ctx.linha;
    LinhaSelecionada linha = m_ctx.linha;
    m_fornecedor = Fornecedor::Nenhum;
    for (Fornecedor f : {Fornecedor::Aplipack, Fornecedor::Torfresma, Fornecedor::WRAutomacao}) {
        if (auto primeira = primeiraLinhaDoFornecedor(links::nomeFornecedor(f))) {
            m_fornecedor = f;
            linha.hostAutomatizacao = primeira->hostAutomatizacao;
            linha.portAutomatizacao = primeira->portAutomatizacao;
            break;
        }
    }
    return linha;
}

void TThreadLeitura::PrepararPerifericos()
{
    m_perifericos = std::make_unique<devices::Perifericos>(
        [this](const QString& aviso) { m_ponte.view().exibirMensagem(aviso, MessageKind::Warning); });
    // devices::InicioAbandonado carries the warning the start ends with.
    m_perifericos->configurar(int(m_ctx.codigoEmpresa), m_ctx.nomeEstacao);
}

void TThreadLeitura::PrepararEsteiraTcp(const LinhaSelecionada& linha)
{
    links::ConfiguracaoEsteira c;
    c.fornecedor = m_fornecedor;
    c.host = linha.hostAutomatizacao;
    c.porta = linha.portAutomatizacao;
    c.enderecoEscuta = m_ctx.parametros.enderecoEscuta;
    c.tamanhoMaximoMensagem = m_ctx.parametros.tamanhoMaximoMensagem;
    c.capacidadeFila = m_ctx.parametros.capacidadeFila;
    const bool cliente = m_fornecedor == Fornecedor::Aplipack;
    m_link = cliente ? links::criarClienteEsteira(c) : links::criarServidorEsteira(c);
    if (cliente) {
        m_link->aoMudarConexao = [this](bool conectado) {
            if (conectado) Aguardando();
            else m_ponte.status(QStringLiteral("Conexão com a esteira Aplipack perdida - reconectando..."));
        };
    }
    try {
        m_link->abrir();
    } catch (const std::exception& e) {
        m_ponte.view().exibirMensagem(QStringLiteral("Não foi possível abrir a porta de comunicação \"")
                                          + QString::fromStdString(e.what()),
                                      MessageKind::Warning);
        return;
    }
    if (cliente && !m_link->aguardarConexao(600)) {
        m_ponte.view().exibirMensagem(QStringLiteral("Porta de Comunicação parametrizada \"%1:%2\" não existe ou está indisponível.")
                                          .arg(c.host)
                                          .arg(c.porta),
                                      MessageKind::Warning);
    }
}

void TThreadLeitura::RegistrarEventoConfiguracao(int codigo, double idLinha)
{
    EventoProducao e;
    e.idLinhaProducao = idLinha;
    e.mensagemErro = textoErro(codigo);
    InsereProducaoAutomatica(e, kBase);
}

void TThreadLeitura::PrepararOpc()
{
    const double linhaTela = m_ctx.linha.idLinhaProducao;
    try {
        m_opc = std::make_unique<links::SessaoOpc>(m_ctx.parametros.pastaBibliotecaOpc);
        db::Query q(kBase);
        q.setSql(QStringList{
            QStringLiteral("SELECT plc_comunicacao, plc_tag_server, plc_tag_identificador, plc_tag_read_item1, plc_tag_write_item1"),
            QStringLiteral("  FROM kordo_pcp.parametro_balanca"),
            QStringLiteral(" WHERE codigo_empresa = :codigo_empresa AND estacao = :estacao")});
        q.paramByName(QStringLiteral("codigo_empresa")).setFloat(m_ctx.codigoEmpresa);
        q.paramByName(QStringLiteral("estacao")).setText(m_ctx.nomeEstacao);
        q.open();
        if (q.isEmpty()) throw links::ErroOpc(9994, QStringLiteral("Estação %1 sem parâmetros de PLC").arg(m_ctx.nomeEstacao));
        m_tags.server = q.fieldByName(QStringLiteral("plc_tag_server")).asString();
        m_tags.ident = q.fieldByName(QStringLiteral("plc_tag_identificador")).asString();
        m_tags.read = q.fieldByName(QStringLiteral("plc_tag_read_item1")).asString();
        m_tags.write = q.fieldByName(QStringLiteral("plc_tag_write_item1")).asString();
        if (m_tags.server.trimmed().isEmpty() || m_tags.ident.trimmed().isEmpty() || m_tags.read.trimmed().isEmpty()
            || m_tags.write.trimmed().isEmpty())
            throw links::ErroOpc(9994, QStringLiteral("Tags do PLC não parametrizadas para a estação %1").arg(m_ctx.nomeEstacao));
    } catch (const links::ErroOpc& e) {
        m_opc.reset();
        RegistrarEventoConfiguracao(9994, linhaTela);
        throw std::runtime_error(QStringLiteral("%1\n%2").arg(textoErro(9994), QString::fromStdString(e.what())).toStdString());
    }

    if (!m_opc->conectar(m_tags.server)) {
        m_opc.reset();
        m_ponte.view().exibirMensagem(textoErro(9995), MessageKind::Warning);
        throw std::runtime_error(textoErro(9995).toStdString());
    }
    try {
        m_opc->adicionarItens(m_tags);
    } catch (const links::ErroOpc& e) {
        m_opc.reset();
        RegistrarEventoConfiguracao(e.codigo(), e.codigo() == 9996 ? 0 : linhaTela);
        throw std::runtime_error(QStringLiteral("%1\n%2").arg(textoErro(e.codigo()), QString::fromStdString(e.what())).toStdString());
    }
}

void TThreadLeitura::Start(std::function<void(const QString&)> fim)
{
    m_thread = std::thread([this, fim = std::move(fim)] {
        Execute();
        fim(m_falha);
    });
}

void TThreadLeitura::Terminate()
{
    m_terminar = true;
    if (m_link) m_link->fila().interromper();
    // Only the wait for the next reading ends: a box on the scale is still weighed.
    if (m_perifericos) m_perifericos->slotLeitor().cancelar();
    {
        std::lock_guard lock(m_paradaMutex);
    }
    m_paradaCv.notify_all();
}

void TThreadLeitura::WaitFor()
{
    if (m_thread.joinable()) m_thread.join();
}

bool TThreadLeitura::pausar(int ms)
{
    std::unique_lock lock(m_paradaMutex);
    return m_paradaCv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_terminar.load(); });
}

void TThreadLeitura::Aguardando()
{
    switch (m_fornecedor) {
    case Fornecedor::Aplipack: m_ponte.status(QStringLiteral("ERP Disponível - Aguardando Retorno Server Aplipack...")); break;
    case Fornecedor::Asuan:
        m_ponte.status(QStringLiteral("ERP Disponível - Aguardando Retorno..."));
        EscreverTagOpc(links::SessaoOpc::IndiceProntoTag, m_tags.write, QStringLiteral("1"), "DSR: ");
        break;
    default: m_ponte.status(QStringLiteral("ERP Disponível - Aguardando...")); break;
    }
}

void TThreadLeitura::Sincronizar()
{
    switch (m_fornecedor) {
    case Fornecedor::Aplipack: m_ponte.status(QStringLiteral("Executando Processo...")); break;
    case Fornecedor::Asuan:
        m_ponte.status(QStringLiteral("Processando Retorno..."));
        EscreverTagOpc(links::SessaoOpc::IndiceProntoTag, m_tags.write, QStringLiteral("0"), "DSR: ");
        EscreverTagOpc(links::SessaoOpc::IndiceIdentTag, m_tags.read, QStringLiteral("0"), "DTR: ");
        break;
    default: m_ponte.status(QStringLiteral("Lendo Peso...")); break;
    }
}

// The handshake is written here, on the worker, so the next read never sees
// the old identifier. A failed write shows up in the next read.
void TThreadLeitura::EscreverTagOpc(int indice, const QString& nomeTag, const QString& valor, const char* rotulo)
{
    if (!m_opc) return;
    try {
        m_opc->escrever(indice, valor);
        Monitoragem(QLatin1String(rotulo) + nomeTag + QStringLiteral(" = ") + valor);
    } catch (const std::exception& e) {
        Monitoragem(QStringLiteral("Falha ao escrever %1 = %2: %3").arg(nomeTag, valor, QString::fromStdString(e.what())));
    }
}

void TThreadLeitura::Responder(const QString& texto)
{
    if (m_link) m_link->responder(m_conexaoCaixa, texto);
}

void TThreadLeitura::Execute()
{
    try {
        m_etapas->iniciarExecucao();
        Aguardando();
        FStringAnterior.clear();
        while (!m_terminar) Passagem();
    } catch (const std::exception& e) {
        Falha(QString::fromStdString(e.what()));
    }
    Limpeza();
}

void TThreadLeitura::LimparDadosCaixa()
{
    FRetorno.clear();
    vERRO.clear();
    m_conexaoCaixa = 0;
    m_idLoteEntradaGravado.reset();
    m_caixa.limparCaixa();
    if (m_perifericos) {
        m_perifericos->slotLeitor().limpar();
        m_perifericos->slotBalanca().limpar();
    }
}

void TThreadLeitura::Passagem()
{
    LimparDadosCaixa();
    FRetorno = LeituraCaixa();
    if (!FRetorno.isEmpty()) {
        Monitoragem(QStringLiteral("Valor Retorno GetValue(PLC) valido: ") + FRetorno);
        Sincronizar();
        if (m_fornecedor == Fornecedor::Asuan || m_fornecedor == Fornecedor::Torfresma || m_fornecedor == Fornecedor::WRAutomacao)
            FStringAnterior = FRetorno;
        if (vERRO.isEmpty()) {
            DadosGravacao gravacao;
            vERRO = m_etapas->processar(FRetorno, m_caixa, gravacao);
            if (vERRO.isEmpty()) {
                gravacao.stringPlc = FRetorno;
                try {
                    const ResultadoGravacao r = GravarProducao(gravacao, [this](const QString& t) { Monitoragem(t); });
                    m_idLoteEntradaGravado = r.idLoteEntrada;
                } catch (const CaixaJaGravada&) {
                    vERRO = textoErro(5);
                }
                if (m_idLoteEntradaGravado) {
                    // The production label is dispatched here once the label builder exists.
                    if (m_fornecedor == Fornecedor::Torfresma) Responder(QStringLiteral("200: Transação OK"));
                    Aguardando();
                    ExecutaBotaoAtualizar();
                }
            }
        }
    }
    if (!vERRO.isEmpty()) CaminhoErro();
}

QString TThreadLeitura::LeituraCaixa()
{
    if (m_terminar) return {};
    switch (m_fornecedor) {
    case Fornecedor::Asuan: return LeituraAsuan();
    case Fornecedor::Aplipack:
    case Fornecedor::Torfresma:
    case Fornecedor::WRAutomacao: return LeituraConveyorTcp();
    case Fornecedor::Nenhum: break;
    }
    return LeituraSemFornecedor();
}

QString TThreadLeitura::LeituraConveyorTcp()
{
    for (;;) {
        // A message taken from the queue is a box in hand: it is finished even when a stop came meanwhile.
        std::optional<links::MensagemEsteira> m = m_link->fila().aguardar();
        if (!m) return {};
        if (m->tipo == links::MensagemEsteira::Tipo::Recusada) {
            RegistrarRecusa(m->texto);
            continue;
        }
        const QString texto = m->texto.trimmed();
        if (m_fornecedor == Fornecedor::Aplipack) {
            if (texto.isEmpty() || texto == vControleValor) continue; // the same frame twice is one box
            Monitoragem(QStringLiteral("Retorno PLC: ") + texto);
            vControleValor = texto;
            m_conexaoCaixa = m->conexao;
            const links::CaixaAplipack r = links::montarCaixaAplipack(texto, [this](const QString& id, QString& numero) {
                QString erro;
                const double n = m_etapas->localizarPreEtiquetaAlfa(id, m_caixa, erro);
                if (!erro.isEmpty()) return codigoDaMensagem(erro).value_or(4);
                numero = QString::number(qint64(n));
                return 0;
            });
            if (r.codigoErro != 0) vERRO = textoErro(r.codigoErro);
            return r.caixa;
        }
        const int codigo = links::codigoPalavraErro(m_fornecedor, texto);
        if (codigo != 0) {
            vERRO = textoErro(codigo);
            vControleValor.clear();
        } else if (texto.isEmpty() || texto == vControleValor) {
            continue;
        }
        m_conexaoCaixa = m->conexao;
        const QString caixa = texto == FStringAnterior ? QString() : texto;
        vControleValor = texto;
        Monitoragem(QStringLiteral("FStringAnterior   = ") + FStringAnterior);
        Monitoragem(QStringLiteral("String Lida Atual = ") + texto);
        return caixa;
    }
}

QString TThreadLeitura::LeituraAsuan()
{
    QString caixa;
    try {
        if (!m_opc->lerCaixa(caixa)) {
            m_falhasOpcSeguidas = 0;
            // The library offers no wake-up: a short pause keeps an idle line cheap.
            pausar(m_ctx.parametros.pausaLeituraOpcMs);
            return {};
        }
        m_falhasOpcSeguidas = 0;
    } catch (const links::ErroOpc& e) {
        vERRO = textoErro(e.codigo());
        Monitoragem(QString::fromStdString(e.what()));
        m_falhasOpcSeguidas = std::min(m_falhasOpcSeguidas + 1, 16);
        const int pausa = std::min(m_ctx.parametros.pausaMaximaFalhaOpcMs,
                                   std::max(1, m_ctx.parametros.pausaLeituraOpcMs) << std::min(m_falhasOpcSeguidas, 10));
        pausar(pausa);
        return {};
    }
    if (caixa == FStringAnterior) caixa.clear();
    if (caixa.isEmpty()) vERRO = textoErro(1);
    return caixa;
}

QString TThreadLeitura::LeituraSemFornecedor()
{
    using Tipo = devices::ReceiveSlot::Evento::Tipo;
    Monitoragem(QStringLiteral("Aguardando leitura do leitor serial"));
    QString leitura;
    for (std::uint64_t vista = 0; leitura.isEmpty();) {
        const devices::ReceiveSlot::Evento e = m_perifericos->slotLeitor().aguardar(vista);
        if (e.tipo == Tipo::Cancelado) return {};
        if (e.tipo == Tipo::Falha) {
            // The port is closed now; the run goes on waiting, as with a reader that never opened.
            AvisarFalhaDispositivo(e.texto);
            return {};
        }
        vista = e.geracao;
        leitura = e.texto.trimmed();
    }
    Monitoragem(QStringLiteral("Leitura do leitor serial: ") + leitura);
    const LeituraLeitor r = m_etapas->receberLeitura(leitura, m_caixa);
    vERRO = r.erro;
    return r.pesar ? Pesagem(r.caixa, r.limiteMs) : r.caixa;
}

// The weighing window of a box whose pre-label was found: the box string
// gets the grams of the window's last valid reading, or the box ERROR_0002.
QString TThreadLeitura::Pesagem(const QString& caixa, int limiteMs)
{
    Sincronizar();
    devices::Perifericos& p = *m_perifericos;
    const devices::ResultadoPesagem r =
        devices::LeituraPeso(p.balanca(), p.slotBalanca(), p.balancaTcp(), std::chrono::milliseconds(std::max(0, limiteMs)));
    using Tipo = devices::ResultadoPesagem::Tipo;
    if (r.tipo == Tipo::Peso) {
        Monitoragem(QStringLiteral("Peso lido: %1 kg em %2 leituras").arg(db::formatNumber(r.pesoKg)).arg(r.leituras));
        return devices::AnexarPesoGramas(caixa, r.pesoKg);
    }
    if (r.tipo == Tipo::Falha) AvisarFalhaDispositivo(r.mensagem);
    vERRO = textoErro(2);
    return caixa;
}

void TThreadLeitura::AvisarFalhaDispositivo(const QString& texto)
{
    Monitoragem(texto);
    m_ponte.mensagem(texto, MessageKind::Warning);
}

void TThreadLeitura::RegistrarRecusa(const QString& motivo)
{
    Monitoragem(motivo);
    EventoProducao e;
    e.idLinhaProducao = m_caixa.vLinhaProducao != 0 ? m_caixa.vLinhaProducao : m_ctx.linha.idLinhaProducao;
    e.mensagemErro = motivo;
    InsereProducaoAutomatica(e, kBase);
    ExecutaBotaoAtualizar();
}

void TThreadLeitura::CaminhoErro()
{
    if (m_fornecedor == Fornecedor::Asuan || m_fornecedor == Fornecedor::Torfresma || m_fornecedor == Fornecedor::WRAutomacao)
        FStringAnterior = FRetorno;
    EventoProducao e;
    e.idLinhaProducao = m_caixa.vLinhaProducao != 0 ? m_caixa.vLinhaProducao : m_ctx.linha.idLinhaProducao;
    e.stringPlc = FRetorno;
    e.idTabelaPcp = m_caixa.numeroOp;
    e.mensagemErro = vERRO;
    if (codigoDaMensagem(vERRO) != 4) e.idPreEtiqueta = m_caixa.idPreEtiqueta;
    e.idLoteEntrada = m_idLoteEntradaGravado;
    e.dataProducao = m_caixa.dataProducao;
    InsereProducaoAutomatica(e, kBase);
    // The error pre-label (vImprimiEtiquetaErro = 1) is printed here once the label builder exists.
    if (m_fornecedor == Fornecedor::Torfresma) Responder(QStringLiteral("400: ") + vERRO);
    Aguardando();
    ExecutaBotaoAtualizar();
}

void TThreadLeitura::Falha(const QString& mensagem)
{
    m_falha = textoFalhaGeral(mensagem);
    try {
        Monitoragem(QStringLiteral("ERRO: \"except on E : Exception do\"") + mensagem);
        vERRO = textoErro(9999);
        if (m_fornecedor == Fornecedor::Torfresma || m_fornecedor == Fornecedor::WRAutomacao)
            Responder(QStringLiteral("500: ") + vERRO + QLatin1Char('-') + mensagem);
        EventoProducao e;
        e.idLinhaProducao = m_caixa.vLinhaProducao;
        e.stringPlc = FRetorno;
        e.mensagemErro = m_falha;
        e.idPreEtiqueta = m_caixa.idPreEtiqueta;
        e.idLoteEntrada = m_idLoteEntradaGravado;
        e.dataProducao = m_caixa.dataProducao;
        e.idTabelaPcp = m_caixa.numeroOp;
        InsereProducaoAutomatica(e, kBase);
    } catch (const std::exception& e) {
        Monitoragem(QStringLiteral("Falha ao registrar a falha: ") + QString::fromStdString(e.what()));
    }
    ExecutaBotaoAtualizar();
}

void TThreadLeitura::Limpeza()
{
    if (m_opc) {
        EscreverTagOpc(links::SessaoOpc::IndiceProntoTag, m_tags.write, QStringLiteral("0"), "DSR: ");
        m_opc->desconectar();
    }
    if (m_link) m_link->fechar();
    Monitoragem(QStringLiteral("Finally do execute \"LiberaQuerys\""));
    Monitoragem(QStringLiteral("Finally do execute \"Terminate\""));
    m_terminar = true;
}

} // namespace station::worker
