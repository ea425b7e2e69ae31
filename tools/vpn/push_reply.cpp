/*
 * Finds the tunnel's far end in an openvpn log line that shows the pushed options, or else works
 * out the first address of the tunnel's subnet. farEndOfPushReply takes the text after the marker
 * up to the closing quote, cuts it at commas into options and cuts each option into words.
 */
#include "push_reply.h"

#include <arpa/inet.h>

#include <vector>

namespace qirvo::vpn {

namespace {

constexpr std::string_view kPushReply = "PUSH: Received control message: 'PUSH_REPLY,";

bool isAddress(std::string_view text) {
    in_addr parsed{};
    // The copy gives inet_pton the NUL-terminated text it needs.
    return inet_pton(AF_INET, std::string(text).c_str(), &parsed) == 1;
}

std::vector<std::string_view> wordsOf(std::string_view option) {
    std::vector<std::string_view> words;
    while (!option.empty()) {
        const std::size_t blank = option.find(' ');
        // A leading or doubled blank makes no empty word, so "ifconfig  a b" still has three
        // words.
        if (blank != 0) words.push_back(option.substr(0, blank));
        if (blank == std::string_view::npos) break;
        option.remove_prefix(blank + 1);
    }
    return words;
}

}  // namespace

std::optional<std::string> farEndOfPushReply(std::string_view logLine) {
    const std::size_t start = logLine.find(kPushReply);
    if (start == std::string_view::npos) return std::nullopt;
    std::string_view options = logLine.substr(start + kPushReply.size());
    // With no closing quote, the rest of the line is kept.
    options = options.substr(0, options.find('\''));
    std::optional<std::string> peer;
    while (!options.empty()) {
        const std::size_t comma = options.find(',');
        const auto words = wordsOf(options.substr(0, comma));
        options = comma == std::string_view::npos ? std::string_view() : options.substr(comma + 1);
        // route-gateway returns at once, so it wins over an ifconfig placed before or after it.
        if (words.size() >= 2 && words[0] == "route-gateway" && isAddress(words[1]))
            return std::string(words[1]);
        if (words.size() >= 3 && words[0] == "ifconfig" && isAddress(words[2]) &&
            words[2].substr(0, 4) != "255.")
            peer = std::string(words[2]);
    }
    return peer;
}

std::string firstAddressOfSubnet(std::string_view address, std::string_view netmask) {
    in_addr host{}, mask{};
    if (inet_pton(AF_INET, std::string(address).c_str(), &host) != 1 ||
        inet_pton(AF_INET, std::string(netmask).c_str(), &mask) != 1)
        return {};
    in_addr first{};
    first.s_addr = htonl((ntohl(host.s_addr) & ntohl(mask.s_addr)) + 1);
    char text[INET_ADDRSTRLEN];
    // Should inet_ntop fail, the result is empty.
    return inet_ntop(AF_INET, &first, text, sizeof text) ? text : "";
}

}  // namespace qirvo::vpn
