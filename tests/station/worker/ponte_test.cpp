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

// A fault repeated from two threads reaches the view once per outage, its
// end once, and a new outage of the same key is told again; keys are apart.
TEST(PonteViewTest, AFaultIsToldOncePerOutage)
{
    ViewGravada view;
    PonteView ponte(view);
    auto repetir = [&](const QString& chave, int vezes) {
        for (int i = 0; i < vezes; ++i) ponte.aviso(chave, QStringLiteral("%1 fora (%2)").arg(chave).arg(i));
    };
    std::thread a([&] { repetir(QStringLiteral("impressora"), 50); });
    std::thread b([&] { repetir(QStringLiteral("impressora"), 50); });
    a.join();
    b.join();
    repetir(QStringLiteral("COM1"), 3);
    ponte.avisoResolvido(QStringLiteral("impressora"));
    ponte.avisoResolvido(QStringLiteral("impressora"));
    ponte.avisoResolvido(QStringLiteral("COM2")); // never down
    repetir(QStringLiteral("impressora"), 2);
    ASSERT_TRUE(servirAte([&] { return view.chavesAvisos.size() >= 3; }, 2000));
    servirAte([] { return false; }, 100);
    EXPECT_EQ(view.chavesAvisos, (QStringList{QStringLiteral("impressora"), QStringLiteral("COM1"), QStringLiteral("impressora")}));
    EXPECT_EQ(view.avisos[1], QStringLiteral("COM1 fora (0)")) << "the first text of an outage is the one shown";
    EXPECT_EQ(view.resolvidos, QStringList{QStringLiteral("impressora")});

    ponte.esquecerAvisos(); // the run ended
    repetir(QStringLiteral("COM1"), 2);
    ASSERT_TRUE(servirAte([&] { return view.chavesAvisos.size() == 4; }, 2000)) << "a new run tells its faults again";
}
