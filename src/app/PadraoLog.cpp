/*
 * Sets the layout of messages logged through Qt from then on.
 */
#include "PadraoLog.h"

#include <QString>

void fixarPadraoDoLog()
{
    qSetMessagePattern(QStringLiteral("%{time dd/MM/yyyy hh:mm:ss:zzz} %{category} %{type}: %{message}"));
}
