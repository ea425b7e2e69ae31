#pragma once

#include <cstdint>

namespace qirvo::tunnel {

// Where one connection slot stands. Kept as a 32-bit number in the slot.
enum ConnectState : int32_t {
    tsIdle = 0,        // no monitor has run yet
    tsConnecting = 1,  // the monitor runs, no tunnel address reported yet
    tsConnected = 2,   // the tunnel program reported the adapter's address
    tsRestarting = 3,  // the tunnel program reported a restart
    tsEnded = 4,       // the output has ended, or the user stopped the tunnel
};

}  // namespace qirvo::tunnel
