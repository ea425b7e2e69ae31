/*
 * Builds and shows the tunnel controller's message boxes. formatMessage fills a GBK copy of a
 * fixed text with up to three arguments and copies the result into the caller's buffer. The two
 * box helpers fix each box's title, buttons and icon.
 */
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
        // Only the first three %s are replaced; a fourth %s, or a % followed by anything else, is
        // copied as it stands.
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' && next < 3) {
            text += *args[next++];
            ++i;
        } else {
            text += format[i];
        }
    }
    // snprintf cuts the text to size - 1 bytes, and the returned string is read back from buffer,
    // so callers get the cut text.
    std::snprintf(buffer, size, "%s", text.c_str());
    return std::string(buffer);
}

void showTunnelMessage(platform::GuiBridge& gui, const std::string& gbk) {
    gui.showMessageBox(gbk, {.title = "VELDUX",
                             .buttons = platform::BoxButtons::Ok,
                             .icon = platform::BoxIcon::None,
                             .foreground = true,
                             .ownedByMainWindow = false});
}

bool askLogOptionQuestion(platform::GuiBridge& gui) {
    const platform::BoxAnswer answer =
        gui.showMessageBox(std::string(), {.title = "VELDUX",
                                           .buttons = platform::BoxButtons::YesNo,
                                           .icon = platform::BoxIcon::Exclamation,
                                           .defaultNo = true,
                                           .ownedByMainWindow = false});
    return answer == platform::BoxAnswer::Yes;
}

}  // namespace qirvo::tunnel
