#pragma once
#include <QLoggingCategory>

// Where the messages of the station (worker, conveyor links, screen) go. Debug lines stay
// off unless QT_LOGGING_RULES turns them on ("kordo.station.debug=true").
Q_DECLARE_LOGGING_CATEGORY(lcStation)
