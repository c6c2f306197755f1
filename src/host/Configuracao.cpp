#include "Configuracao.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace host::configuracao {
namespace {

QString valor(const char* variavel, const QString& chave)
{
    const QString doAmbiente = qEnvironmentVariable(variavel);
    if (!doAmbiente.isEmpty()) return doAmbiente;
    const QString arquivo = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                          + QStringLiteral("/kordo/station.ini");
    return QSettings(arquivo, QSettings::IniFormat).value(chave).toString();
}

} // namespace

QString urlBanco() { return valor("KORDO_DB_URL", QStringLiteral("database/url")); }

QString senhaPapel() { return valor("KORDO_ROLE_PASSWORD", QStringLiteral("database/role_password")); }

QString arquivoSomErro()
{
    const QString s = valor("KORDO_ERROR_SOUND", QStringLiteral("sound/error"));
    if (!s.isEmpty()) return s;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Erro.wav"));
}

} // namespace host::configuracao
