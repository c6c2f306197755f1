#pragma once
#include <QMap>
#include <QString>
#include <optional>

namespace devices {

// The name a port is configured under, as the record keeps it: names such as
// "com3" are upper-cased, explicit device paths ("/dev/ttyUSB0", a
// pseudo-terminal's link) are kept as they are, since Linux paths are
// case-sensitive.
QString NormalizarNomePorta(const QString& nome);

// Turns a configured port name into the device to open:
//  - a name set in the overrides opens what the override says;
//  - an explicit path (anything with a "/") opens that path;
//  - "COMn" opens /dev/ttyS{n-1}, "LPTn" the USB printer /dev/usb/lp{n-1}.
// Anything else is returned unchanged (and will simply fail to open).
class ResolvedorPortas {
public:
    ResolvedorPortas() = default;
    explicit ResolvedorPortas(QMap<QString, QString> substituicoes);

    // Overrides from the environment variable KORDO_PORTAS, a list such as
    // "COM1=/dev/ttyUSB0;COM2=/dev/serial/by-id/leitor" (names in any case).
    static ResolvedorPortas doAmbiente();
    // Parses the same list; entries without "=" or with an empty side are skipped.
    static ResolvedorPortas deLista(const QString& lista);

    QString dispositivo(const QString& nome) const;
    // What the overrides say for the name, if they name it.
    std::optional<QString> substituto(const QString& nome) const;

private:
    QMap<QString, QString> m_substituicoes; // upper-case name -> path
};

} // namespace devices
