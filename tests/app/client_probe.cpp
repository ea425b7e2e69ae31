// The whole client with its moments reported on standard output, so tests
// can drive real processes of it: "started" once the windows exist,
// "already running" instead of the box, "connected" once a log-in is up,
// "termination requested" when the driver question is declined (boxes
// answer No), "exit work done" at the end. The machine's adapters are not
// looked at: the probe reports one virtual adapter, or as many as
// QIRVO_PROBE_TAP_ADAPTERS says.
//
// With QIRVO_PROBE_START_BOX set, the failed list download shows its real
// box (after saying "box shown"). With QIRVO_PROBE_TUNNEL_DIR set, the client takes its tunnel
// program and configuration from that folder (and finds the stop event there), reads the server
// list copy left in $TMPDIR, asks no server, and logs in as "alice" on the first node as soon as
// the event loop runs.
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/client_main.h"
#include "controls/message_box.h"
#include "support/fake_gui_bridge.h"
#include "support/find_control.h"

namespace {

using qirvo::test::control;

void say(const char* line) {
    std::puts(line);
    std::fflush(stdout);
}

void logInWhenRunning(qirvo::app::TForm1& form) {
    control<QLineEdit>(form, "Edit1")->setText("alice");
    control<QLineEdit>(form, "Edit2")->setText("secret");
    QTimer::singleShot(0, &form, [&form] {
        control<QComboBox>(form, "IPAddrTxt")->setCurrentIndex(0);
        form.suiImageButton1Click();
    });
    // A test waits for one of the two lines, never for ever.
    auto* watch = new QTimer(&form);
    auto* giveUp = new QElapsedTimer;
    giveUp->start();
    QObject::connect(watch, &QTimer::timeout, &form, [&form, watch, giveUp] {
        if (form.connected()) {
            say("connected");
        } else if (giveUp->elapsed() > 60'000) {
            say("not connected");
        } else {
            return;
        }
        watch->stop();
        delete giveUp;
    });
    watch->start(20);
}

}  // namespace

int main(int argc, char** argv) {
    static qirvo::test::FakeGuiBridge gui;
    static const char* const tunnelDir = std::getenv("QIRVO_PROBE_TUNNEL_DIR");
    qirvo::app::ClientHooks hooks;
    hooks.showAlreadyRunning = [] { say("already running"); };
    hooks.customizeSetup = [](qirvo::app::Form1Setup& setup) {
        setup.session.gui = &gui;
        // No content server answers here: the failed list download must not
        // wait on a box, and the remembered choice and the ini file stay in
        // the test's own folder instead of the machine-wide store and the
        // build tree.
        setup.showPlainMessage = [](const QString&) {};
        setup.session.registryRoot =
            setup.session.tempFolder ? *setup.session.tempFolder + "registry" : std::string();
        setup.session.iniPath = setup.session.tempFolder
                                    ? *setup.session.tempFolder + "client_probe.ini"
                                    : std::string();
        // The probe's tests are about processes, not pages.
        setup.liveWebPanels = false;
        setup.countTapAdapters = [] {
            const char* count = std::getenv("QIRVO_PROBE_TAP_ADAPTERS");
            return count != nullptr ? std::atoi(count) : 1;
        };
        setup.requestTermination = [request = setup.requestTermination] {
            say("termination requested");
            request();
        };
        if (std::getenv("QIRVO_PROBE_START_BOX") != nullptr) {
            setup.session.contentBaseAddress = "http://127.0.0.1:1";
            setup.showPlainMessage = [](const QString& text) {
                say("box shown");
                qirvo::controls::showPlainMessage(text);
            };
        }
        if (tunnelDir != nullptr) {
            setup.session.programDir = std::string(tunnelDir) + "/";
            setup.session.tunnelEventFolder = tunnelDir;
            // Port 1 of loopback: refused at once.
            setup.session.contentBaseAddress = "http://127.0.0.1:1";
            setup.session.accountQueryAddress =
                "http://127.0.0.1:1/vpnadmin/useradmin/vpnclient.php";
            setup.session.iniPath.clear();
        }
    };
    hooks.windowsCreated = [](qirvo::app::TForm1& form) {
        say("started");
        if (tunnelDir != nullptr) logInWhenRunning(form);
    };
    hooks.exitWorkDone = [] { say("exit work done"); };
    return qirvo::app::runClient(argc, argv, hooks);
}
