/*
 * Defines the category at info level, so debug lines start disabled.
 */
#include "Log.h"

Q_LOGGING_CATEGORY(lcDevices, "kordo.devices", QtInfoMsg)
