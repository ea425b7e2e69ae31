// The main window's side of the tunnel: log-in, disconnect, the controller's
// notifications, the connection clock and the account query.
#include "app/form1.h"

namespace qirvo::app {

void TForm1::suiImageButton1Click() {}
void TForm1::suiImageButton2Click() {}
void TForm1::Button2Click() {}
void TForm1::Timer1Timer() {}
void TForm1::InstallTunnelNotifications() {}
void TForm1::PrepareTunnelPaths() {}
void TForm1::ShutdownTunnel() {}

}  // namespace qirvo::app
