#pragma once
#include <QLoggingCategory>

// Where the messages of the scales, readers and their ports go. Debug lines stay
// off unless QT_LOGGING_RULES turns them on ("kordo.devices.debug=true").
Q_DECLARE_LOGGING_CATEGORY(lcDevices)
