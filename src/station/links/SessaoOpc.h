#pragma once
#include "OpcAbi.h"

#include <QStringList>
#include <array>
#include <mutex>
#include <stdexcept>

namespace station::links {

// A failure of the OPC set-up or of a read, with the station's code (9993..9997).
class ErroOpc : public std::runtime_error {
public:
    ErroOpc(int codigo, const QString& mensagem) : std::runtime_error(mensagem.toStdString()), m_codigo(codigo) {}
    int codigo() const { return m_codigo; }

private:
    int m_codigo;
};

// The four tag names of the workstation (kordo_pcp.parametro_balanca).
struct TagsPlc {
    QString server;  // plc_tag_server
    QString ident;   // plc_tag_identificador
    QString read;    // plc_tag_read_item1: data tags read[0] .. read[31]
    QString write;   // plc_tag_write_item1: the station's ready tag
};

// The OPC session of an Asuan run: the client library loaded from a folder,
// one connection, one group, the ready, identifier and 32 data items. Every
// call into the library is made under one lock.
class SessaoOpc {
public:
    static constexpr const char* NomeBiblioteca = "libWTClient.so";
    static constexpr int QtdeTagLeitura = 31;
    static constexpr int IndiceProntoTag = 98;
    static constexpr int IndiceIdentTag = 99;

    // Loads the library and resolves its eleven calls; ErroOpc(9994) when
    // the file is missing or is not such a library.
    explicit SessaoOpc(const QString& pasta);
    ~SessaoOpc();
    SessaoOpc(const SessaoOpc&) = delete;
    SessaoOpc& operator=(const SessaoOpc&) = delete;

    // ConectarServidorOPC: false when the server gives no connection.
    bool conectar(const QString& tagServer);
    // The ready tag, the identifier tag, then the 32 data tags; ErroOpc(9996)
    // when an item is refused, ErroOpc(9993) when the data-tag names cannot be built.
    void adicionarItens(const TagsPlc& tags);
    // EscreverItemOPC; throws ErroOpc(9996) when the write fails.
    void escrever(int indice, const QString& valor);

    // One read of the identifier tag and, when it says "1", of the 32 data
    // tags; the box string ends at the first tag holding 0. Returns true with
    // the box string when the PLC has a box; false when it has nothing.
    // ErroOpc(9996) for the identifier, ErroOpc(9997) for a data tag.
    bool lerCaixa(QString& caixa);

    // Removes the items and the group and disconnects; harmless when not connected.
    void desconectar();
    bool conectado() const { return m_conexao != -1; }
    QStringList itensDoServidor() const { return m_itensServidor; }

private:
    void adicionarItem(const QString& nome, int indice);
    KordoOpcValor ler(int indice, int codigoErro);

    void* m_biblioteca = nullptr;
    KordoConnectOPC m_connect = nullptr;
    KordoAddOPCGroup m_addGroup = nullptr;
    KordoNumberOfOPCItems m_numberOfItems = nullptr;
    KordoGetOPCItemName m_getItemName = nullptr;
    KordoAddOPCItem m_addItem = nullptr;
    KordoReadOPCItem m_read = nullptr;
    KordoConvertFileTimeToVBDate m_convertTime = nullptr;
    KordoWriteOPCItem m_write = nullptr;
    KordoRemoveOPCItem m_removeItem = nullptr;
    KordoRemoveOPCGroup m_removeGroup = nullptr;
    KordoDisconnectOPC m_disconnect = nullptr;

    std::mutex m_chamada;
    int32_t m_conexao = -1;
    int32_t m_grupo = -1;
    std::array<int32_t, 100> m_itens{};
    std::array<bool, 100> m_itemAdicionado{};
    int m_qtdeItens = 0; // mynumselecteditems
    QStringList m_itensServidor;
};

} // namespace station::links
