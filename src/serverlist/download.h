#pragma once

#include <optional>
#include <string>

#include "net/http_download.h"

namespace qirvo::serverlist {

// The local copy's full path in the given temporary folder (which ends with
// "/"); empty when there is no temporary folder.
std::string localCopyPath(const std::optional<std::string>& tempFolder);

// Fetches the list from the content server (its base address, such as
// "http://host") into the local copy. On success the copy is made read-only.
// On failure the local path keeps what it held.
bool downloadServerList(const std::string& contentBaseAddress, const std::string& localPath,
                        const net::DownloadLimits& limits = {});

// Gives the copy back its write permission and removes it, if it exists.
void deleteServerListCopy(const std::string& localPath);

}  // namespace qirvo::serverlist
