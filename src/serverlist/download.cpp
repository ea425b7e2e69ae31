/*
 * Builds the temp-folder path of the downloaded server list, fetches the list with
 * net::downloadToFile, and deletes it again. The attributes set after a successful download are
 * reset to normal before deletion.
 */
#include "serverlist/download.h"

#include "platform/file_attributes.h"
#include "serverlist/server_list.h"

namespace qirvo::serverlist {

std::string localCopyPath(const std::optional<std::string>& tempFolder) {
    // An empty result tells downloadServerList and deleteServerListCopy to do nothing.
    if (!tempFolder || tempFolder->empty()) return {};
    return *tempFolder + kLocalCopyName;
}

bool downloadServerList(const std::string& contentBaseAddress, const std::string& localPath,
                        const net::DownloadLimits& limits) {
    if (localPath.empty()) return false;
    const net::DownloadResult result =
        net::downloadToFile(contentBaseAddress + kRemoteListPath, localPath, limits);
    if (result != net::DownloadResult::Ok) return false;
    // Attributes are set only when the file is present after an Ok result, and their outcome does
    // not change the returned true.
    if (platform::pathExists(localPath)) {
        platform::setFileAttributes(localPath, platform::kFileAttributeReadOnly |
                                                   platform::kFileAttributeHidden |
                                                   platform::kFileAttributeSystem);
    }
    return true;
}

void deleteServerListCopy(const std::string& localPath) {
    if (localPath.empty() || !platform::pathExists(localPath)) return;
    platform::setFileAttributes(localPath, platform::kFileAttributeNormal);
    platform::deleteFile(localPath);
}

}  // namespace qirvo::serverlist
