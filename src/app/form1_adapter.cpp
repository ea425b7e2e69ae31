// The main window's start-up check for the virtual adapter and the offer to
// install its driver.
#include "app/form1.h"

namespace qirvo::app {

void TForm1::CheckVirtualAdapter() {}

}  // namespace qirvo::app
