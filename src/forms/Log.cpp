/*
 * Defines the lcForms logging category, silent below info level by default.
 */
#include "Log.h"

Q_LOGGING_CATEGORY(lcForms, "kordo.forms", QtInfoMsg)
