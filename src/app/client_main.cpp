#include "app/client_main.h"

#include <QSocketNotifier>
#include <memory>

#include "app/font_configuration_ahead.h"
#include "app/form1.h"
#include "app/instance_guard_name.h"
#include "app/qirvo_application.h"
#include "controls/message_box.h"
#include "platform/instance_mutex.h"
#include "platform/process_kill.h"
#include "platform/termination_signals.h"
#include "tunnel/tunnel_program_names.h"
#include "windows/form4.h"
#include "windows/form5.h"
#include "windows/form6.h"

namespace qirvo::app {

namespace {

void showAlreadyRunningBox(int& argc, char** argv) {
    // No window of ours exists yet: the box gets an application object of
    // its own.
    QApplication application(argc, argv);
    platform::BoxStyle style;
    style.title = "\xBE\xAF\xB8\xE6";  // 警告
    style.icon = platform::BoxIcon::Exclamation;
    controls::showMessageBox(QString::fromUtf8("已经运行！"), style);
}

// The desktop session ending (or Ctrl-C): from the first signal on, no box
// waits for a person, every event loop running (a start-up box's included)
// ends, and the main window closes the normal way, so the exit work runs.
class SessionEnd {
public:
    SessionEnd(QApplication& application, int signalFd) {
        if (signalFd < 0) return;
        notifier_ = std::make_unique<QSocketNotifier>(signalFd, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, &application, [this] {
            notifier_->setEnabled(false);
            requested_ = true;
            controls::setSessionEnding();
            if (mainWindow_ != nullptr) mainWindow_->close();
            // Unlike quit(), this also ends the loop of a box
            // shown while the windows are being created.
            QCoreApplication::exit(0);
        });
    }

    void watch(TForm1* mainWindow) { mainWindow_ = mainWindow; }
    bool requested() const { return requested_; }

private:
    std::unique_ptr<QSocketNotifier> notifier_;
    TForm1* mainWindow_ = nullptr;
    bool requested_ = false;
};

void runWindows(QirvoApplication& application, const ClientHooks& hooks, int signalFd) {
    controls::QtGuiBridge gui;
    SessionEnd sessionEnd(application, signalFd);
    Form1Setup setup = defaultForm1Setup(gui);
    if (hooks.customizeSetup) hooks.customizeSetup(setup);
    auto form1 = std::make_unique<TForm1>(std::move(setup));
    sessionEnd.watch(form1.get());
    // A signal during creation has already asked for the end; the event
    // loop would not know, since it starts afresh.
    const bool run = !sessionEnd.requested();
    // The main window goes to the screen before the three hidden windows
    // are made: nothing reaches it before the event loop runs, and by then
    // they exist.
    if (run) form1->show();
    auto form4 = std::make_unique<windows::TForm4>();
    auto form5 = std::make_unique<windows::TForm5>();
    auto form6 = std::make_unique<windows::TForm6>();
    form1->setSiblingWindows(form4.get(), form5.get(), form6.get());
    // exit(), not quit(): quit() first asks every window to close, and the
    // connected window refuses on a desktop without a tray (it minimises
    // instead), which would keep the client running after its main window
    // was closed.
    QObject::connect(form1.get(), &TForm1::closed, &application, [] { QCoreApplication::exit(0); });
    if (hooks.windowsCreated) hooks.windowsCreated(*form1);

    if (run) application.exec();

    form1->FormDestroy();
    sessionEnd.watch(nullptr);
    form1.reset();
    form4.reset();
    form5.reset();
    form6.reset();
}

}  // namespace

int runClient(int& argc, char** argv, const ClientHooks& hooks) {
    // Held until the process ends; the kernel frees it however we end.
    std::unique_ptr<platform::InstanceMutex> instance;
    if (platform::InstanceMutex::acquire(kInstanceGuardName, instance) ==
        platform::InstanceMutex::Result::AlreadyExists) {
        if (hooks.showAlreadyRunning) {
            hooks.showAlreadyRunning();
        } else {
            showAlreadyRunningBox(argc, argv);
        }
        return 0;
    }
    // From here on a termination signal runs the exit work; one that arrives
    // before the event loop waits in the pipe until it runs.
    const int signalFd = platform::installTerminationSignals();
    // Read while the application object below connects to the display.
    FontConfigurationAhead fonts;

    for (const char* name : tunnel::kTunnelProgramNames) platform::KillProcessByName(name);

    QirvoApplication application(argc, argv);
    fonts.wait();
    try {
        runWindows(application, hooks, signalFd);
    } catch (...) {
        QirvoApplication::showCurrentException();
    }
    if (hooks.exitWorkDone) hooks.exitWorkDone();
    return 0;
}

}  // namespace qirvo::app
