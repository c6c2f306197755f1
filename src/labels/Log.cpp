/*
 * Defines the log category for labels and printing, with info as its lowest default level.
 */
#include "Log.h"

Q_LOGGING_CATEGORY(lcLabels, "kordo.labels", QtInfoMsg)
