#include "serverlist/server_list.h"

#include "platform/private_profile.h"

namespace qirvo::serverlist {

std::vector<std::string> ServerList::lines() const {
    return platform::readProfileSectionNames(path_);
}

std::vector<std::string> ServerList::nodes(std::string_view line) const {
    return platform::readProfileKeyNames(path_, line);
}

std::string ServerList::nodeValue(std::string_view line, std::string_view node) const {
    return platform::readProfileString(path_, line, node).value_or(std::string());
}

}  // namespace qirvo::serverlist
