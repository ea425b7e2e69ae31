// The main window's start-up check for the virtual adapter and the offer to
// install its driver.
#include "app/form1.h"
#include "platform/console_command.h"
#include "platform/gbk.h"
#include "platform/wow64_check.h"
#include "tunnel/tap_adapters.h"

namespace qirvo::app {

namespace {

constexpr const char* kQuestionTitle = "提示";
constexpr const char* kInstallQuestion =
    "在您的电脑上没有检测到虚拟网卡,是否现在安装(Y/N)?没有虚拟网卡VPN将无法正常工作!";


}  // namespace

void TForm1::CheckVirtualAdapter() {
    // Only a list read as empty asks; one that cannot be read (-1) counts
    // as adapters present.
    if (!setup_.countTapAdapters || setup_.countTapAdapters() != 0) return;

    platform::BoxStyle style;
    style.title = platform::gbkText(kQuestionTitle);
    style.buttons = platform::BoxButtons::YesNo;
    if (setup_.gui->showMessageBox(platform::gbkText(kInstallQuestion), style) != platform::BoxAnswer::Yes) {
        // The rest of the creation still runs; the client ends when the
        // event loop takes the request.
        if (setup_.requestTermination) setup_.requestTermination();
        return;
    }
    platform::ConsoleCommandSetup command;
    command.programDir = setup_.programDir;
    command.showMessage = [this](const std::string& message) {
        if (setup_.showPlainMessage) setup_.showPlainMessage(QString::fromLatin1(message));
    };
    // Whether the installer reported success changes nothing: the next
    // start-up looks at the adapters afresh.
    platform::RunConsoleCommand(tunnel::TapInstallerCommandLine(platform::runningUnderWow64()),
                                tunnel::kTapInstallSuccessWord, command);
}

}  // namespace qirvo::app
