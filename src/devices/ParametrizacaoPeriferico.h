#pragma once
#include <QString>
#include <QVector>
#include <QtGlobal>
#include <optional>

namespace devices {

enum class TParidadePeriferico : quint8 { ppNenhum, ppPar, ppImpar, ppMarca, ppEspaco };
enum class TControleFluxo : quint8 { cfNenhum, cfHardware, cfSoftware };
enum class TBitsParada : quint8 { Um, UmEMeio, Dois };

// Column texts as the ERP stores them ("NENHUM", "PAR", "ÍMPAR", "MARCA",
// "HARDWARE", "SOFTWARE", any letter case); anything else is space parity and
// no flow control.
TParidadePeriferico ParidadeDoTexto(const QString& texto);
TControleFluxo ControleFluxoDoTexto(const QString& texto);
// 1 and 1.5 as such; every other value (2, 0, null) is two.
TBitsParada BitsParadaDoValor(double bits);

// The workstation's device settings for one scale row, as this station uses
// them. Text fields keep the ERP's upper case; port names keep the case of an
// explicit device path.
struct TParametrizacaoPeriferico {
    bool Parametrizado = false;
    QString Balanca;              // scale model name
    QString TipoRotinaBalanca;    // "G": the generic frame parser
    QString PortaComunicacao;     // scale port
    QString CaracterEstab;        // one character
    qint32 UtilizaEstabilizacaoBalanca = 1;
    qint32 TamanhoBuffer = 0;
    qint32 TamanhoString = 0;
    qint32 NumeroDecimais = 0;
    qint32 CaracterInicio = 0;    // character codes; 0 = none
    qint32 CaracterFim = 0;
    qint32 PosicoesInicioPeso = 0;
    qint32 PosicoesInicioEstab = 0;
    qint32 QuantidadeVerificacaoPeso = 0;
    qint32 BitsSegundos = 0;
    qint32 BitsDados = 0;
    double BitsParada = 0;
    TParidadePeriferico Paridade = TParidadePeriferico::ppNenhum;
    TControleFluxo ControleFluxo = TControleFluxo::cfNenhum;
    QString PortaComunicacaoLeitor;
    QString StringInicioLeitor;
    QString StringFimLeitor;
    qint32 BitsSegundosLeitor = 0;
    qint32 BitsDadosLeitor = 0;
    double BitsParadaLeitor = 0;
    TParidadePeriferico ParidadeLeitor = TParidadePeriferico::ppNenhum;
    TControleFluxo ControleFluxoLeitor = TControleFluxo::cfNenhum;
    qint32 TerminalSemPortaSerial = 0;
    qint16 protocoloBalancaPrix = 0;  // 1: every parsed reading is stable
    QString balancaComunicacao;       // "S" serial, "I" TCP, else no scale link
    QString balancaIP;
    quint16 balancaIpPorta = 0;       // 0 when missing or not a TCP port number
    qint16 detectar_porta_serial = 0;
    double id_parametro_balanca_item = 0;
    double id_parametro_balanca = 0;
};

// Loads the settings of the workstation's scale row `itemBalanca` (0: the
// default row): a scale-row value when set, else the workstation's. No row
// gives the initial record (Parametrizado false). Runs on "Data_Base" from
// any thread; database errors propagate.
TParametrizacaoPeriferico CarregarParametrizacaoPeriferico(int codigoEmpresa, const QString& nomeEstacao,
                                                           int itemBalanca);

// The workstation's default scale row (Q_Balanca). `indice` is the place of
// its port (PORTA, else IP:IP_PORTA) among the workstation's distinct ports.
struct BalancaPadrao {
    double idParametroBalancaItem = 0;
    double idParametroBalanca = 0;
    QString descricao;
    QString porta;
    int indice = 0;
};
std::optional<BalancaPadrao> CarregarBalancaPadrao(int codigoEmpresa, const QString& nomeEstacao);

// The workstation's scale list (Q_ListaBalanca): one entry per distinct PORTA
// in order, each with the smallest scale row of that port.
struct ItemListaBalanca {
    QString porta;
    double idParametroBalancaItem = 0;
};
QVector<ItemListaBalanca> CarregarListaBalanca(int codigoEmpresa, const QString& nomeEstacao);

} // namespace devices
