#pragma once

// Pins the process to the system's time zone when TZ is not set. Without TZ
// the C library looks at /etc/localtime again on every local time it makes
// (tens per box); with it, once. A zone changed while the program runs is
// taken at its next start, as for any service started with TZ set.
void fixarFusoHorarioDoSistema();
