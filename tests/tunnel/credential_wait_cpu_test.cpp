// A launch with the real windows' event loop: the loop keeps running its
// timers on time through every wait of the launch (the pre-connect script,
// the pause after the start, the prompt), a stop from a window handler ends
// it, and the waits sleep instead of spinning a core.
#include <time.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <vector>

#include "controls/message_box.h"
#include "controls/qt_event_loop.h"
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
    void theLoopRunsOnTimeThroughoutALaunchAndCostsNearlyNoCpu() {
        const qirvo::test::TempDir temp;
        const std::string dir = temp.path().string();
        std::filesystem::copy_file(TUNNEL_PROGRAM, dir + "/vpn.exe");
        // A connect script of two seconds, then a program that never asks
        // for credentials and leaves on the stop event.
        std::ofstream(dir + "/_pre.bat") << "sleep 2\n";
        std::ofstream(dir + "/tovar.dat") << "@event-folder " << dir << "\n@wait-stop\n";

        qirvo::controls::QtGuiBridge gui;
        qirvo::controls::QtEventLoop loop;
        qirvo::tunnel::OpenvpnSetup setup;
        setup.gui = &gui;
        setup.loop = &loop;
        setup.eventFolder = dir;
        setup.scriptCheckStep = std::chrono::milliseconds(100);
        qirvo::tunnel::Openvpn tunnel(std::move(setup));
        tunnel.ConfigName.assign("tovar.dat");
        tunnel.PrepareTunnelPaths(dir + "/");

        // Times (ms from the start) at which the event loop ran a timer, and
        // at which the stop was asked for.
        QElapsedTimer clock;
        std::vector<qint64> ticks;
        qint64 stopAt = -1;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] { ticks.push_back(clock.elapsed()); });
        QTimer::singleShot(5000, Qt::PreciseTimer, [&] {
            stopAt = clock.elapsed();
            tunnel.ShutdownTunnel(0);
        });
        int result = -2;
        QEventLoop waitForEnd;
        tunnel.TunnelLaunchDone = [&](int ended) {
            result = ended;
            waitForEnd.quit();
        };

        clock.start();
        ticker.start(50);
        const double cpuBefore = cpuSeconds();
        QCOMPARE(tunnel.StartTunnel(0), 1);  // it goes on in the background
        QTimer::singleShot(30000, &waitForEnd, &QEventLoop::quit);
        waitForEnd.exec();
        const double cpu = cpuSeconds() - cpuBefore;
        const qint64 elapsedMs = clock.elapsed();

        // The loop never went long without running a timer: not during the
        // script, the pause or the prompt wait. A launch that blocks the
        // thread shows a quiet time of the script's two seconds and more.
        constexpr qint64 kLongestQuietMs = 600;
        qint64 longestQuiet = ticks.empty() ? elapsedMs : ticks.front();
        for (std::size_t i = 1; i < ticks.size(); ++i) {
            longestQuiet = std::max(longestQuiet, ticks[i] - ticks[i - 1]);
        }
        if (!ticks.empty()) longestQuiet = std::max(longestQuiet, stopAt - ticks.back());
        qInfo("launch: %lld ms elapsed, %.3f s CPU, %zu timer ticks, longest quiet %lld ms",
              elapsedMs, cpu, ticks.size(), longestQuiet);

        QCOMPARE(result, 0);
        QVERIFY(stopAt >= 5000);  // it was the stop from the window that ended the launch
        QVERIFY(elapsedMs >= stopAt);
        QVERIFY2(longestQuiet <= kLongestQuietMs, "the windows must keep answering");
        // A spinning wait costs about a core for five seconds; a sleeping one
        // a few hundredths of a second, sanitizers and load included.
        QVERIFY2(cpu < 0.5, "the waits must sleep, not spin");
    }
};

QTEST_MAIN(CredentialWaitCpuTest)
#include "credential_wait_cpu_test.moc"
