/*
 * Strips trailing slashes from a path, keeping a lone root slash.
 */
#include "platform/path_text.h"

namespace qirvo::platform {

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace qirvo::platform
