#pragma once
#include <QString>
#include <exception>
#include <functional>
#include <stdexcept>

namespace forms {

// An expected problem that was already shown to the operator: the operation
// ends here and nothing more is said.
class Abort : public std::exception {
public:
    const char* what() const noexcept override { return "Operação abortada"; }
};

// The application's handler of unhandled exceptions. Qt's event loop cannot
// carry an exception, so every slot of the library's screens runs through
// protegido(), which hands what escapes to this handler.
using TratadorExcecoes = std::function<void(const std::exception&)>;

// An empty handler restores the default one (log + plain message box).
void instalarTratadorExcecoes(TratadorExcecoes tratador);

// Hands the exception to the installed handler; Abort is swallowed.
void tratarExcecao(std::exception_ptr excecao);

// The text of an exception as the operator and the log see it.
QString mensagemDaExcecao(const std::exception& e);

template <class Funcao>
void protegido(Funcao&& funcao)
{
    try {
        funcao();
    } catch (...) {
        tratarExcecao(std::current_exception());
    }
}

} // namespace forms
