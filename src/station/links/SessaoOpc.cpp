/*
 * Drives a client library, loaded at run time, through function pointers. The constructor opens it
 * and resolves its calls, conectar opens a connection and a group, adicionarItens registers the
 * tags, and then lerCaixa asks for a box while escrever sets a tag. Item handles sit in a fixed
 * array by tag index, beside flags that tell which ones were accepted. The mutex is not recursive,
 * so adicionarItens and lerCaixa, built on functions that lock it, must not hold it themselves.
 */
#include "SessaoOpc.h"

#include <QDir>
#include <QFileInfo>
#include <cstring>
#include <dlfcn.h>

namespace station::links {
namespace {

// The cut to 100 characters gives at most 100 Latin-1 bytes, which with the NUL fit the 101 of
// KordoOpcValor::texto; escrever relies on this for its copy.
QByteArray cem(const QString& texto)
{
    return texto.left(KORDO_OPC_NOME_MAX).toLatin1();
}

QString comoTexto(const KordoOpcValor& v)
{
    switch (v.tipo) {
    case KORDO_OPC_INTEIRO: return QString::number(v.inteiro);
    case KORDO_OPC_TEXTO: return QString::fromLatin1(v.texto, int(strnlen(v.texto, sizeof v.texto)));
    default: return {};
    }
}

} // namespace

SessaoOpc::SessaoOpc(const QString& pasta)
{
    const QString caminho = QDir(pasta).filePath(QString::fromLatin1(NomeBiblioteca));
    if (!QFileInfo::exists(caminho))
        throw ErroOpc(9994, QStringLiteral("Ocorreu uma falha na carga da biblioteca dinâmica \"%1\"!")
                                .arg(QString::fromLatin1(NomeBiblioteca)));
    // RTLD_NOW makes an unresolved dependency fail here, as a 9994, instead of at a later call in
    // the middle of a run.
    m_biblioteca = dlopen(QFile::encodeName(caminho).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!m_biblioteca) throw ErroOpc(9994, QString::fromLocal8Bit(dlerror()));

    // A constructor that throws never reaches the destructor, so a missing name has to close the
    // library here.
    auto resolver = [&](auto& f, const char* nome) {
        f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(m_biblioteca, nome));
        if (!f) {
            const QString erro = QStringLiteral("%1: %2").arg(caminho, QLatin1String(nome));
            dlclose(m_biblioteca);
            m_biblioteca = nullptr;
            throw ErroOpc(9994, erro);
        }
    };
    resolver(m_connect, "ConnectOPC");
    resolver(m_addGroup, "AddOPCGroup");
    resolver(m_numberOfItems, "NumberOfOPCItems");
    resolver(m_getItemName, "GetOPCItemName");
    resolver(m_addItem, "AddOPCItem");
    resolver(m_read, "ReadOPCItem");
    resolver(m_convertTime, "ConvertFileTimeToVBDate");
    resolver(m_write, "WriteOPCItem");
    resolver(m_removeItem, "RemoveOPCItem");
    resolver(m_removeGroup, "RemoveOPCGroup");
    resolver(m_disconnect, "DisconnectOPC");
}

SessaoOpc::~SessaoOpc()
{
    // The disconnect calls run code inside the library, so they must come before dlclose.
    desconectar();
    if (m_biblioteca) dlclose(m_biblioteca);
}

bool SessaoOpc::conectar(const QString& tagServer)
{
    std::lock_guard lock(m_chamada);
    const QByteArray servidor = cem(tagServer);
    m_conexao = m_connect("", servidor.constData(), 1);
    if (m_conexao == -1) return false;
    int32_t taxa = 0;
    float bandaMorta = 0.0f;
    m_grupo = m_addGroup(m_conexao, "", &taxa, &bandaMorta);
    m_itensServidor.clear();
    const int n = std::min<int>(m_numberOfItems(m_conexao), 100);
    for (int i = 0; i < n; ++i) {
        // The array is one byte longer than the size passed on, so a name that fills the buffer
        // still ends in a zero.
        char nome[KORDO_OPC_NOME_MAX + 1] = {};
        if (m_getItemName(m_conexao, i, nome, KORDO_OPC_NOME_MAX) >= 0)
            m_itensServidor.append(QString::fromLatin1(nome, int(strnlen(nome, sizeof nome))));
    }
    return true;
}

void SessaoOpc::adicionarItem(const QString& nome, int indice)
{
    std::lock_guard lock(m_chamada);
    const int32_t h = m_addItem(m_conexao, m_grupo, cem(nome).constData());
    if (h < 0) throw ErroOpc(9996, QStringLiteral("%1: %2").arg(nome).arg(h));
    // The handle and its flag are stored only after the library accepts the item, so desconectar
    // never removes a refused one.
    m_itens[std::size_t(indice)] = h;
    m_itemAdicionado[std::size_t(indice)] = true;
    ++m_qtdeItens;
}

void SessaoOpc::adicionarItens(const TagsPlc& tags)
{
    adicionarItem(tags.write, IndiceProntoTag);
    adicionarItem(tags.ident, IndiceIdentTag);
    // QtdeTagLeitura is the last index, not the count, hence <=. The length is checked per tag: a
    // base of 97 characters passes up to [9], exactly 100, and is refused at [10]. Items added
    // before a throw stay registered until desconectar.
    for (int i = 0; i <= QtdeTagLeitura; ++i) {
        const QString nome = tags.read + QLatin1Char('[') + QString::number(i) + QLatin1Char(']');
        // A base name so long that the index falls past the cut would give 32 copies of one tag.
        if (tags.read.trimmed().isEmpty() || nome.size() > KORDO_OPC_NOME_MAX)
            throw ErroOpc(9993, nome.left(KORDO_OPC_NOME_MAX));
        adicionarItem(nome, i);
    }
}

void SessaoOpc::escrever(int indice, const QString& valor)
{
    std::lock_guard lock(m_chamada);
    // Writing without a connection, or to a tag that was not added, is silently skipped; ler
    // treats the same case as an error.
    if (m_conexao == -1 || !m_itemAdicionado[std::size_t(indice)]) return;
    KordoOpcValor v{};
    v.tipo = KORDO_OPC_TEXTO;
    const QByteArray t = cem(valor);
    std::memcpy(v.texto, t.constData(), std::size_t(t.size()));
    if (m_write(m_conexao, m_grupo, m_itens[std::size_t(indice)], &v, 0) < 0)
        throw ErroOpc(9996, QStringLiteral("Falha ao escrever a tag %1").arg(indice));
}

KordoOpcValor SessaoOpc::ler(int indice, int codigoErro)
{
    std::lock_guard lock(m_chamada);
    KordoOpcValor v{};
    int64_t horario = 0;
    int32_t qualidade = 0;
    if (m_conexao == -1 || !m_itemAdicionado[std::size_t(indice)]
        || m_read(m_conexao, m_grupo, m_itens[std::size_t(indice)], &v, &horario, &qualidade) < 0)
        throw ErroOpc(codigoErro, QStringLiteral("Falha ao ler a tag %1").arg(indice));
    double data = 0;
    m_convertTime(&horario, &data);
    return v;
}

bool SessaoOpc::lerCaixa(QString& caixa)
{
    // Cleared first and assigned only at the end, so the caller sees an empty string after false
    // or an exception.
    caixa.clear();
    if (comoTexto(ler(IndiceIdentTag, 9996)).trimmed() != QLatin1String("1")) return false;
    QString lida;
    bool terminada = false;
    // Reading goes on after the first 0, so a bad value in the padding still raises 9997. Example:
    // 65, 66, 0, 67 gives "AB".
    for (int i = 0; i <= QtdeTagLeitura; ++i) {
        const KordoOpcValor v = ler(i, 9997);
        bool ok = v.tipo == KORDO_OPC_INTEIRO;
        qint64 codigo = v.inteiro;
        if (v.tipo == KORDO_OPC_TEXTO) codigo = comoTexto(v).trimmed().toLongLong(&ok);
        if (!ok || codigo < 0 || codigo > 0xFFFF)
            throw ErroOpc(9997, QStringLiteral("Valor inválido na tag %1: %2").arg(i).arg(comoTexto(v)));
        // A box string shorter than the tags ends at its first 0, as the PLC
        // pads it; a NUL would spoil the weight and the recorded string.
        if (codigo == 0) terminada = true;
        if (!terminada) lida.append(QChar(char16_t(codigo)));
    }
    caixa = lida;
    return true;
}

void SessaoOpc::desconectar()
{
    std::lock_guard lock(m_chamada);
    if (m_conexao == -1) return;
    // Items go before their group and the group before the connection, as each call needs the
    // handles of the levels above it.
    for (std::size_t i = 0; i < m_itens.size(); ++i)
        if (m_itemAdicionado[i]) m_removeItem(m_conexao, m_grupo, m_itens[i]);
    m_itemAdicionado.fill(false);
    m_removeGroup(m_conexao, m_grupo);
    m_disconnect(m_conexao);
    m_qtdeItens = 0;
    m_conexao = -1;
}

} // namespace station::links
