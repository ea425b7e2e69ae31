// Log-in to disconnect through the main window, with the stand-in tunnel
// program playing a script and a local account service answering.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/form1.h"
#include "controls/gbk_text.h"
#include "controls/message_box.h"
#include "controls/status_panel.h"
#include "controls/tray_icon.h"
#include "platform/gbk.h"
#include "support/fake_gui_bridge.h"
#include "support/find_control.h"
#include "support/local_http_server.h"
#include "support/program_record.h"
#include "support/temp_dir.h"
#include "tunnel/connect_state.h"
#include "tunnel/connection_clock.h"
#include "windows/form4.h"
#include "windows/form5.h"
#include "windows/form6.h"

using qirvo::app::Form1Setup;
using qirvo::app::TForm1;
using qirvo::test::control;

namespace {

const char* const kAddressLine =
    "@write Thu Dec 10 Notified TAP-Win32 driver to set a DHCP IP/netmask of "
    "10.8.0.6/255.255.255.252 on interface tun0\\n";
// Value the session's clock starts at in every test; ConnectStartText is compared with
// FormatConnectStart(kStart), and moving the clock by 25 * 3600 = 90000 seconds must read
// 25:00:00, so hours are not wrapped at 24.
const std::time_t kStart = 1'800'000'000;
// Generous: the monitor, the account request and the stand-in all run at
// once on a loaded machine, or under a sanitizer.
constexpr int kWaitMs = 30000;

// Test literals are UTF-8 source text, while the window's texts are QStrings, so expected texts go
// through this before comparing.
QString utf8(const char* text) { return QString::fromUtf8(text); }


}  // namespace

// Drives the main window from log-in to disconnect against the tunnel program copied into a fresh
// folder for each test, and against a local HTTP service answering the account query. The test
// plays the user through the window's click handlers and watches the status panels, the sibling
// windows and what the program records. It also steers the session's clock by hand.
class Form1ConnectTest : public QObject {
    Q_OBJECT

private:
    // Fresh folder per test, holding the program copy, its script, the node list, the registry
    // root and the program's records.
    std::unique_ptr<qirvo::test::TempDir> dir_;
    // The window's exit writes its settings file in the current folder.
    std::unique_ptr<qirvo::test::CurrentDirGuard> cwd_;
    // Path string of dir_, used both as the program folder and, with a trailing slash, as the
    // temporary folder.
    std::string folder_;
    // Used unless makeForm is asked for the real bridge, which only the credential-wait test
    // needs.
    qirvo::test::FakeGuiBridge fakeGui_;
    qirvo::controls::QtGuiBridge qtGui_;
    // Rebuilt in init for each test; resetting it mid-test makes the account query fail, as
    // accountQueryButton does.
    std::unique_ptr<qirvo::test::LocalHttpServer> accounts_;
    // Atomic because the handler runs on the server's thread while the test thread reads the
    // count.
    std::atomic<int> accountRequests_{0};
    std::atomic<bool> holdAnswers_{false};  // the service keeps requests waiting
    // Written by the server thread and read by the test, so both sides take accountLock_.
    std::string lastAccountBody_;
    std::mutex accountLock_;
    // Everything the window passes to showPlainMessage, in order.
    QStringList messages_;
    // Each tray balloon as "title|text"; stays empty when the tray is absent or no account answer
    // came.
    QStringList balloons_;
    // Returned by the session's now hook; tests move it forward to make the connection clock
    // advance.
    std::time_t now_ = kStart;
    std::unique_ptr<TForm1> form_;
    std::unique_ptr<qirvo::windows::TForm4> form4_;
    std::unique_ptr<qirvo::windows::TForm5> form5_;
    std::unique_ptr<qirvo::windows::TForm6> form6_;

    // The service's answer, sent in GBK bytes; the window's labels are compared with
    // fromGbk(kAnswer).
    const std::string kAnswer = qirvo::platform::gbkText("帐户：alice\r\n剩余：30天");

    // The tunnel program's script: what it writes once it has the answers.
    void writeScript(const std::vector<std::string>& afterAnswers, bool prompt = true) {
        // Overwritten on each call, so a test's last script is the one the program plays.
        std::ofstream out(folder_ + "/tovar.dat");
        // Points the program at folder_, where recorded() later reads what it received and its
        // pid.
        out << "@event-folder " << folder_ << "\n";
        // With the prompt, the program asks once and reads two lines, which the window answers
        // with the account and password; without it the window waits for a prompt that never
        // comes.
        if (prompt) out << "@write Enter Auth Username:\n@read 2\n";
        for (const auto& line : afterAnswers) out << line << "\n";
        out << "@wait-stop\n";
    }

    // tray decides whether the tray icon reports itself usable; accountServer false points the
    // account query at an address nothing answers.
    void makeForm(bool tray, bool realGui = false, bool accountServer = true) {
        Form1Setup setup;
        setup.session.gui = realGui ? static_cast<qirvo::platform::GuiBridge*>(&qtGui_) : &fakeGui_;
        // Opening addresses and killing processes by name are made no-ops so a test touches
        // nothing outside its folder.
        setup.openAddress = [](const std::string&) {};
        setup.killProcessByName = [](const std::string&) {};
        setup.session.contentBaseAddress =
            "http://127.0.0.1:1";  // nothing answers: the copy is used
        // Every folder the session uses lies under folder_, so cleanup's removal of dir_ takes it
        // all away.
        setup.session.tempFolder = folder_ + "/";
        setup.session.registryRoot = folder_ + "/registry";
        setup.showPlainMessage = [this](const QString& text) { messages_ << text; };
        setup.session.programDir = folder_ + "/";
        setup.session.tunnelEventFolder = folder_;
        // Both choices end in the same path, so only the host decides whether the query is
        // answered.
        setup.session.accountQueryAddress =
            (accountServer ? accounts_->baseAddress() : std::string("http://127.0.0.1:1")) +
            "/vpnadmin/useradmin/vpnclient.php";
        // Captures this, so later changes to now_ reach the session without rebuilding the window.
        setup.session.now = [this] { return now_; };
        form_ = std::make_unique<TForm1>(std::move(setup));
        form4_ = std::make_unique<qirvo::windows::TForm4>();
        form5_ = std::make_unique<qirvo::windows::TForm5>();
        form6_ = std::make_unique<qirvo::windows::TForm6>();
        // The sibling windows must be in place before show, since the connect flow moves and shows
        // form6 and form5.
        form_->setSiblingWindows(form4_.get(), form5_.get(), form6_.get());
        control<qirvo::controls::TrayIcon>(*form_, "CnTrayIcon1")
            ->setStandIn({tray, [this](const QString& title, const QString& text) {
                              balloons_ << title + "|" + text;
                              return true;
                          }});
        // A known position lets tests compare form5 and form6 placement with the main window.
        form_->move(100, 80);
        form_->show();
        control<QComboBox>(*form_, "IPAddrTxt")->setCurrentIndex(0);
        control<QLineEdit>(*form_, "Edit1")->setText("alice");
        // Padded on purpose: the program and the account service must receive "secret" trimmed.
        control<QLineEdit>(*form_, "Edit2")->setText(" secret ");
        // Start-up may already have reported through showPlainMessage; clearing keeps each test to
        // its own messages.
        messages_.clear();
    }

    QString mainStatus() const {
        return control<qirvo::controls::StatusPanel>(*form_, "suiImagePanel1")->text();
    }
    QString sideStatus() const {
        return control<qirvo::controls::StatusPanel>(*form6_, "suiImagePanel1")->text();
    }
    // Lines the program wrote of the given kind ("stdin", "pid") under folder_.
    std::vector<std::string> recorded(const std::string& kind) const {
        return qirvo::test::recordedLines(folder_, kind);
    }

private slots:
    void init() {
        dir_ = std::make_unique<qirvo::test::TempDir>();
        cwd_ = std::make_unique<qirvo::test::CurrentDirGuard>(dir_->path());
        folder_ = dir_->path().string();
        // TUNNEL_PROGRAM is supplied by the build; the window starts the copy named vpn.exe from
        // programDir.
        std::filesystem::copy_file(TUNNEL_PROGRAM, folder_ + "/vpn.exe");
        // The node list the window reads once the content download fails; index 1's value is 32
        // bytes (three 10-digit groups and two spaces), over the 29-byte limit tested below.
        std::ofstream(folder_ + "/brenixlist.txt")
            << qirvo::platform::gbkText("[电信]\r\n上海1=127.0.0.1 1194\r\n长节点=1234567890 1234567890 1234567890\r\n");
        accounts_ = std::make_unique<qirvo::test::LocalHttpServer>();
        accountRequests_ = 0;
        holdAnswers_ = false;
        // The handler runs on the server's own thread for each POST to the account path.
        accounts_->server.Post(
            "/vpnadmin/useradmin/vpnclient.php",
            [this](const httplib::Request& request, httplib::Response& response) {
                ++accountRequests_;
                // While holdAnswers_ is set the request is held for up to 6000 × 10 ms = 60 s, far
                // longer than the 3000 ms the quick-exit test allows.
                for (int i = 0; holdAnswers_.load() && i < 6000; ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                {
                    std::lock_guard lock(accountLock_);
                    lastAccountBody_ = request.body;
                }
                // Every request gets the same answer whatever the body held.
                response.set_content(kAnswer, "text/plain");
            });
        accounts_->start();
        messages_.clear();
        balloons_.clear();
        now_ = kStart;
    }

    // Teardown order matters: the tunnel is shut before the window dies, the service stops before
    // the folders go, and the current folder is restored before dir_ is removed.
    void cleanup() {
        if (form_) {
            // Ends the stand-in whatever the test left it doing.
            form_->session().tunnel().ShutdownTunnel(0);
            form_.reset();
        }
        form4_.reset();
        form5_.reset();
        form6_.reset();
        accounts_.reset();
        cwd_.reset();
        dir_.reset();
    }

    // Each row is a log-in that must be refused before anything is launched.
    void refusedChecksStartNothing_data() {
        QTest::addColumn<int>("node");  // index in the node box; -1: none
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focused");
        // Index -1 leaves the node box empty; that refusal shows no message and only moves focus
        // to the node box.
        QTest::newRow("no node") << -1 << "alice" << QString() << "IPAddrTxt";
        QTest::newRow("no account") << 0 << "" << utf8("请输入用户名") << "Edit1";
        // 50 bytes, one over the 49-byte account limit the message states.
        QTest::newRow("account too long")
            << 0 << QString(50, 'a') << utf8("帐户名太长，最多49个字节（24个汉字）") << "Edit1";
        QTest::newRow("node entry too long")
            << 1 << "alice" << utf8("节点地址太长，最多29个字节，请选择其他节点") << "IPAddrTxt";
    }

    // A refused log-in must leave no program record, the status disconnected and no user name on
    // the tunnel.
    void refusedChecksStartNothing() {
        QFETCH(int, node);
        QFETCH(QString, account);
        QFETCH(QString, message);
        QFETCH(QString, focused);
        writeScript({});
        makeForm(true);
        // Without an active window focusWidget() could be null and the focus check would not hold.
        QApplication::setActiveWindow(form_.get());
        control<QComboBox>(*form_, "IPAddrTxt")->setCurrentIndex(node);
        control<QLineEdit>(*form_, "Edit1")->setText(account);
        form_->suiImageButton1Click();
        QCOMPARE(messages_, message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(QApplication::focusWidget()->objectName(), focused);
        QVERIFY(!std::filesystem::exists(folder_ + "/vpn-record.txt"));
        QCOMPARE(mainStatus(), utf8("  断开"));
        QVERIFY(form_->session().tunnel().UserName.empty());
    }

    void connectsAndDisconnects_data() {
        QTest::addColumn<bool>("tray");
        QTest::newRow("with a tray") << true;
        QTest::newRow("without a tray") << false;
    }

    // Follows one full session, run with and without a tray, since the window's placement and the
    // account text differ between the two.
    void connectsAndDisconnects() {
        QFETCH(bool, tray);
        writeScript(
            {"@write first line\\n", kAddressLine, "@write Initialization Sequence Completed\\n"});
        makeForm(tray);
        form_->suiImageButton1Click();
        // The answers went to the program as trimmed texts, and the node's
        // entry went on as its remote.
        QTRY_COMPARE_WITH_TIMEOUT(recorded("stdin"), (std::vector<std::string>{"alice", "secret"}),
                                  kWaitMs);
        // The whole entry after the node's name goes on, port included.
        QCOMPARE(form_->session().CurrentNodeValue(), std::string("127.0.0.1 1194"));
        QVERIFY(form_->session().tunnel().ConfigName.view() == "tovar.dat");

        // Connection comes from the monitor on another thread, hence the waiting compares here and
        // for Timer1.
        QTRY_VERIFY_WITH_TIMEOUT(form_->connected(), kWaitMs);
        QCOMPARE(mainStatus(), utf8("连接成功"));
        QCOMPARE(sideStatus(), utf8("连接成功"));
        QVERIFY(!control<QPushButton>(*form_, "suiImageButton1")->isEnabled());
        QVERIFY(!control<QComboBox>(*form_, "ComboBox1")->isEnabled());
        QVERIFY(control<QPushButton>(*form_, "suiImageButton2")->isEnabled());
        QCOMPARE(control<QLabel>(*form6_, "Label1")->text(), QString("10.8.0.6"));
        QTRY_VERIFY_WITH_TIMEOUT(control<QTimer>(*form_, "Timer1")->isActive(), kWaitMs);
        QCOMPARE(form_->session().ConnectStartText(), qirvo::tunnel::FormatConnectStart(kStart));
        // One connected notification brings exactly one account request.
        QCOMPARE(accountRequests_.load(), 1);
        {
            std::lock_guard lock(accountLock_);
            // The query body carries the trimmed account and password, with a trailing ampersand.
            QCOMPARE(lastAccountBody_, std::string("UserID=alice&Upassword=secret&"));
        }
        const QString answer = qirvo::controls::fromGbk(kAnswer);
        // With a tray, both windows hide and the account text goes out as a balloon titled with
        // the tray hint.
        if (tray) {
            QVERIFY(!form_->isVisible());
            QVERIFY(form_->hiddenToTray());
            QVERIFY(!form6_->isVisible());
            QCOMPARE(balloons_, QStringList{utf8("Qirvo普通加速器 9.0|") + answer});
            QCOMPARE(control<QLabel>(*form6_, "Label3")->text(), answer);
        } else {
            // Without a tray the connected window stands exactly over the
            // main window, which waits hidden, and it alone shows the account
            // text, since no balloon can.
            QVERIFY(!form_->isVisible());
            QVERIFY(form6_->isVisible());
            // The connected window stands at the main window's position set in makeForm.
            QCOMPARE(form6_->pos(), form_->pos());
            QVERIFY(balloons_.isEmpty());
            QCOMPARE(control<QLabel>(*form6_, "Label3")->text(), answer);
            // Its close box keeps it on the task bar instead of leaving no
            // window at all.
            form6_->close();
            QVERIFY(form6_->isVisible());
            QVERIFY(form6_->isMinimized());
        }
        QCOMPARE(control<qirvo::controls::TrayIcon>(*form_, "CnTrayIcon1")->hint(),
                 utf8("Qirvo普通加速器 9.0"));

        // The clock shows the true duration.
        now_ = kStart + 25 * 3600;
        form_->Timer1Timer();
        QCOMPARE(control<QLabel>(*form6_, "Label2")->text(), QString("25:00:00"));

        // Disconnecting restores the log-in controls, stops the clock and sets the tray hint.
        form_->suiImageButton2Click();
        QCOMPARE(mainStatus(), utf8("连接已断开"));
        QCOMPARE(sideStatus(), utf8("连接已断开"));
        QVERIFY(!form_->connected());
        QVERIFY(control<QPushButton>(*form_, "suiImageButton1")->isEnabled());
        QVERIFY(control<QComboBox>(*form_, "ComboBox1")->isEnabled());
        QVERIFY(!control<QPushButton>(*form_, "suiImageButton2")->isEnabled());
        QVERIFY(!control<QTimer>(*form_, "Timer1")->isActive());
        QCOMPARE(control<qirvo::controls::TrayIcon>(*form_, "CnTrayIcon1")->hint(),
                 utf8("连接已断开!"));
        // The program's end is reported asynchronously, so this waits for the connection state to
        // reach tsEnded.
        QTRY_COMPARE_WITH_TIMEOUT(form_->session().tunnel().Options.Connections[0].State.load(),
                                  int32_t{qirvo::tunnel::tsEnded}, kWaitMs);
    }

    // A connected notification already queued when the user disconnects must not bring back the
    // connected state, the clock or a balloon.
    void aNotificationArrivingAfterTheDisconnectIsDropped() {
        writeScript({});
        makeForm(true);
        // A connected notification the monitor made just before the stop,
        // still on its way to the window when "断  开" runs.
        auto options = std::make_unique<qirvo::tunnel::TunnelOptions>();
        options->Connections[0].State.store(qirvo::tunnel::tsConnected);
        options->Connections[0].Address.assign("10.8.0.6");
        // Queued before the disconnect so that it reaches the window only after
        // suiImageButton2Click has run.
        form_->session().TunnelStateNotify(options.get());
        form_->suiImageButton2Click();
        // The stale changes are due at once; let the window take them.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QVERIFY(!form_->connected());
        QCOMPARE(mainStatus(), utf8("连接已断开"));
        QVERIFY(!control<QTimer>(*form_, "Timer1")->isActive());
        QVERIFY(balloons_.isEmpty());
    }

    // AUTH_FAILED is followed by another line because the refusal only shows once the next line
    // arrives; no account request is made.
    void refusalShowsFromTheNextLine() {
        writeScript({"@write AUTH: Received AUTH_FAILED control message\\n", "@write next\\n"});
        makeForm(true);
        form_->suiImageButton1Click();
        QTRY_COMPARE_WITH_TIMEOUT(mainStatus(), utf8("用户名和密码无效"), kWaitMs);
        QCOMPARE(sideStatus(), utf8("用户名和密码无效！"));
        QVERIFY(control<QPushButton>(*form_, "suiImageButton1")->isEnabled());
        QVERIFY(!control<QPushButton>(*form_, "suiImageButton2")->isEnabled());
        QVERIFY(!form_->connected());
        QCOMPARE(accountRequests_.load(), 0);
    }

    // Every line while connected brings a fresh notification; the restart line shows the
    // reconnecting status and stops Timer1, yet the window still counts as connected.
    void everyLineWhileConnectedRepeatsAndARestartStopsTheClock() {
        writeScript({kAddressLine, "@write one\\n", "@write two\\n",
                     "@write SIGUSR1[soft,ping-restart] received, process restarting\\n",
                     "@write three\\n"});
        makeForm(true);
        form_->suiImageButton1Click();
        QTRY_COMPARE_WITH_TIMEOUT(mainStatus(), utf8("正在重新连接服务..."), kWaitMs);
        QCOMPARE(sideStatus(), utf8("正在重新连接服务..."));
        // Connected notifications came with "one", "two" and the restart line.
        QTRY_COMPARE_WITH_TIMEOUT(accountRequests_.load(), 3, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(balloons_.size(), 3, kWaitMs);
        QVERIFY(!control<QTimer>(*form_, "Timer1")->isActive());
        QVERIFY(form_->connected());
    }

    // Without an account answer the connection still completes, while the earlier account text,
    // the tray hint and the start time stay as they were.
    void unreachableAccountServiceStillConnects() {
        writeScript({kAddressLine, "@write one\\n"});
        makeForm(true, false, false);
        form6_->showAccountText("earlier");
        form_->suiImageButton1Click();
        QTRY_VERIFY_WITH_TIMEOUT(control<QTimer>(*form_, "Timer1")->isActive(), kWaitMs);
        QVERIFY(form_->connected());
        QVERIFY(balloons_.isEmpty());
        QCOMPARE(control<QLabel>(*form6_, "Label3")->text(), QString("earlier"));
        QCOMPARE(control<qirvo::controls::TrayIcon>(*form_, "CnTrayIcon1")->hint(),
                 utf8("Qirvo普通加速器 9.0"));
        QCOMPARE(form_->session().ConnectStartText(), qirvo::tunnel::FormatConnectStart(kStart));
    }

    // Holds the monitor inside an account request and checks that shutting down and destroying the
    // window take under 3000 ms.
    void exitWhileTheAccountRequestWaitsIsQuick() {
        writeScript({kAddressLine, "@write one\\n"});
        holdAnswers_ = true;
        makeForm(true);
        form_->suiImageButton1Click();
        QTRY_COMPARE_WITH_TIMEOUT(accountRequests_.load(), 1, kWaitMs);
        // The monitor is inside the request now; the exit must not wait for
        // the service (nor for the request's own time-out).
        QElapsedTimer clock;
        clock.start();
        form_->session().tunnel().ShutdownTunnel(0);
        form_->FormDestroy();
        form_.reset();
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        // Lets the held handler return so the server can stop in cleanup.
        holdAnswers_ = false;
    }

    // The disconnect button of the connected window disconnects at once, keeps that window up for
    // a pause, then brings back the main window out of the tray.
    void connectedWindowDisconnectLeadsBack() {
        writeScript({kAddressLine, "@write one\\n"});
        makeForm(true);
        form_->suiImageButton1Click();
        QTRY_VERIFY_WITH_TIMEOUT(control<QTimer>(*form_, "Timer1")->isActive(), kWaitMs);
        form_->N1Click();  // hidden and connected: the connected window comes
        QVERIFY(form6_->isVisible());
        control<QPushButton>(*form6_, "Button1")->click();
        QCOMPARE(mainStatus(), utf8("连接已断开"));
        QVERIFY(form6_->isVisible());  // for the pause
        QTRY_VERIFY_WITH_TIMEOUT(!form6_->isVisible(), kWaitMs);
        QVERIFY(form_->isVisible());
        QVERIFY(!form_->hiddenToTray());
    }

    // N2 toggles between log-in and disconnect by connection state; N3 quits, emitting closed once
    // and leaving the status to the stop notification.
    void trayEntriesConnectDisconnectAndQuit() {
        writeScript({kAddressLine, "@write one\\n"});
        makeForm(true);
        form_->N2Click();  // not connected: a log-in
        QTRY_VERIFY_WITH_TIMEOUT(form_->connected(), kWaitMs);
        form_->N2Click();  // connected: a disconnect
        QVERIFY(!form_->connected());
        QCOMPARE(mainStatus(), utf8("连接已断开"));

        form_->N2Click();
        QTRY_VERIFY_WITH_TIMEOUT(form_->connected(), kWaitMs);
        QSignalSpy closed(form_.get(), &TForm1::closed);
        form_->N3Click();
        QCOMPARE(closed.count(), 1);
        // "退出" leaves the texts to the stop notification.
        QCOMPARE(mainStatus(), utf8("正在停止连接服务..."));
        // Read without waiting: by the time N3Click returns the connection has already reached
        // tsEnded.
        QCOMPARE(form_->session().tunnel().Options.Connections[0].State.load(),
                 int32_t{qirvo::tunnel::tsEnded});
    }

    // The script never prompts, so the launch sits waiting for the credential prompt; closing then
    // must end the launch and its program.
    void closingDuringTheCredentialWaitEndsTheLaunch() {
        writeScript({}, false);  // never asks
        makeForm(true, true);
        // Closes the window from inside the wait, once the program runs.
        pid_t pid = 0;
        // Polls every 20 ms until the program records its pid, then closes the window from inside
        // the wait.
        QTimer closer;
        connect(&closer, &QTimer::timeout, form_.get(), [&] {
            if (recorded("pid").empty()) return;
            pid = std::stoi(recorded("pid").front());
            closer.stop();
            form_->close();
        });
        closer.start(20);
        form_->suiImageButton1Click();  // the launch goes on in the background
        QTRY_VERIFY_WITH_TIMEOUT(pid > 0, kWaitMs);
        QVERIFY(!form_->session().tunnel().Launching());
        // The status is left at the credential check text the launch had reached.
        QCOMPARE(mainStatus(), utf8("正在核对用户名和密码."));
        // The program it started was ended and collected.
        QVERIFY(kill(pid, 0) != 0);
    }

    // An empty account refuses the query without a request; a padded one sends it on a thread and
    // shows form5 beside the main window; a lost service reports an error and clears the old text.
    void accountQueryButton() {
        writeScript({});
        makeForm(true);
        control<QLineEdit>(*form_, "Edit1")->clear();
        form_->Button2Click();
        QVERIFY(!form5_->isVisible());
        QVERIFY(control<QLineEdit>(*form_, "Edit1")->hasFocus() ||
                QApplication::focusWidget() == nullptr ||
                QApplication::focusWidget() == control<QLineEdit>(*form_, "Edit1"));
        QCOMPARE(accountRequests_.load(), 0);

        control<QLineEdit>(*form_, "Edit1")->setText(" alice ");
        form_->Button2Click();  // the request goes out on a thread of its own
        QTRY_VERIFY_WITH_TIMEOUT(form5_->isVisible(), kWaitMs);
        QCOMPARE(accountRequests_.load(), 1);
        QVERIFY(messages_.isEmpty());
        QCOMPARE(form5_->findChild<QLabel*>("Label1")->text(), qirvo::controls::fromGbk(kAnswer));
        QVERIFY(!form5_->isModal());
        // form5 opens 200 to the right and 100 below the main window's position.
        QCOMPARE(form5_->pos(), form_->pos() + QPoint(200, 100));

        accounts_.reset();  // the service is gone
        form5_->findChild<QLabel*>("Label1")->setText("stale");
        form_->Button2Click();
        QTRY_COMPARE_WITH_TIMEOUT(messages_, QStringList{utf8("查询出错，请稍后再试")}, kWaitMs);
        QCOMPARE(form5_->findChild<QLabel*>("Label1")->text(), QString());
    }
};

QTEST_MAIN(Form1ConnectTest)
#include "form1_connect_test.moc"
