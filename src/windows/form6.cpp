#include "windows/form6.h"

namespace qirvo::windows {

TForm6::TForm6(QWidget* parent) : QWidget(parent) {
    setObjectName("Form6");
    setAttribute(Qt::WA_QuitOnClose, false);
}

}  // namespace qirvo::windows
