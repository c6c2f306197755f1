/*
 * Defines the logging category its header declares, enabled from info upward.
 */
#include "Log.h"

Q_LOGGING_CATEGORY(lcDb, "kordo.db", QtInfoMsg)
