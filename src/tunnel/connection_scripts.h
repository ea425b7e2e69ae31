#pragma once

namespace qirvo::tunnel {

class Openvpn;

// The optional scripts run around a connection, "_pre.bat" just before the
// tunnel program starts and "_down.bat" after a stop has ended it. Each
// lives in the slot's working folder (the client's folder) and is a shell
// script: it runs under /bin/sh with the script's path as one argument, in
// that folder, with the client's environment, no terminal (a session of its
// own, standard input and output on /dev/null), and none of our
// descriptors. The caller waits for it on the GUI thread: up to the
// options' wait limit plus one checks, one ScriptCheckStep() apart, and a
// script still running then is left to run. A missing script, one that
// cannot start, and every exit code are silent.
void RunPreConnectScript(Openvpn& controller, int slot);
void RunDisconnectScript(Openvpn& controller, int slot);

}  // namespace qirvo::tunnel
