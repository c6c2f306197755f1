#pragma once
#include "station/Metricas.h"

#include <QByteArray>

namespace station::http {

// The station's figures as a small page for a person; it reloads itself.
QByteArray paginaEstado(const RetratoMetricas& r);

} // namespace station::http
