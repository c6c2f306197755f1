/*
 * Reads a workstation's scale and reader settings from the database into plain records.
 * CarregarBalancaPadrao finds the default scale row and the position of its port,
 * CarregarListaBalanca gives the ports in order, and CarregarParametrizacaoPeriferico loads the
 * full settings of one row. Small helpers turn null numbers into zero and clamp integers, and the
 * parity and flow control texts become enums.
 */
#include "devices/ParametrizacaoPeriferico.h"

#include "db/Query.h"
#include "devices/NomesPorta.h"

#include <QStringList>
#include <cmath>
#include <limits>

namespace devices {

// The comparison uses the upper-cased text, accents included, so "ímpar" is odd parity. Empty text
// matches no name and falls to space parity, unlike the record's initial ppNenhum.
TParidadePeriferico ParidadeDoTexto(const QString& texto)
{
    const QString t = texto.toUpper();
    if (t == QStringLiteral("NENHUM")) return TParidadePeriferico::ppNenhum;
    if (t == QStringLiteral("PAR")) return TParidadePeriferico::ppPar;
    if (t == QStringLiteral("ÍMPAR")) return TParidadePeriferico::ppImpar;
    if (t == QStringLiteral("MARCA")) return TParidadePeriferico::ppMarca;
    return TParidadePeriferico::ppEspaco;
}

TControleFluxo ControleFluxoDoTexto(const QString& texto)
{
    const QString t = texto.toUpper();
    if (t == QStringLiteral("HARDWARE")) return TControleFluxo::cfHardware;
    if (t == QStringLiteral("SOFTWARE")) return TControleFluxo::cfSoftware;
    return TControleFluxo::cfNenhum;
}

// Exact comparison works because 1 and 1.5 have exact binary forms; a null column, read as 0 by
// real(), gives Dois.
TBitsParada BitsParadaDoValor(double bits)
{
    if (bits == 1) return TBitsParada::Um;
    if (bits == 1.5) return TBitsParada::UmEMeio;
    return TBitsParada::Dois;
}

namespace {

// Item-else-station columns, aliased by the column's own name.
const char* const kColunasItemOuEstacao[] = {
    "PORTA", "CARACTER_ESTAB", "UTILIZA_ESTABILIZACAO_BALANCA", "TAMANHO_STRING", "NUMERO_DECIMAIS",
    "INICIO_STRING", "FIM_STRING", "POSICOES_PESO", "POSICOES_ESTAB", "QUANTIDADE_VERIFICACAO_PESO",
    "BITS_SEGUNDOS", "BITS_DADOS", "BITS_PARADA", "PARIDADE", "CONTROLE_FLUXO",
};
const char* const kColunasEstacao[] = {
    "PORTA_LEITOR", "STRING_INICIO_LEITOR", "STRING_FIM_LEITOR", "BITS_SEGUNDOS_LEITOR", "BITS_DADOS_LEITOR",
    "BITS_PARADA_LEITOR", "PARIDADE_LEITOR", "CONTROLE_FLUXO_LEITOR", "TERMINAL_SEM_PORTA_SERIAL",
    "ID_PARAMETRO_BALANCA",
};
// Taken from the scale row alone; null when the station has no scale row, since the join is a left
// join.
const char* const kColunasItem[] = {
    "PROTOCOLO_CAPTURA_PESO", "COMUNICACAO", "IP", "IP_PORTA", "DETECTAR_PORTA_SERIAL", "ID_PARAMETRO_BALANCA_ITEM",
};

// Builds the statement for one given scale row or for the station's default. The names put into
// the text come from the constant tables above; the values are bound as parameters.
QString sqlParametrizacao(bool itemInformado)
{
    QStringList colunas{
        QStringLiteral("NVL(B.NOME_MODELO_BALANCA, P.BALANCA) NOME_MODELO_BALANCA"),
        QStringLiteral("NVL(B.ROTINA, 'G') ROTINA"),
        QStringLiteral("NVL(PBI.TAMANHO_BUFFER, 0) TAMANHO_BUFFER"),
    };
    // PORTA becomes NVL(PBI.PORTA, P.PORTA) PORTA: the scale row wins and a null there falls back
    // to the station. The alias lets the loader read it by its plain name.
    for (const char* c : kColunasItemOuEstacao)
        colunas << QStringLiteral("NVL(PBI.%1, P.%1) %1").arg(QLatin1String(c));
    for (const char* c : kColunasEstacao) colunas << QStringLiteral("P.%1").arg(QLatin1String(c));
    for (const char* c : kColunasItem) colunas << QStringLiteral("PBI.%1").arg(QLatin1String(c));

    // Without an item, NVL(PBI.PADRAO, 1) = 1 also keeps a station that has no scale row.
    // Comparing :ITEM_BALANCA with itself filters nothing for the non-null value the caller binds;
    // it keeps the parameter in the text, so the same three are bound in both forms. With an item,
    // the test on PBI drops stations without that row. Where several rows remain, the order
    // decides which one the loader takes.
    return QStringLiteral("SELECT /*ROTINASBALANCA*/ ") + colunas.join(QStringLiteral(",\n       "))
        + QStringLiteral("\n  FROM kordo_pcp.PARAMETRO_BALANCA P"
                         "\n  LEFT JOIN kordo_pcp.PARAMETRO_BALANCA_ITEM PBI ON PBI.ID_PARAMETRO_BALANCA = P.ID_PARAMETRO_BALANCA"
                         "\n  LEFT JOIN kordo_pcp.BALANCA B ON B.ID_BALANCA = PBI.ID_BALANCA"
                         "\n WHERE P.ESTACAO = :NOME_ESTACAO"
                         "\n   AND P.CODIGO_EMPRESA = :CODIGO_EMPRESA")
        + (itemInformado ? QStringLiteral("\n   AND PBI.ID_PARAMETRO_BALANCA_ITEM = :ITEM_BALANCA")
                         : QStringLiteral("\n   AND NVL(PBI.PADRAO, 1) = 1\n   AND :ITEM_BALANCA = :ITEM_BALANCA"))
        + QStringLiteral("\n ORDER BY PBI.ID_PARAMETRO_BALANCA_ITEM NULLS FIRST");
}

// Numbers come from the database: rounded to the nearest integer and kept
// inside the field's range, so a stray value never wraps.
template <class Inteiro> Inteiro inteiro(const db::Query& q, const char* coluna)
{
    const db::Field f = q.fieldByName(QLatin1String(coluna));
    if (f.isNull()) return 0;
    // Halves round away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
    const double v = std::round(f.asFloat());
    // The negated test also catches NaN, for which >= is false, before it can reach the cast. For
    // a qint16, 40000 gives 32767 and -40000 gives -32768.
    if (!(v >= double(std::numeric_limits<Inteiro>::min()))) return std::numeric_limits<Inteiro>::min();
    if (v > double(std::numeric_limits<Inteiro>::max())) return std::numeric_limits<Inteiro>::max();
    return Inteiro(v);
}

double real(const db::Query& q, const char* coluna)
{
    const db::Field f = q.fieldByName(QLatin1String(coluna));
    return f.isNull() ? 0 : f.asFloat();
}

QString texto(const db::Query& q, const char* coluna)
{
    return q.fieldByName(QLatin1String(coluna)).asString();
}

} // namespace

TParametrizacaoPeriferico CarregarParametrizacaoPeriferico(int codigoEmpresa, const QString& nomeEstacao,
                                                           int itemBalanca)
{
    TParametrizacaoPeriferico p;
    db::Query q;
    q.setSql(sqlParametrizacao(itemBalanca != 0));
    q.paramByName(QStringLiteral("NOME_ESTACAO")).setText(nomeEstacao);
    q.paramByName(QStringLiteral("CODIGO_EMPRESA")).setInteger(codigoEmpresa);
    q.paramByName(QStringLiteral("ITEM_BALANCA")).setInteger(itemBalanca);
    q.open();
    // The initial record differs from what a row of nulls gives: UtilizaEstabilizacaoBalanca is 1
    // here but 0 there.
    if (q.isEmpty()) return p;
    q.first();

    p.Parametrizado = true;
    p.Balanca = texto(q, "NOME_MODELO_BALANCA").toUpper();
    p.TipoRotinaBalanca = texto(q, "ROTINA").toUpper();
    // Normalised so that it compares equal to the upper-case COMn names tried by
    // DetectarPortaBalanca.
    p.PortaComunicacao = NormalizarNomePorta(texto(q, "PORTA"));
    p.CaracterEstab = texto(q, "CARACTER_ESTAB").left(1);
    p.UtilizaEstabilizacaoBalanca = inteiro<qint32>(q, "UTILIZA_ESTABILIZACAO_BALANCA");
    p.TamanhoBuffer = inteiro<qint32>(q, "TAMANHO_BUFFER");
    p.TamanhoString = inteiro<qint32>(q, "TAMANHO_STRING");
    p.NumeroDecimais = inteiro<qint32>(q, "NUMERO_DECIMAIS");
    p.CaracterInicio = inteiro<qint32>(q, "INICIO_STRING");
    p.CaracterFim = inteiro<qint32>(q, "FIM_STRING");
    p.PosicoesInicioPeso = inteiro<qint32>(q, "POSICOES_PESO");
    p.PosicoesInicioEstab = inteiro<qint32>(q, "POSICOES_ESTAB");
    p.QuantidadeVerificacaoPeso = inteiro<qint32>(q, "QUANTIDADE_VERIFICACAO_PESO");
    p.BitsSegundos = inteiro<qint32>(q, "BITS_SEGUNDOS");
    p.BitsDados = inteiro<qint32>(q, "BITS_DADOS");
    p.BitsParada = real(q, "BITS_PARADA");
    p.Paridade = ParidadeDoTexto(texto(q, "PARIDADE"));
    p.ControleFluxo = ControleFluxoDoTexto(texto(q, "CONTROLE_FLUXO"));
    p.PortaComunicacaoLeitor = NormalizarNomePorta(texto(q, "PORTA_LEITOR"));
    p.StringInicioLeitor = texto(q, "STRING_INICIO_LEITOR");
    p.StringFimLeitor = texto(q, "STRING_FIM_LEITOR");
    p.BitsSegundosLeitor = inteiro<qint32>(q, "BITS_SEGUNDOS_LEITOR");
    p.BitsDadosLeitor = inteiro<qint32>(q, "BITS_DADOS_LEITOR");
    p.BitsParadaLeitor = real(q, "BITS_PARADA_LEITOR");
    p.ParidadeLeitor = ParidadeDoTexto(texto(q, "PARIDADE_LEITOR"));
    p.ControleFluxoLeitor = ControleFluxoDoTexto(texto(q, "CONTROLE_FLUXO_LEITOR"));
    p.TerminalSemPortaSerial = inteiro<qint32>(q, "TERMINAL_SEM_PORTA_SERIAL");
    p.protocoloBalancaPrix = inteiro<qint16>(q, "PROTOCOLO_CAPTURA_PESO");
    p.balancaComunicacao = texto(q, "COMUNICACAO");
    p.balancaIP = texto(q, "IP").trimmed();
    // A TCP port, all of it: a 16-bit signed field would turn 40001 into another port.
    const qint32 ipPorta = inteiro<qint32>(q, "IP_PORTA");
    // The range is checked before narrowing, since quint16(65537) would be 1; 70000, a negative
    // number or a null gives 0.
    p.balancaIpPorta = ipPorta > 0 && ipPorta <= 65535 ? quint16(ipPorta) : 0;
    p.detectar_porta_serial = inteiro<qint16>(q, "DETECTAR_PORTA_SERIAL");
    p.id_parametro_balanca_item = real(q, "ID_PARAMETRO_BALANCA_ITEM");
    p.id_parametro_balanca = real(q, "ID_PARAMETRO_BALANCA");
    return p;
}

namespace {
// Key that identifies a scale row's link: the port when set, else the address with its TCP port.
// An IP_PORTA of 4001 and no PORTA gives the IP followed by ":4001"; with no IP_PORTA either, the
// bare IP.
QString chavePorta(const QString& porta, const QString& ipPorta, const QString& ip)
{
    if (!porta.isEmpty()) return porta;
    return ipPorta.isEmpty() ? ip : ip + QLatin1Char(':') + ipPorta;
}

void vincularEstacao(db::Query& q, int codigoEmpresa, const QString& nomeEstacao)
{
    q.paramByName(QStringLiteral("CODIGO_EMPRESA")).setInteger(codigoEmpresa);
    q.paramByName(QStringLiteral("NOME_ESTACAO")).setText(nomeEstacao);
}
} // namespace

// The first query picks the default row, the second walks the station's distinct ports to count
// those before it. With keys COM1, COM3 and a TCP one, a default on COM3 gets indice 1.
std::optional<BalancaPadrao> CarregarBalancaPadrao(int codigoEmpresa, const QString& nomeEstacao)
{
    db::Query q;
    q.setSql(QStringLiteral(
        "SELECT B.DESCRICAO_BALANCA, B.ID_BALANCA, PB.ID_PARAMETRO_BALANCA_ITEM, PB.PORTA, PB.IP, PB.IP_PORTA,"
        "       PB.ID_PARAMETRO_BALANCA, PB.PADRAO, P.CODIGO_EMPRESA, B.NOME_MODELO_BALANCA"
        "  FROM kordo_pcp.PARAMETRO_BALANCA_ITEM PB"
        "  JOIN kordo_pcp.BALANCA B ON B.ID_BALANCA = PB.ID_BALANCA"
        "  JOIN kordo_pcp.PARAMETRO_BALANCA P ON P.ID_PARAMETRO_BALANCA = PB.ID_PARAMETRO_BALANCA"
        " WHERE PB.PADRAO = 1"
        "   AND P.CODIGO_EMPRESA = :CODIGO_EMPRESA"
        "   AND P.ESTACAO = :NOME_ESTACAO"
        " ORDER BY PB.PADRAO DESC, PB.ID_PARAMETRO_BALANCA_ITEM"));
    vincularEstacao(q, codigoEmpresa, nomeEstacao);
    q.open();
    if (q.isEmpty()) return std::nullopt;
    // With several default rows, the one with the smallest ID_PARAMETRO_BALANCA_ITEM is taken.
    q.first();
    BalancaPadrao b;
    b.idParametroBalancaItem = real(q, "ID_PARAMETRO_BALANCA_ITEM");
    b.idParametroBalanca = real(q, "ID_PARAMETRO_BALANCA");
    b.descricao = texto(q, "DESCRICAO_BALANCA");
    b.porta = texto(q, "PORTA");
    // Made from the raw column text, as in the loop below; normalising one side alone would stop
    // the keys from matching.
    const QString chave = chavePorta(b.porta, texto(q, "IP_PORTA"), texto(q, "IP"));

    db::Query chaves;
    // Sorted by PORTA with nulls last, as CarregarListaBalanca sorts, because Perifericos uses the
    // position as an index into the list built from that function.
    chaves.setSql(QStringLiteral(
        "SELECT PB.PORTA, PB.IP_PORTA, PB.IP"
        "  FROM kordo_pcp.PARAMETRO_BALANCA_ITEM PB"
        "  JOIN kordo_pcp.PARAMETRO_BALANCA P ON P.ID_PARAMETRO_BALANCA = PB.ID_PARAMETRO_BALANCA"
        " WHERE P.CODIGO_EMPRESA = :CODIGO_EMPRESA"
        "   AND P.ESTACAO = :NOME_ESTACAO"
        " GROUP BY PB.PORTA, PB.IP_PORTA, PB.IP"
        " ORDER BY PB.PORTA NULLS LAST, PB.IP_PORTA NULLS LAST, PB.IP NULLS LAST"));
    vincularEstacao(chaves, codigoEmpresa, nomeEstacao);
    chaves.open();
    for (chaves.first(); !chaves.eof(); chaves.next()) {
        if (chavePorta(texto(chaves, "PORTA"), texto(chaves, "IP_PORTA"), texto(chaves, "IP")) == chave) break;
        ++b.indice;
    }
    return b;
}

// Grouping by PORTA alone folds the rows without a port into one last entry. With COM1 on rows 7
// and 4 and a TCP row 9, the result is COM1 with 4, then an entry without a port with 9.
QVector<ItemListaBalanca> CarregarListaBalanca(int codigoEmpresa, const QString& nomeEstacao)
{
    db::Query q;
    q.setSql(QStringLiteral(
        "SELECT PB.PORTA, MIN(PB.ID_PARAMETRO_BALANCA_ITEM) ID_PARAMETRO_BALANCA_ITEM"
        "  FROM kordo_pcp.PARAMETRO_BALANCA_ITEM PB"
        "  JOIN kordo_pcp.PARAMETRO_BALANCA P ON P.ID_PARAMETRO_BALANCA = PB.ID_PARAMETRO_BALANCA"
        " WHERE P.CODIGO_EMPRESA = :CODIGO_EMPRESA"
        "   AND P.ESTACAO = :NOME_ESTACAO"
        " GROUP BY PB.PORTA"
        " ORDER BY PB.PORTA NULLS LAST"));
    vincularEstacao(q, codigoEmpresa, nomeEstacao);
    q.open();
    QVector<ItemListaBalanca> lista;
    for (q.first(); !q.eof(); q.next()) lista.push_back({texto(q, "PORTA"), real(q, "ID_PARAMETRO_BALANCA_ITEM")});
    return lista;
}

} // namespace devices
