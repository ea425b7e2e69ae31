// The credential wait with the real windows' event loop: the windows keep
// answering, a stop from a window handler ends the wait, and the wait
// sleeps instead of spinning a core.
#include <time.h>

#include <QApplication>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <vector>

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

        // Times (ms from the start) at which the event loop ran a timer, and
        // at which the stop was asked for.
        QElapsedTimer clock;
        std::vector<qint64> ticks;
        qint64 stopAt = -1;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ticks.push_back(clock.elapsed()); });
        ticker.start(100);
        QTimer::singleShot(5000, Qt::PreciseTimer, [&] {
            stopAt = clock.elapsed();
            tunnel.ShutdownTunnel(0);
        });

        clock.start();
        const double cpuBefore = cpuSeconds();
        const int result = tunnel.StartTunnel(0);
        const double cpu = cpuSeconds() - cpuBefore;
        const qint64 elapsedMs = clock.elapsed();

        // The loop ran throughout: after the launcher's pause before the
        // wait, it never went long without running a timer. The bound is
        // far above the wait's own sleep slice so that a loaded machine
        // passes, and far below what a wait that stopped pumping would show.
        constexpr qint64 kLongestQuietMs = 2500;
        qint64 longestQuiet = ticks.empty() ? elapsedMs : ticks.front();
        for (std::size_t i = 1; i < ticks.size(); ++i) {
            longestQuiet = std::max(longestQuiet, ticks[i] - ticks[i - 1]);
        }
        if (!ticks.empty()) longestQuiet = std::max(longestQuiet, stopAt - ticks.back());
        qInfo("credential wait: %lld ms elapsed, %.3f s CPU, %zu timer ticks, longest quiet %lld ms",
              elapsedMs, cpu, ticks.size(), longestQuiet);

        QCOMPARE(result, 0);
        QVERIFY(stopAt >= 5000);  // it was the stop from the window that ended the wait
        QVERIFY(elapsedMs >= stopAt);
        QVERIFY2(longestQuiet <= kLongestQuietMs, "the windows must keep answering");
        // A spinning wait costs about a core for five seconds; a sleeping one
        // a few hundredths of a second, sanitizers and load included.
        QVERIFY2(cpu < 0.5, "the wait must sleep, not spin");
    }
};

QTEST_MAIN(CredentialWaitCpuTest)
#include "credential_wait_cpu_test.moc"
