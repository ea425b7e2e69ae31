#pragma once

#include <functional>

#include "app/form1.h"

namespace qirvo::app {

// Moments of the client's life that a caller can watch or replace; the
// client itself leaves them empty except showAlreadyRunning.
struct ClientHooks {
    // Tells the user another copy runs; the default is the "已经运行！" box.
    std::function<void()> showAlreadyRunning;
    // Adjusts the main window's services before it is created.
    std::function<void(Form1Setup&)> customizeSetup;
    // After all four windows exist, before the event loop.
    std::function<void(TForm1& mainWindow)> windowsCreated;
    // After the main window's exit work, just before the entry returns.
    std::function<void()> exitWorkDone;
};

// The whole client: guard, clean-up, windows, event loop, exit work.
// Always returns 0.
int runClient(int& argc, char** argv, const ClientHooks& hooks = {});

}  // namespace qirvo::app
