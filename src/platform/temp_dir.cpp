/*
 * Uses $TMPDIR when it is absolute and passes isPrivateDir after its trailing slashes are dropped,
 * else userRuntimeDir(). It then appends '/' when the result lacks one.
 */
#include "platform/temp_dir.h"

#include <cstdlib>

#include "platform/path_text.h"
#include "platform/private_dir.h"

namespace qirvo::platform {

std::optional<std::string> userTempDir() {
    std::optional<std::string> dir;
    if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp == '/') {
        const std::string candidate = withoutTrailingSlashes(tmp);
        if (isPrivateDir(candidate)) dir = candidate;
    }
    if (!dir) dir = userRuntimeDir();
    if (!dir) return std::nullopt;
    if (dir->back() != '/') *dir += '/';
    return dir;
}

}  // namespace qirvo::platform
