#include <QApplication>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "app/form1.h"
#include "platform/machine_registry.h"
#include "serverlist/download.h"
#include "serverlist/server_choice.h"
#include "support/fake_gui_bridge.h"
#include "support/temp_dir.h"

using qirvo::app::Form1Setup;
using qirvo::app::TForm1;

namespace {

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// The main window remembers the account between runs: each test runs the
// window's creation and destruction in a temporary current directory.
class Form1SettingsTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<qirvo::test::TempDir> dir_;
    std::unique_ptr<qirvo::test::CurrentDirGuard> cwd_;
    qirvo::test::FakeGuiBridge gui_;
    std::vector<std::string> killed_;
    QStringList messages_;

    Form1Setup setup() {
        Form1Setup setup;
        setup.gui = &gui_;
        setup.openAddress = [](const std::string&) {};
        setup.killProcessByName = [this](const std::string& name) { killed_.push_back(name); };
        setup.showPlainMessage = [this](const QString& text) { messages_.push_back(text); };
        setup.iniPath = dir_->file("qirvo.ini");
        setup.tempFolder = dir_->file("temp") + "/";
        setup.registryRoot = dir_->file("registry");
        return setup;
    }

private slots:
    void init() {
        dir_ = std::make_unique<qirvo::test::TempDir>();
        cwd_ = std::make_unique<qirvo::test::CurrentDirGuard>(dir_->path());
        std::filesystem::create_directory(dir_->file("temp"));
        gui_.boxes.clear();
        killed_.clear();
        messages_.clear();
    }

    void cleanup() {
        cwd_.reset();
        dir_.reset();
    }

    void remembersAccountPasswordAndTickAcrossRuns() {
        const QString account = QString::fromUtf8("用户 abc");
        const QString password = QString::fromUtf8("密码*1 ");
        {
            TForm1 first(setup());
            QCOMPARE(first.Edit1->text(), QString());
            QCOMPARE(first.Edit2->text(), QString());
            QVERIFY(!first.suiCheckBox1->isChecked());
            first.Edit1->setText(account);
            first.Edit2->setText(password);
            first.suiCheckBox1->setChecked(true);
            first.FormDestroy();
        }
        QCOMPARE(readBytes("vpnconfig.dat").size(), std::size_t{56});
        {
            TForm1 second(setup());
            QCOMPARE(second.Edit1->text(), account);
            QCOMPARE(second.Edit2->text(), password);
            QVERIFY(second.suiCheckBox1->isChecked());
            second.suiCheckBox1->setChecked(false);
            second.FormDestroy();
        }
        {
            // Not ticked at the last exit: nothing is filled.
            TForm1 third(setup());
            QCOMPARE(third.Edit1->text(), QString());
            QCOMPARE(third.Edit2->text(), QString());
            QVERIFY(!third.suiCheckBox1->isChecked());
        }
        QVERIFY(!messages_.join("|").contains("Cannot create file"));
        QVERIFY(!messages_.join("|").contains("Unable to write to"));
    }

    void textGbkCannotHoldIsNotRemembered() {
        {
            TForm1 first(setup());
            first.Edit1->setText(QString::fromUtf8("user"));
            first.Edit2->setText(QString::fromUtf8("pw \xF0\x9F\x98\x80"));  // an emoji
            first.suiCheckBox1->setChecked(true);
            first.FormDestroy();
        }
        TForm1 second(setup());
        QCOMPARE(second.Edit1->text(), QString());
        QCOMPARE(second.Edit2->text(), QString());
        QVERIFY(second.suiCheckBox1->isChecked());
    }

    void failedSaveIsShownAndTheExitWorkGoesOn() {
        // A folder where the file should be: root cannot write over it either.
        std::filesystem::create_directory("vpnconfig.dat");
        Form1Setup brokenIni = setup();
        brokenIni.iniPath = dir_->file("missing-folder/qirvo.ini");
        const std::string listCopy = qirvo::serverlist::localCopyPath(brokenIni.tempFolder);
        {
            TForm1 form(brokenIni);
            form.Edit1->setText("user");
            form.suiCheckBox1->setChecked(true);
            std::ofstream(listCopy) << "[list]\n";
            messages_.clear();  // only what the exit shows
            form.FormDestroy();
        }
        QCOMPARE(messages_,
                 QStringList({"Cannot create file vpnconfig.dat",
                              QString::fromStdString("Unable to write to " + brokenIni.iniPath)}));
        QVERIFY(gui_.boxes.empty());
        QVERIFY(std::filesystem::is_directory("vpnconfig.dat"));
        // The rest of the exit work still ran: the tunnel programs ended, the
        // list copy deleted, the choice stored.
        QCOMPARE(killed_, (std::vector<std::string>{"vpn.exe", "openvpn.exe"}));
        QVERIFY(!std::filesystem::exists(listCopy));
        QVERIFY(qirvo::serverlist::readRememberedChoice(
                    qirvo::platform::MachineRegistry(brokenIni.registryRoot))
                    .keyOpened);
    }
};

QTEST_MAIN(Form1SettingsTest)
#include "form1_settings_test.moc"
