#pragma once
#include <QString>

namespace host {

// Settings of the installation: an environment variable wins over the user's
// ~/.config/kordo/station.ini. Secrets read here are never logged or shown.
namespace configuracao {

// The database the library logs in to by itself when the host did not hand
// over a connection (KORDO_DB_URL, [database] url); empty when not set.
QString urlBanco();
// The password of the KORDO_USER role (KORDO_ROLE_PASSWORD, [database] role_password).
QString senhaPapel();
// The error sound of the message dialog (KORDO_ERROR_SOUND, [sound] error);
// Erro.wav beside the host program by default.
QString arquivoSomErro();

} // namespace configuracao
} // namespace host
