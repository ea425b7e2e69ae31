// The speed test from the main window's "测速" button to the lines of the
// speed-test window. The echoes run off the GUI thread: what a test does to
// the windows from inside an echo goes to the GUI thread first (onGui).
#include <fcntl.h>
#include <unistd.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "app/form1.h"
#include "controls/gbk_text.h"
#include "controls/message_box.h"
#include "controls/qt_event_loop.h"
#include "net/icmp_echo.h"
#include "support/find_control.h"
#include "support/local_http_server.h"
#include "support/temp_dir.h"
#include "windows/form4.h"

using qirvo::app::Form1Setup;
using qirvo::app::TForm1;
using qirvo::net::EchoOutcome;
using qirvo::net::EchoResult;
using qirvo::test::control;
using qirvo::windows::TForm4;

namespace {

// Used only on literal text that GBK can encode, since the result is dereferenced without a check.
std::string gbk(const char* utf8) { return *qirvo::controls::toGbk(QString::fromUtf8(utf8)); }

// Nodes of one line: a prompt, two servers, a node whose name holds the
// other prompt text, and one without an entry.
const std::string kServedList =
    gbk("[电信]\r\n请选择服务器=0\r\n上海1=127.0.0.1 1194 udp\r\n上海2=127.0.0.2 1194\r\n"
        "-选择服务器-=1.1.1.1\r\n空=\r\n");
// Indexes into IPAddrTxt, in the order the nodes appear in kServedList; makeWindows checks that
// all five arrive.
enum Node { kPrompt = 0, kShanghai1 = 1, kShanghai2 = 2, kOtherPrompt = 3, kNoEntry = 4 };

// Echoes that take their time the way the real client does (waiting through
// the window's wait on a descriptor that never becomes readable) and end as
// scripted. Records what it was asked and how deep calls nested.
class PacedEcho : public qirvo::net::EchoClient {
public:
    // Consumed front first, one result per finished echo. Once it is empty, every further echo
    // replies in 5 ms.
    std::deque<EchoResult> script;  // then replies of 5 ms
    // Time each echo spends in the window's wait before it answers; with 0 the loop is skipped and
    // wait is never called.
    int delayMs = 0;
    std::function<void(int call)> onEcho;  // at the start of each echo, counting from 1
    // Host and timeout of every echo, in call order. hosts.size() right after the push is also the
    // call number handed to onEcho.
    std::vector<std::string> hosts;
    std::vector<int> timeouts;
    // Number of echoes in progress. deepest keeps its largest value, so anything above 1 means one
    // echo started inside another.
    int depth = 0;
    int deepest = 0;

    // Nothing is ever written to the pipe, so waiting on its read end ends only by timeout or by
    // the window stopping the wait. If pipe2 fails, both ends stay -1.
    PacedEcho() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) == 0) {
            readEnd_ = fds[0];
            writeEnd_ = fds[1];
        }
    }
    ~PacedEcho() override {
        close(readEnd_);
        close(writeEnd_);
    }

    EchoResult echo(const std::string& host, int timeoutMs,
                    const qirvo::net::EchoWait& wait) override {
        timeouts.push_back(timeoutMs);
        hosts.push_back(host);
        // depth rises before onEcho runs, so an echo started from inside the hook counts as
        // nested.
        deepest = std::max(deepest, ++depth);
        if (onEcho) onEcho(static_cast<int>(hosts.size()));
        // The delay is spent in slices of the remaining time, rounded up so the last slice is
        // never 0 ms. With delayMs 150, the loop keeps waiting until 150 ms have passed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
        while (std::chrono::steady_clock::now() < deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // A false return from the window's wait means the run was stopped. The echo then ends
            // as Stopped and leaves the script untouched.
            if (!wait(readEnd_, static_cast<int>(left.count()))) {
                --depth;
                return {EchoOutcome::Stopped, 0};
            }
        }
        --depth;
        if (script.empty()) return {EchoOutcome::Reply, 5};
        const EchoResult next = script.front();
        script.pop_front();
        return next;
    }

private:
    int readEnd_ = -1;
    int writeEnd_ = -1;
};

// The real echo client, with a look at the "测速" button at every echo.
class WatchedEcho : public qirvo::net::EchoClient {
public:
    // Sends real ICMP echoes, so the results depend on what the machine allows.
    qirvo::net::IcmpEchoClient real;
    std::function<void()> onEcho;
    EchoResult echo(const std::string& host, int timeoutMs,
                    const qirvo::net::EchoWait& wait) override {
        // Runs on the echo's thread, before the echo goes out.
        if (onEcho) onEcho();
        return real.echo(host, timeoutMs, wait);
    }
};

// The GUI thread's hand-over for the tests' own visits from an echo's
// thread (made in initTestCase).
qirvo::controls::QtEventLoop* g_guiLoop = nullptr;

// Runs routine on the GUI thread and waits for it; from an echo's thread.
void onGui(QObject*, const std::function<void()>& routine) {
    // These locals stay valid for the posted routine because this function does not return until
    // the routine has set done.
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    // The first parameter is unused; every routine goes through the one shared GUI loop.
    g_guiLoop->post([&] {
        routine();
        std::lock_guard held(lock);
        done = true;
        changed.notify_one();
    });
    std::unique_lock held(lock);
    // The predicate covers spurious wakeups and a routine that finishes before the wait begins.
    changed.wait(held, [&] { return done; });
}

// Returns the speed-test list's rows as text, top to bottom.
QStringList lines(const TForm4& form4) {
    QStringList out;
    const auto* list = control<QListWidget>(form4, "ListBox1");
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

}  // namespace

class Form1SpeedTestTest : public QObject {
    Q_OBJECT

private:
    qirvo::controls::QtGuiBridge gui_;
    // Serves kServedList as the node list. It is started once in initTestCase and shared by all
    // tests.
    qirvo::test::LocalHttpServer server_;
    std::unique_ptr<qirvo::test::TempDir> temp_;
    std::vector<QString> messages_;
    std::unique_ptr<TForm1> form_;
    std::unique_ptr<TForm4> form4_;

    // Builds a fresh pair of windows for each test, pointed at the local server and a new temp
    // folder. By the time show returns, all five served nodes must be in IPAddrTxt with no message
    // shown.
    void makeWindows() {
        Form1Setup setup;
        setup.session.gui = &gui_;
        setup.openAddress = [](const std::string&) {};
        setup.killProcessByName = [](const std::string&) {};
        setup.session.contentBaseAddress = server_.baseAddress();
        setup.session.tempFolder = temp_->path().string() + "/";
        setup.session.registryRoot = temp_->file("registry");
        setup.showPlainMessage = [this](const QString& text) { messages_.push_back(text); };
        form_ = std::make_unique<TForm1>(std::move(setup));
        form4_ = std::make_unique<TForm4>();
        // Only the speed-test window is given; the other two sibling windows stay null.
        form_->setSiblingWindows(form4_.get(), nullptr, nullptr);
        form_->show();
        QVERIFY(messages_.empty());
        QCOMPARE(control<QComboBox>(*form_, "IPAddrTxt")->count(), 5);
    }

    // The speed-test window takes ownership of the echo client. The returned reference stays valid
    // while form4_ lives, which is until cleanup.
    PacedEcho& pacedEcho() {
        auto echo = std::make_unique<PacedEcho>();
        PacedEcho& ref = *echo;
        form4_->setEchoClient(std::move(echo));
        return ref;
    }

    // A node's name as the combo box shows it, already decoded from GBK.
    QString name(int node) const { return control<QComboBox>(*form_, "IPAddrTxt")->itemText(node); }

    // Presses a button and lets the event loop run until the test it started
    // (and any retest) is over.
    void pressAndWait(QAbstractButton* button) {
        // Waits for both conditions, so checks after this call see the run, and any retest,
        // finished and the button enabled again.
        button->click();
        QTRY_VERIFY_WITH_TIMEOUT(!form_->session().speedTestRunning() &&
                                     control<QPushButton>(*form_, "suiImageButton5")->isEnabled(),
                                 20000);
    }

private slots:
    // Static, so the loop outlives every test and every echo thread that posts to it.
    void initTestCase() {
        static qirvo::controls::QtEventLoop guiLoop;
        g_guiLoop = &guiLoop;
        server_.server.Get("/openclient/qirvolist.txt", [](const auto&, httplib::Response& res) {
            res.set_content(kServedList, "text/plain");
        });
        server_.start();
    }

    void init() {
        temp_ = std::make_unique<qirvo::test::TempDir>();
        messages_.clear();
        makeWindows();
    }

    void cleanup() {
        form_.reset();
        form4_.reset();
        temp_.reset();
    }

    // -1 leaves the node box with no current item.
    void promptOrEmptyNodeOnlyMovesTheFocus_data() {
        QTest::addColumn<int>("node");
        QTest::newRow("请选择服务器") << int(kPrompt);
        QTest::newRow("-选择服务器-") << int(kOtherPrompt);
        QTest::newRow("empty node box") << -1;
    }

    // None of these starts a test. Focus moves to the node box, the speed-test window stays hidden
    // and no echo is sent.
    void promptOrEmptyNodeOnlyMovesTheFocus() {
        QFETCH(int, node);
        PacedEcho& echo = pacedEcho();
        control<QComboBox>(*form_, "IPAddrTxt")->setCurrentIndex(node);
        // Focus is placed elsewhere first, so the check below proves that the click moved it.
        control<QLineEdit>(*form_, "Edit1")->setFocus();
        control<QPushButton>(*form_, "suiImageButton5")->click();
        QCOMPARE(form_->focusWidget(), control<QComboBox>(*form_, "IPAddrTxt"));
        QVERIFY(!form4_->isVisible());
        QVERIFY(echo.hosts.empty());
        QVERIFY(control<QPushButton>(*form_, "suiImageButton5")->isEnabled());
        QVERIFY(messages_.empty());
    }

    void eightLinesAgainstLoopback() {
        auto watched = std::make_unique<WatchedEcho>();
        WatchedEcho& echo = *watched;
        form4_->setEchoClient(std::move(watched));
        int echoes = 0;
        // Written on the GUI thread, read on the echoes' (Qt's blocking call
        // between them is out of ThreadSanitizer's sight).
        std::atomic<bool> enabledDuringARun{false};
        // Each echo asks the GUI thread whether the main button is enabled; a single yes fails the
        // test.
        echo.onEcho = [&] {
            ++echoes;
            onGui(form_.get(), [&] {
                if (control<QPushButton>(*form_, "suiImageButton5")->isEnabled())
                    enabledDuringARun = true;
            });
        };
        control<QComboBox>(*form_, "IPAddrTxt")->setCurrentIndex(kShanghai1);
        pressAndWait(control<QPushButton>(*form_, "suiImageButton5"));
        // A run that stops after its first echo with nothing listed is taken to mean the machine
        // cannot open an ICMP socket.
        if (echoes == 1 && control<QListWidget>(*form4_, "ListBox1")->count() == 0) {
            QSKIP("SKIPPED: no ICMP socket for this user (ping_group_range, CAP_NET_RAW)");
        }

        QCOMPARE(echoes, 8);
        QVERIFY(!enabledDuringARun);
        QVERIFY(control<QPushButton>(*form_, "suiImageButton5")->isEnabled());
        const QStringList listed = lines(*form4_);
        QCOMPARE(listed.size(), 8);
        // A line is the node name and four spaces, then either "<   1 ms" or ":=   " with a whole
        // number from 1 to 999 and " ms".
        const QRegularExpression format("^" + name(kShanghai1) +
                                        "    (<   1 ms|:=   [1-9][0-9]{0,2} ms)$");
        for (const QString& line : listed)
            QVERIFY2(format.match(line).hasMatch(), qPrintable(line));
        // Loopback answers fast enough that at least one reply is under a millisecond.
        QVERIFY(listed.contains(name(kShanghai1) + "    <   1 ms"));

        // The window, its place beside the main window and its look.
        QVERIFY(form4_->isVisible());
        // Placed 200 px right of and 100 px below the main window's corner.
        QCOMPARE(form4_->pos(), form_->pos() + QPoint(200, 100));
        QCOMPARE(form4_->windowTitle(), QString::fromUtf8("速度测试"));
    }

    // With echoes paced at 150 ms, timers keep firing, typing reaches the line edit and the list
    // grows while the run is still going.
    void windowsAnswerWhileEchoesAreOut() {
        PacedEcho& echo = pacedEcho();
        echo.delayMs = 150;
        std::atomic<bool> enabledDuringARun{false};
        echo.onEcho = [&](int) {
            onGui(form_.get(), [&] {
                if (control<QPushButton>(*form_, "suiImageButton5")->isEnabled())
                    enabledDuringARun = true;
            });
        };
        // A timer of the main window and a user typing, both during the run.
        int ticks = 0;
        QTimer timer;
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start();
        // At 300 ms the run is about two echoes in, so the typing lands mid-run.
        QTimer::singleShot(300, form_.get(), [this] {
            QTest::keyClicks(control<QLineEdit>(*form_, "Edit1"), "abc");
        });
        // At 500 ms, three echoes in, the list must be partly but not fully filled.
        QTimer::singleShot(500, form4_.get(), [this] {
            const int listed = control<QListWidget>(*form4_, "ListBox1")->count();
            QVERIFY(listed > 0 && listed < 8);
        });

        const auto start = std::chrono::steady_clock::now();
        control<QComboBox>(*form_, "IPAddrTxt")->setCurrentIndex(kShanghai1);
        pressAndWait(control<QPushButton>(*form_, "suiImageButton5"));
        const auto took = std::chrono::steady_clock::now() - start;

        QCOMPARE(echo.hosts.size(), size_t{8});
        QCOMPARE(lines(*form4_).size(), 8);
        // Eight echoes of at least 150 ms each take at least 1200 ms.
        QVERIFY(took >= std::chrono::milliseconds(8 * 150));
        // A 20 ms timer over at least 1.2 s could tick about 60 times; requiring 20 proves the
        // loop kept running while leaving room for a slow machine.
        QVERIFY2(ticks >= 20, qPrintable(QString::number(ticks)));
        QCOMPARE(control<QLineEdit>(*form_, "Edit1")->text(), QString("abc"));
        QVERIFY(!enabledDuringARun);
        QVERIFY(control<QPushButton>(*form_, "suiImageButton5")->isEnabled());
    }

    // The host is fixed when the run starts. Changing the node mid-run renames the later lines,
    // but every echo still goes to the first node's host.
    void renamedNodeChangesTheNameButNotTheHost() {
        PacedEcho& echo = pacedEcho();
        echo.onEcho = [this](int call) {
            // Renamed once the first three lines are listed, before the
            // fourth echo's reply arrives.
            if (call != 4) return;
            // Polls the GUI thread from the echo thread until three lines are listed. The fourth
            // echo is still open, so a fourth line cannot appear yet.
            for (std::atomic<int> listed{0}; listed.load() < 3;) {
                onGui(form_.get(),
                      [&] { listed = control<QListWidget>(*form4_, "ListBox1")->count(); });
            }
            onGui(form_.get(),
                  [this] { control<QComboBox>(*form_, "IPAddrTxt")->setCurrentIndex(kShanghai2); });
        };
        control<QComboBox>(*form_, "IPAddrTxt")->setCurrentIndex(kShanghai1);
        pressAndWait(control<QPushButton>(*form_, "suiImageButton5"));

        QCOMPARE(echo.hosts, std::vector<std::string>(8, "127.0.0.1"));
        // Every echo is sent with a 1000 ms timeout.
        QCOMPARE(echo.timeouts, std::vector<int>(8, 1000));
        const QStringList listed = lines(*form4_);
        QCOMPARE(listed.size(), 8);
        for (int i = 0; i < 8; ++i) {
            // Lines one to three carry the old name, and lines four to eight carry the new one.
            QCOMPARE(listed[i], name(i < 3 ? kShanghai1 : kShanghai2) + "    :=   5 ms");
        }
    }

    // The speed-test window's own button runs eight more echoes. It empties the list before the
    // first of them and puts the window back beside the main window.
    void retestEmptiesTheListFirstAndComesBackToItsPlace() {
        PacedEcho& echo = pacedEcho();
        control<QComboBox>(*form_, "IPAddrTxt")->setCurrentIndex(kShanghai1);
        pressAndWait(control<QPushButton>(*form_, "suiImageButton5"));
        QCOMPARE(lines(*form4_).size(), 8);

        // Moved away, so the retest has to put the window back.
        form4_->move(form4_->pos() + QPoint(33, 44));
        std::atomic<int> listedWhenTheRetestBegan{-1};
        echo.onEcho = [&](int call) {
            // Call 9 is the retest's first echo, because the first run made calls 1 to 8.
            if (call == 9)
                onGui(form_.get(), [&] {
                    listedWhenTheRetestBegan = control<QListWidget>(*form4_, "ListBox1")->count();
                });
        };
        // Only the retest's first echo times out; the rest reply in 5 ms.
        echo.script = {{EchoOutcome::TimedOut, 1000}};
        pressAndWait(control<QPushButton>(*form4_, "Button1"));

        QCOMPARE(listedWhenTheRetestBegan.load(), 0);
        QCOMPARE(echo.hosts.size(), size_t{16});
        const QStringList listed = lines(*form4_);
        QCOMPARE(listed.size(), 8);
        // A timed-out echo lists "Request timed out." in place of a time.
        QCOMPARE(listed.first(), name(kShanghai1) + "    :=   Request timed out.");
        QCOMPARE(form4_->pos(), form_->pos() + QPoint(200, 100));
        QVERIFY(control<QPushButton>(*form_, "suiImageButton5")->isEnabled());
    }

    // A retest pressed mid-run stops the current run and starts eight echoes afresh, one at a
    // time.
    void retestDuringARunStartsOverWithoutNesting() {
        PacedEcho& echo = pacedEcho();
        echo.delayMs = 100;
        echo.onEcho = [this](int call) {
            // Pressed while the third echo waits, through the event queue.
            if (call == 3) {
                onGui(form4_.get(), [this] {
                    // Deferred by a timer, so the click comes from the event loop while the third
                    // echo waits, not from inside the onGui call.
                    QTimer::singleShot(20, form4_.get(), [this] {
                        control<QPushButton>(*form4_, "Button1")->click();
                    });
                });
            }
        };
        control<QComboBox>(*form_, "IPAddrTxt")->setCurrentIndex(kShanghai1);
        pressAndWait(control<QPushButton>(*form_, "suiImageButton5"));

        // At no point was more than one echo in progress.
        QCOMPARE(echo.deepest, 1);
        // Three echoes from the stopped run, then eight from the new one; only the new run's eight
        // lines remain.
        QCOMPARE(echo.hosts.size(), size_t{3 + 8});
        QCOMPARE(lines(*form4_).size(), 8);
        QVERIFY(control<QPushButton>(*form_, "suiImageButton5")->isEnabled());
    }

    void failureEndsTheTestSilently_data() {
        QTest::addColumn<int>("failure");
        QTest::newRow("unresolvable host") << int(EchoOutcome::Unresolvable);
        QTest::newRow("socket refused") << int(EchoOutcome::SocketRefused);
        QTest::newRow("send failed") << int(EchoOutcome::SendFailed);
    }

    // Two replies, then a failure: the run stops after the third echo, keeps the first two lines
    // and shows no message.
    void failureEndsTheTestSilently() {
        QFETCH(int, failure);
        PacedEcho& echo = pacedEcho();
        echo.script = {{EchoOutcome::Reply, 0},
                       {EchoOutcome::Reply, 1},
                       {static_cast<EchoOutcome>(failure), 0}};
        control<QComboBox>(*form_, "IPAddrTxt")->setCurrentIndex(kShanghai1);
        pressAndWait(control<QPushButton>(*form_, "suiImageButton5"));

        QCOMPARE(echo.hosts.size(), size_t{3});
        // A 0 ms reply is listed as under one millisecond, and a 1 ms reply as ":=   1 ms".
        QCOMPARE(lines(*form4_), QStringList({name(kShanghai1) + "    <   1 ms",
                                              name(kShanghai1) + "    :=   1 ms"}));
        QVERIFY(control<QPushButton>(*form_, "suiImageButton5")->isEnabled());
        QVERIFY(messages_.empty());
        // No modal box is left open.
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    // A node without an entry shows the empty speed-test window but sends no echo.
    void nodeWithoutEntryEndsAtOnce() {
        PacedEcho& echo = pacedEcho();
        control<QComboBox>(*form_, "IPAddrTxt")->setCurrentIndex(kNoEntry);
        pressAndWait(control<QPushButton>(*form_, "suiImageButton5"));
        QVERIFY(echo.hosts.empty());
        QVERIFY(form4_->isVisible());
        QCOMPARE(control<QListWidget>(*form4_, "ListBox1")->count(), 0);
        QVERIFY(control<QPushButton>(*form_, "suiImageButton5")->isEnabled());
        QVERIFY(messages_.empty());
    }

    void closingAWindowEndsTheRun_data() {
        QTest::addColumn<bool>("mainWindow");
        QTest::newRow("speed-test window") << false;
        QTest::newRow("main window") << true;
    }

    // Closing either window during the second echo stops the run. The stopped echo lists nothing,
    // so only the first echo's line remains.
    void closingAWindowEndsTheRun() {
        QFETCH(bool, mainWindow);
        PacedEcho& echo = pacedEcho();
        echo.delayMs = 200;
        echo.onEcho = [&](int call) {
            QWidget* window = mainWindow ? static_cast<QWidget*>(form_.get()) : form4_.get();
            if (call == 2) {
                onGui(window, [window] {
                    // The close is deferred through a timer, so it happens while the second echo
                    // sits in its wait.
                    QTimer::singleShot(20, window, [window] { window->close(); });
                });
            }
        };
        control<QComboBox>(*form_, "IPAddrTxt")->setCurrentIndex(kShanghai1);
        pressAndWait(control<QPushButton>(*form_, "suiImageButton5"));

        QCOMPARE(echo.hosts.size(), size_t{2});
        QCOMPARE(lines(*form4_).size(), 1);
        QVERIFY(control<QPushButton>(*form_, "suiImageButton5")->isEnabled());
    }
};

QTEST_MAIN(Form1SpeedTestTest)
#include "form1_speedtest_test.moc"
