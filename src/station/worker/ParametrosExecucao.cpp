#include "TThreadLeitura.h"
#include "station/Log.h"
#include "base/Configuracao.h"


namespace station::worker {
namespace {

// A whole number from 1 to `maximo` when set; `padrao` when not, or when
// it is not one (said in the log: the screen opens all the same).
int inteiro(const char* variavel, const char* chave, int padrao, int maximo)
{
    const QString texto = base::valorConfiguracao(variavel, QString::fromLatin1(chave)).trimmed();
    if (texto.isEmpty()) return padrao;
    bool ok = false;
    const int valor = texto.toInt(&ok);
    if (ok && valor >= 1 && valor <= maximo) return valor;
    qCWarning(lcStation, "configuração %s inválida: \"%s\" (de 1 a %d); usando %d", variavel, qUtf8Printable(texto), maximo, padrao);
    return padrao;
}

} // namespace

ParametrosExecucao lerParametrosExecucao()
{
    ParametrosExecucao p;
    p.enderecoEscuta = base::valorConfiguracao("KORDO_LISTEN", QStringLiteral("conveyor/listen")).trimmed();
    p.intervaloMensagemMs = inteiro("KORDO_CONVEYOR_GAP_MS", "conveyor/gap_ms", p.intervaloMensagemMs, 10000);
    p.conexoesPorEndereco = inteiro("KORDO_CONVEYOR_MAX_PER_ADDRESS", "conveyor/max_per_address", p.conexoesPorEndereco, 1000);
    p.conexoesTotal = inteiro("KORDO_CONVEYOR_MAX_CONNECTIONS", "conveyor/max_connections", p.conexoesTotal, 1000);
    p.conexaoOciosaMs = inteiro("KORDO_CONVEYOR_IDLE_SECONDS", "conveyor/idle_seconds", p.conexaoOciosaMs / 1000, 86400) * 1000;
    return p;
}

} // namespace station::worker
