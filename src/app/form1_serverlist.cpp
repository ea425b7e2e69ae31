#include "app/form1.h"

namespace qirvo::app {

void TForm1::DownloadServerList() {}
void TForm1::LoadServerList() {}
void TForm1::AreaTxtChange() {}
void TForm1::Button1Click() {}
void TForm1::SaveServerChoice() {}
void TForm1::DeleteServerListCopy() {}

}  // namespace qirvo::app
