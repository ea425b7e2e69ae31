#include "account/settings_file.h"
#include "app/app_title.h"
#include "app/form1.h"
#include "controls/gbk_text.h"
#include "platform/gbk.h"

namespace qirvo::app {

namespace {

// A failure at exit is shown the way the application shows its errors: a
// plain box with the application's title.
void showError(platform::GuiBridge* gui, const std::string& gbkText) {
    if (gui == nullptr) return;
    platform::BoxStyle style;
    style.title = platform::utf8ToGbk(kAppTitle).value_or(std::string());
    gui->showMessageBox(gbkText, style);
}

}  // namespace

void TForm1::InitSettingsCipher() { account::initSettingsCipher(SettingsEncrypt, SettingsDecrypt); }

void TForm1::LoadSettings() {
    account::loadLineFile(account::kLineFileName, SettingsDecrypt, SettingsLines);
    // Filled whether or not the box is ticked: the tick only decides what
    // the next exit stores.
    if (const auto remembered = account::rememberedAccount(SettingsLines)) {
        Edit1->setText(controls::fromGbk(remembered->account));
        Edit2->setText(controls::fromGbk(remembered->password));
    }
    suiCheckBox1->setChecked(!setup_.iniPath.empty() && account::readRememberTick(setup_.iniPath));
}

void TForm1::SaveSettings() {
    const bool ticked = suiCheckBox1->isChecked();
    // Text that GBK cannot hold could not be stored as typed: like text too
    // long for a line, it is not remembered rather than stored changed.
    const std::optional<std::string> account = controls::toGbk(Edit1->text());
    const std::optional<std::string> password = controls::toGbk(Edit2->text());
    const std::vector<std::string> lines =
        account::linesToSave(SettingsLines, ticked && account && password,
                             account.value_or(std::string()), password.value_or(std::string()));

    // Each failure is reported and the rest of the exit work still runs.
    if (!account::saveLineFile(account::kLineFileName, SettingsEncrypt, lines)) {
        showError(setup_.gui, std::string("Cannot create file ") + account::kLineFileName);
    }
    if (!setup_.iniPath.empty() && !account::writeRememberTick(setup_.iniPath, ticked)) {
        const std::string path = platform::utf8ToGbk(setup_.iniPath).value_or(setup_.iniPath);
        showError(setup_.gui, "Unable to write to " + path);
    }
}

}  // namespace qirvo::app
