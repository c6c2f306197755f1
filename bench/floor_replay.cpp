// kordo-bench-floor: the floor of a station run. Replays, bare and in one
// loop, the statements a station ran (its KORDO_SQL_TRACE file) on a copy of
// the database as it was before the run: the same texts, the same values, the
// same transactions, each text prepared once. What the station spends beyond
// this is its own (threads, sockets, logic, labels). The texts that cost the
// most are listed on stderr, to show where a slower run spends its time.
#include "db/DatabaseUrl.h"
#include "db/EngineStatement.h"
#include "db/PgStatement.h"
#include "db/Session.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <vector>

namespace {

struct Passo {
    QString sql;
    bool comando = false;
    bool enfileirado = false; // sent without waiting for its answer, as the station did
    std::optional<int> linhas;   // the count of changed rows it had to come out with, checked as the station's was
    QVariantList valores;
};

QVariant valor(const QJsonValue& v)
{
    if (v.isNull()) return QVariant();
    const QJsonObject o = v.toObject();
    if (o.contains(QLatin1String("n"))) return o.value(QLatin1String("n")).toDouble();
    if (o.contains(QLatin1String("i"))) return o.value(QLatin1String("i")).toString().toLongLong();
    return o.value(QLatin1String("s")).toString();
}

std::vector<Passo> lerTrace(const QString& caminho)
{
    QFile f(caminho);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + caminho.toStdString());
    std::vector<Passo> passos;
    while (!f.atEnd()) {
        const QByteArray linha = f.readLine().trimmed();
        if (linha.isEmpty()) continue;
        const QJsonObject o = QJsonDocument::fromJson(linha).object();
        Passo p;
        if (o.contains(QLatin1String("cmd"))) {
            p.sql = o.value(QLatin1String("cmd")).toString();
            p.comando = true;
        } else {
            p.sql = o.value(QLatin1String("sql")).toString();
            p.enfileirado = o.value(QLatin1String("q")).toBool();
            if (o.contains(QLatin1String("rows"))) p.linhas = o.value(QLatin1String("rows")).toInt();
            for (const QJsonValue& v : o.value(QLatin1String("v")).toArray()) p.valores << valor(v);
        }
        passos.push_back(std::move(p));
    }
    return passos;
}

// A transaction command as the station sends it: on PostgreSQL BEGIN goes
// with the first statement, and COMMIT with what was queued before it.
void runCommand(QSqlDatabase& conexao, const QString& comando)
{
    QSqlError erro;
    bool ok;
    if (conexao.driverName() == QLatin1String("QPSQL")) {
        const QByteArray texto = comando.toLatin1();
        ok = comando == QLatin1String("BEGIN") ? db::PgStatement::queueCommand(conexao, texto.constData(), erro)
                                               : db::PgStatement::finish(conexao, texto.constData(), erro);
    } else {
        QSqlQuery c(conexao);
        ok = c.exec(comando);
        if (!ok) erro = c.lastError();
    }
    if (!ok) throw std::runtime_error((erro.text() + QStringLiteral(": ") + comando).toStdString());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout), err(stderr);
    const QStringList a = app.arguments();
    if (a.size() != 4) {
        err << "usage: kordo-bench-floor DB-URL TRACE-FILE BOXES\n";
        return 2;
    }
    try {
        const std::vector<Passo> passos = lerTrace(a[2]);
        const int caixas = a[3].toInt();
        db::Session sessao;
        sessao.open(db::DatabaseUrl::parse(a[1]));
        QSqlDatabase conexao = sessao.connection();
        std::map<QString, std::unique_ptr<db::EngineStatement>> preparadas;
        std::vector<std::vector<QVariant>> linhasLidas;
        struct Custo { double segundos = 0; int vezes = 0; };
        std::map<QString, Custo> custos;
        int linhas = 0;
        const auto inicio = std::chrono::steady_clock::now();
        for (const Passo& p : passos) {
            const auto antes = std::chrono::steady_clock::now();
            if (p.comando) {
                runCommand(conexao, p.sql);
                continue;
            }
            auto& q = preparadas[p.sql];
            QSqlError erro;
            if (!q) {
                q = db::EngineStatement::prepare(conexao, p.sql, erro);
                if (!q) throw std::runtime_error((erro.text() + QStringLiteral(": ") + p.sql).toStdString());
            }
            linhasLidas.clear();
            const std::optional<db::ExpectedRows> esperadas =
                p.linhas ? std::optional<db::ExpectedRows>(db::ExpectedRows{*p.linhas, QStringLiteral("contagem")}) : std::nullopt;
            if (!(p.enfileirado ? q->queue(p.valores, esperadas, erro) : q->run(p.valores, linhasLidas, erro)))
                throw std::runtime_error((erro.text() + QStringLiteral(": ") + p.sql).toStdString());
            linhas += int(linhasLidas.size());
            Custo& c = custos[p.sql];
            c.segundos += std::chrono::duration<double>(std::chrono::steady_clock::now() - antes).count();
            ++c.vezes;
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
        out << "statements " << passos.size() << " rows " << linhas << " seconds " << s << " boxes_per_s "
            << (s > 0 ? caixas / s : 0) << " us_per_box " << (caixas > 0 ? s * 1e6 / caixas : 0) << Qt::endl;
        std::vector<std::pair<QString, Custo>> maiores(custos.begin(), custos.end());
        std::sort(maiores.begin(), maiores.end(), [](const auto& a, const auto& b) { return a.second.segundos > b.second.segundos; });
        maiores.resize(std::min<std::size_t>(maiores.size(), 8));
        for (const auto& [sql, c] : maiores)
            err << "us_per_box " << (caixas > 0 ? c.segundos * 1e6 / caixas : 0) << " calls " << c.vezes << " sql "
                << QString(sql).simplified().left(160) << Qt::endl;
        preparadas.clear();
    } catch (const std::exception& e) {
        err << "kordo-bench-floor: " << e.what() << Qt::endl;
        return 1;
    }
    return 0;
}
