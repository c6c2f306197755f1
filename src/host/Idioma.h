#pragma once
#include <QString>
#include <memory>

class QTranslator;

namespace host {

// The user interface's language (1 Portuguese, 2 Spanish, 3 English), switched
// through the library's compiled Qt Linguist translations.
class DespachanteIdioma {
public:
    static constexpr int Portugues = 1, Espanhol = 2, Ingles = 3;

    DespachanteIdioma();
    ~DespachanteIdioma();

    int idiomaAtivo() const { return m_idioma; }
    // Installs the language's translator in the application (Portuguese is the
    // source language and needs none); open screens retranslate themselves.
    void setIdiomaAtivo(int idioma);

    // The "LANGUAGE" value of the session: an integer 1 to 3; anything else is 1.
    static int idiomaDoParametro(const QString& valor);

private:
    int m_idioma = Portugues;
    std::unique_ptr<QTranslator> m_tradutor;
};

} // namespace host
