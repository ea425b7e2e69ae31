// The whole client for the end-to-end tests, driven as a person would: it
// finds the controls by their object names and presses them, and reports
// what the windows show. Nothing here reaches into a window's members.
//
// Environment: QIRVO_E2E_PROGRAM_DIR (where vpn.exe, tovar.dat and ca.crt
// are), QIRVO_E2E_CONTENT ("http://host:port" of the content server),
// QIRVO_E2E_ACCOUNT (the account service's address).
//
// Commands on standard input, one a line, fields separated by tabs:
//   login <TAB> NODE <TAB> ACCOUNT <TAB> PASSWORD   fills the boxes, presses "登  录"
//   disconnect                                      presses "断  开"
//   quit                                            closes the main window
// Reports on standard output, each when it changes: "started",
// "main-status TEXT", "side-status TEXT", "address TEXT", "account TEXT"
// (line breaks as \n), "clock TEXT", "box TEXT" for every message box
// (which is then closed) and "exit work done".
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/client_main.h"

namespace {

void report(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

QString fromEnvironment(const char* name) { return QString::fromLocal8Bit(std::getenv(name)); }

QWidget* topLevel(const char* objectName) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String(objectName)) return widget;
    return nullptr;
}

template <typename Control>
Control* control(QWidget* window, const char* objectName) {
    return window == nullptr ? nullptr : window->findChild<Control*>(QLatin1String(objectName));
}

QString labelText(QWidget* window, const char* objectName) {
    const auto* label = control<QLabel>(window, objectName);
    return label == nullptr ? QString() : label->text();
}

// Watches the windows and says what changed.
class Watcher {
public:
    void look() {
        QWidget* main = topLevel("Form1");
        QWidget* side = topLevel("Form6");
        note("main-status", labelText(main, "suiImagePanel1"));
        if (side != nullptr) {
            note("side-status", labelText(side, "suiImagePanel1"));
            note("address", labelText(side, "Label1"));
            note("account", labelText(side, "Label3"));
            note("clock", labelText(side, "Label2"));
        }
        // A box waits for a person: it is reported and answered.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box == nullptr || !box->isVisible() || answered_.contains(box)) continue;
            answered_.insert(box, true);
            report("box " + box->text().replace('\n', "\\n").toStdString());
            QTimer::singleShot(0, box, [box] { box->done(QMessageBox::Ok); });
        }
    }

private:
    void note(const std::string& kind, const QString& text) {
        const std::string value = QString(text).replace('\n', "\\n").toStdString();
        const auto known = shown_.find(kind);
        if (known != shown_.end() && known->second == value) return;
        shown_[kind] = value;
        report(kind + " " + value);
    }

    std::map<std::string, std::string> shown_;
    QMap<QWidget*, bool> answered_;
};

// Closes the main window as a person would. On a desktop without a tray the
// main window stands aside, hidden, while the connected window shows: a
// person first presses that window's "断  开", which brings the main window
// back, and closes it then.
void quit(QWidget& main) {
    if (!main.isHidden()) {
        main.close();
        return;
    }
    if (QWidget* side = topLevel("Form6")) {
        if (auto* button = control<QAbstractButton>(side, "Button1")) button->click();
    }
    auto* back = new QTimer(&main);
    QObject::connect(back, &QTimer::timeout, &main, [&main, back] {
        if (main.isHidden()) return;
        back->stop();
        main.close();
    });
    back->start(50);
}

void obey(QWidget& main, const QStringList& fields) {
    const auto press = [&](const char* name) {
        if (auto* button = control<QAbstractButton>(&main, name)) button->click();
    };
    if (fields.value(0) == "login" && fields.size() == 4) {
        auto* node = control<QComboBox>(&main, "IPAddrTxt");
        const int index = node->findText(fields[1]);
        if (index < 0) report("no node " + fields[1].toStdString());
        node->setCurrentIndex(index);
        control<QLineEdit>(&main, "Edit1")->setText(fields[2]);
        control<QLineEdit>(&main, "Edit2")->setText(fields[3]);
        press("suiImageButton1");
    } else if (fields.value(0) == "disconnect") {
        press("suiImageButton2");
    } else if (fields.value(0) == "quit") {
        quit(main);
    } else {
        report("unknown command " + fields.join('\t').toStdString());
    }
}

void takeCommands(QWidget& main) {
    auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &main);
    auto* pending = new QByteArray;
    QObject::connect(input, &QSocketNotifier::activated, &main, [&main, input, pending] {
        char buffer[1024];
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            // The test is gone: so are we.
            input->setEnabled(false);
            main.close();
            return;
        }
        pending->append(buffer, static_cast<int>(got));
        for (int end; (end = pending->indexOf('\n')) >= 0;) {
            const QString line = QString::fromUtf8(pending->left(end));
            pending->remove(0, end + 1);
            obey(main, line.split('\t'));
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    qirvo::app::ClientHooks hooks;
    hooks.showAlreadyRunning = [] { report("already running"); };
    hooks.customizeSetup = [](qirvo::app::Form1Setup& setup) {
        const std::string programDir = fromEnvironment("QIRVO_E2E_PROGRAM_DIR").toStdString();
        setup.session.programDir = programDir + "/";
        setup.session.contentBaseAddress = fromEnvironment("QIRVO_E2E_CONTENT").toStdString();
        setup.session.accountQueryAddress = fromEnvironment("QIRVO_E2E_ACCOUNT").toStdString();
        setup.session.registryRoot = programDir + "/registry";
        setup.session.iniPath.clear();
        setup.openAddress = [](const std::string&) {};
    };
    hooks.windowsCreated = [](QWidget& main) {
        auto* watcher = new Watcher;
        auto* timer = new QTimer(&main);
        QObject::connect(timer, &QTimer::timeout, &main, [watcher] { watcher->look(); });
        // Often enough for the timings the tests take from the reports.
        timer->start(5);
        takeCommands(main);
        report("started");
    };
    hooks.exitWorkDone = [] { report("exit work done"); };
    return qirvo::app::runClient(argc, argv, hooks);
}
