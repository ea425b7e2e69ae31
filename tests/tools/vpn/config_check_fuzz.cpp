// Feeds arbitrary bytes to the configuration check of "vpn.exe". Besides
// crashes and hangs it checks that an accepted text leaves no block open and
// no line that openvpn would read in pieces: a directive added after it is
// still seen, and refused.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config_check.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto refusal = qirvo::vpn::checkConfigText(text);
    if (refusal) {
        check(refusal->line >= 1);
        check(!qirvo::vpn::describeRefusal(*refusal).empty());
        return 0;
    }
    check(text.find('\0') == std::string_view::npos);
    const std::string extended = std::string(text) + "\nplugin /x.so\n";
    const auto added = qirvo::vpn::checkConfigText(extended);
    check(added.has_value() && added->directive == "plugin");
    return 0;
}
