// The OPC client library of an Asuan line, played by the line simulator: tags
// live in `kordo-linesim plc`, reached over a local TCP socket. The server
// name may be "host:port"; otherwise KORDO_SIMPLC ("host:port") or
// 127.0.0.1:9104 is used.
#include "station/links/OpcAbi.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Bytes that recv returns beyond the line being read stay in pendente for the next read. Tags are
// only ever appended to itens, so a handle given out keeps its meaning until the connection goes.
struct Conexao {
    int fd = -1;
    std::string pendente;
    std::vector<std::string> itens; // item handle = index
};

// Guards the map and the id counter. The calls that talk to the simulator hold it from request to
// answer, so two threads cannot take each other's answers.
std::mutex g_mutex;
std::map<int32_t, Conexao> g_conexoes;
// Ids only go up, so the id of a closed connection is not handed to a later one.
int32_t g_proxima = 1;

bool enviarLinha(Conexao& c, const std::string& linha)
{
    std::string s = linha + "\n";
    const char* p = s.data();
    std::size_t falta = s.size();
    while (falta > 0) {
        // send may take only part of the line, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return where SIGPIPE would end the process.
        const ssize_t n = ::send(c.fd, p, falta, MSG_NOSIGNAL);
        if (n <= 0) return false;
        p += n;
        falta -= std::size_t(n);
    }
    return true;
}

bool lerLinha(Conexao& c, std::string& linha)
{
    for (;;) {
        // With "OK 1\nOK" pending, this call returns "OK 1" and leaves "OK" to be completed by the
        // next recv.
        const auto fim = c.pendente.find('\n');
        if (fim != std::string::npos) {
            linha = c.pendente.substr(0, fim);
            c.pendente.erase(0, fim + 1);
            return true;
        }
        // Reached only when no newline is pending, so it bounds an unfinished line and not the
        // amount buffered.
        if (c.pendente.size() > 4096) return false;
        char buf[512];
        const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        // Zero means the peer closed; a negative result includes the two-second limit set in
        // abrirSocket.
        if (n <= 0) return false;
        c.pendente.append(buf, std::size_t(n));
    }
}

// One request, one "OK ..." or "ERR ..." answer; false on anything else.
bool pedir(Conexao& c, const std::string& pedido, std::string& resposta)
{
    if (!enviarLinha(c, pedido) || !lerLinha(c, resposta)) return false;
    if (resposta.rfind("OK", 0) != 0) return false;
    // "OK 12" becomes "12". A bare "OK" has only two characters, and substr(3) on it would throw,
    // so it becomes an empty answer.
    resposta = resposta.size() > 3 ? resposta.substr(3) : std::string();
    return true;
}

int abrirSocket(const std::string& endereco)
{
    // The last colon separates the port, so "::1:9104" gives host "::1" and port "9104"; ":9104"
    // falls back to 127.0.0.1.
    const auto dois = endereco.rfind(':');
    if (dois == std::string::npos) return -1;
    const std::string host = endereco.substr(0, dois).empty() ? "127.0.0.1" : endereco.substr(0, dois);
    const std::string porta = endereco.substr(dois + 1);
    addrinfo dica{};
    dica.ai_family = AF_UNSPEC;
    dica.ai_socktype = SOCK_STREAM;
    addrinfo* lista = nullptr;
    if (getaddrinfo(host.c_str(), porta.c_str(), &dica, &lista) != 0) return -1;
    int fd = -1;
    for (addrinfo* a = lista; a; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (fd < 0) continue;
        // Without these limits a silent simulator would hold the caller, and g_mutex with it, for
        // as long as it stayed silent.
        timeval limite{2, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limite, sizeof limite);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limite, sizeof limite);
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
        ::close(fd);
        // Back to -1 so that a failed last address does not return a closed descriptor.
        fd = -1;
    }
    freeaddrinfo(lista);
    return fd;
}

// The caller must hold g_mutex and use the pointer only while holding it, since DisconnectOPC
// erases the entry it points to.
Conexao* buscar(int32_t conexao)
{
    auto it = g_conexoes.find(conexao);
    return it == g_conexoes.end() ? nullptr : &it->second;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t ConnectOPC(const char* maquina, const char* servidor, int32_t)
{
    (void)maquina;
    std::string endereco = servidor ? servidor : "";
    // A server name without a colon is not an address and gives way to KORDO_SIMPLC; an empty
    // variable counts as absent.
    if (endereco.find(':') == std::string::npos) {
        const char* env = std::getenv("KORDO_SIMPLC");
        endereco = env && *env ? env : "127.0.0.1:9104";
    }
    // Connecting happens before the lock is taken, so a slow address does not stall calls on open
    // connections.
    const int fd = abrirSocket(endereco);
    if (fd < 0) return -1;
    std::lock_guard lock(g_mutex);
    const int32_t id = g_proxima++;
    g_conexoes[id].fd = fd;
    return id;
}

// There are no groups behind this call: a known connection gets handle 1, and the two output
// pointers are left untouched.
__attribute__((visibility("default"))) int32_t AddOPCGroup(int32_t conexao, const char*, int32_t*, float*)
{
    std::lock_guard lock(g_mutex);
    return buscar(conexao) ? 1 : -1;
}

__attribute__((visibility("default"))) int32_t NumberOfOPCItems(int32_t conexao)
{
    std::lock_guard lock(g_mutex);
    Conexao* c = buscar(conexao);
    std::string r;
    // An unknown connection and a failed request give 0, the same result as an empty list.
    if (!c || !pedir(*c, "LIST", r)) return 0;
    return std::atoi(r.c_str());
}

__attribute__((visibility("default"))) int32_t GetOPCItemName(int32_t conexao, int32_t indice, char* nome, int32_t tamanho)
{
    std::lock_guard lock(g_mutex);
    Conexao* c = buscar(conexao);
    std::string r;
    if (!c || !nome || tamanho <= 0 || !pedir(*c, "NAME " + std::to_string(indice), r)) return -1;
    // strncpy adds no terminator when the name fills the space. With tamanho 8, at most 7
    // characters are copied and nome[7] is set to zero below.
    std::strncpy(nome, r.c_str(), std::size_t(tamanho) - 1);
    nome[tamanho - 1] = '\0';
    return 0;
}

__attribute__((visibility("default"))) int32_t AddOPCItem(int32_t conexao, int32_t, const char* item)
{
    std::lock_guard lock(g_mutex);
    Conexao* c = buscar(conexao);
    std::string r;
    // The tag gets a handle only after the simulator accepts it. The first is 0, and adding the
    // same tag twice gives two handles.
    if (!c || !item || !pedir(*c, std::string("ADD ") + item, r)) return -1;
    c->itens.emplace_back(item);
    return int32_t(c->itens.size() - 1);
}

__attribute__((visibility("default"))) int32_t ReadOPCItem(int32_t conexao, int32_t, int32_t item, KordoOpcValor* valor,
                                                           int64_t* horario, int32_t* qualidade)
{
    std::lock_guard lock(g_mutex);
    Conexao* c = buscar(conexao);
    std::string r;
    // The range check stands before the request because the request text itself indexes itens.
    if (!c || !valor || item < 0 || std::size_t(item) >= c->itens.size() || !pedir(*c, "READ " + c->itens[std::size_t(item)], r))
        return -1;
    *valor = KordoOpcValor{};
    // The first letter gives the type: "I 42" is the integer 42, "T abc" the text "abc", and "T"
    // alone an empty text.
    if (r.rfind("I ", 0) == 0) {
        valor->tipo = KORDO_OPC_INTEIRO;
        valor->inteiro = std::strtoll(r.c_str() + 2, nullptr, 10);
    } else if (r.rfind("T ", 0) == 0 || r == "T") {
        valor->tipo = KORDO_OPC_TEXTO;
        std::strncpy(valor->texto, r.size() > 2 ? r.c_str() + 2 : "", KORDO_OPC_NOME_MAX);
    }
    if (horario) *horario = 0;
    if (qualidade) *qualidade = 192; // good
    return 0;
}

// A null horario gives 0.0, while a tick count of 0, which is what ReadOPCItem reports, gives
// -109205.0.
__attribute__((visibility("default"))) void ConvertFileTimeToVBDate(const int64_t* horario, double* data)
{
    // 100 ns ticks since 1601-01-01 to days since 1899-12-30
    if (data) *data = horario ? double(*horario) / 864000000000.0 - 109205.0 : 0.0;
}

__attribute__((visibility("default"))) int32_t WriteOPCItem(int32_t conexao, int32_t, int32_t item, const KordoOpcValor* valor, int32_t)
{
    std::lock_guard lock(g_mutex);
    Conexao* c = buscar(conexao);
    if (!c || !valor || item < 0 || std::size_t(item) >= c->itens.size()) return -1;
    // strnlen stops at the end of the array, so a text that fills it without a terminator is still
    // read within bounds.
    std::string texto = valor->tipo == KORDO_OPC_INTEIRO ? std::to_string(valor->inteiro)
                                                          : std::string(valor->texto, strnlen(valor->texto, sizeof valor->texto));
    // A newline would split the request in two, and the extra answer would put later replies out
    // of step.
    if (texto.find('\n') != std::string::npos) return -1;
    std::string r;
    return pedir(*c, "WRITE " + c->itens[std::size_t(item)] + " " + texto, r) ? 0 : -1;
}

// The tag stays in itens: taking it out would shift the index, and so the handle, of those after
// it.
__attribute__((visibility("default"))) int32_t RemoveOPCItem(int32_t conexao, int32_t, int32_t)
{
    std::lock_guard lock(g_mutex);
    return buscar(conexao) ? 0 : -1;
}

__attribute__((visibility("default"))) int32_t RemoveOPCGroup(int32_t conexao, int32_t)
{
    std::lock_guard lock(g_mutex);
    return buscar(conexao) ? 0 : -1;
}

__attribute__((visibility("default"))) int32_t DisconnectOPC(int32_t conexao)
{
    std::lock_guard lock(g_mutex);
    auto it = g_conexoes.find(conexao);
    if (it == g_conexoes.end()) return -1;
    ::close(it->second.fd);
    g_conexoes.erase(it);
    return 0;
}

} // extern "C"
