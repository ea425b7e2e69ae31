// Feeds arbitrary bytes to the ini reader and writer. Besides crashes and
// hangs it checks that what is listed can be looked up, and that a value the
// writer accepts reads back unchanged while the other sections stay.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/ini_text.h"

using qirvo::platform::IniText;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);

    // The last three NUL-separated pieces, when present, name the section,
    // key and value to write; the whole input is the file.
    std::string_view pieces[3];
    std::string_view rest = input;
    for (int i = 2; i >= 0; --i) {
        const std::size_t cut = rest.rfind('\0');
        if (cut == std::string_view::npos) break;
        pieces[i] = rest.substr(cut + 1);
        rest = rest.substr(0, cut);
    }

    const IniText ini{std::string(input)};
    const auto sections = ini.sectionNames();
    for (const auto& section : sections) {
        for (const auto& key : ini.keyNames(section)) {
            const auto value = ini.value(section, key);
            check(value.has_value());
            (void)qirvo::platform::parseIniInt(*value);
        }
    }

    const auto written = ini.withValue(pieces[0], pieces[1], pieces[2]);
    if (written) {
        const IniText after(*written);
        check(after.value(pieces[0], pieces[1]) == std::string(pieces[2]));
        const auto sectionsAfter = after.sectionNames();
        check(sectionsAfter.size() >= sections.size());
        for (std::size_t i = 0; i < sections.size(); ++i) check(sectionsAfter[i] == sections[i]);
    }
    return 0;
}
