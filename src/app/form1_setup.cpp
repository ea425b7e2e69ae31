/*
 * Builds the window's default outside services: a session setup whose settings path and program
 * folder come from the running executable, the shell's page opener, the process killer, the plain
 * message box, live web panels, a virtual adapter count and a queued quit request.
 */
#include "app/form1_setup.h"

#include <QCoreApplication>
#include <QFile>

#include "account/settings_ini_path.h"
#include "controls/message_box.h"
#include "net/operator_addresses.h"
#include "platform/machine_registry.h"
#include "platform/process_kill.h"
#include "platform/shell_open.h"
#include "platform/temp_dir.h"
#include "tunnel/tap_adapters.h"

namespace qirvo::app {

namespace {

session::SessionSetup defaultSessionSetup(platform::GuiBridge& gui) {
    session::SessionSetup setup;
    setup.gui = &gui;
    // The content server's base address, with an empty path appended.
    setup.contentBaseAddress = net::contentAddress("");
    setup.tempFolder = platform::userTempDir();
    setup.registryRoot = platform::kMachineRegistryRoot;
    setup.iniPath = account::settingsIniPath(
        QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString());
    setup.programDir =
        QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString() + "/";
    setup.accountQueryAddress = net::accountAddress(net::kAccountQueryPath);
    return setup;
}

}  // namespace

Form1Setup defaultForm1Setup(platform::GuiBridge& gui) {
    Form1Setup setup;
    setup.session = defaultSessionSetup(gui);
    setup.openAddress = platform::shellOpen;
    setup.killProcessByName = platform::KillProcessByName;
    setup.showPlainMessage = controls::showPlainMessage;
    setup.liveWebPanels = true;
    // The adapters are read only when the window's start-up check calls this, not when the setup
    // is built.
    setup.countTapAdapters = [] {
        return tunnel::CountTapAdapters([] { return platform::readNetworkAdapters(); });
    };
    // The event loop is not running yet while the window is created: the
    // request waits in the queue and ends the loop as soon as it starts.
    setup.requestTermination = [] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
    };
    return setup;
}

}  // namespace qirvo::app
