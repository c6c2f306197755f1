/*
 * Runs one label job from start to end: numbering, validation, recording, printing and progress on
 * the panel. Execute() wraps ExecutarEtiquetas(), either on a thread started by CriarEtq() or on
 * the caller's own through ExecutarNaThread(), and turns exceptions into m_abortado. The builder
 * works on its own copy of the job, which also carries the results. aguardar() reads them only
 * after FprocessoTerminado has been set under m_mutex. A stop request is a flag looked at between
 * labels, so a label that has begun is carried through.
 */
#include "labels/GeraEtiquetaTesteira.h"
#include "labels/Log.h"
#include "labels/NumeroCaixa.h"

#include "db/Query.h"

#include <chrono>

namespace labels {

namespace {

// Labels printed through ports, one job at a time in the whole process.
std::mutex SecaoEtiqueta;

// How long the confirmation panel stays visible after a good label; the builder sleeps meanwhile,
// and a port job keeps its lock.
constexpr auto kPausaConfirmacao = std::chrono::milliseconds(800);

} // namespace

std::unique_ptr<TGeraEtiquetaTesteira> TGeraEtiquetaTesteira::CriarEtq(const TEtiqueta& etq, bool etqInterna,
                                                                       std::shared_ptr<PainelEtiqueta> painel)
{
    std::unique_ptr<TGeraEtiquetaTesteira> g(new TGeraEtiquetaTesteira(etq, etqInterna, std::move(painel)));
    // The thread starts only after the object is fully built, as Execute() uses its members at
    // once. The raw pointer stays valid because the destructor joins before the members go.
    g->m_thread = std::thread([p = g.get()] { p->Execute(); });
    return g;
}

ResultadoEtiqueta TGeraEtiquetaTesteira::ExecutarNaThread(const TEtiqueta& etq, bool etqInterna,
                                                          std::shared_ptr<PainelEtiqueta> painel)
{
    TGeraEtiquetaTesteira g(etq, etqInterna, std::move(painel));
    g.Execute();
    // Returns without blocking, since Execute() has already set the finished flag.
    return g.aguardar();
}

TGeraEtiquetaTesteira::TGeraEtiquetaTesteira(const TEtiqueta& etq, bool etqInterna, std::shared_ptr<PainelEtiqueta> painel)
    : etiqueta(etq), m_painel(std::move(painel))
{
    if (!m_painel) throw std::invalid_argument("TGeraEtiquetaTesteira: painel ausente");
    // An internal job makes a single pass and keeps the asked quantity aside: 5 labels become
    // quantidadeEtiquetasInternas 5 and qtdEtiquetas 1.
    if (etqInterna) {
        etiqueta.etiquetaInterna = true;
        quantidadeEtiquetasInternas = etiqueta.qtdEtiquetas;
        etiqueta.qtdEtiquetas = 1;
    } else {
        etiqueta.parametrosAdicionais.clear();
        etiqueta.etiquetaInterna = false;
    }
    dataBaseNameThread = etiqueta.dataBaseName.trimmed().isEmpty() ? QString(db::Session::DefaultName) : etiqueta.dataBaseName.trimmed();
}

TGeraEtiquetaTesteira::~TGeraEtiquetaTesteira()
{
    // The flag has to be set before the join, or destroying the builder would wait for all the
    // remaining labels. After ExecutarNaThread() there is no thread to join.
    m_terminar = true;
    if (m_thread.joinable()) m_thread.join();
}

bool TGeraEtiquetaTesteira::processoTerminado() const
{
    std::lock_guard lock(m_mutex);
    return FprocessoTerminado;
}

ResultadoEtiqueta TGeraEtiquetaTesteira::aguardar()
{
    // An empty stop_token never stops the wait, so the optional always holds a result here.
    return *aguardar(std::stop_token());
}

std::optional<ResultadoEtiqueta> TGeraEtiquetaTesteira::aguardar(std::stop_token parada)
{
    std::unique_lock lock(m_mutex);
    // The wait returns the state of the flag, so a run that has already ended gives its result
    // even when a stop was requested too.
    if (!m_fim.wait(lock, parada, [this] { return FprocessoTerminado; })) {
        m_terminar = true;
        return std::nullopt;
    }
    return ResultadoEtiqueta{etiqueta.retornoValidacaoTesteira, etiquetaImpressa, m_abortado, etiqueta.numeroCaixa,
                             etiqueta.idLoteEntradaGerado};
}

void TGeraEtiquetaTesteira::MostraMensagem(const QString& texto, int tamanhoFonte)
{
    m_painel->mostraMensagem(texto.trimmed(), tamanhoFonte, true);
}

void TGeraEtiquetaTesteira::Execute()
{
    // The lock is created open and taken only by jobs that do not use the spooler. Taking it
    // inside the try means a failure to lock also ends as an aborted run and still wakes the
    // waiters.
    std::unique_lock<std::mutex> secao(SecaoEtiqueta, std::defer_lock);
    try {
        if (!etiqueta.usaSpoolImpressora) secao.lock();
        ExecutarEtiquetas();
    } catch (const AbortoSilencioso&) {
        m_abortado = true;
    } catch (const std::exception& e) {
        // Errors of the builder end its run; they never reach the caller.
        m_abortado = true;
        qCWarning(lcLabels, "%s", e.what());
    }
    if (secao.owns_lock()) secao.unlock();
    {
        // Setting the flag under the mutex keeps a waiter from missing the notification between
        // its test of the flag and its sleep. It also makes the results written before it visible
        // to that waiter.
        std::lock_guard lock(m_mutex);
        FprocessoTerminado = true;
    }
    m_fim.notify_all();
}

void TGeraEtiquetaTesteira::ExecutarEtiquetas()
{
    etiqueta.iteracaoEtiquetas = 0;
    m_painel->iniciaStatus(QStringLiteral("Etiquetas : 1 de %1").arg(etiqueta.qtdEtiquetas));
    // A quantity of zero or less still makes one label.
    if (etiqueta.qtdEtiquetas <= 0) etiqueta.qtdEtiquetas = 1;
    m_painel->iniciaProgresso(etiqueta.qtdEtiquetas);
    for (int n = 0; n < etiqueta.qtdEtiquetas; ++n) {
        if (m_terminar) return;
        ++etiqueta.iteracaoEtiquetas;
        // The given number serves the first label only: a job of 3 with number "123" prints 123
        // and then two generated numbers. An empty number is generated from the first label on,
        // and "ISENTO", in upper or lower case, is kept for all of them.
        if (etiqueta.numeroCaixa.toUpper() != QLatin1String("ISENTO") && (etiqueta.numeroCaixa.isEmpty() || n > 0))
            etiqueta.numeroCaixa = GerarNumeroCaixa();
        validouEtq = true;
        etiqueta.retornoValidacaoTesteira = true;
        if (etiqueta.validaTesteira) {
            ValidarEtiqueta();
            if (etiqueta.etiquetaRetornoMateriaPrima) {
                etiqueta.pesoRetornoMateriaPrima -= etiqueta.pesoLiquido;
                etiqueta.qtdeEtiquetaRetorno -= 1;
                // A refused raw material return ends the whole run, while another refused label
                // only skips its own recording and printing.
                if (!validouEtq) {
                    etiqueta.retornoValidacaoTesteira = false; // the caller must not read a refused return as made
                    return;
                }
            }
        }
        if (validouEtq && etiqueta.geraLoteEntrada) {
            etiqueta.producao = 1;
            GerarLoteEntrada();
        }
        if (etiqueta.atualizaLoteAbate == 1) GravarLoteAbate();
        // A box taken back for want of a slot gets no label.
        if (validouEtq && etiqueta.atualizaPrateleira && !AtualizarPrateleira()) validouEtq = false;
        if (validouEtq && etiqueta.imprimeTesteira) {
            if (etiqueta.seta2ViaImpressa) MarcarSegundaVia(1);
            // The second call runs only if the first succeeded, and both must succeed for the
            // label to count. The reprint mark is set before printing and taken back when either
            // call returns false.
            const bool impressa = ImprimirEtiqueta(false) && ImprimirEtiqueta(true);
            if (!impressa && etiqueta.seta2ViaImpressa) MarcarSegundaVia(0);
        }
        etiqueta.retornoValidacaoTesteira = validouEtq;
        m_painel->avancaProgresso();
        m_painel->atualizaStatus(QStringLiteral("Etiquetas Impressas: %1 de %2").arg(etiqueta.iteracaoEtiquetas).arg(etiqueta.qtdEtiquetas));
        m_painel->atualizaConsultas();
        // A job that does not print is good on validation alone.
        if (validouEtq && (etiquetaImpressa || !etiqueta.imprimeTesteira)) {
            // The pause only lets the operator see the panel; without one it would hold the line.
            if (m_painel->temConfirmacao()) {
                m_painel->confirmaPesagem(true);
                std::this_thread::sleep_for(kPausaConfirmacao);
                m_painel->confirmaPesagem(false);
            }
        } else {
            etiqueta.retornoValidacaoTesteira = etiquetaImpressa;
        }
    }
}

void TGeraEtiquetaTesteira::MarcarSegundaVia(int valor)
{
    db::Query q(dataBaseNameThread);
    q.setSql(QStringList{QStringLiteral(" update /*PRG #8214*/ kordo_pcp.lote_entrada "), QStringLiteral("    set segunda_via = %1 ").arg(valor),
                         QStringLiteral("  where numero_caixa = :numero_caixa ")});
    q.paramByName(QStringLiteral("numero_caixa")).setText(etiqueta.numeroCaixa);
    q.execSql();
    // Taking the mark back only resets the flag on the lot entry; the reason for the reprint is
    // recorded just when the mark is set.
    if (valor == 0) return;
    db::Query s(dataBaseNameThread);
    s.setSql(QStringLiteral("INSERT INTO KORDO_PCP.SEGUNDA_VIA (ID_LOTE_ENTRADA, ID_MOTIVO_SEGUNDA_VIA, ESTACAO) "
                            "VALUES (:ID_LOTE_ENTRADA, :ID_MOTIVO_SEGUNDA_VIA, :ESTACAO)"));
    s.paramByName(QStringLiteral("ID_LOTE_ENTRADA")).setFloatOrNull(numeroDoJob(etiqueta.idLoteEntrada));
    s.paramByName(QStringLiteral("ID_MOTIVO_SEGUNDA_VIA")).setFloatOrNull(numeroDoJob(etiqueta.idMotivoSegundaVia));
    s.paramByName(QStringLiteral("ESTACAO")).setText(etiqueta.nomeTerminal);
    s.execSql();
}

// A box number the configuration cannot make stops the run before anything
// is recorded or printed, with its cause for the operator.
QString TGeraEtiquetaTesteira::GerarNumeroCaixa()
{
    try {
        // The namespace is needed: inside this method the plain name would find the member itself.
        const NumeroCaixaGerado n = labels::GerarNumeroCaixa(etiqueta.idLinhaProducao, dataBaseNameThread);
        // The factory code comes with the number and replaces the one in the job, so both belong
        // to the same generated number.
        etiqueta.codigoFabricaCodBar = n.codigoFabrica;
        return n.numero;
    } catch (const NumeroCaixaImpossivel& e) {
        MostraMensagem(QStringLiteral("Número de caixa não gerado: ") + e.causa(), 20);
        // The message has been shown by now, so Execute() marks the run as aborted without logging
        // it.
        throw AbortoSilencioso();
    }
}

} // namespace labels
