#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// What plant IT reads on the station's stderr: each line says when and which
// layer wrote it, and QT_LOGGING_RULES switches a layer's lines on or off.
TEST(StationLog, LinesNameTheirLayerAndRulesSwitchThem)
{
    static const QRegularExpression linha(
        QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d:\\d{3} kordo\\.station warning: "
                       "configuração KORDO_CONVEYOR_GAP_MS inválida"),
        QRegularExpression::MultilineOption);
    struct Caso {
        const char* regras;
        bool visto;
    };
    for (const Caso& c : {Caso{"", true}, Caso{"kordo.station.warning=false", false}, Caso{"kordo.db.warning=false", true}}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_MESSAGE_PATTERN"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QString::fromLatin1(c.regras));
        env.insert(QStringLiteral("KORDO_CONVEYOR_GAP_MS"), QStringLiteral("muito"));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KORDO_BIN_DIR "/kordo-station"), {QStringLiteral("--help")});
        ASSERT_TRUE(p.waitForFinished(60000));
        const QString erros = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(linha.match(erros).hasMatch(), c.visto) << "rules \"" << c.regras << "\": " << erros.toStdString();
    }
}

// Numbers on the command line the station cannot keep are refused before it
// starts, as a configuration a restart will not mend.
TEST(StationArguments, FiguresBeyondWhatTheStationKeepsAreRefused)
{
    for (const char* ocioso : {"2147484", "-1", "99999999999"}) {
        QProcess p;
        p.start(QStringLiteral(KORDO_BIN_DIR "/kordo-station"),
                {QStringLiteral("--db"), QStringLiteral("sqlite:/nonexistent/plant.db"), QStringLiteral("--line"), QStringLiteral("2"),
                 QStringLiteral("--idle-exit"), QString::fromLatin1(ocioso)});
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 78) << ocioso;
        EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("argumento inválido: --idle-exit"))) << ocioso;
    }
}

} // namespace
