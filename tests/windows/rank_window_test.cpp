#include "windows/rank_window.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/gbk.h"
#include "serverlist/server_list_ranking.h"
#include "support/temp_dir.h"

using qirvo::net::NodeResult;
using qirvo::net::ProbeProblem;
using qirvo::net::RankEnd;
using qirvo::platform::gbkText;
using qirvo::serverlist::RankReport;
using qirvo::windows::RankWindow;

namespace {

// A run the test drives: it keeps the report of each start and lets the
// test call it from a thread of its own, as a real run would.
class FakeRun : public qirvo::serverlist::RankingRun {
public:
    void start(RankReport report) override {
        ++starts;
        report_ = std::move(report);
    }
    void cancel() override { ++cancels; }

    // Calls the report from another thread and waits for that thread.
    void fromWorker(const std::function<void(const RankReport&)>& calls) {
        std::thread worker([&] { calls(report_); });
        worker.join();
    }

    int starts = 0;
    int cancels = 0;

private:
    RankReport report_;
};

NodeResult result(std::size_t index, const char* line, const char* node, ProbeProblem problem,
                  int answered, int median, int loss, int jitter, std::size_t done,
                  std::size_t total) {
    NodeResult r;
    r.index = index;
    r.node = {gbkText(line), gbkText(node), "10.9.9." + std::to_string(index)};
    r.measure.problem = problem;
    r.measure.statistics = {10, answered, median, loss, jitter, median - 1, median + 5};
    r.done = done;
    r.total = total;
    return r;
}

// The test's four nodes, reported in an order unlike their ranking.
void reportFour(const RankReport& report) {
    report.started(4);
    report.node(result(0, "电信", "无名", ProbeProblem::Unresolvable, 0, 0, 0, 0, 1, 4));
    report.node(result(1, "电信", "慢", ProbeProblem::None, 10, 80, 0, 2, 2, 4));
    report.node(result(2, "联通", "静默", ProbeProblem::None, 0, 0, 100, 0, 3, 4));
    report.node(result(3, "联通", "快", ProbeProblem::None, 9, 20, 10, 1, 4, 4));
    report.finished(RankEnd::Finished);
}

QStringList column(QTableWidget* table, int column) {
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row) texts << table->item(row, column)->text();
    return texts;
}

}  // namespace

class RankWindowTest : public QObject {
    Q_OBJECT

    template <class T>
    static T* control(QWidget& window, const char* name) {
        T* found = window.findChild<T*>(name);
        if (found == nullptr) qFatal("no control %s", name);
        return found;
    }

private slots:
    // The Fusion style paints a progress bar with the help of Qt's thread
    // pool, whose own locks ThreadSanitizer cannot see (Qt is not built with
    // it); the plain style paints on the GUI thread alone, so that only our
    // threads are watched.
    void initTestCase() { QApplication::setStyle("Windows"); }

    void controls() {
        FakeRun run;
        RankWindow window(run);
        window.show();
        QCOMPARE(window.windowTitle(), QString::fromUtf8("全部测速"));
        QVERIFY(!window.testAttribute(Qt::WA_QuitOnClose));
        auto* table = control<QTableWidget>(window, "rankTable");
        QVERIFY(table->isSortingEnabled());
        QStringList headers;
        for (int c = 0; c < table->columnCount(); ++c)
            headers << table->horizontalHeaderItem(c)->text();
        QCOMPARE(headers, QString::fromUtf8("线路 节点 评分 延迟 丢包 抖动 最快/最慢").split(' '));
        QCOMPARE(control<QPushButton>(window, "useNodeButton")->text(),
                 QString::fromUtf8("使用此节点"));
        QCOMPARE(control<QPushButton>(window, "rerunButton")->text(),
                 QString::fromUtf8("重新测速"));
        QVERIFY(!control<QPushButton>(window, "useNodeButton")->isEnabled());
        control<QProgressBar>(window, "rankProgress");
        control<QLabel>(window, "rankStatus");
    }

    void rowsFillInRankOrderAsResultsArrive() {
        FakeRun run;
        RankWindow window(run);
        window.showAndRank();
        QCOMPARE(run.starts, 1);
        auto* table = control<QTableWidget>(window, "rankTable");
        auto* progress = control<QProgressBar>(window, "rankProgress");

        run.fromWorker([](const RankReport& report) {
            report.started(4);
            report.node(result(0, "电信", "无名", ProbeProblem::Unresolvable, 0, 0, 0, 0, 1, 4));
        });
        QTRY_COMPARE(table->rowCount(), 1);
        QCOMPARE(progress->maximum(), 4);
        QCOMPARE(progress->value(), 1);
        QVERIFY(window.running());

        run.fromWorker([](const RankReport& report) {
            report.node(result(1, "电信", "慢", ProbeProblem::None, 10, 80, 0, 2, 2, 4));
            report.node(result(2, "联通", "静默", ProbeProblem::None, 0, 0, 100, 0, 3, 4));
            report.node(result(3, "联通", "快", ProbeProblem::None, 9, 20, 10, 1, 4, 4));
            report.finished(RankEnd::Finished);
        });
        QTRY_VERIFY(!window.running());
        QCOMPARE(progress->value(), 4);
        QCOMPARE(column(table, 1), QString::fromUtf8("慢 快 静默 无名").split(' '));
        QCOMPARE(column(table, 0), QString::fromUtf8("电信 联通 联通 电信").split(' '));
        // 慢: 80 + 0 + 2; 快: 20 + 10 * 10 + 1.
        QCOMPARE(column(table, 2), QStringList({"82", "121", "", ""}));
        QCOMPARE(column(table, 3), QString::fromUtf8("80 ms,20 ms,无响应,无法解析").split(','));
        QCOMPARE(column(table, 4), QStringList({"0%", "10%", "100%", ""}));
        QCOMPARE(column(table, 6), QStringList({"79/85 ms", "19/25 ms", "", ""}));

        // The user sorts by the median: the nodes without one stay after it.
        table->sortByColumn(3, Qt::AscendingOrder);
        QCOMPARE(column(table, 1), QString::fromUtf8("快 慢 静默 无名").split(' '));
    }

    void choosingARowNamesItsLineAndNodeAndCloses_data() {
        QTest::addColumn<bool>("doubleClick");
        QTest::newRow("使用此节点") << false;
        QTest::newRow("double click") << true;
    }

    void choosingARowNamesItsLineAndNodeAndCloses() {
        QFETCH(bool, doubleClick);
        FakeRun run;
        RankWindow window(run);
        window.showAndRank();
        std::vector<std::pair<std::string, std::string>> chosen;
        connect(&window, &RankWindow::nodeChosen, this,
                [&](const std::string& line, const std::string& node) {
                    chosen.emplace_back(line, node);
                });
        run.fromWorker(reportFour);
        auto* table = control<QTableWidget>(window, "rankTable");
        QTRY_COMPARE(table->rowCount(), 4);
        auto* use = control<QPushButton>(window, "useNodeButton");
        QVERIFY(!use->isEnabled());

        table->selectRow(1);
        QVERIFY(use->isEnabled());
        if (doubleClick) {
            QWidget* cells = table->viewport();
            const QRect cell = table->visualItemRect(table->item(1, 3));
            QTest::mouseClick(cells, Qt::LeftButton, {}, cell.center());
            QTest::mouseDClick(cells, Qt::LeftButton, {}, cell.center());
        } else {
            QTest::mouseClick(use, Qt::LeftButton);
        }
        QCOMPARE(chosen.size(), 1U);
        QCOMPARE(chosen[0].first, gbkText("联通"));
        QCOMPARE(chosen[0].second, gbkText("快"));
        QVERIFY(!window.isVisible());
        QVERIFY(run.cancels >= 1);
    }

    void rerunEmptiesTheTableAndDropsTheOldRunsReports() {
        FakeRun run;
        RankWindow window(run);
        window.showAndRank();
        auto* table = control<QTableWidget>(window, "rankTable");
        run.fromWorker([](const RankReport& report) {
            report.started(4);
            report.node(result(3, "联通", "快", ProbeProblem::None, 9, 20, 10, 1, 1, 4));
        });
        QTRY_COMPARE(table->rowCount(), 1);

        // The old run's report is kept back and called after the new start,
        // as if it had been on its way when the run was replaced.
        RankReport old;
        run.fromWorker([&old](const RankReport& report) { old = report; });
        const int cancelsBefore = run.cancels;
        QTest::mouseClick(control<QPushButton>(window, "rerunButton"), Qt::LeftButton);
        QCOMPARE(run.starts, 2);
        QVERIFY(run.cancels > cancelsBefore);
        QCOMPARE(table->rowCount(), 0);
        old.node(result(1, "电信", "慢", ProbeProblem::None, 10, 80, 0, 2, 2, 4));
        run.fromWorker([](const RankReport& report) {
            report.started(1);
            report.node(result(2, "联通", "静默", ProbeProblem::None, 0, 0, 100, 0, 1, 1));
        });
        // The hand-over keeps order: the old report went in first, so it has
        // been dealt with by the time the new row shows.
        QTRY_COMPARE(table->rowCount(), 1);
        QCOMPARE(column(table, 1), QStringList({QString::fromUtf8("静默")}));
    }

    void closingStopsTheRunAndShowingAgainStartsOne() {
        FakeRun run;
        RankWindow window(run);
        window.showAndRank();
        window.showAndRank();  // already running: no second run
        QCOMPARE(run.starts, 1);
        window.close();
        QVERIFY(run.cancels >= 1);
        QVERIFY(!window.running());
        window.showAndRank();
        QCOMPARE(run.starts, 2);
    }

    // The window over a real run: a list with a loopback node, a node
    // without a host and a prompt node, ranked by the kernel's echoes.
    void realRunOverLoopback() {
        qirvo::test::TempDir dir;
        const std::string path = dir.file("list.txt");
        std::ofstream(path, std::ios::binary)
            << gbkText("[本地线路]\n请选择服务器=\n空节点=\n回环=127.0.0.1 1194\n");
        qirvo::serverlist::ServerListRanking ranking(path);
        RankWindow window(ranking);
        window.showAndRank();
        QTRY_VERIFY_WITH_TIMEOUT(!window.running(), 20000);
        auto* table = control<QTableWidget>(window, "rankTable");
        QCOMPARE(column(table, 1), QString::fromUtf8("回环 空节点").split(' '));
        QCOMPARE(table->item(1, 3)->text(), QString::fromUtf8("无法解析"));
        if (table->item(0, 3)->text() == QString::fromUtf8("无权限")) {
            QSKIP("no ICMP socket for this user (ping_group_range, CAP_NET_RAW)");
        }
        QCOMPARE(table->item(0, 4)->text(), QString("0%"));
        QCOMPARE(control<QProgressBar>(window, "rankProgress")->value(), 2);
    }
};

QTEST_MAIN(RankWindowTest)
#include "rank_window_test.moc"
