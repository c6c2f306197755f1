#pragma once
#include <QString>
#include <QtGlobal>

namespace devices {

struct TParametrizacaoPeriferico;

// The generic scale-frame parser: finds the weight and its stability in one
// reading, and cuts TCP frames out of a stream. Plain values, no I/O; one per
// worker, used by that thread alone. Nothing here throws.
class TBalanca {
public:
    // Frame layout; all zero until the workstation's routine "G" sets it.
    struct Configuracao {
        qint16 FPosicaoCaracterEstabilizacao = 0; // 1-based
        QString FCaracterPesoEstavel;
        qint16 FPosicaoInicioPeso = 0;            // 1-based
        qint16 FTamanhoPeso = 0;
        qint16 FCasasDecimaisPeso = 0;
        qint16 FUtilizaEstabilizacaoBalanca = 0;  // 1: the scale's character; 0: repeated weights
        qint16 FQuantidadeVerificacoesPeso = 0;
        bool FUtilizaProtocoloPrt1 = false;       // every parsed reading is stable
        qint32 FCaracterInicioString = 0;         // code of the TCP frame's start character
        qint16 FTamanhoBuffer = 0;                // exact reading length / TCP frame length
    };

    // The record's values, narrowed as the parser keeps them (SetarConfiguracaoBalancaGenerica).
    static Configuracao configuracaoGenerica(const TParametrizacaoPeriferico& p);

    void configurar(const Configuracao& c) { m_cfg = c; }
    const Configuracao& configuracao() const { return m_cfg; }

    // Parses one reading. A reading too short or with an unreadable weight
    // field keeps the held weight and stability.
    void processarString(const QString& stringBalanca);
    // Appends stream text and returns the next complete frame (the characters
    // after the start character), or empty. The buffer never keeps more than
    // kLimiteBufferTcp characters.
    QString geraStringLeitura(const QString& str);
    // Forgets buffered TCP text: a stream that broke off leaves no half frame behind.
    void descartarBufferTcp() { m_stringSerial.clear(); }

    double peso() const { return m_peso; }           // kilograms
    bool pesoEstavel() const { return m_pesoEstavel; }
    // The last reading gave a weight of its own (not the held one).
    bool leituraValida() const { return m_leituraValida; }
    int quantidadeVezesPesoVerificado() const { return m_quantidadeVezesPesoVerificado; }
    const QString& bufferTcp() const { return m_stringSerial; }

    static constexpr int kLimiteBufferTcp = 200;

private:
    bool extrairPeso(QString s, double& peso) const;
    QString retornaCaracterEstabilizacao(QString s) const;
    void manterAnterior();

    Configuracao m_cfg;
    double m_pesoAnterior = 0;
    double m_peso = 0;
    bool m_pesoEstavel = false;
    bool m_pesoEstavelAnterior = false;
    bool m_leituraValida = false;
    QString m_stringSerial;
    int m_quantidadeVezesPesoVerificado = 0;
};

} // namespace devices
