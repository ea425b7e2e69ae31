// The whole client for the end-to-end test, driven through its standard
// input and reporting what a user would see on its standard output.
//
// Environment: QIRVO_E2E_PROGRAM_DIR (where vpn.exe, tovar.dat and ca.crt
// are), QIRVO_E2E_CONTENT ("http://host:port" of the content server),
// QIRVO_E2E_ACCOUNT (the account service's address).
//
// Commands, one a line, fields separated by tabs:
//   login <TAB> NODE-NAME <TAB> ACCOUNT <TAB> PASSWORD   fills the boxes and presses "登  录"
//   disconnect                                          presses "断  开"
//   quit                                                closes the main window
// Reports, one a line, each when it changes: "started", "main-status TEXT",
// "side-status TEXT", "connected 0|1", "address TEXT", "account TEXT" (line
// breaks as \n), "clock TEXT", "balloon TITLE | TEXT" and "exit work done".
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "app/client_main.h"
#include "controls/status_panel.h"
#include "controls/tray_icon.h"
#include "support/find_control.h"
#include "windows/form6.h"

namespace {

using qirvo::app::TForm1;
using qirvo::test::control;
using qirvo::windows::TForm6;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string oneLine(const QString& text) {
    std::string line = text.toStdString();
    for (size_t at = 0; (at = line.find('\n', at)) != std::string::npos; at += 2)
        line.replace(at, 1, "\\n");
    return line;
}

TForm6* connectedWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* form6 = qobject_cast<TForm6*>(widget)) return form6;
    }
    return nullptr;
}

// Reports each watched text when it changes.
class Reporter {
public:
    void report(const std::string& kind, const std::string& value) {
        auto [entry, fresh] = last_.try_emplace(kind, value);
        if (!fresh && entry->second == value) return;
        entry->second = value;
        say(kind + " " + value);
    }

private:
    std::map<std::string, std::string> last_;
};

void runCommand(TForm1& form, const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    if (fields[0] == "login" && fields.size() == 4) {
        const int node =
            control<QComboBox>(form, "IPAddrTxt")->findText(QString::fromStdString(fields[1]));
        if (node < 0) say("no node " + fields[1]);
        control<QComboBox>(form, "IPAddrTxt")->setCurrentIndex(node);
        control<QLineEdit>(form, "Edit1")->setText(QString::fromStdString(fields[2]));
        control<QLineEdit>(form, "Edit2")->setText(QString::fromStdString(fields[3]));
        control<QPushButton>(form, "suiImageButton1")->click();
    } else if (fields[0] == "disconnect") {
        control<QPushButton>(form, "suiImageButton2")->click();
    } else if (fields[0] == "quit") {
        form.close();
    } else {
        say("unknown command " + line);
    }
}

void drive(TForm1& form) {
    // The virtual desktop has no notification area: a stand-in takes the
    // balloons and reports them.
    qirvo::controls::TrayIcon::StandIn tray;
    tray.balloon = [](const QString& title, const QString& text) {
        say("balloon " + title.toStdString() + " | " + oneLine(text));
        return true;
    };
    control<qirvo::controls::TrayIcon>(form, "CnTrayIcon1")->setStandIn(std::move(tray));
    auto* reporter = new Reporter;
    auto* watch = new QTimer(&form);
    QObject::connect(watch, &QTimer::timeout, &form, [&form, reporter] {
        reporter->report(
            "main-status",
            control<qirvo::controls::StatusPanel>(form, "suiImagePanel1")->text().toStdString());
        reporter->report("connected", form.connected() ? "1" : "0");
        if (TForm6* form6 = connectedWindow()) {
            reporter->report("side-status",
                             control<qirvo::controls::StatusPanel>(*form6, "suiImagePanel1")
                                 ->text()
                                 .toStdString());
            reporter->report("address", control<QLabel>(*form6, "Label1")->text().toStdString());
            reporter->report("account", oneLine(control<QLabel>(*form6, "Label3")->text()));
            reporter->report("clock", control<QLabel>(*form6, "Label2")->text().toStdString());
        }
    });
    // Often enough that timings taken from the reports are close.
    watch->start(5);

    auto* input = new QSocketNotifier(0, QSocketNotifier::Read, &form);
    auto* pending = new std::string;
    QObject::connect(input, &QSocketNotifier::activated, &form, [&form, input, pending] {
        char buffer[1024];
        const ssize_t got = read(0, buffer, sizeof buffer);
        if (got <= 0) {
            // The test has gone: so do we.
            input->setEnabled(false);
            form.close();
            return;
        }
        pending->append(buffer, static_cast<size_t>(got));
        for (size_t end; (end = pending->find('\n')) != std::string::npos;) {
            const std::string line = pending->substr(0, end);
            pending->erase(0, end + 1);
            runCommand(form, line);
        }
    });
    say("started");
}

}  // namespace

int main(int argc, char** argv) {
    qirvo::app::ClientHooks hooks;
    hooks.showAlreadyRunning = [] { say("already running"); };
    hooks.customizeSetup = [](qirvo::app::Form1Setup& setup) {
        const std::string programDir = env("QIRVO_E2E_PROGRAM_DIR");
        setup.session.programDir = programDir + "/";
        setup.session.contentBaseAddress = env("QIRVO_E2E_CONTENT");
        setup.session.accountQueryAddress = env("QIRVO_E2E_ACCOUNT");
        setup.session.registryRoot = programDir + "/registry";
        setup.session.iniPath.clear();
        setup.openAddress = [](const std::string&) {};
    };
    hooks.windowsCreated = [](TForm1& form) { drive(form); };
    hooks.exitWorkDone = [] { say("exit work done"); };
    return qirvo::app::runClient(argc, argv, hooks);
}
