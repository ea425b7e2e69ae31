#include "windows/form5.h"

namespace qirvo::windows {

TForm5::TForm5(QWidget* parent) : QWidget(parent) {
    setObjectName("Form5");
    setAttribute(Qt::WA_QuitOnClose, false);
}

}  // namespace qirvo::windows
