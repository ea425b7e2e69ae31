// The line-file loader on any bytes at all: it must never crash or read past
// a record, every loaded line must be one a record can hold, and whatever
// it loads must be written back and read again unchanged.

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "account/settings_file.h"

namespace {

using namespace qirvo::account;

struct Contexts {
    Des3Context encrypt;
    Des3Context decrypt;
    Contexts() { initSettingsCipher(encrypt, decrypt); }
};

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Contexts contexts;
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    std::istringstream in(bytes);
    std::vector<std::string> lines;
    loadLines(in, contexts.decrypt, lines);
    check(lines.size() == size / kLineRecordSize);
    for (const std::string& line : lines) {
        check(line.size() <= kDes3BlockSize && line.find('\0') == std::string::npos);
    }

    const auto remembered = rememberedAccount(lines);
    check(!remembered || remembered->password.find(kNotRemembered) == std::string::npos);

    // The bytes after the last whole record stand for what the user typed,
    // so texts of every length meet the limit of a line.
    const std::string typed = bytes.substr(lines.size() * kLineRecordSize);
    const std::size_t half = typed.size() / 2;
    const std::vector<std::string> saved =
        linesToSave(lines, true, typed.substr(0, half), typed.substr(half));
    check(saved.size() == (lines.size() > 2 ? lines.size() : 2));
    for (std::size_t i = 0; i + 2 < lines.size(); ++i) check(saved[i] == lines[i]);

    for (const std::string& line : saved) {
        const auto record = encodeLineRecord(contexts.encrypt, line);
        check(record.has_value());
        const auto* recordBytes = reinterpret_cast<const std::uint8_t*>(&*record);
        check(decodeLineRecord(contexts.decrypt, std::span<const std::uint8_t, kLineRecordSize>(
                                                     recordBytes, kLineRecordSize)) == line);
    }
    return 0;
}
