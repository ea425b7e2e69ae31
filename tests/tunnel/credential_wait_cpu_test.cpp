// The credential wait with the real windows' event loop: the windows keep
// answering, a stop from a window handler ends the wait, and the wait
// sleeps instead of spinning a core.
#include <time.h>

#include <QApplication>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <fstream>

#include "controls/message_box.h"
#include "support/temp_dir.h"
#include "tunnel/openvpn.h"

namespace {

double cpuSeconds() {
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

}  // namespace

class CredentialWaitCpuTest : public QObject {
    Q_OBJECT

private slots:
    void fiveSecondWaitStaysResponsiveAndCostsNearlyNoCpu() {
        const qirvo::test::TempDir temp;
        const std::string dir = temp.path().string();
        std::filesystem::copy_file(TUNNEL_PROGRAM, dir + "/vpn.exe");
        // The program never asks for credentials; it leaves on the stop event.
        std::ofstream(dir + "/tovar.dat") << "@event-folder " << dir << "\n@wait-stop\n";

        qirvo::controls::QtGuiBridge gui;
        qirvo::tunnel::OpenvpnSetup setup;
        setup.gui = &gui;
        setup.eventFolder = dir;
        qirvo::tunnel::Openvpn tunnel(std::move(setup));
        tunnel.ConfigName.assign("tovar.dat");
        tunnel.PrepareTunnelPaths(dir + "/");

        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(100);
        QTimer::singleShot(5000, Qt::PreciseTimer, [&] { tunnel.ShutdownTunnel(0); });

        QElapsedTimer clock;
        clock.start();
        const double cpuBefore = cpuSeconds();
        const int result = tunnel.StartTunnel(0);
        const double cpu = cpuSeconds() - cpuBefore;
        const qint64 elapsedMs = clock.elapsed();

        qInfo("credential wait: %lld ms elapsed, %.3f s CPU, %d timer ticks", elapsedMs, cpu,
              ticks);
        QCOMPARE(result, 0);
        QVERIFY(elapsedMs >= 5000 && elapsedMs < 8000);
        QVERIFY(ticks >= 40);  // the event loop kept running all along
        QVERIFY2(cpu < 0.25, "the wait must sleep, not spin");
    }
};

QTEST_MAIN(CredentialWaitCpuTest)
#include "credential_wait_cpu_test.moc"
