#pragma once
#include <QString>

namespace base {

// Outside text as a log or a terminal may show it: control characters (C0,
// DEL, C1) become \xNN, so one message stays one line and a terminal takes no
// commands from a peer's bytes.
QString textoVisivel(const QString& texto);

} // namespace base
