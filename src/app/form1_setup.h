#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/gui_bridge.h"
#include "session/client_session.h"

namespace qirvo::app {

// What the main window takes from outside. The defaults are the real
// services; tests put their own in.
struct Form1Setup {
    // The session's part: tunnel, server list, account service and settings
    // (its loop is the window's own and is filled in by the window). The
    // window reads the content server for its web panels and the settings
    // file's name for its error message from here too.
    session::SessionSetup session;
    std::function<void(const std::string&)> openAddress;        // a web page in the browser
    std::function<void(const std::string&)> killProcessByName;  // leftover tunnel programs
    std::function<void(const QString&)> showPlainMessage;       // the application's plain box
    // The two web panels show the content server's pages; tests that have no
    // use for them leave them inert (empty frames that remember the address).
    bool liveWebPanels = false;
    // Virtual adapter check: the number of virtual adapters (-1: the list
    // cannot be read; empty: no check is made), and the request that ends
    // the application once its creation is done. The driver installer is
    // looked for in the session's programDir first.
    std::function<int32_t()> countTapAdapters;
    std::function<void()> requestTermination;
};

Form1Setup defaultForm1Setup(platform::GuiBridge& gui);

}  // namespace qirvo::app
