#pragma once

#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "net/node_ranking.h"
#include "serverlist/ranking_run.h"
#include "windows/posted_changes.h"

namespace Ui {
class RankWindow;
}

namespace qirvo::windows {

// The ranking window: every node of the server list with its round trip,
// loss and jitter, best first, rows filling in as the probes end. The
// ranking itself is the run's; this window starts it, shows what it reports
// and stops it when closed. It never chooses a node itself: it says which
// one the user picked through nodeChosen.
class RankWindow : public QWidget {
    Q_OBJECT
public:
    // The run must outlive the window.
    explicit RankWindow(serverlist::RankingRun& ranking, QWidget* parent = nullptr);
    ~RankWindow() override;  // stops the run

    // Shows the window in front and starts a run unless one is under way.
    void showAndRank();
    // Empties the table and starts a new run ("重新测速").
    void rankAgain();

    bool running() const { return running_; }

signals:
    // The user picked a row ("使用此节点" or a double click): its line and
    // node as the list holds them (GBK). The window closes afterwards.
    void nodeChosen(const std::string& line, const std::string& node);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void stopRun();
    void started(std::size_t total);
    void addRow(const net::NodeResult& result);
    void finished();
    void chooseRow(int row);
    void updateUseButton();

    const std::unique_ptr<Ui::RankWindow> ui_;
    serverlist::RankingRun& ranking_;
    PostedChanges posted_;
    // Reports of a run that was stopped or replaced may still wait in the
    // hand-over; only those of the current generation are shown.
    std::uint64_t generation_ = 0;
    bool running_ = false;
};

}  // namespace qirvo::windows
