// Loaded into the installed client with LD_PRELOAD by the install test, it
// drives the client through its controls' object names only, over standard
// input and output, as a user would click and read.
//
// Commands, one a line, fields separated by tabs:
//   login <TAB> NODE-NAME <TAB> ACCOUNT <TAB> PASSWORD   ticks "记住密码", fills
//                                                       the boxes, presses "登  录"
//   disconnect                                          presses "断  开"
//   quit                                                closes the main window
// Reports, each line starting "driver: ":
//   "started LINE NODE TICKED ACCOUNT" once the main window shows its list
//   (the boxes' indexes, 1/0 for "记住密码", the account box's text);
//   "main-status TEXT" whenever the main window's status line changes;
//   "box TEXT" for each message box, which is then answered with its
//   default button.
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <string>
#include <vector>

namespace {

void say(const std::string& line) {
    std::printf("driver: %s\n", line.c_str());
    std::fflush(stdout);
}

QWidget* mainWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "Form1") return widget;
    return nullptr;
}

template <typename T>
T* control(const char* name) {
    QWidget* form = mainWindow();
    return form != nullptr ? form->findChild<T*>(name) : nullptr;
}

void runCommand(const std::string& line) {
    std::vector<std::string> fields;
    for (size_t start = 0;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    auto* node = control<QComboBox>("IPAddrTxt");
    auto* account = control<QLineEdit>("Edit1");
    auto* password = control<QLineEdit>("Edit2");
    auto* remember = control<QAbstractButton>("suiCheckBox1");
    auto* connect = control<QAbstractButton>("suiImageButton1");
    auto* disconnect = control<QAbstractButton>("suiImageButton2");
    if (!node || !account || !password || !remember || !connect || !disconnect) {
        say("missing controls");
        return;
    }
    if (fields[0] == "login" && fields.size() == 4) {
        const int index = node->findText(QString::fromStdString(fields[1]));
        if (index < 0) say("no node " + fields[1]);
        node->setCurrentIndex(index);
        remember->setChecked(true);
        account->setText(QString::fromStdString(fields[2]));
        password->setText(QString::fromStdString(fields[3]));
        connect->click();
    } else if (fields[0] == "disconnect") {
        disconnect->click();
    } else if (fields[0] == "quit") {
        mainWindow()->close();
    } else {
        say("unknown command " + line);
    }
}

struct Driver {
    bool started = false;
    std::string status;
    std::string pending;

    void tick() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box == nullptr || !box->isVisible()) continue;
            say("box " + box->text().toStdString());
            QAbstractButton* answer = box->defaultButton();
            if (answer == nullptr && !box->buttons().isEmpty()) answer = box->buttons().first();
            if (answer != nullptr) answer->click();
        }
        auto* line = control<QComboBox>("AreaTxt");
        auto* node = control<QComboBox>("IPAddrTxt");
        auto* remember = control<QAbstractButton>("suiCheckBox1");
        auto* account = control<QLineEdit>("Edit1");
        if (!started && line && node && remember && account && mainWindow()->isVisible() &&
            node->count() > 0) {
            started = true;
            say("started " + std::to_string(line->currentIndex()) + " " +
                std::to_string(node->currentIndex()) + " " + (remember->isChecked() ? "1" : "0") +
                " " + account->text().toStdString());
            auto* input = new QSocketNotifier(0, QSocketNotifier::Read, qApp);
            QObject::connect(input, &QSocketNotifier::activated, qApp,
                             [this, input] { read(input); });
        }
        if (auto* panel = control<QLabel>("suiImagePanel1")) {
            const std::string now = panel->text().toStdString();
            if (now != status) say("main-status " + now);
            status = now;
        }
    }

    void read(QSocketNotifier* input) {
        char buffer[1024];
        const ssize_t got = ::read(0, buffer, sizeof buffer);
        if (got <= 0) {
            input->setEnabled(false);
            if (QWidget* form = mainWindow()) form->close();
            return;
        }
        pending.append(buffer, static_cast<size_t>(got));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string command = pending.substr(0, end);
            pending.erase(0, end + 1);
            runCommand(command);
        }
    }
};

void startDriver() {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            auto* driver = new Driver;
            auto* timer = new QTimer(qApp);
            QObject::connect(timer, &QTimer::timeout, qApp, [driver] { driver->tick(); });
            timer->start(20);
        },
        Qt::QueuedConnection);
}

__attribute__((constructor)) void registerDriver() { qAddPreRoutine(&startDriver); }

}  // namespace
