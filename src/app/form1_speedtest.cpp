// The main window's speed-test button.
#include "app/form1.h"

namespace qirvo::app {

void TForm1::suiImageButton5Click() {}

}  // namespace qirvo::app
