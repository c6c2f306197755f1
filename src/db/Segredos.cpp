#include "Segredos.h"

#include <sys/prctl.h>

namespace db::segredos {
namespace {

constexpr const char* kVariaveisSenha[] = {"KORDO_DB_PASSWORD", "PGPASSWORD", "KORDO_ROLE_PASSWORD"};

} // namespace

void protegerProcesso() { ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }

void esquecerSenhasDoAmbiente()
{
    // the role's is read again at every login of the library
    qunsetenv("KORDO_DB_PASSWORD");
    qunsetenv("PGPASSWORD");
}

QProcessEnvironment ambienteSemSenhas()
{
    QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
    for (const char* v : kVariaveisSenha) ambiente.remove(QString::fromLatin1(v));
    return ambiente;
}

} // namespace db::segredos
