#pragma once
#include <QStringList>

namespace sim {

// The conveyor side of a line: a Torfresma or WR client sending box strings
// and collecting the replies, or an Aplipack server sending frames.
int runConveyor(const QStringList& args);

} // namespace sim
