/*
 * Reads a configuration file only after walking its path one part at a time from "/". Each part is
 * opened with openat on the folder before it, with O_NOFOLLOW, and checked through fstat on that
 * descriptor. The bytes read come from the same descriptor that was checked. On refusal, why holds
 * the path and the reason.
 */
#include "operator_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/io_channel.h"
#include "platform/unique_fd.h"

namespace qirvo::vpn {

namespace {

using platform::UniqueFd;

// Splits on '/' after the leading slash and skips empty parts, so "//etc//x" gives "etc" and "x",
// and "/" gives none.
std::vector<std::string> partsOf(const std::string& path) {
    std::vector<std::string> parts;
    for (std::size_t start = 1; start <= path.size();) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Why the folder or file at fd, reached as shown, may not be trusted; empty
// when it may.
std::string distrust(int fd, const std::string& shown, bool folder) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return "cannot look at " + shown + ": " + strerror(errno);
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
        return shown + (folder ? " is not a folder" : " is not a regular file");
    if (st.st_uid != 0) return shown + " is not owned by root";
    const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    // A sticky folder may be writable by group or others; a file never may be.
    if (othersWrite && !(folder && (st.st_mode & S_ISVTX) != 0))
        return shown + " may be written by others than root";
    return {};
}

}  // namespace

std::optional<std::string> readOperatorFile(const std::string& path, std::size_t maxBytes,
                                            std::string& why) {
    const std::string named = "the configuration file " + path;
    if (path.empty() || path.front() != '/') {
        why = named + " is refused: its path is not absolute";
        return std::nullopt;
    }
    const std::vector<std::string> parts = partsOf(path);
    // "/" or "///", for example, names no file.
    if (parts.empty()) {
        why = named + " is refused: it names no file";
        return std::nullopt;
    }
    UniqueFd at(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::string reached = "/";
    // "/" is checked first; should its open fail, fstat on -1 fails and the path is refused.
    why = distrust(at.get(), reached, true);
    for (std::size_t i = 0; why.empty() && i < parts.size(); ++i) {
        const std::string& part = parts[i];
        // "." and ".." are refused outright, not resolved.
        if (part == "." || part == "..") {
            why = "its path has a \"" + part + "\" part";
            break;
        }
        // Grows "/", "/etc", "/etc/x" for the messages.
        reached += (reached.size() > 1 ? "/" : "") + part;
        const bool last = i + 1 == parts.size();
        // O_NOFOLLOW: a link at any part is refused, not followed.
        const int flags = last ? O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC
                               : O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        UniqueFd next(openat(at.get(), part.c_str(), flags));
        if (!next.valid()) {
            // O_NOFOLLOW on a link gives ELOOP; a part that is not a folder gives ENOTDIR.
            why = errno == ELOOP || errno == ENOTDIR
                      ? reached + " is a link or not a folder"
                      : "cannot open " + reached + ": " + strerror(errno);
            break;
        }
        why = distrust(next.get(), reached, !last);
        // Once the loop is done, at holds the file itself.
        at = std::move(next);
    }
    if (!why.empty()) {
        why = named + " is refused: " + why;
        return std::nullopt;
    }

    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = platform::readSome(at.get(), buffer, sizeof buffer);
        if (got < 0) {
            why = "cannot read " + named + ": " + strerror(errno);
            return std::nullopt;
        }
        if (got == 0) return text;
        text.append(buffer, static_cast<std::size_t>(got));
        // The size is checked after each append, so a file of exactly maxBytes is read and one
        // byte more is refused.
        if (text.size() > maxBytes) {
            why = named + " is refused: it is larger than " + std::to_string(maxBytes) + " bytes";
            return std::nullopt;
        }
    }
}

}  // namespace qirvo::vpn
