#pragma once
#include <QLoggingCategory>

// Where the messages of the database layer go. Debug lines stay
// off unless QT_LOGGING_RULES turns them on ("kordo.db.debug=true").
Q_DECLARE_LOGGING_CATEGORY(lcDb)
