#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QThread>
#include <QTimer>

namespace qirvo::test {

// Answers the next modal message box as soon as it shows (looking for it
// every few milliseconds from the event loop that runs while it is up) and
// keeps what it showed: title, text and the thread that made and shows it.
class BoxAnswerer {
public:
    BoxAnswerer() {
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            poll_.stop();
            title = box->windowTitle();
            text = box->text();
            shownOn = box->thread();
            answered = true;
            box->accept();
        });
        poll_.start(10);
    }

    bool answered = false;
    QString title;
    QString text;
    QThread* shownOn = nullptr;

private:
    QTimer poll_;
};

}  // namespace qirvo::test
