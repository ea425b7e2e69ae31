#include "tunnel/connection_scripts.h"

namespace qirvo::tunnel {

// Nothing is run yet: the scripts come with their own change.
void RunPreConnectScript(Openvpn&, int) {}
void RunDisconnectScript(Openvpn&, int) {}

}  // namespace qirvo::tunnel
