#pragma once
#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <functional>

class QTcpServer;

namespace sim {

// The PLC of an Asuan line: holds its tags and serves them to the simulated
// OPC client library over a local TCP socket. Boxes queued here are put in
// the data tags, one at a time, whenever the station says it is ready.
class PlcSimulado : public QObject {
public:
    // base "Esteira04" gives the tags Esteira04.Pronto, Esteira04.Identificador
    // and Esteira04.Dados[0..31].
    explicit PlcSimulado(const QString& base, QObject* parent = nullptr);
    ~PlcSimulado() override;
    bool escutar(const QHostAddress& endereco, quint16 porta);
    quint16 porta() const;

    void enfileirarCaixa(const QString& caixa);
    // A PLC switched off behind its OPC server: reads and writes fail until it is back.
    void definirForaDoAr(bool foraDoAr);
    int pendentes() const { return int(m_caixas.size()); }
    int entregues() const { return m_entregues; }
    QString tag(const QString& nome) const { return m_tags.value(nome); }
    QString tagPronto() const { return m_base + QStringLiteral(".Pronto"); }
    QString tagIdent() const { return m_base + QStringLiteral(".Identificador"); }

    std::function<void(const QString&)> aoRegistrar;

private:
    QString responder(const QString& pedido);
    void avancar();
    void registrar(const QString& t) { if (aoRegistrar) aoRegistrar(t); }

    QString m_base;
    QTcpServer* m_servidor;
    QMap<QString, QString> m_tags;
    QStringList m_nomes;
    QStringList m_caixas;
    int m_entregues = 0;
    bool m_caixaNoPlc = false;
    bool m_foraDoAr = false;
};

int runPlc(const QStringList& args);

} // namespace sim
