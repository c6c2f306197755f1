/*
 * Turns statements and transaction commands into JSON lines appended to one process-wide file. The
 * first call to any public function builds the shared file object, which decides once whether
 * tracing is on. After that the flag is only read, so it needs no lock, while the mutex keeps
 * lines from different threads whole.
 */
#include "StatementTrace.h"
#include "db/Log.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace db::trace {
namespace {

struct Arquivo {
    std::mutex mutex;
    QFile file;
    bool ativo = false;
    Arquivo()
    {
        const QString path = qEnvironmentVariable("KORDO_SQL_TRACE");
        if (path.isEmpty()) return;
        // A new file of our own: an existing name (a planted link among them)
        // is refused, not followed.
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            qCWarning(lcDb, "KORDO_SQL_TRACE: %s não foi criado (%s); o arquivo não pode existir antes",
                      qPrintable(path), std::strerror(errno));
            return;
        }
        ativo = file.open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle);
        // QFile closes the descriptor only once it has taken it over, so a failed open closes it
        // here.
        if (!ativo) ::close(fd);
    }
};

Arquivo& arquivo()
{
    static Arquivo a;
    return a;
}

QJsonValue valorJson(const QVariant& v)
{
    // Tested before the type, since a typed null would otherwise be written as 0 or an empty text.
    if (v.isNull()) return QJsonValue::Null;
    switch (v.typeId()) {
    case QMetaType::Double: return QJsonObject{{QStringLiteral("n"), v.toDouble()}};
    case QMetaType::Int:
    // Written as text because a JSON reader using doubles loses digits above 2^53:
    // 9007199254740993 would come back as 9007199254740992.
    case QMetaType::LongLong: return QJsonObject{{QStringLiteral("i"), QString::number(v.toLongLong())}};
    default: return QJsonObject{{QStringLiteral("s"), v.toString()}};
    }
}

void escrever(const QJsonObject& o)
{
    Arquivo& a = arquivo();
    // Compact output escapes line breaks inside a statement, so the added one is the record's only
    // end.
    const QByteArray linha = QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
    std::lock_guard lock(a.mutex);
    a.file.write(linha);
}

} // namespace

bool enabled() { return arquivo().ativo; }

namespace {

// A password written into a statement's text (a role's, which cannot be bound)
// never reaches the file.
QString semSenhas(const QString& sql)
{
    // The quoted form comes first: for "a b", \S+ alone would stop at the space and leave b" in
    // the text.
    static const QRegularExpression senha(QStringLiteral("(IDENTIFIED\\s+BY\\s+)(\"[^\"]*\"|\\S+)"),
                                          QRegularExpression::CaseInsensitiveOption);
    QString texto = sql;
    return texto.replace(senha, QStringLiteral("\\1\"***\""));
}

} // namespace

void statement(const QString& connection, const QString& sql, const QVariantList& values, bool queued, std::optional<int> rows)
{
    if (!enabled()) return;
    QJsonArray v;
    for (const QVariant& x : values) v.append(valorJson(x));
    QJsonObject o{{QStringLiteral("c"), connection}, {QStringLiteral("sql"), semSenhas(sql)}, {QStringLiteral("v"), v}};
    if (queued) o.insert(QStringLiteral("q"), true);
    // Tests for presence, not value, so an expected count of 0 is still written.
    if (rows) o.insert(QStringLiteral("rows"), *rows);
    escrever(o);
}

void command(const QString& connection, const QString& sql)
{
    if (!enabled()) return;
    escrever({{QStringLiteral("c"), connection}, {QStringLiteral("cmd"), sql}});
}

} // namespace db::trace
