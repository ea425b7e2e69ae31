#include "app/form1.h"

namespace qirvo::app {

void TForm1::InitSettingsCipher() {}
void TForm1::LoadSettings() {}
void TForm1::SaveSettings() {}

}  // namespace qirvo::app
