#pragma once

#include <thread>

namespace qirvo::controls {

// Reads the desktop's font configuration (dozens of small XML files and the
// font caches) on a thread of its own, started before the application object
// connects to the display, so that the main window's first measured text
// finds it ready instead of reading it before the window can show.
// fontconfig's own start is safe to race: whichever reader finishes first
// installs the configuration and the other's copy is dropped.
class FontConfigWarmUp {
public:
    FontConfigWarmUp();
    ~FontConfigWarmUp();  // waits for the reader
    FontConfigWarmUp(const FontConfigWarmUp&) = delete;
    FontConfigWarmUp& operator=(const FontConfigWarmUp&) = delete;

private:
    std::thread reader_;
};

}  // namespace qirvo::controls
