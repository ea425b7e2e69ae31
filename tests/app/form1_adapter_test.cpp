// The virtual adapter check at the main window's creation: the question,
// the installer it runs, and the request to end the client.
#include <sys/stat.h>

#include <QPushButton>
#include <QtTest>
#include <filesystem>
#include <fstream>

#include "app/form1.h"
#include "controls/gbk_text.h"
#include "platform/wow64_check.h"
#include "support/fake_gui_bridge.h"
#include "support/find_control.h"
#include "support/temp_dir.h"
#include "tunnel/tap_adapters.h"

using qirvo::app::Form1Setup;
using qirvo::app::TForm1;
using qirvo::platform::BoxAnswer;
using qirvo::test::control;
using qirvo::tunnel::TapInstallerCommandLine;

// Builds TForm1 with a fake GUI bridge, a fresh temporary folder and counters. The bridge records
// each box and answers it from a queue. The counters tally termination requests and plain
// messages, so each test can see what the adapter check at creation asked, ran or requested.
class Form1AdapterTest : public QObject {
    Q_OBJECT

private:
    qirvo::test::FakeGuiBridge gui_;
    // Recreated in init() so each test starts with an empty folder: no installers and no
    // calls.txt.
    std::unique_ptr<qirvo::test::TempDir> dir_;  // the client's folder
    int terminations_ = 0;
    QStringList plainMessages_;

    // The adapter count given here is what countTapAdapters reports. Opening addresses and killing
    // processes do nothing, so the form reaches nothing outside the test. The check runs inside
    // the TForm1 constructor.
    std::unique_ptr<TForm1> makeForm(int32_t adapters) {
        Form1Setup setup;
        setup.session.gui = &gui_;
        setup.openAddress = [](const std::string&) {};
        setup.killProcessByName = [](const std::string&) {};
        setup.showPlainMessage = [this](const QString& text) { plainMessages_ << text; };
        setup.session.programDir = dir_->path().string() + "/";
        setup.countTapAdapters = [adapters] { return adapters; };
        setup.requestTermination = [this] { ++terminations_; };
        return std::make_unique<TForm1>(std::move(setup));
    }

    // A stand-in installer that records how it was called.
    void writeInstaller(const std::string& name) {
        // The script appends its own file name and arguments to calls.txt beside it, one line per
        // run, then prints the success line.
        const std::string path = dir_->file(name);
        std::ofstream(path) << "#!/bin/sh\n"
                            << "echo \"$(basename \"$0\") $*\" >> \"$(dirname \"$0\")/calls.txt\"\n"
                            << "echo 'Driver installed successfully.'\n";
        // Without the execute bits the form could not start the script.
        chmod(path.c_str(), 0755);
    }

    // Tests compare this with an empty string to show that no installer ran.
    std::string calls() const { return qirvo::test::fileContents(dir_->file("calls.txt")); }

    // Box titles and texts are compared as GBK bytes, the form in which the bridge records them.
    static std::string gbk(const char* utf8) {
        return qirvo::controls::toGbk(QString::fromUtf8(utf8)).value();
    }

private slots:
    // Runs before each test function and clears state shared through gui_ and the counters, so
    // boxes and answers from one test never reach the next.
    void init() {
        dir_ = std::make_unique<qirvo::test::TempDir>();
        gui_.boxes.clear();
        gui_.answers.clear();
        terminations_ = 0;
        plainMessages_.clear();
    }

    void adaptersPresentOrUnreadableAskNothing_data() {
        QTest::addColumn<int>("adapters");
        QTest::newRow("one") << 1;
        QTest::newRow("two") << 2;
        // -1 stands for an adapter list that could not be read; like one or two adapters, it must
        // raise no question.
        QTest::newRow("list unreadable") << -1;
    }

    void adaptersPresentOrUnreadableAskNothing() {
        QFETCH(int, adapters);
        writeInstaller("tapinstall.exe");
        writeInstaller("tapinstall64.exe");
        auto form = makeForm(adapters);
        QVERIFY(gui_.boxes.empty());
        QCOMPARE(calls(), std::string());
        QCOMPARE(terminations_, 0);
    }

    void yesRunsTheInstallerAndStartUpGoesOn() {
        writeInstaller("tapinstall.exe");
        writeInstaller("tapinstall64.exe");
        gui_.answers.push_back(BoxAnswer::Yes);
        auto form = makeForm(0);
        // Shown while the installer runs, the window waits for the rest of
        // the creation; the event loop goes on meanwhile.
        form->show();
        // The window becomes visible only once the rest of the creation has finished, so this
        // waits for the installer to run.
        QTRY_VERIFY_WITH_TIMEOUT(form->isVisible(), 20000);

        QCOMPARE(gui_.boxes.size(), size_t(1));
        const auto& box = gui_.boxes[0];
        QCOMPARE(box.style.title, gbk("提示"));
        QCOMPARE(box.text, gbk("在您的电脑上没有检测到虚拟网卡,是否现在安装(Y/N)?"
                               "没有虚拟网卡VPN将无法正常工作!"));
        QCOMPARE(box.style.buttons, qirvo::platform::BoxButtons::YesNo);
        QCOMPARE(box.style.icon, qirvo::platform::BoxIcon::None);
        // The installer the WOW64 test picks (the 32-bit one for this
        // 64-bit build), run from the client's folder, once.
        QCOMPARE(calls(), TapInstallerCommandLine(qirvo::platform::runningUnderWow64()) + "\n");
        QCOMPARE(terminations_, 0);
        QVERIFY(!plainMessages_.contains("Error on CreateProcess()"));
        // The creation went on past the check.
        QVERIFY(!control<QPushButton>(*form, "suiImageButton2")->isEnabled());
        QVERIFY(control<QPushButton>(*form, "suiImageButton1")->isEnabled());
    }

    void aSlowInstallerKeepsTheLoopRunningAndTheWindowBack() {
        const std::string path = dir_->file("tapinstall.exe");
        // The same sleeping script is placed under both names, so the delay applies whichever
        // installer the WOW64 test picks.
        std::ofstream(path) << "#!/bin/sh\nsleep 2\necho 'Driver installed successfully.'\n";
        chmod(path.c_str(), 0755);
        std::filesystem::copy_file(path, dir_->file("tapinstall64.exe"));
        gui_.answers.push_back(BoxAnswer::Yes);
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(50);
        auto form = makeForm(0);
        form->show();
        // Right after show() the window is still hidden, because the creation is waiting for the
        // installer.
        QVERIFY(!form->isVisible());
        QVERIFY(control<QPushButton>(*form, "suiImageButton2")->isEnabled());  // the creation waits
        QTRY_VERIFY_WITH_TIMEOUT(form->isVisible(), 20000);
        QVERIFY(!control<QPushButton>(*form, "suiImageButton2")->isEnabled());
        // Two seconds of installer: a blocked loop would have run no timer.
        QVERIFY2(ticks >= 20, qPrintable(QString::number(ticks)));
    }

    // A No answer makes exactly one termination request and runs no installer, yet the creation
    // still completes.
    void noEndsTheClientAfterCreationWithoutInstalling() {
        writeInstaller("tapinstall.exe");
        gui_.answers.push_back(BoxAnswer::No);
        auto form = makeForm(0);
        QCOMPARE(gui_.boxes.size(), size_t(1));
        QCOMPARE(terminations_, 1);
        QCOMPARE(calls(), std::string());
        QVERIFY(!control<QPushButton>(*form, "suiImageButton2")
                     ->isEnabled());  // the rest of the creation ran
    }

    // With no installer in the folder the launch fails. The failure is reported through
    // showPlainMessage, and start-up goes on without asking to end the client.
    void yesWithoutAnInstallerIsReportedAndStartUpGoesOn() {
        gui_.answers.push_back(BoxAnswer::Yes);
        auto form = makeForm(0);
        QTRY_VERIFY_WITH_TIMEOUT(!control<QPushButton>(*form, "suiImageButton2")->isEnabled(),
                                 20000);
        QVERIFY(plainMessages_.contains("Error on CreateProcess()"));
        QCOMPARE(terminations_, 0);
        QVERIFY(control<QPushButton>(*form, "suiImageButton1")->isEnabled());
    }
};

QTEST_MAIN(Form1AdapterTest)
#include "form1_adapter_test.moc"
