#pragma once
#include <QLoggingCategory>

// Where the messages of the shared forms go. Debug lines stay
// off unless QT_LOGGING_RULES turns them on ("kordo.forms.debug=true").
Q_DECLARE_LOGGING_CATEGORY(lcForms)
