#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qirvo::platform {

// The ini ("private profile") files of the client: the downloaded server list
// and the settings file beside the program. The format and the matching of
// names are those of IniText. Every call opens the file afresh. A file that
// is missing, unreadable, not a regular file or larger than kMaxProfileBytes
// reads as empty.

inline constexpr std::size_t kMaxProfileBytes = 16 * 1024 * 1024;

std::vector<std::string> readProfileSectionNames(const std::string& path);
std::vector<std::string> readProfileKeyNames(const std::string& path, std::string_view section);
std::optional<std::string> readProfileString(const std::string& path, std::string_view section,
                                             std::string_view key);

// The value of the key read as an integer (see parseIniInt): "0x" / "0X"
// means hexadecimal; a missing key or a value that is not a number gives
// defaultValue.
int readProfileInt(const std::string& path, std::string_view section, std::string_view key,
                   int defaultValue);

// Sets the key to value (see IniText::withValue), creating the file when it
// is missing. The new content is written to a new file in the same folder,
// flushed, and renamed over the old one, so a failure leaves the old file
// whole. A replaced file keeps its permission bits; a new one gets 0644.
// False when the names or the value cannot be stored, the old file cannot
// be read, or the new one cannot be written.
bool writeProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value);

}  // namespace qirvo::platform
