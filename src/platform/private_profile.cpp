#include "platform/private_profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_replace.h"
#include "platform/ini_text.h"

namespace qirvo::platform {

namespace {

enum class ReadResult { Read, Missing, Failed };

// Reads a whole regular file. Opened without blocking so that a FIFO or a
// device planted at the path cannot hang the caller.
ReadResult readWholeFile(const std::string& path, std::string& out, mode_t* mode = nullptr) {
    out.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::size_t>(st.st_size) > kMaxProfileBytes) {
        close(fd);
        return ReadResult::Failed;
    }
    if (mode != nullptr) *mode = st.st_mode & 07777;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || out.size() + static_cast<std::size_t>(n) > kMaxProfileBytes) {
            close(fd);
            out.clear();
            return ReadResult::Failed;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return ReadResult::Read;
}

IniText load(const std::string& path) {
    std::string text;
    if (readWholeFile(path, text) != ReadResult::Read) text.clear();
    return IniText(std::move(text));
}

}  // namespace

std::vector<std::string> readProfileSectionNames(const std::string& path) {
    return load(path).sectionNames();
}

std::vector<std::string> readProfileKeyNames(const std::string& path, std::string_view section) {
    return load(path).keyNames(section);
}

std::optional<std::string> readProfileString(const std::string& path, std::string_view section,
                                             std::string_view key) {
    return load(path).value(section, key);
}

int readProfileInt(const std::string& path, std::string_view section, std::string_view key,
                   int defaultValue) {
    const std::optional<std::string> text = readProfileString(path, section, key);
    if (!text) return defaultValue;
    return parseIniInt(*text).value_or(defaultValue);
}

bool writeProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value) {
    if (path.empty()) return false;
    std::string old;
    mode_t mode = 0644;
    if (readWholeFile(path, old, &mode) == ReadResult::Failed) return false;
    const std::optional<std::string> updated =
        IniText(std::move(old)).withValue(section, key, value);
    return updated && replaceFile(path, *updated, mode);
}

}  // namespace qirvo::platform
