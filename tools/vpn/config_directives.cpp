/*
 * Checks one read configuration entry against a fixed table of allowed directives, each row giving
 * a name, how many arguments are required, and up to three argument kinds in order.
 * refusalOfDirective finds the row by the entry's first word and lets an inline block through only
 * for key material. It then checks the argument count and matches each word to its kind with fits,
 * which uses isChoice for word lists. The reason it returns completes a sentence that
 * describeRefusal starts with "it".
 */
#include "config_directives.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace qirvo::vpn {

namespace {

// None ends a row's argument list, and fits never accepts it; Choice and Number read their word
// list from Argument::choices.
enum class Kind { None, Number, Host, Text, File, Choice };

struct Argument {
    Kind kind = Kind::None;
    // For Choice: the words, '|' between them; for Number: words it takes
    // besides digits.
    std::string_view choices = {};
};

// Arguments past required may be left out, but only from the end: with required 0, "mssfix",
// "mssfix 1400" and "mssfix 1400 mtu" all pass, while "mssfix mtu" fails because its first word
// must be a Number.
struct Directive {
    std::string_view name;
    std::size_t required = 0;              // arguments that must be there
    Argument arguments[3] = {};            // in order; Kind::None past the last
    bool repeatsLast = false;              // the last argument may come again and again
    bool mayBeInline = false;              // key material, also as an inline block
};

constexpr Argument kNumber{Kind::Number};
constexpr Argument kHost{Kind::Host};
constexpr Argument kText{Kind::Text};
constexpr Argument kFile{Kind::File};
constexpr Argument choice(std::string_view words) { return {Kind::Choice, words}; }

constexpr std::string_view kProtocols =
    "udp|udp4|udp6|tcp|tcp4|tcp6|tcp-client|tcp4-client|tcp6-client";

// Each row lists name, required, arguments, repeatsLast and mayBeInline in that order. Rows that
// hold a name alone take no argument, so any word after them is refused as too many; the
// resolv-retry row lets "infinite" stand as a Number.
const Directive kAllowed[] = {
    // No arguments.
    {"client"}, {"pull"}, {"tls-client"}, {"nobind"}, {"float"}, {"persist-key"},
    {"persist-tun"}, {"remote-random"}, {"remote-random-hostname"}, {"auth-nocache"},
    {"mute-replay-warnings"}, {"route-nopull"}, {"tun-ipv6"}, {"push-peer-info"},
    {"fast-io"}, {"ping-timer-rem"}, {"auth-user-pass"},
    // The device and the way to the server.
    {"dev", 1, {choice("tun")}},
    {"dev-type", 1, {choice("tun")}},
    {"proto", 1, {choice(kProtocols)}},
    {"remote", 1, {kHost, kNumber, choice(kProtocols)}},
    {"port", 1, {kNumber}},
    {"rport", 1, {kNumber}},
    {"topology", 1, {choice("net30|p2p|subnet")}},
    // Times and sizes.
    {"resolv-retry", 1, {{Kind::Number, "infinite"}}},
    {"connect-retry", 1, {kNumber, kNumber}},
    {"connect-retry-max", 1, {kNumber}},
    {"connect-timeout", 1, {kNumber}},
    {"server-poll-timeout", 1, {kNumber}},
    {"hand-window", 1, {kNumber}},
    {"tran-window", 1, {kNumber}},
    {"tls-timeout", 1, {kNumber}},
    {"reneg-sec", 1, {kNumber, kNumber}},
    {"reneg-bytes", 1, {kNumber}},
    {"reneg-pkts", 1, {kNumber}},
    {"keepalive", 2, {kNumber, kNumber}},
    {"ping", 1, {kNumber}},
    {"ping-restart", 1, {kNumber}},
    {"ping-exit", 1, {kNumber}},
    {"inactive", 1, {kNumber, kNumber}},
    {"explicit-exit-notify", 0, {kNumber}},
    {"verb", 1, {kNumber}},
    {"mute", 1, {kNumber}},
    {"replay-window", 1, {kNumber, kNumber}},
    {"tun-mtu", 1, {kNumber}},
    {"link-mtu", 1, {kNumber}},
    {"mssfix", 0, {kNumber, choice("mtu|fixed")}},
    {"fragment", 1, {kNumber, choice("mtu")}},
    {"sndbuf", 1, {kNumber}},
    {"rcvbuf", 1, {kNumber}},
    {"route-delay", 0, {kNumber, kNumber}},
    // Whom to trust, and how.
    {"remote-cert-tls", 1, {choice("server")}},
    {"verify-x509-name", 1, {kText, choice("subject|name|name-prefix")}},
    {"remote-cert-ku", 1, {kText}, true},
    {"remote-cert-eku", 1, {kText}},
    {"cipher", 1, {kText}},
    {"data-ciphers", 1, {kText}},
    {"data-ciphers-fallback", 1, {kText}},
    {"ncp-ciphers", 1, {kText}},
    {"auth", 1, {kText}},
    {"tls-cipher", 1, {kText}},
    {"tls-ciphersuites", 1, {kText}},
    {"tls-groups", 1, {kText}},
    {"tls-version-max", 1, {kText}},
    {"tls-version-min", 1, {kText, choice("or-highest")}},
    {"key-direction", 1, {choice("0|1")}},
    {"comp-lzo", 0, {choice("yes|no|adaptive")}},
    {"compress", 0, {choice("lz4|lz4-v2|lzo|stub|stub-v2|migrate")}},
    {"allow-compression", 1, {choice("yes|no|asym")}},
    {"auth-retry", 1, {choice("none|nointeract|interact")}},
    // Key material.
    {"ca", 1, {kFile}, false, true},
    {"cert", 1, {kFile}, false, true},
    {"key", 1, {kFile}, false, true},
    {"extra-certs", 1, {kFile}, false, true},
    {"pkcs12", 1, {kFile}, false, true},
    {"tls-crypt", 1, {kFile}, false, true},
    {"tls-crypt-v2", 1, {kFile}, false, true},
    {"tls-auth", 1, {kFile, choice("0|1")}, false, true},
    {"secret", 1, {kFile, choice("0|1")}, false, true},
    {"crl-verify", 1, {kFile, choice("dir")}, false, true},
};

// Nine digits keep every accepted number at most 999999999, below the largest 32-bit signed int.
constexpr std::size_t kMaxNumberDigits = 9;

// Compares the word with each '|'-separated entry as a whole, so "fix" is not a choice of
// "mtu|fixed". An empty list matches nothing, which leaves a Number without extra words to digits
// only.
bool isChoice(std::string_view choices, std::string_view word) {
    while (!choices.empty()) {
        const std::size_t bar = choices.find('|');
        if (choices.substr(0, bar) == word) return true;
        if (bar == std::string_view::npos) break;
        choices.remove_prefix(bar + 1);
    }
    return false;
}

// Text and File take any printable ASCII, space included, since a quoted word may hold one; Host
// allows neither a leading '-' nor a space.
bool fits(const Argument& argument, std::string_view word) {
    const auto printable = [](char c) { return c >= ' ' && c <= '~'; };
    switch (argument.kind) {
        case Kind::Number:
            if (isChoice(argument.choices, word)) return true;
            return !word.empty() && word.size() <= kMaxNumberDigits &&
                   word.find_first_not_of("0123456789") == std::string_view::npos;
        case Kind::Host:
            return !word.empty() && word.front() != '-' &&
                   word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "0123456789.-:_") == std::string_view::npos;
        case Kind::Text:
        case Kind::File:
            return !word.empty() && std::all_of(word.begin(), word.end(), printable);
        case Kind::Choice:
            return isChoice(argument.choices, word);
        case Kind::None:
            return false;
    }
    return false;
}

const Directive* find(std::string_view name) {
    for (const Directive& directive : kAllowed)
        if (directive.name == name) return &directive;
    return nullptr;
}

std::size_t argumentCount(const Directive& directive) {
    std::size_t count = 0;
    while (count < std::size(directive.arguments) && directive.arguments[count].kind != Kind::None)
        ++count;
    return count;
}

}  // namespace

// words.at(0) throws std::out_of_range on an entry without words, and readConfigText never stores
// one.
std::optional<std::string> refusalOfDirective(const ConfigEntry& entry) {
    const std::string& name = entry.words.at(0);
    const Directive* directive = find(name);
    // Only the block's tag is looked up; the block's text is not checked here.
    if (entry.block) {
        if (directive == nullptr || !directive->mayBeInline)
            return "is an inline block that is not certificate or key material";
        return std::nullopt;
    }
    if (directive == nullptr) return "is not a directive a client configuration may hold here";

    const std::size_t given = entry.words.size() - 1;
    const std::size_t known = argumentCount(*directive);
    if (given < directive->required) return "needs more arguments";
    // Only remote-cert-ku repeats, so only it may take more words than its row lists.
    if (given > known && !directive->repeatsLast) return "has more arguments than it may take";
    for (std::size_t i = 0; i < given; ++i) {
        // Words past the row's last kind reuse that kind, so "remote-cert-ku a0 88" checks both
        // words as Text. For a row with no kinds, the count checks above leave given at 0, so
        // known - 1 is never used.
        const Argument& argument = directive->arguments[std::min(i, known - 1)];
        const std::string& word = entry.words[i + 1];
        // Arguments are numbered from 1 without the directive: "port abc" is refused at argument
        // 1.
        if (!fits(argument, word))
            return "does not take \"" + word + "\" as its argument " + std::to_string(i + 1);
    }
    return std::nullopt;
}

}  // namespace qirvo::vpn
