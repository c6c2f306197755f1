/*
 * Looks up the installation's settings through base::valorConfiguracao(), giving each an
 * environment variable name and a settings key.
 */
#include "Configuracao.h"
#include "base/Configuracao.h"

#include <QCoreApplication>
#include <QDir>

namespace host::configuracao {

QString urlBanco() { return base::valorConfiguracao("KORDO_DB_URL", QStringLiteral("database/url")); }

QString senhaPapel() { return base::valorConfiguracao("KORDO_ROLE_PASSWORD", QStringLiteral("database/role_password")); }

QString arquivoSomErro()
{
    const QString s = base::valorConfiguracao("KORDO_ERROR_SOUND", QStringLiteral("sound/error"));
    // An empty value counts as not set and leads to the file beside the executable.
    if (!s.isEmpty()) return s;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Erro.wav"));
}

} // namespace host::configuracao
