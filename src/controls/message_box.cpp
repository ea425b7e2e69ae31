#include "controls/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <atomic>
#include <cstdio>

#include "controls/gbk_text.h"

namespace qirvo::controls {

using platform::BoxAnswer;
using platform::BoxButtons;
using platform::BoxIcon;
using platform::BoxStyle;

namespace {

std::atomic<bool> g_sessionEnding{false};

}  // namespace

void setSessionEnding() { g_sessionEnding.store(true); }
bool sessionEnding() { return g_sessionEnding.load(); }

BoxAnswer showMessageBox(const QString& text, const BoxStyle& style, QWidget* owner) {
    if (sessionEnding()) {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return style.buttons == BoxButtons::YesNo ? BoxAnswer::No : BoxAnswer::Ok;
    }
    QMessageBox box(owner);
    box.setWindowTitle(fromGbk(style.title));
    box.setText(text);
    box.setIcon(style.icon == BoxIcon::Exclamation ? QMessageBox::Warning : QMessageBox::NoIcon);
    if (style.buttons == BoxButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(style.defaultNo ? QMessageBox::No : QMessageBox::Yes);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    if (style.foreground) box.setWindowFlag(Qt::WindowStaysOnTopHint);
    const int answer = box.exec();
    if (style.buttons == BoxButtons::YesNo) {
        return answer == QMessageBox::Yes ? BoxAnswer::Yes : BoxAnswer::No;
    }
    return BoxAnswer::Ok;
}

void showPlainMessage(const QString& text) {
    BoxStyle style;
    style.title = toGbk(QApplication::applicationName()).value_or(std::string());
    showMessageBox(text, style, QApplication::activeWindow());
}

BoxAnswer QtGuiBridge::showMessageBox(const std::string& text, const BoxStyle& style) {
    QCoreApplication* application = QCoreApplication::instance();
    if (QThread::currentThread() != application->thread()) {
        // A worker thread (the tunnel monitor) never touches a widget: the
        // GUI thread shows its boxes in the order they were asked for, and
        // the worker goes on at once instead of waiting on a thread that may
        // be waiting on it. Workers only show OK boxes.
        QMetaObject::invokeMethod(
            application, [text, style] { controls::showMessageBox(fromGbk(text), style, nullptr); },
            Qt::QueuedConnection);
        return style.buttons == BoxButtons::YesNo ? BoxAnswer::No : BoxAnswer::Ok;
    }
    QWidget* owner = style.ownedByMainWindow ? QApplication::activeWindow() : nullptr;
    return controls::showMessageBox(fromGbk(text), style, owner);
}

}  // namespace qirvo::controls
