#pragma once
#include <QProcessEnvironment>

namespace db::segredos {

// A process that will hold the database password: no core dump of it, and no
// attaching to it by a user who is not root.
void protegerProcesso();
// The password variables, once the session has read them: a program started
// later, or a look at /proc/PID/environ, finds nothing.
void esquecerSenhasDoAmbiente();
// The environment for a program the station starts, without any password.
QProcessEnvironment ambienteSemSenhas();

} // namespace db::segredos
