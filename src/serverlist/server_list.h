#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qirvo::serverlist {

// Where the list comes from and where its local copy lives.
inline constexpr const char* kRemoteListPath = "/openclient/qirvolist.txt";
inline constexpr const char* kLocalCopyName = "brenixlist.txt";

// The local copy of the server list: an ini file in GBK whose sections are
// the lines and whose keys are the nodes of a line, the value of a key being
// the node's endpoint. Every call reads the file afresh; a missing or broken
// file, a link, or a file that is not this user's reads as an empty list.
class ServerList {
public:
    explicit ServerList(std::string localPath) : path_(std::move(localPath)) {}

    const std::string& path() const { return path_; }

    // Line names in file order.
    std::vector<std::string> lines() const;
    // Node names of a line in file order; empty for an unknown line.
    std::vector<std::string> nodes(std::string_view line) const;
    // The endpoint of a node, or empty text when there is none.
    std::string nodeValue(std::string_view line, std::string_view node) const;

    // Every node of every line with its endpoint, in file order, from one
    // reading of the file (a list of thousands of nodes is read once, not
    // once per node).
    struct Entry {
        std::string line;
        std::string node;
        std::string value;
    };
    std::vector<Entry> entries() const;

private:
    std::string path_;
};

}  // namespace qirvo::serverlist
