#include <QFile>

#include "account/settings_file.h"
#include "app/form1.h"
#include "controls/gbk_text.h"

namespace qirvo::app {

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

    // Each failure is shown in the application's plain message box, and the
    // rest of the exit work still runs.
    const auto showError = [this](const QString& text) {
        if (setup_.showPlainMessage) setup_.showPlainMessage(text);
    };
    if (!account::saveLineFile(account::kLineFileName, SettingsEncrypt, lines)) {
        showError(QString("Cannot create file %1").arg(account::kLineFileName));
    }
    if (!setup_.iniPath.empty() && !account::writeRememberTick(setup_.iniPath, ticked)) {
        showError(QString("Unable to write to %1").arg(QFile::decodeName(setup_.iniPath.c_str())));
    }
}

}  // namespace qirvo::app
