#pragma once
#include <QLoggingCategory>

// Where the messages of labels and printing go. Debug lines stay
// off unless QT_LOGGING_RULES turns them on ("kordo.labels.debug=true").
Q_DECLARE_LOGGING_CATEGORY(lcLabels)
