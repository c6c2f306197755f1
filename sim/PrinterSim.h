#pragma once
#include <QStringList>

namespace sim {

// A raw TCP label printer (port 9100 style): every connection is one job,
// kept byte for byte as a file of the output folder (etiqueta-0001.zpl, ...).
int runPrinter(const QStringList& args);

} // namespace sim
