#include "config_check.h"

#include <array>
#include <vector>

namespace qirvo::vpn {

namespace {

using Words = std::vector<std::string>;

struct Rule {
    std::string_view name;
    bool prefix;  // also every name that starts with name + "-"
    const char* why;
};

constexpr const char* kRunsProgram = "runs a program";
constexpr const char* kLoadsCode = "loads code into openvpn";
constexpr const char* kWritesFile = "opens a file for writing";
constexpr const char* kOutOfHand = "takes openvpn out of vpn.exe's hands";

constexpr std::array<Rule, 24> kRefused = {{
    {"up", false, kRunsProgram},
    {"down", false, kRunsProgram},
    {"route-up", false, kRunsProgram},
    {"route-pre-down", false, kRunsProgram},
    {"ipchange", false, kRunsProgram},
    {"tls-verify", false, kRunsProgram},
    {"auth-user-pass-verify", false, kRunsProgram},
    {"client-connect", false, kRunsProgram},
    {"client-disconnect", false, kRunsProgram},
    {"learn-address", false, kRunsProgram},
    {"iproute", false, kRunsProgram},
    {"dns-updown", false, kRunsProgram},
    {"plugin", false, kLoadsCode},
    {"log", true, kWritesFile},
    {"status", false, kWritesFile},
    {"writepid", false, kWritesFile},
    {"genkey", false, kWritesFile},
    {"tls-export-cert", false, kWritesFile},
    {"management", true, kOutOfHand},
    {"cd", false, kOutOfHand},
    {"chroot", false, kOutOfHand},
    {"daemon", false, kOutOfHand},
    {"config", false, kOutOfHand},
    {"script-security", false, nullptr},  // refused above 1, see below
}};

constexpr std::array<std::string_view, 11> kKeyMaterialBlocks = {
    "ca",       "cert",      "extra-certs",  "key",    "pkcs12",    "dh",
    "tls-auth", "tls-crypt", "tls-crypt-v2", "secret", "crl-verify"};

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The words of one line, as openvpn splits them.
Words splitWords(std::string_view line) {
    Words words;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && isBlank(line[at])) ++at;
        if (at == line.size()) break;
        std::string word;
        char quote = 0;
        for (; at < line.size(); ++at) {
            const char c = line[at];
            if (quote == 0 && isBlank(c)) break;
            if (quote != '\'' && c == '\\' && at + 1 < line.size()) {
                word += line[++at];
            } else if (quote == 0 && (c == '"' || c == '\'')) {
                quote = c;
            } else if (quote != 0 && c == quote) {
                quote = 0;
            } else {
                word += c;
            }
        }
        words.push_back(std::move(word));
    }
    return words;
}

struct Refused {
    std::string directive;
    std::string why;
};

// Whether the directive that starts at words[first] is refused.
std::optional<Refused> refusalOf(const Words& words, size_t first) {
    if (first >= words.size()) return std::nullopt;
    std::string_view name = words[first];
    const auto refused = [&](std::string why) { return Refused{words[first], std::move(why)}; };
    if (name.substr(0, 2) == "--") name.remove_prefix(2);
    if (name == "setenv" && first + 1 < words.size() && words[first + 1] == "opt")
        return refusalOf(words, first + 2);
    if (name == "script-security") {
        const bool low =
            first + 1 < words.size() && (words[first + 1] == "0" || words[first + 1] == "1");
        if (low) return std::nullopt;
        return refused("allows scripts and programs to run");
    }
    for (const Rule& rule : kRefused) {
        if (rule.why == nullptr) continue;
        if (name == rule.name) return refused(rule.why);
        if (rule.prefix && name.size() > rule.name.size() &&
            name.substr(0, rule.name.size()) == rule.name && name[rule.name.size()] == '-') {
            return refused(rule.why);
        }
    }
    return std::nullopt;
}

bool isKeyMaterial(std::string_view block) {
    for (std::string_view allowed : kKeyMaterialBlocks)
        if (block == allowed) return true;
    return false;
}

ConfigRefusal refuse(int line, std::string directive, std::string why) {
    return {line, std::move(directive), std::move(why)};
}

}  // namespace

std::optional<ConfigRefusal> checkConfigText(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) {
        const size_t nul = text.find('\0');
        int line = 1;
        for (size_t i = 0; i < nul; ++i) line += text[i] == '\n';
        return refuse(line, "NUL", "is a byte openvpn reads as the end of the line");
    }
    std::string openBlock;  // the inline block we are in, if any
    int openedOn = 0;
    int number = 0;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        std::string_view line = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos ? text.size() : end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() > kMaxConfigLineBytes)
            return refuse(number, std::string(line.substr(0, 20)) + "...",
                          "is a line longer than openvpn reads in one piece");

        if (!openBlock.empty()) {
            size_t first = 0;
            while (first < line.size() && isBlank(line[first])) ++first;
            const std::string closing = "</" + openBlock + ">";
            if (line.substr(first, closing.size()) == closing) {
                const std::string_view rest = line.substr(first + closing.size());
                for (char c : rest) {
                    if (!isBlank(c))
                        return refuse(number, closing, "is followed by more text on its line");
                }
                openBlock.clear();
            } else if (line.find_first_of("<>") != std::string_view::npos) {
                return refuse(number, std::string(line.substr(first, 20)),
                              "is not certificate or key material inside <" + openBlock + ">");
            }
            continue;
        }

        const Words words = splitWords(line);
        if (words.empty() || words[0][0] == '#' || words[0][0] == ';') continue;
        const std::string& head = words[0];
        if (head.size() >= 2 && head.front() == '<' && head.back() == '>') {
            const std::string block = head.substr(1, head.size() - 2);
            if (!isKeyMaterial(block) || words.size() > 1)
                return refuse(number, head,
                              "is an inline block that is not certificate or key material");
            openBlock = block;
            openedOn = number;
            continue;
        }
        if (auto refused = refusalOf(words, 0))
            return refuse(number, std::move(refused->directive), std::move(refused->why));
    }
    if (!openBlock.empty())
        return refuse(openedOn, "<" + openBlock + ">", "is an inline block that is never closed");
    return std::nullopt;
}

std::string describeRefusal(const ConfigRefusal& refusal) {
    return "line " + std::to_string(refusal.line) + ": \"" + refusal.directive +
           "\" is not allowed: it " + refusal.why;
}

}  // namespace qirvo::vpn
