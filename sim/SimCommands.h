#pragma once
#include <QStringList>

namespace sim {

// One role of the line simulator: `kordo-linesim <name> [options]`.
struct SimCommand {
    const char* name;
    const char* help;
    int (*run)(const QStringList& args); // runs inside a QCoreApplication; returns the exit code
};

} // namespace sim
