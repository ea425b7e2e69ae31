// The main window's side of "全部测速": the ranking window and the choice of
// the node picked there.
#include "app/form1.h"
#include "controls/gbk_text.h"
#include "windows/rank_window.h"

namespace qirvo::app {

void TForm1::createRankWindow() {
    // Beside "测速", on the row the log-in boxes leave free.
    rankAllButton_ = new QPushButton(QString::fromUtf8("全部测速"), this);
    rankAllButton_->setObjectName("RankAllButton");
    rankAllButton_->setGeometry(232, 213, 70, 20);
    connect(rankAllButton_, &QPushButton::clicked, this, &TForm1::RankAllClick);
    setTabOrder(suiImageButton5, rankAllButton_);

    rankAllAction_ = new QAction(QString::fromUtf8("全部测速"), suiPopupMenu1);
    rankAllAction_->setObjectName("RankAllAction");
    suiPopupMenu1->insertAction(N3, rankAllAction_);
    connect(rankAllAction_, &QAction::triggered, this, &TForm1::RankAllClick);

    rankWindow_ = std::make_unique<windows::RankWindow>(session_.nodeRanking());
    connect(rankWindow_.get(), &windows::RankWindow::nodeChosen, this,
            &TForm1::chooseRankedNode);
}

void TForm1::RankAllClick() { rankWindow_->showAndRank(); }

void TForm1::chooseRankedNode(const std::string& line, const std::string& node) {
    const int lineIndex = AreaTxt->findText(controls::fromGbk(line), Qt::MatchExactly);
    if (lineIndex < 0) return;  // the list changed since the ranking began
    AreaTxt->setCurrentIndex(lineIndex);
    // What a user's pick of the line does ("activated" is not raised for a
    // choice made in code).
    AreaTxtChange();
    const int nodeIndex = IPAddrTxt->findText(controls::fromGbk(node), Qt::MatchExactly);
    if (nodeIndex >= 0) IPAddrTxt->setCurrentIndex(nodeIndex);
    if (!Connected) {
        showNormal();
        raise();
        activateWindow();
    }
}

}  // namespace qirvo::app
