/*
 * Finds where the cgroup v2 hierarchy is mounted, and checks that a path a caller names is a real
 * cgroup of that caller. It returns the cgroup's kernel id and depth, or a one-line refusal.
 * cgroup2MountPointIn scans mountinfo for a cgroup2 mount of the hierarchy's root. checkGameCgroup
 * first applies the text rules through componentCount. It then opens the path beneath the mount
 * with openat2, so that no symbolic link, magic link or other file system can be crossed. Next it
 * checks the file system type and owner on that open descriptor, and reads the id from the
 * descriptor's file handle. Refusals quote the path through quoted, so control bytes and quotes
 * cannot break the line.
 */
#include "cgroup_path.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/unique_fd.h"

namespace qirvo::vpn {

namespace {

// A mountinfo field with its octal escapes ("\040") undone; other
// backslashes stay as they are.
std::string unescapeField(std::string_view field) {
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Only a backslash followed by exactly three octal digits is an escape. For example,
        // "a\040b" becomes "a b", while "a\09" stays as written.
        const auto octal = [&](std::size_t at) {
            return at < field.size() && field[at] >= '0' && field[at] <= '7';
        };
        if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            text += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                                      (field[i + 3] - '0'));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    // Runs of spaces yield no empty fields, and the <= lets the last field end at the line's end.
    // For example, "a  b" gives "a" and "b".
    while (start <= line.size()) {
        const std::size_t end = std::min(line.find(' ', start), line.size());
        if (end > start) fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

// The path in one line of a refusal: quoted, with what would break the
// line or the quotes written as escapes.
std::string quoted(std::string_view path) {
    std::string text = "\"";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            text += '\\';
            text += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            static const char kHex[] = "0123456789abcdef";
            text += "\\x";
            text += kHex[byte >> 4];
            text += kHex[byte & 0xf];
        } else {
            text += c;
        }
    }
    return text + "\"";
}

CgroupRefusal refusal(std::string_view path, std::string_view why) {
    return CgroupRefusal{"cgroup " + quoted(path) + ": " + std::string(why)};
}

// The text rules; the number of components when they hold.
std::variant<int, CgroupRefusal> componentCount(std::string_view path) {
    // An over-long path is quoted by its first 64 bytes only, so the refusal stays short.
    if (path.size() > kMaxCgroupPathBytes) {
        return refusal(path.substr(0, 64),
                       "the path is longer than " + std::to_string(kMaxCgroupPathBytes) + " bytes");
    }
    if (path.find('\0') != std::string_view::npos)
        return refusal(path, "the path holds a NUL byte");
    if (path.empty() || path.front() != '/') {
        return refusal(path, "not a path from the cgroup v2 root (it must begin with \"/\")");
    }
    if (path == "/") return refusal(path, "the root of the hierarchy is no game's cgroup");
    int count = 0;
    std::size_t start = 1;
    // Components are counted after the leading slash. A trailing slash or "//" yields an empty
    // component and is refused. For example, "/a/b" counts 2, while "/a/" is refused.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view component = path.substr(start, end - start);
        if (component.empty()) return refusal(path, "an empty component is not allowed");
        if (component == "." || component == "..") {
            return refusal(path,
                           "\"" + std::string(component) + "\" is not allowed in a cgroup path");
        }
        ++count;
        start = end + 1;
    }
    if (count > kMaxCgroupLevel) {
        return refusal(path, "deeper than " + std::to_string(kMaxCgroupLevel) + " levels");
    }
    return count;
}

std::string openFailure(int error) {
    switch (error) {
        case ELOOP:
            return "a symbolic link is not allowed on the way";
        case ENOENT:
            return "no such cgroup";
        case ENOTDIR:
            return "not a folder";
        case EXDEV:
            return "outside the cgroup v2 hierarchy (another file system on the way)";
        case ENOSYS:
            return "this kernel cannot resolve a path safely (no openat2)";
        default:
            return std::string("cannot open it: ") + strerror(error);
    }
}

}  // namespace

std::optional<std::string> cgroup2MountPointIn(std::string_view mountinfo) {
    std::size_t start = 0;
    while (start < mountinfo.size()) {
        const std::size_t end = std::min(mountinfo.find('\n', start), mountinfo.size());
        const auto fields = splitFields(mountinfo.substr(start, end - start));
        start = end + 1;
        // The optional fields end at a lone "-", after the sixth field.
        std::size_t separator = 6;
        while (separator < fields.size() && fields[separator] != "-") ++separator;
        // A line with no "-", or with nothing after it, is skipped. The field after "-" is the
        // file system type, field 3 is the mounted root within it, and field 4 is the mount point.
        if (separator + 1 >= fields.size()) continue;
        if (fields[separator + 1] != "cgroup2" || unescapeField(fields[3]) != "/") continue;
        return unescapeField(fields[4]);
    }
    return std::nullopt;
}

std::optional<std::string> cgroup2MountPoint() {
    std::ifstream in("/proc/self/mountinfo");
    std::ostringstream text;
    text << in.rdbuf();
    return cgroup2MountPointIn(text.str());
}

CgroupCheck checkGameCgroup(std::string_view mountPoint, std::string_view path, uid_t callerUid) {
    const auto counted = componentCount(path);
    if (const auto* refused = std::get_if<CgroupRefusal>(&counted)) return *refused;

    const platform::UniqueFd root(
        open(std::string(mountPoint).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid()) {
        return refusal(path, "cannot open the cgroup v2 mount point " + std::string(mountPoint) +
                                 ": " + strerror(errno));
    }
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    // RESOLVE_BENEATH keeps the walk under the mount point, and RESOLVE_NO_XDEV refuses to cross
    // into another mount, so the result lies in this hierarchy.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV;
    const std::string relative(path.substr(1));
    platform::UniqueFd folder;
    // EAGAIN: a rename elsewhere raced the walk; the kernel asks to try again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Up to eight tries. Success, or any error other than EAGAIN, ends the loop, and errno
        // from the last try names the refusal.
        folder.reset(
            static_cast<int>(syscall(SYS_openat2, root.get(), relative.c_str(), &how, sizeof how)));
        if (folder.valid() || errno != EAGAIN) break;
    }
    if (!folder.valid()) return refusal(path, openFailure(errno));

    struct statfs fileSystem {};
    // The type is checked on the opened descriptor itself, so what is checked is exactly what was
    // resolved.
    if (fstatfs(folder.get(), &fileSystem) != 0 || fileSystem.f_type != CGROUP2_SUPER_MAGIC) {
        return refusal(path, "outside the cgroup v2 hierarchy");
    }
    struct stat status {};
    if (fstat(folder.get(), &status) != 0) {
        return refusal(path, std::string("cannot read it: ") + strerror(errno));
    }
    // Root, uid 0, may name any cgroup; every other caller may name only a folder it owns.
    if (callerUid != 0 && status.st_uid != callerUid) {
        return refusal(path, "belongs to another user (uid " + std::to_string(status.st_uid) + ")");
    }

    // The kernel's id of a cgroup is its folder's 8-byte file handle.
    alignas(file_handle) unsigned char buffer[sizeof(file_handle) + 16] = {};
    auto* handle = reinterpret_cast<file_handle*>(buffer);
    // handle_bytes tells the kernel how much room there is, 16 bytes. On return it holds the size
    // used, and anything but 8 is refused.
    handle->handle_bytes = sizeof buffer - sizeof(file_handle);
    int mountId = 0;
    if (name_to_handle_at(folder.get(), "", handle, &mountId, AT_EMPTY_PATH) != 0) {
        return refusal(path, std::string("cannot read its cgroup id: ") + strerror(errno));
    }
    if (handle->handle_bytes != sizeof(uint64_t)) {
        return refusal(path, "cannot read its cgroup id: a handle of " +
                                 std::to_string(handle->handle_bytes) + " bytes");
    }
    GameCgroup game;
    game.path = std::string(path);
    std::memcpy(&game.id, handle->f_handle, sizeof game.id);
    // level is the component count, e.g. 3 for "/user.slice/u.slice/s.scope".
    game.level = std::get<int>(counted);
    return game;
}

}  // namespace qirvo::vpn
