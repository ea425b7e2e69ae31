// The main window's side of "全部测速": the ranking window and the choice of
// the node picked there.
#include "app/form1.h"
#include "controls/gbk_text.h"
#include "ui_form1.h"
#include "windows/rank_window.h"

namespace qirvo::app {

void TForm1::createRankWindow() {
    if (rankWindow_ != nullptr) return;
    rankWindow_ = std::make_unique<windows::RankWindow>(session_.nodeRanking());
    connect(rankWindow_.get(), &windows::RankWindow::nodeChosen, this,
            &TForm1::chooseRankedNode);
}

void TForm1::RankAllClick() {
    createRankWindow();
    rankWindow_->showAndRank();
}

void TForm1::chooseRankedNode(const std::string& line, const std::string& node) {
    const int lineIndex = ui_->AreaTxt->findText(controls::fromGbk(line), Qt::MatchExactly);
    if (lineIndex < 0) return;  // the list changed since the ranking began
    ui_->AreaTxt->setCurrentIndex(lineIndex);
    // What a user's pick of the line does ("activated" is not raised for a
    // choice made in code).
    AreaTxtChange();
    const int nodeIndex = ui_->IPAddrTxt->findText(controls::fromGbk(node), Qt::MatchExactly);
    if (nodeIndex >= 0) ui_->IPAddrTxt->setCurrentIndex(nodeIndex);
    if (!connected()) {
        showNormal();
        raise();
        activateWindow();
    }
}

}  // namespace qirvo::app
