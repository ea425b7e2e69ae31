#include <QByteArray>
#include <QVariant>

#include "app/box_text.h"
#include "app/form1.h"
#include "controls/gbk_text.h"
#include "platform/machine_registry.h"
#include "serverlist/download.h"
#include "serverlist/server_choice.h"
#include "serverlist/server_list.h"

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

void TForm1::DownloadServerList() {
    const std::string path = serverlist::localCopyPath(setup_.tempFolder);
    if (!serverlist::downloadServerList(setup_.contentBaseAddress, path)) {
        if (setup_.showPlainMessage) {
            setup_.showPlainMessage(QString::fromUtf8("服务器列表更新失败"));
        }
    }
}

void TForm1::LoadServerList() {
    const serverlist::ServerList list(serverlist::localCopyPath(setup_.tempFolder));
    const platform::MachineRegistry registry(setup_.registryRoot);
    const serverlist::ServerBoxes boxes =
        serverlist::initialBoxes(list, serverlist::readRememberedChoice(registry));
    fillBox(AreaTxt, boxes.lines);
    fillBox(IPAddrTxt, boxes.nodes);
}

void TForm1::AreaTxtChange() {
    const serverlist::ServerList list(serverlist::localCopyPath(setup_.tempFolder));
    fillBox(IPAddrTxt, serverlist::nodesOfLine(list, displayedName(AreaTxt)));
}

void TForm1::Button1Click() {
    const serverlist::ServerList list(serverlist::localCopyPath(setup_.tempFolder));
    session_.setCurrentNodeValue(
        list.nodeValue(displayedName(AreaTxt), displayedName(IPAddrTxt)));
}

void TForm1::SaveServerChoice() {
    const std::optional<serverlist::StoredChoice> choice = serverlist::choiceToStore(
        AreaTxt->count(), AreaTxt->currentIndex(), IPAddrTxt->currentIndex());
    if (!choice) return;
    // Without the right to write the store nothing is remembered, silently.
    serverlist::saveRememberedChoice(platform::MachineRegistry(setup_.registryRoot), choice->line,
                                     choice->node);
}

void TForm1::DeleteServerListCopy() {
    serverlist::deleteServerListCopy(serverlist::localCopyPath(setup_.tempFolder));
}

}  // namespace qirvo::app
