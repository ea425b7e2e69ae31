#pragma once

#include <string>

namespace qirvo::platform {

// What the core needs from the desktop: message boxes. The windows install
// the real one; tests install a fake that answers boxes without a display.
// (The core waits through platform::EventLoop, never inside a box's caller.)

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
};

}  // namespace qirvo::platform
