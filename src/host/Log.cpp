/*
 * Defines the lcHost logging category, enabled from info level upwards.
 */
#include "Log.h"

Q_LOGGING_CATEGORY(lcHost, "kordo.host", QtInfoMsg)
