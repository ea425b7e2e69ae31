// The anchor of scripts/measure-startup: a bare Qt Widgets window of one
// label, what any Qt program of ours costs at the least.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QLabel label("Qirvo");
    label.resize(321, 418);
    label.show();
    return application.exec();
}
