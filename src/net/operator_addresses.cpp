#include "net/operator_addresses.h"

#include "qirvo_hosts.h"

namespace qirvo::net {

std::string accountAddress(const std::string& path) {
    // The port is written in decimal, so a path of "/a" ends the address with ":9000/a".
    return std::string("http://") + hosts::kAccount + ":" + std::to_string(kAccountPort) + path;
}

std::string contentAddress(const std::string& path) {
    return std::string("http://") + hosts::kContent + path;
}

std::string siteHomeAddress() { return std::string("http://") + hosts::kSite + "/"; }

std::string officialHomeAddress() { return std::string("http://") + hosts::kOfficial + "/"; }

std::string helpAddress(const std::string& path) {
    return std::string("http://") + hosts::kHelp + path;
}

}  // namespace qirvo::net
