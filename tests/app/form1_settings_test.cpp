/*
 * Checks that the main window remembers the account, password and remember tick across runs, by
 * building one window after another and calling FormDestroy to run its exit work. setup() wires
 * each window to the test's recording callbacks and points its ini file, temp folder and registry
 * root into a fresh temporary directory, so windows within one test share saved state while
 * separate tests do not. init must run before setup(), because setup reads dir_. cleanup releases
 * the working directory before the folder itself is removed.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/form1.h"
#include "platform/machine_registry.h"
#include "serverlist/download.h"
#include "serverlist/server_choice.h"
#include "support/fake_gui_bridge.h"
#include "support/find_control.h"
#include "support/temp_dir.h"

using qirvo::app::Form1Setup;
using qirvo::app::TForm1;
using qirvo::test::control;

// The main window remembers the account between runs: each test runs the
// window's creation and destruction in a temporary current directory.
class Form1SettingsTest : public QObject {
    Q_OBJECT

private:
    // Recreated in init for every test; setup() dereferences it, so it must exist before any
    // window is built.
    std::unique_ptr<qirvo::test::TempDir> dir_;
    // Released before dir_ in cleanup, so the temporary folder is no longer the working directory
    // when it is removed.
    std::unique_ptr<qirvo::test::CurrentDirGuard> cwd_;
    qirvo::test::FakeGuiBridge gui_;
    // Names passed to killProcessByName, in call order.
    std::vector<std::string> killed_;
    // Every text the window shows as a plain message; the tests search these for the two
    // save-failure messages.
    QStringList messages_;

    // Builds a new setup on each call with the same paths, so successive windows in one test find
    // the state the previous window left.
    Form1Setup setup() {
        Form1Setup setup;
        setup.session.gui = &gui_;
        // Opening addresses is ignored in these tests.
        setup.openAddress = [](const std::string&) {};
        setup.killProcessByName = [this](const std::string& name) { killed_.push_back(name); };
        setup.showPlainMessage = [this](const QString& text) { messages_.push_back(text); };
        setup.session.iniPath = dir_->file("qirvo.ini");
        setup.session.tempFolder = dir_->file("temp") + "/";
        setup.session.registryRoot = dir_->file("registry");
        return setup;
    }

private slots:
    void init() {
        dir_ = std::make_unique<qirvo::test::TempDir>();
        cwd_ = std::make_unique<qirvo::test::CurrentDirGuard>(dir_->path());
        // setup only names the temp folder, so it is created here before the first window starts.
        std::filesystem::create_directory(dir_->file("temp"));
        // The test object outlives each test, so its recordings are emptied here.
        gui_.boxes.clear();
        killed_.clear();
        messages_.clear();
    }

    void cleanup() {
        cwd_.reset();
        dir_.reset();
    }

    // Three runs in a row: the first saves, the second restores and then unticks, and the third
    // must find nothing filled in.
    void remembersAccountPasswordAndTickAcrossRuns() {
        // Chinese text with an inner space, and a password ending in a space, show that both
        // values come back exactly.
        const QString account = QString::fromUtf8("用户 abc");
        const QString password = QString::fromUtf8("密码*1 ");
        {
            TForm1 first(setup());
            // A fresh directory holds no saved file, so the first window starts empty and
            // unticked.
            QCOMPARE(control<QLineEdit>(first, "Edit1")->text(), QString());
            QCOMPARE(control<QLineEdit>(first, "Edit2")->text(), QString());
            QVERIFY(!control<QCheckBox>(first, "suiCheckBox1")->isChecked());
            control<QLineEdit>(first, "Edit1")->setText(account);
            control<QLineEdit>(first, "Edit2")->setText(password);
            control<QCheckBox>(first, "suiCheckBox1")->setChecked(true);
            // FormDestroy runs the exit work that saves; the window object itself is destroyed at
            // the end of the block.
            first.FormDestroy();
        }
        // After a ticked exit, the saved file sits in the working directory under its relative
        // name and is exactly 56 bytes long.
        QCOMPARE(qirvo::test::fileContents("vpnconfig.dat").size(), std::size_t{56});
        {
            TForm1 second(setup());
            QCOMPARE(control<QLineEdit>(second, "Edit1")->text(), account);
            QCOMPARE(control<QLineEdit>(second, "Edit2")->text(), password);
            QVERIFY(control<QCheckBox>(second, "suiCheckBox1")->isChecked());
            // Unticking before the exit must make the next run forget both fields.
            control<QCheckBox>(second, "suiCheckBox1")->setChecked(false);
            second.FormDestroy();
        }
        {
            // Not ticked at the last exit: nothing is filled.
            TForm1 third(setup());
            QCOMPARE(control<QLineEdit>(third, "Edit1")->text(), QString());
            QCOMPARE(control<QLineEdit>(third, "Edit2")->text(), QString());
            QVERIFY(!control<QCheckBox>(third, "suiCheckBox1")->isChecked());
        }
        // No save-failure message may appear in any of the three exits.
        QVERIFY(!messages_.join("|").contains("Cannot create file"));
        QVERIFY(!messages_.join("|").contains("Unable to write to"));
    }

    // The password holds a character that GBK cannot encode. The next run fills neither field, not
    // even the plain ASCII account, yet the tick is kept.
    void textGbkCannotHoldIsNotRemembered() {
        {
            TForm1 first(setup());
            control<QLineEdit>(first, "Edit1")->setText(QString::fromUtf8("user"));
            control<QLineEdit>(first, "Edit2")
                ->setText(QString::fromUtf8("pw \xF0\x9F\x98\x80"));  // an emoji
            control<QCheckBox>(first, "suiCheckBox1")->setChecked(true);
            first.FormDestroy();
        }
        TForm1 second(setup());
        QCOMPARE(control<QLineEdit>(second, "Edit1")->text(), QString());
        QCOMPARE(control<QLineEdit>(second, "Edit2")->text(), QString());
        QVERIFY(control<QCheckBox>(second, "suiCheckBox1")->isChecked());
    }

    // Both saves fail, and each failure is shown as a plain message, yet the rest of the exit work
    // still runs.
    void failedSaveIsShownAndTheExitWorkGoesOn() {
        // A folder where the file should be: root cannot write over it either.
        std::filesystem::create_directory("vpnconfig.dat");
        // The ini file lies under a folder that does not exist, so writing it fails.
        Form1Setup brokenIni = setup();
        brokenIni.session.iniPath = dir_->file("missing-folder/qirvo.ini");
        const std::string listCopy = qirvo::serverlist::localCopyPath(brokenIni.session.tempFolder);
        // A copy left by an earlier run fills the boxes, so there is a choice to store.
        std::ofstream(listCopy) << "[list]\nnode=192.0.2.1\n";
        {
            TForm1 form(brokenIni);
            // The copy's single section gives AreaTxt exactly one entry.
            QCOMPARE(control<QComboBox>(form, "AreaTxt")->count(), 1);
            control<QLineEdit>(form, "Edit1")->setText("user");
            control<QCheckBox>(form, "suiCheckBox1")->setChecked(true);
            messages_.clear();  // only what the exit shows
            form.FormDestroy();
        }
        // Exactly two messages, in this order: the data file first, then the ini path exactly as
        // configured.
        QCOMPARE(messages_, QStringList({"Cannot create file vpnconfig.dat",
                                         QString::fromStdString("Unable to write to " +
                                                                brokenIni.session.iniPath)}));
        // Failures reach the user only through showPlainMessage; no box goes to the GUI bridge.
        QVERIFY(gui_.boxes.empty());
        // The directory occupying the file's name is left as it was.
        QVERIFY(std::filesystem::is_directory("vpnconfig.dat"));
        // The rest of the exit work still ran: the tunnel programs ended, the
        // list copy deleted, the choice stored.
        QCOMPARE(killed_, (std::vector<std::string>{"vpn.exe", "openvpn.exe"}));
        QVERIFY(!std::filesystem::exists(listCopy));
        // keyOpened shows that the choice was written under the test's registry root, even though
        // both file saves failed.
        QVERIFY(qirvo::serverlist::readRememberedChoice(
                    qirvo::platform::MachineRegistry(brokenIni.session.registryRoot))
                    .keyOpened);
    }
};

QTEST_MAIN(Form1SettingsTest)
#include "form1_settings_test.moc"
