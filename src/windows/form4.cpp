#include "windows/form4.h"

namespace qirvo::windows {

TForm4::TForm4(QWidget* parent) : QWidget(parent) {
    setObjectName("Form4");
    setAttribute(Qt::WA_QuitOnClose, false);
}

}  // namespace qirvo::windows
