// The main window's two web panels, drawn by the real helper and embedded
// in the window, against a local content server. They need an X11 display
// (the test runs under xvfb-run); without one every test is skipped.
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "app/form1.h"
#include "controls/web_panel.h"
#include "platform/process.h"
#include "support/fake_gui_bridge.h"
#include "support/find_control.h"
#include "support/local_http_server.h"
#include "support/temp_dir.h"

using qirvo::app::Form1Setup;
using qirvo::app::TForm1;
using qirvo::test::control;

namespace {

// Tall enough for a 113-pixel panel to need a vertical scroll bar.
QString page(const char* name) {
    // Forty paragraphs make the page taller than the panel. The title is the name, so reading
    // "document.title" tells the two panels apart.
    QString body;
    for (int i = 0; i < 40; ++i) body += QString("<p>%1 line %2</p>").arg(name).arg(i);
    return "<!DOCTYPE html><html><head><title>" + QString(name) + "</title></head><body>" + body +
           "</body></html>";
}

// What the page says about its scroll bars: the body's attribute and
// overflow, and whether a vertical scroll bar takes room.
const char* kScrollState =
    "JSON.stringify({scroll: document.body.getAttribute('scroll'),"
    " overflow: getComputedStyle(document.body).overflow,"
    " bar: window.innerWidth - document.documentElement.clientWidth > 0,"
    " tall: document.documentElement.scrollHeight > window.innerHeight})";

// Sends the script to the panel and waits up to 20 s for its callback, keeping the event loop
// running so the answer can be delivered. The value comes back as a string. A missing answer
// returns "no answer", so comparisons fail with a readable value rather than an empty one.
QString runScript(qirvo::controls::WebPanel* panel, const QString& script) {
    QString result;
    bool done = false;
    panel->runScript(script, [&](const QVariant& value) {
        result = value.toString();
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 20000)) return "no answer";
    return result;
}

// Runs xdotool through the platform process layer. The result is true only if the process started,
// exited within 30 s and returned code 0.
bool xdotool(const QStringList& arguments) {
    qirvo::platform::ProcessStart request;
    request.program = QStandardPaths::findExecutable("xdotool").toStdString();
    // The argument list starts with the program name itself, argv style, before the caller's
    // arguments.
    request.arguments = {"xdotool"};
    for (const QString& argument : arguments) request.arguments.push_back(argument.toStdString());
    auto process = qirvo::platform::Process::start(request);
    // The code starts as kStillActive, so the wait continues until exitCode reports some other
    // value.
    uint32_t code = qirvo::platform::kStillActive;
    return process && QTest::qWaitFor(
                          [&] {
                              // exitCode must succeed and report a finished process; otherwise the
                              // wait goes on.
                              return process->exitCode(code) &&
                                     code != qirvo::platform::kStillActive;
                          },
                          30000) &&
           code == 0;
}

// A real click of the X server's pointer at a point of a widget, which
// reaches the helper's window embedded there.
bool clickOnScreen(QWidget* widget, QPoint at) {
    // xdotool moves the X server's pointer in screen coordinates, so the widget-local point is
    // mapped to global first.
    const QPoint global = widget->mapToGlobal(at);
    return xdotool({"mousemove", QString::number(global.x()), QString::number(global.y()),
                    "click", "1"});
}

// Types through the X server with 20 ms between keys, so the text goes to whichever window holds
// the keyboard.
bool typeOnScreen(const QString& text) { return xdotool({"type", "--delay", "20", text}); }

}  // namespace

class Form1WebPanelsTest : public QObject {
    Q_OBJECT

private:
    // Stands in for the GUI layer; the dead-server test checks that no message box went through
    // it.
    qirvo::test::FakeGuiBridge gui_;
    qirvo::test::TempDir temp_;
    // Texts given to showPlainMessage are collected here, and addresses given to openAddress in
    // opened_. init() clears both before each test.
    std::vector<QString> messages_;
    std::vector<std::string> opened_;

    // Shows the window and waits, with a generous bound, until the top
    // panel has finished its first page.
    static bool showWithTopPageLoaded(TForm1& form) {
        // The spy is attached before show() so that a first documentComplete arriving during
        // showing is still counted.
        QSignalSpy loaded(control<qirvo::controls::WebPanel>(form, "CppWebBrowser2"),
                          &qirvo::controls::WebPanel::documentComplete);
        form.show();
        // Waits for the window to be exposed, then up to 30 s for at least one top-panel load.
        // Only the first load is needed, so a later reload does not change the result.
        return QTest::qWaitForWindowExposed(&form) &&
               QTest::qWaitFor([&loaded] { return loaded.count() >= 1; }, 30000);
    }
    // Route handlers run on the server's own threads, so requested_ is only touched under this
    // lock.
    std::mutex mutex_;
    std::vector<std::string> requested_;

    // Builds a Form1Setup wired to this object's fakes and pointed at the given content base. Each
    // test changes what it needs from here.
    Form1Setup setup(const std::string& contentBase) {
        Form1Setup setup;
        setup.session.gui = &gui_;
        setup.openAddress = [this](const std::string& address) { opened_.push_back(address); };
        // A no-op, so no real process is ever killed by a test.
        setup.killProcessByName = [](const std::string&) {};
        setup.session.contentBaseAddress = contentBase;
        // The trailing "/" is kept on the folder path.
        setup.session.tempFolder = temp_.path().string() + "/";
        setup.session.registryRoot = temp_.file("registry");
        setup.showPlainMessage = [this](const QString& text) { messages_.push_back(text); };
        // Real panels with their helper; the address-filter test turns this off.
        setup.liveWebPanels = true;
        return setup;
    }

    // Registers the server list and the two panel pages. Each page request is recorded in
    // requested_.
    void serve(qirvo::test::LocalHttpServer& server) {
        // A server list with one section "a" whose n entry is 127.0.0.1.
        server.server.Get("/openclient/qirvolist.txt", [](const auto&, httplib::Response& res) {
            res.set_content("[a]\r\nn=127.0.0.1\r\n", "text/plain");
        });
        for (const char* name : {"top", "bot"}) {
            const std::string path = std::string("/openclient/") + name + ".htm";
            const std::string body = page(name).toStdString();
            // path and body are captured by value because the handler outlives this loop
            // iteration.
            server.server.Get(path, [this, path, body](const auto&, httplib::Response& res) {
                {
                    std::lock_guard lock(mutex_);
                    requested_.push_back(path);
                }
                res.set_content(body, "text/html");
            });
        }
    }

private slots:
    // A skip in initTestCase skips every test of the class.
    void initTestCase() {
        if (QGuiApplication::platformName() != "xcb") QSKIP("the panels need an X11 display");
    }

    // Runs before each test, so counts and lists start empty.
    void init() {
        messages_.clear();
        opened_.clear();
        std::lock_guard lock(mutex_);
        requested_.clear();
    }

    // Checks that both panels get their addresses at construction, the bottom navigation goes out
    // first, each page lands in its own embedded window, and only the bottom page hides its scroll
    // bars.
    void panelsLoadTheirPagesBottomFirst() {
        qirvo::test::LocalHttpServer server;
        serve(server);
        server.start();

        // The panels' addresses are checked before show(), so they must already be set when the
        // form is constructed.
        auto form = std::make_unique<TForm1>(setup(server.baseAddress()));
        const QString base = QString::fromStdString(server.baseAddress());
        QCOMPARE(control<qirvo::controls::WebPanel>(*form, "CppWebBrowser1")->address(),
                 base + "/openclient/bot.htm");
        QCOMPARE(control<qirvo::controls::WebPanel>(*form, "CppWebBrowser2")->address(),
                 base + "/openclient/top.htm");
        // The bottom serial is positive and the top serial is exactly one more. This means the
        // bottom navigation was issued first, immediately followed by the top one.
        QVERIFY(control<qirvo::controls::WebPanel>(*form, "CppWebBrowser1")->navigationSerial() >
                0);
        QCOMPARE(
            control<qirvo::controls::WebPanel>(*form, "CppWebBrowser2")->navigationSerial(),
            control<qirvo::controls::WebPanel>(*form, "CppWebBrowser1")->navigationSerial() + 1);
        QSignalSpy bottomLoaded(control<qirvo::controls::WebPanel>(*form, "CppWebBrowser1"),
                                &qirvo::controls::WebPanel::documentComplete);
        QSignalSpy topLoaded(control<qirvo::controls::WebPanel>(*form, "CppWebBrowser2"),
                             &qirvo::controls::WebPanel::documentComplete);
        form->show();
        QTRY_VERIFY_WITH_TIMEOUT(bottomLoaded.count() >= 1 && topLoaded.count() >= 1, 30000);
        // The first argument of documentComplete is true here for a successful load; the
        // dead-server test expects false.
        QCOMPARE(bottomLoaded.first().first().toBool(), true);
        QCOMPARE(topLoaded.first().first().toBool(), true);
        // Each page is shown in its own panel's frame.
        QVERIFY(control<qirvo::controls::WebPanel>(*form, "CppWebBrowser1")->embeddedWindow() != 0);
        QVERIFY(control<qirvo::controls::WebPanel>(*form, "CppWebBrowser2")->embeddedWindow() != 0);
        QCOMPARE(runScript(control<qirvo::controls::WebPanel>(*form, "CppWebBrowser1"),
                           "document.title"),
                 QString("bot"));
        QCOMPARE(runScript(control<qirvo::controls::WebPanel>(*form, "CppWebBrowser2"),
                           "document.title"),
                 QString("top"));
        {
            std::lock_guard lock(mutex_);
            // Only the two .htm routes are recorded. Exactly two entries means one request per
            // panel with no repeats.
            QCOMPARE(requested_.size(), size_t{2});
        }
        // The server list loaded, so no plain message was shown.
        QVERIFY(messages_.empty());

        // The bottom page shows no scroll bars; the top one keeps its own.
        QTRY_COMPARE_WITH_TIMEOUT(
            runScript(control<qirvo::controls::WebPanel>(*form, "CppWebBrowser1"), kScrollState),
            QString(R"({"scroll":"no","overflow":"hidden","bar":false,"tall":true})"), 20000);
        // Both pages are "tall", so the bottom panel's missing bar comes from scroll="no" and
        // hidden overflow, not from the page fitting.
        QCOMPARE(
            runScript(control<qirvo::controls::WebPanel>(*form, "CppWebBrowser2"), kScrollState),
            QString(R"({"scroll":null,"overflow":"visible","bar":true,"tall":true})"));
    }

    // A click on a target='_blank' link must go to openAddress while the panel itself stays put.
    void linksAskingForAWindowOpenInTheBrowser() {
        qirvo::test::LocalHttpServer server;
        // A banner that is one big link to a page of its own window (the
        // first route for a path is the one served).
        server.server.Get("/openclient/top.htm", [](const auto&, httplib::Response& res) {
            res.set_content(
                "<html><body style='margin:0'><a target='_blank' href='/site.htm'"
                " style='display:block;width:315px;height:113px'>site</a></body></html>",
                "text/html");
        });
        // serve() still adds the server list and the bottom page; its own top.htm route is
        // shadowed by the banner above.
        serve(server);
        server.start();
        TForm1 form(setup(server.baseAddress()));
        QVERIFY(showWithTopPageLoaded(form));
        // Checked only after the window is up; every click below needs xdotool.
        if (QStandardPaths::findExecutable("xdotool").isEmpty()) QSKIP("xdotool is missing");
        // The renderer may not take input yet right after the load: a click
        // it drops is given again, within a generous bound.
        bool opened = false;
        // Up to 20 clicks, each followed by a wait of up to 1 s for an opened address, which gives
        // about 20 s in all.
        for (int attempt = 0; attempt < 20 && !opened; ++attempt) {
            // The point (50, 50) lies inside the 315×113 link block.
            QVERIFY(clickOnScreen(control<qirvo::controls::WebPanel>(form, "CppWebBrowser2"),
                                  QPoint(50, 50)));
            opened = QTest::qWaitFor([this] { return !opened_.empty(); }, 1000);
        }
        QVERIFY(opened);
        // The relative href "/site.htm" arrives resolved against the server's base address.
        QCOMPARE(opened_.front(), server.baseAddress() + "/site.htm");
        // The panel itself stays on its page.
        QCOMPARE(runScript(control<qirvo::controls::WebPanel>(form, "CppWebBrowser2"),
                           "location.pathname"),
                 QString("/openclient/top.htm"));
    }

    void aClickGivesThePageTheKeyboardAndTheWindowTakesItBack() {
        // Skipped before any server or window is made, since this test needs real clicks and
        // typing from the start.
        if (QStandardPaths::findExecutable("xdotool").isEmpty()) QSKIP("xdotool is missing");
        qirvo::test::LocalHttpServer server;
        server.server.Get("/openclient/top.htm", [](const auto&, httplib::Response& res) {
            res.set_content("<html><body style='margin:0'><input id='q'"
                            " style='width:300px;height:100px'></body></html>",
                            "text/html");
        });
        serve(server);
        server.start();
        TForm1 form(setup(server.baseAddress()));
        QVERIFY(showWithTopPageLoaded(form));
        // Reads the input box's value in the top panel.
        const QString typed = "document.getElementById('q').value";
        bool taken = false;
        for (int attempt = 0; attempt < 20 && !taken; ++attempt) {
            QVERIFY(clickOnScreen(control<qirvo::controls::WebPanel>(form, "CppWebBrowser2"),
                                  QPoint(50, 50)));
            // Retries may each type a "k", so the check below uses startsWith rather than
            // equality.
            QVERIFY(typeOnScreen("k"));
            taken = QTest::qWaitFor(
                [&] {
                    return runScript(control<qirvo::controls::WebPanel>(form, "CppWebBrowser2"),
                                     typed)
                        .startsWith("k");
                },
                1000);
        }
        QVERIFY(taken);
        // A click on a box of the window brings the keyboard back there.
        QVERIFY(clickOnScreen(control<QLineEdit>(form, "Edit1"), QPoint(5, 5)));
        QTRY_VERIFY_WITH_TIMEOUT(control<QLineEdit>(form, "Edit1")->hasFocus(), 10000);
        QVERIFY(typeOnScreen("ab"));
        QTRY_COMPARE_WITH_TIMEOUT(control<QLineEdit>(form, "Edit1")->text(), QString("ab"), 10000);
        // The page may already hold several "k"s, so only the absence of "a" is checked.
        QVERIFY(!runScript(control<qirvo::controls::WebPanel>(form, "CppWebBrowser2"), typed)
                     .contains("a"));
    }

    void panelsComeBackWhenTheWindowIsShownAgain() {
        qirvo::test::LocalHttpServer server;
        serve(server);
        server.start();
        TForm1 form(setup(server.baseAddress()));
        QVERIFY(showWithTopPageLoaded(form));
        // Only checked to be non-zero. The handle after showing again is not compared with it.
        const quintptr first =
            control<qirvo::controls::WebPanel>(form, "CppWebBrowser2")->embeddedWindow();
        QVERIFY(first != 0);
        // Hidden to the tray: the pages go with their helper.
        form.hide();
        // Plain QCOMPARE, not a retry, so hide() must drop both embedded windows before it
        // returns.
        QCOMPARE(control<qirvo::controls::WebPanel>(form, "CppWebBrowser1")->embeddedWindow(),
                 quintptr{0});
        QCOMPARE(control<qirvo::controls::WebPanel>(form, "CppWebBrowser2")->embeddedWindow(),
                 quintptr{0});
        // A fresh spy inside the helper waits for a new top load after showing again.
        QVERIFY(showWithTopPageLoaded(form));
        // The bottom window may come back after the top page has loaded, so it is polled for up to
        // 10 s.
        QTRY_VERIFY_WITH_TIMEOUT(
            control<qirvo::controls::WebPanel>(form, "CppWebBrowser1")->embeddedWindow() != 0,
            10000);
        QVERIFY(control<qirvo::controls::WebPanel>(form, "CppWebBrowser2")->embeddedWindow() != 0);
        QCOMPARE(
            runScript(control<qirvo::controls::WebPanel>(form, "CppWebBrowser2"), "document.title"),
            QString("top"));
        // The bottom page's hidden overflow must be applied again after the reload.
        QTRY_COMPARE_WITH_TIMEOUT(
            runScript(control<qirvo::controls::WebPanel>(form, "CppWebBrowser1"),
                      "getComputedStyle(document.body).overflow"),
            QString("hidden"), 20000);
        // The panels keep their places and sizes.
        QCOMPARE(control<qirvo::controls::WebPanel>(form, "CppWebBrowser2")->geometry(),
                 QRect(1, 0, 315, 113));
        // The top panel sits at (1, 0) and the bottom one at (1, 278), both 315 by 113.
        QCOMPARE(control<qirvo::controls::WebPanel>(form, "CppWebBrowser1")->geometry(),
                 QRect(1, 278, 315, 113));
    }

    // With liveWebPanels off and an address on port 1, no helper runs, and WebPanelNewWindow is
    // called directly.
    void onlyWebAddressesGoToTheBrowser() {
        Form1Setup inert = setup("http://127.0.0.1:1");
        inert.liveWebPanels = false;
        TForm1 form(std::move(inert));
        // Covers the file and javascript schemes, an option-like "-x", ftp and the empty string;
        // none of them may reach openAddress.
        for (const char* refused :
             {"file:///etc/passwd", "javascript:alert(1)", "-x", "ftp://127.0.0.1/", ""}) {
            form.WebPanelNewWindow(refused);
        }
        QVERIFY(opened_.empty());
        form.WebPanelNewWindow("https://127.0.0.1/a b");
        // https is passed on, with the space percent-encoded to %20.
        QCOMPARE(opened_, std::vector<std::string>{"https://127.0.0.1/a%20b"});
    }

    void panelsAreNoTabStops() {
        qirvo::test::LocalHttpServer server;
        serve(server);
        server.start();
        TForm1 form(setup(server.baseAddress()));
        QVERIFY(showWithTopPageLoaded(form));
        // The window must be active for keyboard focus and Tab handling to work.
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        control<QPushButton>(form, "suiImageButton1")->setFocus();
        // Fourteen Tab presses from the button. After each one, focus must lie outside both
        // panels.
        for (int i = 0; i < 14; ++i) {
            QWidget* focused = QApplication::focusWidget();
            QVERIFY(focused != nullptr);
            // On failure the message names the class of the focused widget.
            QVERIFY2(!control<qirvo::controls::WebPanel>(form, "CppWebBrowser1")
                             ->isAncestorOf(focused) &&
                         !control<qirvo::controls::WebPanel>(form, "CppWebBrowser2")
                              ->isAncestorOf(focused),
                     qPrintable(focused->metaObject()->className()));
            QTest::keyClick(focused, Qt::Key_Tab);
        }
    }

    void deadServerShowsNoMessage() {
        // Gives a base address that no server answers.
        qirvo::test::DeadAddress nobody;
        TForm1 form(setup(nobody.baseAddress()));
        QSignalSpy bottomLoaded(control<qirvo::controls::WebPanel>(form, "CppWebBrowser1"),
                                &qirvo::controls::WebPanel::documentComplete);
        QSignalSpy topLoaded(control<qirvo::controls::WebPanel>(form, "CppWebBrowser2"),
                             &qirvo::controls::WebPanel::documentComplete);
        form.show();
        QTRY_VERIFY_WITH_TIMEOUT(bottomLoaded.count() >= 1 && topLoaded.count() >= 1, 30000);
        // false marks a failed load for each panel.
        QCOMPARE(bottomLoaded.first().first().toBool(), false);
        QCOMPARE(topLoaded.first().first().toBool(), false);
        // Only the server list's own failure is told; the panels say nothing.
        QCOMPARE(messages_, std::vector<QString>{QString::fromUtf8("服务器列表更新失败")});
        // No modal dialog and no box through the GUI fake: failed pages raise nothing.
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QVERIFY(gui_.boxes.empty());
    }

    void windowIsUsableBeforeASlowPageArrives() {
        qirvo::test::LocalHttpServer server;
        // Both are atomics because the handlers read and change them on server threads.
        std::atomic<bool> release{false};
        std::atomic<int> waiting{0};
        server.server.Get("/openclient/qirvolist.txt", [](const auto&, httplib::Response& res) {
            res.set_content("[a]\r\nn=127.0.0.1\r\n", "text/plain");
        });
        // Both pages hang until the test lets them go.
        server.server.Get(R"(/openclient/(top|bot)\.htm)",
                          [&](const auto&, httplib::Response& res) {
                              // Each handler counts its arrival, then waits up to 3000 × 10 ms =
                              // 30 s for release before replying anyway.
                              ++waiting;
                              for (int i = 0; i < 3000 && !release; ++i) {
                                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
                              }
                              res.set_content(page("late").toStdString(), "text/html");
                          });
        server.start();

        // The start time bounds how long construction and showing may take.
        const auto start = std::chrono::steady_clock::now();
        TForm1 form(setup(server.baseAddress()));
        QSignalSpy loaded(control<qirvo::controls::WebPanel>(form, "CppWebBrowser1"),
                          &qirvo::controls::WebPanel::documentComplete);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Both requests are out and hang, and the window answers a user.
        QTRY_COMPARE_WITH_TIMEOUT(waiting.load(), 2, 30000);
        // Typing through the event loop works while both pages are still outstanding.
        QTest::keyClicks(control<QLineEdit>(form, "Edit1"), "player1");
        QCOMPARE(control<QLineEdit>(form, "Edit1")->text(), QString("player1"));
        QCOMPARE(loaded.count(), 0);
        // Under 25 s, which is below the handlers' 30 s cap, so the pages cannot have been
        // released by that timeout yet.
        QVERIFY(std::chrono::steady_clock::now() - start < std::chrono::seconds(25));

        // Lets both handlers reply; the bottom panel must then report a successful load.
        release = true;
        QTRY_VERIFY_WITH_TIMEOUT(loaded.count() >= 1, 30000);
        QCOMPARE(loaded.first().first().toBool(), true);
    }
};

// QTEST_MAIN creates the application and runs the slots. The moc include is needed because
// Q_OBJECT is declared in this .cpp.
QTEST_MAIN(Form1WebPanelsTest)
#include "form1_webpanels_test.moc"
