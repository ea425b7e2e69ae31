// The main window's line and node boxes: the session reads and keeps the
// server list; the window fills the boxes with what it returns.
#include <QByteArray>
#include <QVariant>

#include "app/box_text.h"
#include "app/form1.h"
#include "controls/gbk_text.h"
#include "ui_form1.h"

namespace qirvo::app {

namespace {

// Each item keeps the GBK bytes it was made from, so a name that does not
// survive the trip through Qt's text is still looked up by its own bytes.
void fillBox(QComboBox* box, const serverlist::BoxContent& content) {
    box->clear();
    for (const std::string& item : content.items) {
        box->addItem(controls::fromGbk(item), QByteArray::fromStdString(item));
    }
    box->setCurrentIndex(content.selected);
}

}  // namespace

void TForm1::LoadServerList() {
    const serverlist::ServerBoxes boxes = session_.loadServerList();
    fillBox(ui_->AreaTxt, boxes.lines);
    fillBox(ui_->IPAddrTxt, boxes.nodes);
}

void TForm1::AreaTxtChange() {
    fillBox(ui_->IPAddrTxt, session_.nodesOfLine(displayedName(ui_->AreaTxt)));
}

void TForm1::Button1Click() {
    session_.chooseNode(displayedName(ui_->AreaTxt), displayedName(ui_->IPAddrTxt));
}

void TForm1::SaveServerChoice() {
    session_.saveServerChoice(ui_->AreaTxt->count(), ui_->AreaTxt->currentIndex(),
                              ui_->IPAddrTxt->currentIndex());
}

void TForm1::DeleteServerListCopy() { session_.deleteServerListCopy(); }

}  // namespace qirvo::app
