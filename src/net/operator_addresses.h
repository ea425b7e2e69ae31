#pragma once

#include <string>

namespace qirvo::net {

// Where the operator's servers are. Hosts come from the build; ports and
// paths are fixed here.
inline constexpr int kAccountPort = 9000;

// "http://<account host>:9000<path>"
std::string accountAddress(const std::string& path);
// "http://<content host><path>"
std::string contentAddress(const std::string& path);
// "http://<site host>/"
std::string siteHomeAddress();
// "http://<help host><path>"
std::string helpAddress(const std::string& path);
// "http://<official host>/"
std::string officialHomeAddress();

}  // namespace qirvo::net
