/*
 * Looks a setting up in the environment first and goes to the INI file only when that yields
 * nothing.
 */
#include "Configuracao.h"

#include <QSettings>
#include <QStandardPaths>

namespace base {

QString valorConfiguracao(const char* variavel, const QString& chave)
{
    const QString doAmbiente = qEnvironmentVariable(variavel);
    // A variable set to empty text counts as unset, so it cannot blank out the file's key.
    if (!doAmbiente.isEmpty()) return doAmbiente;
    const QString arquivo = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                          + QStringLiteral("/kordo/station.ini");
    return QSettings(arquivo, QSettings::IniFormat).value(chave).toString();
}

} // namespace base
