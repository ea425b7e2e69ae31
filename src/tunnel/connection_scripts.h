#pragma once

namespace qirvo::tunnel {

class Openvpn;

// The optional scripts run around a connection. They run on the GUI thread
// at their places in the launch and the stop.
void RunPreConnectScript(Openvpn& controller, int slot);
void RunDisconnectScript(Openvpn& controller, int slot);

}  // namespace qirvo::tunnel
