#pragma once
#include <QByteArray>
#include <QString>

namespace sim {

// The conveyors' code page, written here apart from the station's own: a
// simulator that shared the station's table would share its mistakes too.
QByteArray paraWindows1252(const QString& texto);
QString deWindows1252(const QByteArray& bytes);

} // namespace sim
