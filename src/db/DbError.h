#pragma once
#include <QString>
#include <stdexcept>

namespace db {

// A failure reported by the database or the access layer; what() carries the
// server's own message so the operator dialog can show it.
class DatabaseError : public std::runtime_error {
public:
    explicit DatabaseError(const QString& message, const QString& statement = {})
        : std::runtime_error(message.toStdString()), m_message(message), m_statement(statement) {}
    QString message() const { return m_message; }
    // The statement that failed (translated text), for technical details only.
    QString statement() const { return m_statement; }

private:
    QString m_message;
    QString m_statement;
};

// SQLite or PostgreSQL reported a lock/serialisation conflict: the whole
// transaction may be retried.
class TransientError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// The connection to the server is gone (a restart, a network that dropped, an
// administrator): the statement did not run, or its outcome is unknown. The
// thread's next statement connects again, with the login set-up.
class ConexaoPerdida : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

} // namespace db
