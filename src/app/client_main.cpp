#include "app/client_main.h"

#include <QSocketNotifier>
#include <memory>

#include "app/form1.h"
#include "app/qirvo_application.h"
#include "controls/message_box.h"
#include "platform/instance_mutex.h"
#include "platform/process_kill.h"
#include "platform/termination_signals.h"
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

void runWindows(QirvoApplication& application, const ClientHooks& hooks) {
    controls::QtGuiBridge gui;
    Form1Setup setup = defaultForm1Setup(gui);
    if (hooks.customizeSetup) hooks.customizeSetup(setup);
    auto form1 = std::make_unique<TForm1>(std::move(setup));
    auto form4 = std::make_unique<windows::TForm4>();
    auto form5 = std::make_unique<windows::TForm5>();
    auto form6 = std::make_unique<windows::TForm6>();
    form1->setSiblingWindows(form4.get(), form5.get(), form6.get());
    QObject::connect(form1.get(), &TForm1::closed, &application, &QApplication::quit);

    // A desktop session ending or Ctrl-C closes the main window the normal
    // way, so the exit work runs; later signals change nothing.
    std::unique_ptr<QSocketNotifier> signalNotifier;
    const int signalFd = platform::installTerminationSignals();
    if (signalFd >= 0) {
        signalNotifier = std::make_unique<QSocketNotifier>(signalFd, QSocketNotifier::Read);
        QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, form1.get(),
                         [notifier = signalNotifier.get(), window = form1.get()] {
                             notifier->setEnabled(false);
                             window->close();
                         });
    }
    if (hooks.windowsCreated) hooks.windowsCreated();

    form1->show();
    application.exec();

    signalNotifier.reset();
    form1.reset();  // runs the exit work
    form4.reset();
    form5.reset();
    form6.reset();
}

}  // namespace

int runClient(int& argc, char** argv, const ClientHooks& hooks) {
    // Held until the process ends; the kernel frees it however we end.
    std::unique_ptr<platform::InstanceMutex> instance;
    if (platform::InstanceMutex::acquire("ZiVUDIVE", instance) ==
        platform::InstanceMutex::Result::AlreadyExists) {
        if (hooks.showAlreadyRunning) {
            hooks.showAlreadyRunning();
        } else {
            showAlreadyRunningBox(argc, argv);
        }
        return 0;
    }

    platform::KillProcessByName("vpn.exe");
    platform::KillProcessByName("openvpn.exe");

    QirvoApplication::prepareWebEngine();
    QirvoApplication application(argc, argv);
    try {
        runWindows(application, hooks);
    } catch (...) {
        QirvoApplication::showCurrentException();
    }
    if (hooks.exitWorkDone) hooks.exitWorkDone();
    return 0;
}

}  // namespace qirvo::app
