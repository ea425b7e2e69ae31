#include "tunnel/tunnel_messages.h"

#include <cstdio>
#include <string_view>

#include "platform/gbk.h"

namespace qirvo::tunnel {


std::string formatMessage(char* buffer, size_t size, const char* utf8Format, const std::string& a,
                          const std::string& b, const std::string& c) {
    // The fixed texts hold only %s; each is filled in turn, so no argument
    // text is ever read as a format.
    const std::string format = platform::gbkText(utf8Format);
    const std::string* args[] = {&a, &b, &c};
    std::string text;
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' && next < 3) {
            text += *args[next++];
            ++i;
        } else {
            text += format[i];
        }
    }
    std::snprintf(buffer, size, "%s", text.c_str());
    return std::string(buffer);
}

void showTunnelMessage(platform::GuiBridge& gui, const std::string& gbk) {
    platform::BoxStyle style;
    style.title = "VELDUX";
    style.buttons = platform::BoxButtons::Ok;
    style.icon = platform::BoxIcon::None;
    style.foreground = true;
    style.ownedByMainWindow = false;
    gui.showMessageBox(gbk, style);
}

bool askLogOptionQuestion(platform::GuiBridge& gui) {
    platform::BoxStyle style;
    style.title = "VELDUX";
    style.buttons = platform::BoxButtons::YesNo;
    style.icon = platform::BoxIcon::Exclamation;
    style.defaultNo = true;
    style.ownedByMainWindow = false;
    return gui.showMessageBox(std::string(), style) == platform::BoxAnswer::Yes;
}

}  // namespace qirvo::tunnel
