#include <QApplication>
#include <QDir>
#include <gtest/gtest.h>

// Widget tests need a QApplication (offscreen under ctest).
int main(int argc, char** argv)
{
    // Test discovery runs the program outside ctest's environment too.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    QDir(QDir::tempPath() + QStringLiteral("/kordo-tests-%1").arg(QCoreApplication::applicationPid())).removeRecursively();
    return rc;
}
