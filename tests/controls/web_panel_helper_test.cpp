// The life of the web panel helper, with a stand-in helper that draws
// nothing (fake_panel_helper.cpp), on the offscreen platform.
#include "controls/web_panel_helper.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <cerrno>
#include <optional>

#include "controls/helper_channel.h"
#include "controls/web_panel.h"
#include "support/temp_dir.h"

using qirvo::controls::WebPanel;
using qirvo::controls::WebPanelHelper;

namespace {

// What the process writes to standard error while it lives.
class StderrCapture {
public:
    explicit StderrCapture(const std::string& path) : path_(path) {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(file, STDERR_FILENO);
        close(file);
    }
    ~StderrCapture() {
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    QStringList lines() const {
        std::fflush(stderr);
        return QString::fromStdString(qirvo::test::fileContents(path_)).split('\n', Qt::SkipEmptyParts);
    }

private:
    std::string path_;
    int saved_;
};

bool processGone(qint64 pid) { return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

}  // namespace

class WebPanelHelperTest : public QObject {
    Q_OBJECT

    qirvo::test::TempDir temp_;
    QString log_;

    // A window with the two panels, pointed at their pages bottom first
    // (the top one was pointed elsewhere before, so it is panel 1).
    struct Window {
        QWidget window;
        WebPanel* top = new WebPanel(&window);
        WebPanel* bottom = new WebPanel(&window);
        Window() {
            top->setLive(true);
            bottom->setLive(true);
            top->setGeometry(1, 0, 315, 113);
            bottom->setGeometry(1, 278, 315, 113);
            top->navigate("http://127.0.0.1:1/earlier.htm");
            bottom->navigate("http://127.0.0.1:1/openclient/bot.htm");
            top->navigate("http://127.0.0.1:1/openclient/top.htm");
        }
    };

    void useHelper(const QString& mode, int pingTimeoutMs = 5000,
                   const QString& program = FAKE_PANEL_HELPER) {
        WebPanelHelper::Setup setup;
        setup.program = program;
        setup.arguments = {log_, mode};
        setup.pingInterval = std::chrono::milliseconds(50);
        setup.pingTimeout = std::chrono::milliseconds(pingTimeoutMs);
        setup.startTimeout = std::chrono::milliseconds(pingTimeoutMs);
        setup.withoutDisplay = true;
        WebPanelHelper::shared().setSetup(setup);
    }

    QStringList sent() const {
        QStringList lines = QString::fromStdString(qirvo::test::fileContents(log_.toStdString()))
                                .split('\n', Qt::SkipEmptyParts);
        lines.removeIf([](const QString& line) { return line.startsWith("ping "); });
        return lines;
    }

private slots:
    void init() {
        static int round = 0;
        log_ = QString::fromStdString(temp_.file("sent" + std::to_string(++round)));
    }

    // Each test begins with no helper, not even one still ending.
    void cleanup() {
        QTRY_COMPARE_WITH_TIMEOUT(WebPanelHelper::shared().helpersAlive(), 0, 10000);
    }

    void startsWhenShownEndsWhenHiddenAndStartsAgain() {
        useHelper("answers");
        auto& helper = WebPanelHelper::shared();
        Window w;
        QSignalSpy bottomLoaded(w.bottom, &WebPanel::documentComplete);
        QSignalSpy topLoaded(w.top, &WebPanel::documentComplete);
        QSignalSpy ended(&helper, &WebPanelHelper::ended);
        QVERIFY(!helper.isRunning());  // nothing runs before the window shows

        for (int round = 1; round <= 2; ++round) {
            w.window.show();
            QTRY_VERIFY_WITH_TIMEOUT(bottomLoaded.count() == round && topLoaded.count() == round,
                                     10000);
            QVERIFY(helper.isRunning());
            const qint64 pid = helper.processId();
            // Every start hears the addresses again, bottom first.
            QCOMPARE(sent(), QStringList({"navigate 2 0 http://127.0.0.1:1/openclient/bot.htm",
                                          "navigate 1 0 http://127.0.0.1:1/openclient/top.htm"}));
            // Scripts reach the page and their values come back.
            QString value;
            w.bottom->runScript("document.title", [&value](const QVariant& v) { value = v.toString(); });
            QTRY_COMPARE_WITH_TIMEOUT(value, QString("ran document.title"), 10000);

            // Hidden to the tray: the helper is let go and ends by itself.
            w.window.hide();
            QVERIFY(!helper.isRunning());
            QTRY_COMPARE_WITH_TIMEOUT(ended.count(), round, 10000);
            QVERIFY(processGone(pid));
            QCOMPARE(sent().last(), QString("end of input"));
            QFile::remove(log_);
        }
    }

    // The helper, a process that loads the web engine, is started once the
    // shown window has drawn a panel, not while the window is still being
    // put on the screen.
    void startsOnlyOnceAShownPanelHasBeenDrawn() {
        useHelper("answers");
        auto& helper = WebPanelHelper::shared();
        Window w;
        w.top->setUpdatesEnabled(false);
        w.bottom->setUpdatesEnabled(false);
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QTest::qWait(200);
        QVERIFY2(!helper.isRunning(), "the helper started before any panel was drawn");
        w.bottom->setUpdatesEnabled(true);  // and so drawn
        QTRY_VERIFY_WITH_TIMEOUT(helper.isRunning(), 10000);
        w.window.hide();
    }

    void aHelperThatFailsLeavesEmptyFramesAndTheNextShowTriesAgain_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("said");
        QTest::newRow("crashes") << FAKE_PANEL_HELPER << "crashes" << "crashed";
        QTest::newRow("hangs") << FAKE_PANEL_HELPER << "hangs" << "did not answer";
        QTest::newRow("cannot start") << temp_.file("no-such-helper").c_str() << "answers"
                                      << "could not start";
    }
    void aHelperThatFailsLeavesEmptyFramesAndTheNextShowTriesAgain() {
        QFETCH(QString, program);
        QFETCH(QString, mode);
        QFETCH(QString, said);
        auto& helper = WebPanelHelper::shared();
        Window w;
        {
            StderrCapture errors(temp_.file("stderr"));
            useHelper(mode, 300, program);
            w.window.show();
            QTRY_VERIFY_WITH_TIMEOUT(!errors.lines().isEmpty(), 10000);
            QVERIFY(!helper.isRunning());
            QTRY_COMPARE_WITH_TIMEOUT(helper.helpersAlive(), 0, 10000);
            // One line about it, and no retry while the window stays up.
            QTest::qWait(300);
            QVERIFY(!helper.isRunning());
            const QStringList lines = errors.lines();
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines.first().startsWith("qirvo: ") && lines.first().contains(said),
                     qPrintable(lines.first()));
        }
        // The window and its panels go on as they were.
        QVERIFY(w.window.isVisible());
        QCOMPARE(w.bottom->address(), QString("http://127.0.0.1:1/openclient/bot.htm"));
        QCOMPARE(w.bottom->embeddedWindow(), quintptr{0});

        // The next show starts a working helper.
        useHelper("answers");
        QSignalSpy loaded(w.top, &WebPanel::documentComplete);
        w.window.hide();
        w.window.show();
        QTRY_VERIFY_WITH_TIMEOUT(loaded.count() >= 1, 10000);
        QVERIFY(helper.isRunning());
        w.window.hide();
        QTRY_COMPARE_WITH_TIMEOUT(helper.helpersAlive(), 0, 10000);
    }

    // The real helper, without a display: it answers the ping from its
    // event loop, and once its input is closed it ends by itself, cleanly.
    void theRealHelperAnswersAndEndsWhenItsInputCloses() {
        auto channel = qirvo::controls::HelperChannel::start(
            WEBPANEL_HELPER, {"qirvo-webpanel", "-platform", "offscreen"});
        QVERIFY(channel != nullptr);
        QStringList lines;
        std::optional<std::uint32_t> code;
        channel->onLine = [&lines](std::string_view line) {
            lines << QString::fromUtf8(line.data(), static_cast<int>(line.size()));
        };
        channel->onEnd = [&code](std::uint32_t exit) { code = exit; };
        channel->send("ping 0 41\nnavigate 1 0 about:blank\n");
        QTRY_VERIFY_WITH_TIMEOUT(lines.contains("pong 0 41") && lines.contains("loaded 1 1"), 60000);
        QVERIFY(!lines.filter(QRegularExpression("^window 1 [0-9]+$")).isEmpty());
        const qint64 pid = channel->pid();
        // Closing our end is all it takes: one killed after the 3 s of
        // grace would report 128 + SIGKILL.
        channel->letGo();
        QTRY_VERIFY_WITH_TIMEOUT(code.has_value(), 10000);
        QCOMPARE(*code, 0u);
        QVERIFY(processGone(pid));
    }

    void inertPanelsStartNothing() {
        useHelper("answers");
        QWidget window;
        auto* panel = new WebPanel(&window);
        panel->navigate("http://127.0.0.1:1/openclient/bot.htm");
        bool called = false;
        panel->runScript("1", [&called](const QVariant&) { called = true; });
        window.show();
        QTest::qWait(200);
        QVERIFY(!WebPanelHelper::shared().isRunning());
        QVERIFY(!called);
        QCOMPARE(panel->address(), QString("http://127.0.0.1:1/openclient/bot.htm"));
    }

    // A form makes its panels inert and chooses afterwards; a panel already
    // used keeps what it was, or its first page would never have been sent.
    void liveIsChosenBeforeFirstUseOnly() {
        QWidget window;
        auto* fresh = new WebPanel(&window);
        QVERIFY(!fresh->isLive());
        fresh->setLive(true);
        QVERIFY(fresh->isLive());
        auto* used = new WebPanel(&window);
        used->navigate("http://127.0.0.1:1/openclient/top.htm");
        used->setLive(true);
        QVERIFY(!used->isLive());
    }
};

QTEST_MAIN(WebPanelHelperTest)
#include "web_panel_helper_test.moc"
