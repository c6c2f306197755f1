#pragma once
#include <QLoggingCategory>

// Where the messages of the library's boundary (data module, language, error dialogs) go. Debug lines stay
// off unless QT_LOGGING_RULES turns them on ("kordo.host.debug=true").
Q_DECLARE_LOGGING_CATEGORY(lcHost)
