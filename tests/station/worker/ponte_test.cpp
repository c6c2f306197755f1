#include "ViewGravada.h"
#include "station/worker/PonteView.h"

#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>
#include <thread>

using kordo::test::servirAte;
using kordo::test::ViewGravada;
using station::worker::PonteView;

namespace {

QStringList numeradas(int de, int ate)
{
    QStringList r;
    for (int i = de; i < ate; ++i) r << QString::number(i);
    return r;
}

} // namespace

// A worker queues faster than the main thread takes them, one procedure opens
// a dialog (it serves events until closed): the view still gets every line,
// once, in order. After a quiet spell a single line still gets through.
TEST(PonteViewTest, EveryProcedureArrivesInOrderAndAfterAQuietSpell)
{
    ViewGravada view;
    PonteView ponte(view);
    constexpr int kLinhas = 3000;
    std::thread worker([&] {
        for (int i = 0; i < kLinhas; ++i) {
            if (i == 100)
                ponte.postar([] {
                    QEventLoop dialogo;
                    QTimer::singleShot(50, &dialogo, &QEventLoop::quit);
                    dialogo.exec();
                });
            ponte.monitor(QString::number(i));
        }
    });
    ASSERT_TRUE(servirAte([&] { return view.monitor.size() >= kLinhas; }, 10000)) << view.monitor.size();
    worker.join();
    EXPECT_EQ(view.monitor, numeradas(0, kLinhas));

    servirAte([] { return false; }, 200); // the pause runs out with nothing queued
    std::thread([&] { ponte.status(QStringLiteral("depois")); }).join();
    EXPECT_TRUE(servirAte([&] { return !view.status.isEmpty(); }, 2000));
    EXPECT_EQ(view.status, QStringList{QStringLiteral("depois")});
}
