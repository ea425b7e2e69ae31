#include "serverlist/server_list.h"

#include "platform/ini_text.h"
#include "platform/private_profile.h"
#include "platform/whole_file.h"

namespace qirvo::serverlist {

namespace {

// The copy is read only when it is a regular file of this user's: one the
// download put there, or one a killed run left behind. A link or a file of
// someone else at the path reads as an empty list.
platform::IniText load(const std::string& path) {
    std::string text;
    const platform::WholeFileRules rules{
        .maxBytes = platform::kMaxProfileBytes, .followLinks = false, .ownOnly = true};
    platform::readWholeFile(path, rules, text);
    return platform::IniText(std::move(text));
}

}  // namespace

std::vector<std::string> ServerList::lines() const { return load(path_).sectionNames(); }

std::vector<std::string> ServerList::nodes(std::string_view line) const {
    return load(path_).keyNames(line);
}

std::string ServerList::nodeValue(std::string_view line, std::string_view node) const {
    return load(path_).value(line, node).value_or(std::string());
}

std::vector<ServerList::Entry> ServerList::entries() const {
    const platform::IniText text = load(path_);
    std::vector<Entry> found;
    for (const std::string& line : text.sectionNames()) {
        for (const std::string& node : text.keyNames(line)) {
            found.push_back({line, node, text.value(line, node).value_or(std::string())});
        }
    }
    return found;
}

}  // namespace qirvo::serverlist
