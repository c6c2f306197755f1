// kordo-linesim: plays the other side of the station's links (conveyors,
// scales, barcode readers, the PLC) and prints what it sends and receives.
#include "SimCommands.h"
#include "ReaderSim.h"
#include "ScaleSim.h"
#include "ConveyorSim.h"
#include "PlcSim.h"
#include "PrinterSim.h"

#include <QCoreApplication>
#include <QTextStream>
#include <iterator>

namespace sim {
// Each role registers here; its implementation lives in its own file.
const SimCommand kCommands[] = {
    {"scale", "balança: quadros de peso num pseudo-terminal (--pty LINK) ou em TCP (--tcp PORTA)", runScale},
    {"reader", "leitor de código de barras: leituras de pré-etiqueta num pseudo-terminal (--pty LINK)", runReader},
    {"conveyor", "esteira: cliente Torfresma/WR que envia strings de caixa (--supplier torfresma|wr) ou servidor Aplipack (--supplier aplipack)", runConveyor},
    {"plc", "CLP da Asuan: tags servidas à biblioteca OPC simulada (--port 9104 --tags Esteira04)", runPlc},
    {"printer", "impressora de etiquetas em TCP: guarda cada etiqueta recebida (--listen PORTA --out PASTA)", runPrinter},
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
