#include <QCoreApplication>
#include <QDir>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    QDir(QDir::tempPath() + QStringLiteral("/kordo-tests-%1").arg(QCoreApplication::applicationPid())).removeRecursively();
    return rc;
}
