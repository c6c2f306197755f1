/*
 * Defines the station's logging category, with informational messages as default threshold.
 */
#include "Log.h"

Q_LOGGING_CATEGORY(lcStation, "kordo.station", QtInfoMsg)
