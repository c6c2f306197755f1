#pragma once
#include <QString>
#include <QStringList>
#include <functional>

namespace db {

class Session;

// Creates the ERP objects the station relies on, and the demo plant.
class SchemaInstaller {
public:
    using Progress = std::function<void(const QString&)>;
    explicit SchemaInstaller(Session& session, Progress progress = {});

    // True when the database already holds the station's objects.
    bool hasSchema();
    // Removes what install() creates (the --force path).
    void dropSchema();
    // Schemas, tables, indexes, sequences and the engine's emulation of the ERP packages.
    void install();
    // The demo plant; sequences move past the keys it uses.
    void loadDemo();

private:
    void exec(const QString& sql);
    Session& m_session;
    Progress m_progress;
};

} // namespace db
