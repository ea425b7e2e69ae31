/*
 * Checks how the main window fills its line box (AreaTxt) and node box (IPAddrTxt) from a node
 * list downloaded to brenixlist.txt in the temporary folder, and how it copes when the download
 * fails. One local server serves the list and another answers 404; each test builds a TForm1 from
 * setup() with its own temporary and registry folders and captures messages. Chosen indexes are
 * written to a registry key on FormDestroy and applied on the next run, which several tests follow
 * across two windows. The current folder is moved into a temporary home for the whole case.
 */
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/form1.h"
#include "controls/gbk_text.h"
#include "platform/machine_registry.h"
#include "support/fake_gui_bridge.h"
#include "support/find_control.h"
#include "support/local_http_server.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using qirvo::app::Form1Setup;
using qirvo::app::TForm1;
using qirvo::platform::MachineRegistry;
using qirvo::test::control;

namespace {

// The one message every failed download must produce.
const QString kFailure = QString::fromUtf8("服务器列表更新失败");
// Registry key, relative to registryRoot_, under which the chosen line and node indexes are kept.
constexpr const char* kKey = "\\SOFTWARE\\vpnclient";

// The served list, in GBK as the operator publishes it.
std::string gbk(const char* utf8) { return *qirvo::controls::toGbk(QString::fromUtf8(utf8)); }
// Three lines: the first two hold nodes with one, two or three fields, the third holds none, which
// tests the empty node box.
const std::string kServedList =
    gbk("[电信]\r\n请选择服务器=0\r\n上海1=1.2.3.4 1194 udp\r\n上海2=5.6.7.8\r\n"
        "[网通]\r\n北京1=9.9.9.9\r\n北京2=8.8.8.8 443 tcp\r\n[空]\r\n");
// What an earlier run left at the path.
const std::string kLeftoverList = gbk("[旧线路]\nold=1.1.1.1\n");

QStringList items(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

QStringList utf8List(std::initializer_list<const char*> texts) {
    QStringList out;
    for (const char* text : texts) out << QString::fromUtf8(text);
    return out;
}

}  // namespace

class Form1ServerListTest : public QObject {
    Q_OBJECT

private:
    // One bridge serves every window the case builds.
    qirvo::test::FakeGuiBridge gui_;
    qirvo::test::LocalHttpServer server_;
    // Started empty, so any request it gets ends in 404.
    qirvo::test::LocalHttpServer missing_;  // answers 404 to everything
    // The main window's other start-up and exit steps use the current
    // folder; keep them out of the source and build trees.
    std::unique_ptr<qirvo::test::TempDir> home_;
    std::unique_ptr<qirvo::test::CurrentDirGuard> cwd_;
    // Per-test folder holding temp/ and the registry root, created in init and removed in cleanup.
    std::unique_ptr<qirvo::test::TempDir> dir_;
    std::string tempFolder_;
    std::string registryRoot_;
    std::vector<QString> messages_;

    // tempFolder_ already ends in a slash, so plain concatenation gives the path.
    std::string copyPath() const { return tempFolder_ + "brenixlist.txt"; }

    // Each call gives a fresh setup, so tests can change one field before building the window.
    Form1Setup setup(const std::string& contentBase) {
        Form1Setup setup;
        setup.session.gui = &gui_;
        setup.openAddress = [](const std::string&) {};
        setup.killProcessByName = [](const std::string&) {};
        setup.session.contentBaseAddress = contentBase;
        setup.session.tempFolder = tempFolder_;
        setup.session.registryRoot = registryRoot_;
        setup.showPlainMessage = [this](const QString& text) { messages_.push_back(text); };
        return setup;
    }

    // A null argument leaves that value unwritten, so tests can store only one of the two.
    void remember(const char* line, const char* node) {
        const auto key = MachineRegistry(registryRoot_).createKey(kKey);
        QVERIFY(key.has_value());
        if (line != nullptr) QVERIFY(key->writeString("AREACombobox", line));
        if (node != nullptr) QVERIFY(key->writeString("IPCombobox", node));
    }

    // nullopt when either the key or the named value is absent.
    std::optional<std::string> remembered(const char* name) const {
        const auto key = MachineRegistry(registryRoot_).openKey(kKey);
        return key ? key->readString(name) : std::nullopt;
    }

private slots:
    // Servers and the home folder live for the whole case; only dir_ is rebuilt per test.
    void initTestCase() {
        server_.server.Get("/openclient/qirvolist.txt",
                           [](const httplib::Request&, httplib::Response& res) {
                               res.set_content(kServedList, "text/plain");
                           });
        server_.start();
        missing_.start();
        home_ = std::make_unique<qirvo::test::TempDir>();
        cwd_ = std::make_unique<qirvo::test::CurrentDirGuard>(home_->path());
    }

    void cleanupTestCase() {
        cwd_.reset();
        home_.reset();
    }

    void init() {
        dir_ = std::make_unique<qirvo::test::TempDir>();
        // Built with a trailing slash because the session joins file names straight onto
        // tempFolder.
        tempFolder_ = dir_->file("temp") + "/";
        registryRoot_ = dir_->file("registry");
        fs::create_directory(tempFolder_);
        messages_.clear();
    }

    void cleanup() { dir_.reset(); }

    // Start-up replaces even a read-only leftover copy, fills both boxes, leaves the copy
    // unwritable, and the exit removes it.
    void startUpFillsTheBoxesFromTheServedList() {
        // A read-only copy left by a run that was killed is replaced.
        std::ofstream(copyPath()) << kLeftoverList;
        fs::permissions(copyPath(), fs::perms::owner_read);
        {
            TForm1 form(setup(server_.baseAddress()));
            QVERIFY(messages_.empty());
            QCOMPARE(items(control<QComboBox>(form, "AreaTxt")), utf8List({"电信", "网通", "空"}));
            QCOMPARE(control<QComboBox>(form, "AreaTxt")->currentIndex(), 0);
            // The prompt node shows like any other node.
            QCOMPARE(items(control<QComboBox>(form, "IPAddrTxt")),
                     utf8List({"请选择服务器", "上海1", "上海2"}));
            QCOMPARE(control<QComboBox>(form, "IPAddrTxt")->currentIndex(), 0);

            QCOMPARE(qirvo::test::fileContents(copyPath()), kServedList);
            // No write bit is left for anyone on the downloaded copy.
            QCOMPARE(
                fs::status(copyPath()).permissions() &
                    (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write),
                fs::perms::none);
            // Exactly one entry, so no partial or temporary file is left beside the copy.
            QCOMPARE(std::distance(fs::directory_iterator(tempFolder_), fs::directory_iterator()),
                     1);

            // The node value look-up hands the whole endpoint on.
            control<QComboBox>(form, "IPAddrTxt")->setCurrentIndex(1);
            control<QPushButton>(form, "Button1")->click();
            QCOMPARE(form.session().CurrentNodeValue(), std::string("1.2.3.4 1194 udp"));
            // With no node chosen the look-up gives an empty value.
            control<QComboBox>(form, "IPAddrTxt")->setCurrentIndex(-1);
            form.Button1Click();
            QCOMPARE(form.session().CurrentNodeValue(), std::string());
            form.FormDestroy();
        }
        // The exit work removes the copy.
        QVERIFY(!fs::exists(fs::symlink_status(copyPath())));
    }

    // A keyboard change of line refills the node box and selects its first node; the empty third
    // line leaves the node box empty with index -1.
    void choosingALineRefillsTheNodes() {
        TForm1 form(setup(server_.baseAddress()));
        control<QComboBox>(form, "IPAddrTxt")->setCurrentIndex(2);
        // A user's choice in the line box, from the keyboard.
        QTest::keyClick(control<QComboBox>(form, "AreaTxt"), Qt::Key_Down);
        QCOMPARE(control<QComboBox>(form, "AreaTxt")->currentIndex(), 1);
        QCOMPARE(items(control<QComboBox>(form, "IPAddrTxt")), utf8List({"北京1", "北京2"}));
        QCOMPARE(control<QComboBox>(form, "IPAddrTxt")->currentIndex(), 0);
        form.Button1Click();
        QCOMPARE(form.session().CurrentNodeValue(), std::string("9.9.9.9"));

        QTest::keyClick(control<QComboBox>(form, "AreaTxt"), Qt::Key_Down);
        QCOMPARE(control<QComboBox>(form, "IPAddrTxt")->count(), 0);
        QCOMPARE(control<QComboBox>(form, "IPAddrTxt")->currentIndex(), -1);
        QCOMPARE(control<QComboBox>(form, "IPAddrTxt")->currentText(), QString());
    }

    // Covers both failure kinds, a 404 and no server at all, each with and without an earlier
    // copy.
    void failedDownloadGoesOnWithWhatThePathHolds_data() {
        QTest::addColumn<bool>("dead");
        QTest::addColumn<bool>("leftover");
        QTest::newRow("404, leftover copy") << false << true;
        QTest::newRow("404, no copy") << false << false;
        QTest::newRow("no server, leftover copy") << true << true;
        QTest::newRow("no server, no copy") << true << false;
    }

    // A failed download must still fill the boxes from a leftover copy, leave it byte for byte,
    // and create nothing when there was none.
    void failedDownloadGoesOnWithWhatThePathHolds() {
        QFETCH(bool, dead);
        QFETCH(bool, leftover);
        qirvo::test::DeadAddress nobody;
        if (leftover) std::ofstream(copyPath(), std::ios::binary) << kLeftoverList;
        TForm1 form(setup(dead ? nobody.baseAddress() : missing_.baseAddress()));

        QCOMPARE(messages_, std::vector<QString>{kFailure});
        if (leftover) {
            QCOMPARE(items(control<QComboBox>(form, "AreaTxt")), utf8List({"旧线路"}));
            QCOMPARE(items(control<QComboBox>(form, "IPAddrTxt")), QStringList{"old"});
            QCOMPARE(qirvo::test::fileContents(copyPath()),
                     kLeftoverList);  // nothing half-written over it
        } else {
            QCOMPARE(control<QComboBox>(form, "AreaTxt")->count(), 0);
            QCOMPARE(control<QComboBox>(form, "IPAddrTxt")->count(), 0);
            QVERIFY(!fs::exists(copyPath()));
        }
        QCOMPARE(std::distance(fs::directory_iterator(tempFolder_), fs::directory_iterator()),
                 leftover ? 1 : 0);
    }

    void aFailedDownloadKeepsTheRememberedChoice() {
        remember("1", "1");
        {
            TForm1 failed(setup(missing_.baseAddress()));
            QCOMPARE(messages_, std::vector<QString>{kFailure});
            QCOMPARE(control<QComboBox>(failed, "AreaTxt")->count(), 0);
        }
        QCOMPARE(remembered("AREACombobox"), std::optional<std::string>("1"));
        QCOMPARE(remembered("IPCombobox"), std::optional<std::string>("1"));

        TForm1 next(setup(server_.baseAddress()));
        QCOMPARE(control<QComboBox>(next, "AreaTxt")->currentIndex(), 1);
        QCOMPARE(control<QComboBox>(next, "IPAddrTxt")->currentIndex(), 1);
    }

    // A link placed at the copy path is not read through on a failed download, and the file it
    // points to stays unchanged.
    void aLinkAtTheCopyPathIsNotFollowed() {
        const std::string planted = dir_->file("planted.txt");
        std::ofstream(planted, std::ios::binary) << kLeftoverList;
        fs::create_symlink(planted, copyPath());
        {
            TForm1 form(setup(missing_.baseAddress()));
            QCOMPARE(messages_, std::vector<QString>{kFailure});
            QCOMPARE(control<QComboBox>(form, "AreaTxt")->count(), 0);
        }
        QCOMPARE(qirvo::test::fileContents(planted), kLeftoverList);
    }

    // An unset temporary folder is treated exactly like a failed download.
    void noTemporaryFolderIsAFailedDownload() {
        Form1Setup withoutTemp = setup(server_.baseAddress());
        withoutTemp.session.tempFolder.reset();
        TForm1 form(std::move(withoutTemp));
        QCOMPARE(messages_, std::vector<QString>{kFailure});
        QCOMPARE(control<QComboBox>(form, "AreaTxt")->count(), 0);
    }

    void choiceIsRememberedForTheNextRun() {
        {
            TForm1 first(setup(server_.baseAddress()));
            QTest::keyClick(control<QComboBox>(first, "AreaTxt"), Qt::Key_Down);
            control<QComboBox>(first, "IPAddrTxt")->setCurrentIndex(1);
            first.FormDestroy();
        }
        QCOMPARE(remembered("AREACombobox"), std::optional<std::string>("1"));
        QCOMPARE(remembered("IPCombobox"), std::optional<std::string>("1"));

        TForm1 second(setup(server_.baseAddress()));
        QCOMPARE(control<QComboBox>(second, "AreaTxt")->currentIndex(), 1);
        QCOMPARE(items(control<QComboBox>(second, "IPAddrTxt")), utf8List({"北京1", "北京2"}));
        QCOMPARE(control<QComboBox>(second, "IPAddrTxt")->currentIndex(), 1);
        second.Button1Click();
        QCOMPARE(second.session().CurrentNodeValue(), std::string("8.8.8.8 443 tcp"));
    }

    // The ranking window, made only once the main window shows, selects a line and node by their
    // GBK names and the choice is stored as indexes.
    void aNodePickedInTheRankingIsChosenAndRemembered() {
        {
            TForm1 first(setup(server_.baseAddress()));
            auto* button = first.findChild<QPushButton*>("RankAllButton");
            QVERIFY(button != nullptr);
            QCOMPARE(button->text(), QString::fromUtf8("全部测速"));
            // The ranking window is made once the main window shows.
            QWidget* ranking = nullptr;
            auto findRanking = [&ranking] {
                for (QWidget* widget : QApplication::topLevelWidgets()) {
                    if (widget->objectName() == "RankWindow") ranking = widget;
                }
                return ranking != nullptr;
            };
            QVERIFY(!findRanking());
            first.show();
            QTRY_VERIFY(findRanking());
            // The ranking window says which node the user picked.
            QVERIFY(QMetaObject::invokeMethod(ranking, "nodeChosen", Qt::DirectConnection,
                                              Q_ARG(std::string, gbk("网通")),
                                              Q_ARG(std::string, gbk("北京2"))));
            QCOMPARE(control<QComboBox>(first, "AreaTxt")->currentText(),
                     QString::fromUtf8("网通"));
            QCOMPARE(items(control<QComboBox>(first, "IPAddrTxt")), utf8List({"北京1", "北京2"}));
            QCOMPARE(control<QComboBox>(first, "IPAddrTxt")->currentText(),
                     QString::fromUtf8("北京2"));
            // A line the list no longer holds changes nothing.
            QVERIFY(QMetaObject::invokeMethod(ranking, "nodeChosen", Qt::DirectConnection,
                                              Q_ARG(std::string, gbk("电信X")),
                                              Q_ARG(std::string, gbk("上海1"))));
            QCOMPARE(control<QComboBox>(first, "IPAddrTxt")->currentText(),
                     QString::fromUtf8("北京2"));
            first.FormDestroy();
        }
        QCOMPARE(remembered("AREACombobox"), std::optional<std::string>("1"));
        QCOMPARE(remembered("IPCombobox"), std::optional<std::string>("1"));
    }

    // Each row gives the stored strings, the selection they produce and what is stored again on
    // exit.
    void rememberedIndexesAppliedAsStored_data() {
        QTest::addColumn<QString>("line");  // empty: value absent
        QTest::addColumn<QString>("node");
        QTest::addColumn<int>("lineSelected");
        QTest::addColumn<QStringList>("nodes");
        QTest::addColumn<int>("nodeSelected");
        QTest::addColumn<QString>("lineSaved");
        QTest::addColumn<QString>("nodeSaved");
        const QStringList dianxin = utf8List({"请选择服务器", "上海1", "上海2"});
        // Line index 5 of three lines selects nothing, so -1 is stored for both.
        QTest::newRow("line 5 of 3") << "5"
                                     << "0" << -1 << QStringList() << -1 << "-1"
                                     << "-1";
        // A valid line with node 9 of two selects the line but no node, storing 1 and -1.
        QTest::newRow("node 9 of 2") << "1"
                                     << "9" << 1 << utf8List({"北京1", "北京2"}) << -1 << "1"
                                     << "-1";
        // With no stored line the first is used, and node 2 of its three is still applied.
        QTest::newRow("node without line") << ""
                                           << "2" << 0 << dianxin << 2 << "0"
                                           << "2";
        // Neither "x1" nor "1x" counts as a number: both fall back to 0, so "1x" does not give 1.
        QTest::newRow("not a number") << "x1"
                                      << "1x" << 0 << dianxin << 0 << "0"
                                      << "0";
    }

    void rememberedIndexesAppliedAsStored() {
        QFETCH(QString, line);
        QFETCH(QString, node);
        QFETCH(int, lineSelected);
        QFETCH(QStringList, nodes);
        QFETCH(int, nodeSelected);
        QFETCH(QString, lineSaved);
        QFETCH(QString, nodeSaved);
        const std::string lineText = line.toStdString();
        const std::string nodeText = node.toStdString();
        remember(line.isEmpty() ? nullptr : lineText.c_str(),
                 node.isEmpty() ? nullptr : nodeText.c_str());
        {
            TForm1 form(setup(server_.baseAddress()));
            QCOMPARE(control<QComboBox>(form, "AreaTxt")->currentIndex(), lineSelected);
            QCOMPARE(control<QComboBox>(form, "AreaTxt")->count(), 3);
            QCOMPARE(items(control<QComboBox>(form, "IPAddrTxt")), nodes);
            QCOMPARE(control<QComboBox>(form, "IPAddrTxt")->currentIndex(), nodeSelected);
            if (lineSelected < 0)
                QCOMPARE(control<QComboBox>(form, "AreaTxt")->currentText(), QString());
            if (nodeSelected < 0)
                QCOMPARE(control<QComboBox>(form, "IPAddrTxt")->currentText(), QString());
            form.FormDestroy();
        }
        QCOMPARE(remembered("AREACombobox"), std::optional<std::string>(lineSaved.toStdString()));
        QCOMPARE(remembered("IPCombobox"), std::optional<std::string>(nodeSaved.toStdString()));
    }

    // A file at registryRoot_ stops any key from being made, so nothing is stored, no message is
    // shown and the next run starts at index 0.
    void withoutTheRightToWriteNothingIsRemembered() {
        // Even the administrator cannot make a key below a file, so this
        // stands for a store the user may not write.
        std::ofstream(registryRoot_) << "not a folder";
        {
            TForm1 first(setup(server_.baseAddress()));
            QTest::keyClick(control<QComboBox>(first, "AreaTxt"), Qt::Key_Down);
            control<QComboBox>(first, "IPAddrTxt")->setCurrentIndex(1);
            first.FormDestroy();
        }
        TForm1 second(setup(server_.baseAddress()));
        QVERIFY(messages_.empty());
        QCOMPARE(control<QComboBox>(second, "AreaTxt")->currentIndex(), 0);
        QCOMPARE(control<QComboBox>(second, "IPAddrTxt")->currentIndex(), 0);
        QCOMPARE(qirvo::test::fileContents(registryRoot_), std::string("not a folder"));
    }
};

QTEST_MAIN(Form1ServerListTest)
#include "form1_serverlist_test.moc"
