#pragma once
#include <QByteArray>
#include <QString>

namespace base {

// Windows-1252, the code page of the conveyors and of the older label printers.
// Characters it cannot hold become '?'.
QByteArray paraCp1252(const QString& texto);
// Every byte maps to a character (NUL and the five unassigned bytes included),
// so garbage from the wire never fails to decode.
QString deCp1252(const QByteArray& bytes);

} // namespace base
