#pragma once

#include <string>

namespace qirvo::platform {

// What the core needs from the desktop: message boxes and a way to keep the
// windows alive while it waits. The windows install the real one; tests
// install a fake that answers boxes without a display.

enum class BoxButtons { Ok, YesNo };
enum class BoxIcon { None, Exclamation };
enum class BoxAnswer { Ok, Yes, No };

struct BoxStyle {
    std::string title;  // GBK
    BoxButtons buttons = BoxButtons::Ok;
    BoxIcon icon = BoxIcon::None;
    bool defaultNo = false;   // with YesNo: No is the default button
    bool foreground = false;  // bring the box in front of other programs
    bool ownedByMainWindow = false;
};

class GuiBridge {
public:
    virtual ~GuiBridge() = default;

    // Shows a modal box with a GBK text and returns the button pressed.
    virtual BoxAnswer showMessageBox(const std::string& text, const BoxStyle& style) = 0;

    // Handles the window events that are waiting, then returns.
    virtual void processPendingMessages() = 0;

    // Blocks until the descriptor is readable, window events were handled,
    // or timeoutMs passed (a negative timeout waits without limit). Lets a
    // caller wait on a pipe without freezing the windows or spinning a core.
    virtual void waitReadableOrEvents(int fd, int timeoutMs) = 0;
};

}  // namespace qirvo::platform
