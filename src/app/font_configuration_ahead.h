#pragma once

#include <thread>

namespace qirvo::app {

// Reads the desktop's font configuration (fontconfig's files and font
// caches, some milliseconds of parsing) on a thread of its own while the
// application object connects to the display, so that the main window's
// first layout finds it read instead of reading it then.
//
// Call wait() before the first font is asked for: fontconfig does not make
// a second reader wait for the first, it reads everything again, and the
// copy that finishes second is dropped.
class FontConfigurationAhead {
public:
    FontConfigurationAhead();
    // Waits for the reading if wait() did not.
    ~FontConfigurationAhead();

    // Returns once the configuration is read. Called once.
    void wait();

    FontConfigurationAhead(const FontConfigurationAhead&) = delete;
    FontConfigurationAhead& operator=(const FontConfigurationAhead&) = delete;

private:
    std::jthread reader_;
};

}  // namespace qirvo::app
