#include "StatementTrace.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <mutex>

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
        file.setFileName(path);
        ativo = file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)
             && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
};

Arquivo& arquivo()
{
    static Arquivo a;
    return a;
}

QJsonValue valorJson(const QVariant& v)
{
    if (v.isNull()) return QJsonValue::Null;
    switch (v.typeId()) {
    case QMetaType::Double: return QJsonObject{{QStringLiteral("n"), v.toDouble()}};
    case QMetaType::Int:
    case QMetaType::LongLong: return QJsonObject{{QStringLiteral("i"), QString::number(v.toLongLong())}};
    default: return QJsonObject{{QStringLiteral("s"), v.toString()}};
    }
}

void escrever(const QJsonObject& o)
{
    Arquivo& a = arquivo();
    const QByteArray linha = QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
    std::lock_guard lock(a.mutex);
    a.file.write(linha);
}

} // namespace

bool enabled() { return arquivo().ativo; }

void statement(const QString& connection, const QString& sql, const QVariantList& values)
{
    if (!enabled()) return;
    QJsonArray v;
    for (const QVariant& x : values) v.append(valorJson(x));
    escrever({{QStringLiteral("c"), connection}, {QStringLiteral("sql"), sql}, {QStringLiteral("v"), v}});
}

void command(const QString& connection, const QString& sql)
{
    if (!enabled()) return;
    escrever({{QStringLiteral("c"), connection}, {QStringLiteral("cmd"), sql}});
}

} // namespace db::trace
