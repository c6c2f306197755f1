#pragma once
#include "station/ui/ProducaoAutomatizada.h"

#include <QDateTime>
#include <QString>
#include <memory>

namespace forms {
class TF_PesquisaGlobal;
class TF_PesquisaGlobal2;
class TF_PesquisaGlobal5;
class TF_PesquisaGlobal5Report;
} // namespace forms

namespace host {

class TDataModule_Library;
class TF_Erro;

// Everything the library creates at load and frees at exit, and the steps of
// its three entry points. The C exports are thin wrappers over this object.
class Biblioteca {
public:
    Biblioteca();
    ~Biblioteca();

    // DBSync: the host's open Qt connection becomes the library's session.
    void DBSync(const QString& conexaoHost);
    // Ex_F_ProducaoAutomatizada.
    void abrirEstacao(bool modal);
    // LibExit: stops a running station, frees what the library made.
    void sair();

    TDataModule_Library* dataModule() const { return m_dataModule.get(); }
    TF_Erro* erro() const { return m_erro.get(); }
    bool encerrada() const { return m_encerrada; }

    // The modal opening's clock check: at most three hours apart, bounds included.
    static bool relogiosCompativeis(const QDateTime& servidor, const QDateTime& local);

private:
    void exigirAplicacao(const char* entrada) const;
    void criarFormularios();

    std::unique_ptr<TDataModule_Library> m_dataModule;
    // The ERP's shared search dialogs: no screen of the library opens them.
    std::unique_ptr<forms::TF_PesquisaGlobal> m_pesquisaGlobal;
    std::unique_ptr<forms::TF_PesquisaGlobal2> m_pesquisaGlobal2;
    std::unique_ptr<forms::TF_PesquisaGlobal5> m_pesquisaGlobal5;
    std::unique_ptr<forms::TF_PesquisaGlobal5Report> m_pesquisaGlobal5Report;
    std::unique_ptr<TF_Erro> m_erro;
    bool m_encerrada = false;
};

} // namespace host
