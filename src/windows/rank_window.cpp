/*
 * Ranks the nodes of the server list in a sortable table and lets the user pick one. rankAgain
 * starts a ranking run. Each of the run's reports reaches the table only through the hand-over,
 * and only while its generation still equals generation_. stopRun cancels the run and bumps the
 * generation, so reports of an old run that are still queued change nothing. Each row keeps its
 * line and node as the original GBK bytes, and chooseRow emits those bytes rather than the
 * displayed text.
 */
#include "windows/rank_window.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QTableWidgetItem>

#include "controls/gbk_text.h"
#include "ui_rank_window.h"

namespace qirvo::windows {

namespace {

// The numeric columns, kScore through kBestWorst, must stay contiguous and last, because addRow
// right-aligns them with a single loop over that range.
enum Column { kLine, kNode, kScore, kMedian, kLoss, kJitter, kBestWorst };

// Where the line and node of a row are kept, as the list holds them (GBK).
constexpr int kGbkRole = Qt::UserRole;
// Holds the qint64 key that SortedItem compares; the line and node cells have no key and sort by
// their text.
constexpr int kSortRole = Qt::UserRole + 1;

// A cell ordered by a number of its own rather than by its text: numbers
// ascending, cells without one (no answer, not probed) after them in the
// ranking's order, and the list order among equals.
class SortedItem : public QTableWidgetItem {
public:
    SortedItem(const QString& text, qint64 key) : QTableWidgetItem(text) {
        setData(kSortRole, key);
    }
    // Only the keys are compared; the displayed text never takes part, so an empty cell still
    // sorts by its group.
    bool operator<(const QTableWidgetItem& other) const override {
        return data(kSortRole).toLongLong() < other.data(kSortRole).toLongLong();
    }
};

// Groups as the ranking orders them: answered, silent, no permission,
// unresolvable.
qint64 group(const net::NodeMeasure& measure) {
    // A node that answered comes first, whatever its problem field says.
    if (measure.answered()) return 0;
    switch (measure.problem) {
        case net::ProbeProblem::None:
            return 1;
        case net::ProbeProblem::NoPermission:
            return 2;
        case net::ProbeProblem::Unresolvable:
            return 3;
    }
    // Reached only for a value outside the enumerators; it sorts with the unresolvable nodes.
    return 3;
}

// A value of an answered node, or its group's place after all values; then
// the list index among equals.
qint64 sortKey(const net::NodeResult& result, int value) {
    // For example, an answered node with value 35 at index 7 gets 35 * 10^9 + 7. A silent node at
    // index 2 gets (10^9 + 1) * 10^9 + 2, which lands after every value below 10^9 and still fits
    // in qint64.
    constexpr qint64 kPastValues = 1'000'000'000;
    constexpr qint64 kIndexes = 1'000'000'000;
    const qint64 g = group(result.measure);
    const qint64 primary = g == 0 ? value : kPastValues + g;
    return primary * kIndexes + static_cast<qint64>(result.index);
}

// The reason shown in the median column of a node that did not answer; with no problem recorded,
// the node was probed and stayed silent.
QString why(const net::NodeMeasure& measure) {
    switch (measure.problem) {
        case net::ProbeProblem::NoPermission:
            return QString::fromUtf8("无权限");
        case net::ProbeProblem::Unresolvable:
            return QString::fromUtf8("无法解析");
        case net::ProbeProblem::None:
            break;
    }
    return QString::fromUtf8("无响应");
}

QString ms(int value) { return QString::number(value) + " ms"; }

}  // namespace

// The ranking run is only referenced, so it must outlive the window; the destructor still cancels
// it.
RankWindow::RankWindow(serverlist::RankingRun& ranking, QWidget* parent)
    : QWidget(parent, Qt::Window), ui_(std::make_unique<Ui::RankWindow>()), ranking_(ranking) {
    ui_->setupUi(this);
    setAttribute(Qt::WA_QuitOnClose, false);
    QHeaderView* header = ui_->rankTable->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The node name takes the spare width, and the other columns fit their contents.
    header->setSectionResizeMode(kNode, QHeaderView::Stretch);
    header->setStretchLastSection(false);
    // Rows as tight as the text allows, so that a long list shows many at once.
    ui_->rankTable->verticalHeader()->setMinimumSectionSize(fontMetrics().height() + 4);
    ui_->rankTable->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    // Sets the initial sort to score ascending; it takes effect each time addRow turns sorting
    // back on.
    ui_->rankTable->sortByColumn(kScore, Qt::AscendingOrder);

    connect(ui_->rerunButton, &QPushButton::clicked, this, &RankWindow::rankAgain);
    connect(ui_->useNodeButton, &QPushButton::clicked, this,
            [this] { chooseRow(ui_->rankTable->currentRow()); });
    connect(ui_->rankTable, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { chooseRow(row); });
    connect(ui_->rankTable, &QTableWidget::itemSelectionChanged, this,
            &RankWindow::updateUseButton);
}

// Cancels the run and bumps the generation, so no report that arrives later can reach the table.
RankWindow::~RankWindow() { stopRun(); }

void RankWindow::showAndRank() {
    show();
    raise();
    activateWindow();
    // A run already in progress is left to go on rather than restarted.
    if (!running_) rankAgain();
}

void RankWindow::rankAgain() {
    // Stopping first raises the generation, so rows of the previous run still in the hand-over are
    // not added to the emptied table.
    stopRun();
    ui_->rankTable->setRowCount(0);
    // A placeholder range of 0..1 at 0 until started reports the real total.
    ui_->rankProgress->setRange(0, 1);
    ui_->rankProgress->setValue(0);
    ui_->rankStatus->setText(QString::fromUtf8("正在读取服务器列表..."));
    updateUseButton();
    running_ = true;
    // Captured after stopRun's increment, so this value belongs to the new run alone.
    const std::uint64_t generation = generation_;
    // Each report goes through the hand-over and counts only while its run
    // is the current one.
    const auto deliver = [this, generation](std::function<void()> change) {
        posted_.post([this, generation, change = std::move(change)] {
            if (generation == generation_) change();
        });
    };
    serverlist::RankReport report;
    report.started = [this, deliver](std::size_t total) {
        deliver([this, total] { started(total); });
    };
    report.node = [this, deliver](const net::NodeResult& result) {
        deliver([this, result] { addRow(result); });
    };
    // How the run ended is ignored; every ending only marks the window finished.
    report.finished = [this, deliver](net::RankEnd) { deliver([this] { finished(); }); };
    ranking_.start(std::move(report));
}

// The cancel alone would not stop reports that are already posted; the generation bump drops those
// too.
void RankWindow::stopRun() {
    ranking_.cancel();
    ++generation_;
    running_ = false;
}

void RankWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // An ignored close leaves the run going.
    if (!event->isAccepted()) return;
    // Nobody watches a closed window: its echoes stop.
    stopRun();
    ui_->rankStatus->setText(QString::fromUtf8("测速已停止"));
}

void RankWindow::started(std::size_t total) {
    // An empty list still gets a range of 0..1, because a range of 0..0 would turn the bar into a
    // busy indicator.
    ui_->rankProgress->setRange(0, static_cast<int>(std::max<std::size_t>(total, 1)));
    ui_->rankProgress->setValue(0);
    ui_->rankStatus->setText(total == 0 ? QString::fromUtf8("服务器列表中没有节点")
                                        : QString::fromUtf8("正在测速..."));
}

void RankWindow::addRow(const net::NodeResult& result) {
    const net::NodeMeasure& measure = result.measure;
    const net::EchoStatistics& s = measure.statistics;
    const bool answered = measure.answered();
    // An unanswered node shows the other text, but it is still keyed by its group, so it sorts
    // after the answered nodes.
    const auto cell = [&](const QString& answeredText, int value, const QString& otherText) {
        return new SortedItem(answered ? answeredText : otherText, sortKey(result, value));
    };
    QTableWidget* table = ui_->rankTable;
    // Sorting moves a row while its cells are set; it is held off meanwhile.
    table->setSortingEnabled(false);
    const int row = table->rowCount();
    table->insertRow(row);
    auto* line = new QTableWidgetItem(controls::fromGbk(result.node.line));
    // The GBK bytes are kept beside the converted text, so chooseRow can hand back exactly what
    // the list holds.
    line->setData(kGbkRole, QByteArray::fromStdString(result.node.line));
    auto* node = new QTableWidgetItem(controls::fromGbk(result.node.node));
    node->setData(kGbkRole, QByteArray::fromStdString(result.node.node));
    node->setToolTip(QString::fromStdString(result.node.host));
    table->setItem(row, kLine, line);
    table->setItem(row, kNode, node);
    // A node that did not answer gets an empty score cell.
    table->setItem(row, kScore, cell(QString::number(net::rankScore(s)), net::rankScore(s), ""));
    table->setItem(row, kMedian, cell(ms(s.medianMs), s.medianMs, why(measure)));
    // Loss is shown for any probed node, answered or silent; it is empty only for the
    // no-permission and unresolvable cases.
    const bool probed = measure.problem == net::ProbeProblem::None;
    table->setItem(row, kLoss,
                   new SortedItem(probed ? QString::number(s.lossPercent) + "%" : QString(),
                                  sortKey(result, s.lossPercent)));
    table->setItem(row, kJitter, cell(ms(s.jitterMs), s.jitterMs, ""));
    // Best/worst sorts by the best time alone.
    table->setItem(row, kBestWorst,
                   cell(QString("%1/%2 ms").arg(s.bestMs).arg(s.worstMs), s.bestMs, ""));
    for (int column = kScore; column <= kBestWorst; ++column) {
        table->item(row, column)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    table->setSortingEnabled(true);
    // Progress follows the run's own count of nodes done, not the number of rows.
    ui_->rankProgress->setValue(static_cast<int>(result.done));
    ui_->rankStatus->setText(
        QString::fromUtf8("正在测速 %1/%2").arg(result.done).arg(result.total));
}

void RankWindow::finished() {
    running_ = false;
    // The status text changes only when rows exist, so an empty list keeps its earlier message.
    ui_->rankProgress->setValue(ui_->rankProgress->maximum());
    if (ui_->rankTable->rowCount() > 0) ui_->rankStatus->setText(QString::fromUtf8("测速完成"));
}

// With no current row, currentRow gives -1 and item returns null, which makes the check below
// return early.
void RankWindow::chooseRow(int row) {
    QTableWidgetItem* line = ui_->rankTable->item(row, kLine);
    QTableWidgetItem* node = ui_->rankTable->item(row, kNode);
    if (line == nullptr || node == nullptr) return;
    const std::string lineGbk = line->data(kGbkRole).toByteArray().toStdString();
    const std::string nodeGbk = node->data(kGbkRole).toByteArray().toStdString();
    emit nodeChosen(lineGbk, nodeGbk);
    // Closing goes through closeEvent, which stops the run.
    close();
}

void RankWindow::updateUseButton() {
    // The use button is enabled only while some row is selected.
    ui_->useNodeButton->setEnabled(!ui_->rankTable->selectedItems().isEmpty());
}

}  // namespace qirvo::windows
