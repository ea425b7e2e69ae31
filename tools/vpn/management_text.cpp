/*
 * Formats the commands sent to openvpn's management interface and sorts its notification lines
 * into ManagementNote values. splitCommas returns views into the line, so the addresses and reason
 * are copied into the ManagementLine's strings.
 */
#include "management_text.h"

#include <charconv>
#include <vector>

namespace qirvo::vpn {

namespace {

// Empty fields are kept: "a,,b" gives three fields and an empty text gives one empty field.
std::vector<std::string_view> splitCommas(std::string_view text) {
    std::vector<std::string_view> fields;
    for (;;) {
        const size_t comma = text.find(',');
        fields.push_back(text.substr(0, comma));
        if (comma == std::string_view::npos) return fields;
        text.remove_prefix(comma + 1);
    }
}

}  // namespace

// Example: the text a"b comes out as "a\"b", quotes included.
std::string quoteManagementWord(std::string_view text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string authCommands(std::string_view userName, std::string_view password) {
    return "username \"Auth\" " + quoteManagementWord(userName) + "\n" + "password \"Auth\" " +
           quoteManagementWord(password) + "\n";
}

ManagementLine readManagementLine(std::string_view line) {
    ManagementLine read;
    if (line.rfind(">PASSWORD:", 0) == 0) {
        // 10 is the length of ">PASSWORD:"; a PASSWORD notice of any other kind stays Other.
        const std::string_view rest = line.substr(10);
        if (rest.rfind("Need 'Auth'", 0) == 0) read.note = ManagementNote::NeedAuth;
        if (rest.rfind("Verification Failed: 'Auth'", 0) == 0)
            read.note = ManagementNote::AuthFailed;
        return read;
    }
    if (line.rfind(">BYTECOUNT:", 0) == 0) {
        const auto fields = splitCommas(line.substr(11));
        const auto number = [](std::string_view text, uint64_t& into) {
            const auto read = std::from_chars(text.data(), text.data() + text.size(), into);
            // A field counts only if it is non-empty and entirely digits that fit in uint64_t;
            // trailing text fails it.
            return !text.empty() && read.ec == std::errc() && read.ptr == text.data() + text.size();
        };
        // Both counts must parse; otherwise note stays Other, though bytesIn may already hold a
        // value.
        if (fields.size() == 2 && number(fields[0], read.bytesIn) && number(fields[1], read.bytesOut))
            read.note = ManagementNote::ByteCount;
        return read;
    }
    if (line.rfind(">STATE:", 0) != 0) return read;
    // >STATE:TIME,NAME,DETAIL,LOCAL-ADDRESS,REMOTE-ADDRESS,...
    const auto fields = splitCommas(line.substr(7));
    // Fewer than three fields cannot hold the state name and its detail.
    if (fields.size() < 3) return read;
    if (fields[1] == "CONNECTED" && fields[2] == "SUCCESS") {
        read.note = ManagementNote::Connected;
        // The addresses are optional and stay empty when the line ends early.
        if (fields.size() > 3) read.localAddress = fields[3];
        if (fields.size() > 4) read.remoteAddress = fields[4];
    } else if (fields[1] == "RECONNECTING") {
        read.note = ManagementNote::Reconnecting;
        read.reason = fields[2];
    }
    return read;
}

}  // namespace qirvo::vpn
