// The whole client with its moments reported on standard output, so tests
// can drive real processes of it: "started" once the windows exist,
// "already running" instead of the box, "termination requested" when the
// driver question is declined (boxes answer No), "exit work done" at the
// end. The machine's adapters are not looked at: the probe reports one
// virtual adapter, or as many as QIRVO_PROBE_TAP_ADAPTERS says.
#include <cstdio>
#include <cstdlib>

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
        setup.countTapAdapters = [] {
            const char* count = std::getenv("QIRVO_PROBE_TAP_ADAPTERS");
            return count != nullptr ? std::atoi(count) : 1;
        };
        setup.requestTermination = [request = setup.requestTermination] {
            say("termination requested");
            request();
        };
    };
    hooks.windowsCreated = [] { say("started"); };
    hooks.exitWorkDone = [] { say("exit work done"); };
    return qirvo::app::runClient(argc, argv, hooks);
}
