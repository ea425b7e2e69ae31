// The whole client with its moments reported on standard output, so tests
// can drive real processes of it: "started" once the windows exist,
// "already running" instead of the box, "exit work done" at the end.
#include <cstdio>

#include "app/client_main.h"
#include "support/fake_gui_bridge.h"

namespace {

void say(const char* line) {
    std::puts(line);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    static qirvo::test::FakeGuiBridge gui;
    qirvo::app::ClientHooks hooks;
    hooks.showAlreadyRunning = [] { say("already running"); };
    hooks.customizeSetup = [](qirvo::app::Form1Setup& setup) {
        setup.gui = &gui;
        // No content server answers here: the failed list download must not
        // wait on a box, and the remembered choice stays in the test's own
        // folder instead of the machine-wide store.
        setup.showPlainMessage = [](const QString&) {};
        setup.registryRoot = setup.tempFolder ? *setup.tempFolder + "registry" : std::string();
        // The probe's tests are about processes, not pages.
        setup.liveWebPanels = false;
    };
    hooks.windowsCreated = [] { say("started"); };
    hooks.exitWorkDone = [] { say("exit work done"); };
    return qirvo::app::runClient(argc, argv, hooks);
}
