// Feeds arbitrary bytes to the configuration check of "vpn.exe". Besides
// crashes and hangs it holds the check's two readings against each other:
// they must accept and refuse the same texts and read the same entries,
// and the entries written afresh must read back the same (or be too long
// for a line). An accepted text leaves nothing behind: a directive added
// after it is still seen, and refused.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config_check.h"
#include "config_reading.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

using namespace qirvo::vpn;

void readingsAgree(std::string_view text) {
    const ConfigReading first = readConfigText(text);
    const ConfigReading second = readConfigTextAgain(text);
    check(first.fault.has_value() == second.fault.has_value());
    if (first.fault) {
        check(first.fault->line == second.fault->line);
        return;
    }
    check(first.entries == second.entries);
    const ConfigReading again = readConfigText(writeConfigText(first.entries));
    if (again.fault) {
        check(again.fault->why.find("longer than openvpn reads") != std::string::npos);
        return;
    }
    check(again.entries.size() == first.entries.size());
    for (std::size_t i = 0; i < first.entries.size(); ++i) {
        check(again.entries[i].words == first.entries[i].words);
        check(again.entries[i].block == first.entries[i].block);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    readingsAgree(text);
    const CheckedConfig checked = checkConfigText(text);
    if (checked.refusal) {
        check(checked.refusal->line >= 1);
        check(!describeRefusal(*checked.refusal).empty());
        return 0;
    }
    check(text.find('\0') == std::string_view::npos);
    const std::string extended = std::string(text) + "\nplugin /x.so\n";
    const CheckedConfig added = checkConfigText(extended);
    check(added.refusal.has_value() && added.refusal->directive == "plugin");
    return 0;
}
