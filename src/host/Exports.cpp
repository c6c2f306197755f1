// The library's whole boundary: three C functions the host calls from its
// user-interface thread. Nothing may unwind into the host, so every failure
// is reported here.
#include "Biblioteca.h"
#include "forms/TratadorExcecoes.h"

#include <QString>
#include <exception>

namespace {

host::Biblioteca* g_biblioteca = nullptr;

// Load-time initialisation. The library object is freed by LibExit only: at
// unload the host's QApplication may already be gone.
__attribute__((constructor)) void inicializarBiblioteca()
{
    g_biblioteca = new host::Biblioteca;
}

template <class Funcao>
void executar(const char* entrada, Funcao&& funcao)
{
    try {
        if (!g_biblioteca || g_biblioteca->encerrada())
            throw std::runtime_error(std::string(entrada) + ": a biblioteca já foi encerrada (LibExit); carregue-a novamente.");
        funcao(*g_biblioteca);
    } catch (...) {
        forms::tratarExcecao(std::current_exception());
    }
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void DBSync(void* /*primeiro*/, void* conexao, void* /*terceiro*/)
{
    executar("DBSync", [conexao](host::Biblioteca& b) {
        // The host hands over the UTF-8 name of its open Qt SQL connection.
        b.DBSync(conexao ? QString::fromUtf8(static_cast<const char*>(conexao)) : QString());
    });
}

__attribute__((visibility("default"))) void Ex_F_ProducaoAutomatizada(void* /*primeiro*/, bool modal)
{
    executar("Ex_F_ProducaoAutomatizada", [modal](host::Biblioteca& b) { b.abrirEstacao(modal); });
}

__attribute__((visibility("default"))) void LibExit()
{
    executar("LibExit", [](host::Biblioteca& b) { b.sair(); });
}

} // extern "C"
