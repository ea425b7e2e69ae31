// The main window's side of the remembered account: the session reads and
// writes the file and the tick; the window fills and reads the boxes.
#include <QFile>

#include "account/settings_file.h"
#include "app/form1.h"
#include "controls/gbk_text.h"
#include "ui_form1.h"

namespace qirvo::app {

void TForm1::LoadSettings() {
    const session::ClientSession::Remembered remembered = session_.loadSettings();
    if (remembered.account) {
        ui_->Edit1->setText(controls::fromGbk(remembered.account->account));
        ui_->Edit2->setText(controls::fromGbk(remembered.account->password));
    }
    ui_->suiCheckBox1->setChecked(remembered.ticked);
}

void TForm1::SaveSettings() {
    const session::ClientSession::SaveFailures failed =
        session_.saveSettings(ui_->suiCheckBox1->isChecked(), controls::toGbk(ui_->Edit1->text()),
                              controls::toGbk(ui_->Edit2->text()));
    // Each failure is shown in the application's plain message box, and the
    // rest of the exit work still runs.
    const auto showError = [this](const QString& text) {
        if (setup_.showPlainMessage) setup_.showPlainMessage(text);
    };
    if (failed.lineFile) showError(QString("Cannot create file %1").arg(account::kLineFileName));
    if (failed.iniFile) {
        showError(QString("Unable to write to %1")
                      .arg(QFile::decodeName(setup_.session.iniPath.c_str())));
    }
}

}  // namespace qirvo::app
