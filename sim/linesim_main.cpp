// kordo-linesim: plays the other side of the station's links (conveyors,
// scales, barcode readers, the PLC) and prints what it sends and receives.
#include "SimCommands.h"

#include <QCoreApplication>
#include <QTextStream>
#include <iterator>

namespace sim {
// Each role registers here; its implementation lives in its own file.
const SimCommand kCommands[] = {
    {nullptr, nullptr, nullptr},
};
} // namespace sim

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QTextStream err(stderr);
    if (!args.isEmpty()) {
        const QString name = args.takeFirst();
        for (const sim::SimCommand& c : sim::kCommands)
            if (c.name && name == QLatin1String(c.name)) return c.run(args);
        err << "papel desconhecido: " << name << "\n";
    }
    err << "uso: kordo-linesim <papel> [opções]\n";
    for (const sim::SimCommand& c : sim::kCommands)
        if (c.name) err << "  " << c.name << "  " << c.help << "\n";
    return 2;
}
