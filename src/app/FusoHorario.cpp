#include "FusoHorario.h"

#include <QByteArray>
#include <ctime>

void fixarFusoHorarioDoSistema()
{
    // An empty TZ means UTC to the C library: only an absent one is replaced.
    if (qEnvironmentVariableIsSet("TZ")) return;
    qputenv("TZ", QByteArrayLiteral(":/etc/localtime"));
    tzset();
}
