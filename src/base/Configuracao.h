#pragma once
#include <QString>

namespace base {

// A setting of the installation: the environment variable wins over the key
// of the user's ~/.config/kordo/station.ini; empty when neither is set.
QString valorConfiguracao(const char* variavel, const QString& chave);

} // namespace base
