/*
 * Switches the interface language by keeping at most one QTranslator installed in the application,
 * removing the old one before loading the next.
 */
#include "Idioma.h"
#include "host/Log.h"

#include <QCoreApplication>
#include <QTranslator>

namespace host {

DespachanteIdioma::DespachanteIdioma() = default;

DespachanteIdioma::~DespachanteIdioma()
{
    // The application keeps only a borrowed pointer, so the translator is withdrawn before it is
    // freed.
    if (m_tradutor) QCoreApplication::removeTranslator(m_tradutor.get());
}

int DespachanteIdioma::idiomaDoParametro(const QString& valor)
{
    bool ok = false;
    const int n = valor.trimmed().toInt(&ok);
    // " 3 " gives 3, while "4", "0" and "es" all give 1.
    return ok && n >= Portugues && n <= Ingles ? n : Portugues;
}

void DespachanteIdioma::setIdiomaAtivo(int idioma)
{
    if (idioma < Portugues || idioma > Ingles) idioma = Portugues;
    if (m_tradutor) {
        QCoreApplication::removeTranslator(m_tradutor.get());
        m_tradutor.reset();
    }
    // Recorded before loading, so idiomaAtivo() reports the requested language even if its file is
    // not found.
    m_idioma = idioma;
    if (idioma == Portugues) return;
    auto tradutor = std::make_unique<QTranslator>();
    const QString arquivo = idioma == Espanhol ? QStringLiteral(":/i18n/kordo_station_es.qm")
                                               : QStringLiteral(":/i18n/kordo_station_en.qm");
    if (!tradutor->load(arquivo)) {
        qCWarning(lcHost, "tradução %s não encontrada; a interface fica em português", qUtf8Printable(arquivo));
        return;
    }
    QCoreApplication::installTranslator(tradutor.get());
    m_tradutor = std::move(tradutor);
}

} // namespace host
