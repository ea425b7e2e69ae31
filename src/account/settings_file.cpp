/*
 * Keeps the remembered account in an encrypted line file and the "remember" tick in the ini file.
 * initSettingsCipher derives one key from the built-in passphrase and builds an encryption and a
 * decryption context from it; every later encode or decode needs one of these contexts. Each line
 * is one 24-byte block put through the three-layer transform, inside a 28-byte record. Loading
 * decrypts whole records into lines, rememberedAccount reads the last two lines, linesToSave
 * replaces them, and saveLineFile encodes the lines and swaps the file in whole.
 */
#include "account/settings_file.h"

#include <algorithm>
#include <array>
#include <sstream>

#include "platform/file_replace.h"
#include "platform/private_profile.h"
#include "platform/whole_file.h"

namespace qirvo::account {

void initSettingsCipher(Des3Context& encrypt, Des3Context& decrypt) {
    // The derivation zeroes the bytes it reads, so each context gets its own copy; a reused copy
    // would read as an empty passphrase and give a different key.
    std::array<std::uint8_t, kSettingsPassphrase.size()> first = kSettingsPassphrase;
    std::array<std::uint8_t, kSettingsPassphrase.size()> second = kSettingsPassphrase;
    std::array<std::uint8_t, kDes3KeySize> key{};
    des3_key_from_passphrase(encrypt, first, key);
    des3_set_key(encrypt, key, Des3Direction::Encrypt);
    des3_key_from_passphrase(decrypt, second, key);
    des3_set_key(decrypt, key, Des3Direction::Decrypt);
    // Only the two contexts' schedules keep the key after this.
    key.fill(0);
}

bool fitsLine(std::string_view text) {
    return text.size() <= kMaxLineBytes && text.find('\0') == std::string_view::npos;
}

std::optional<LineRecord> encodeLineRecord(const Des3Context& encrypt, std::string_view line) {
    // Allows 24 bytes, one more than fitsLine, so a line decoded from a record without a
    // terminator encodes back to the same block; 25 bytes would not fit in plain.
    if (line.size() > kDes3BlockSize || line.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    // Terminator and filler are zeros.
    std::array<std::uint8_t, kDes3BlockSize> plain{};
    std::copy(line.begin(), line.end(), plain.begin());

    LineRecord record{};
    // All 24 bytes are transformed as one unit; the four trailing bytes stay unencrypted.
    des3_transform(encrypt, plain, std::span<std::uint8_t, kDes3BlockSize>(record.cipher));
    record.reserved = 0;
    record.zero = 0x00;
    record.cr = 0x0D;
    record.lf = 0x0A;
    return record;
}

std::string decodeLineRecord(const Des3Context& decrypt,
                             std::span<const std::uint8_t, kLineRecordSize> record) {
    std::array<std::uint8_t, kDes3BlockSize> plain{};
    des3_transform(decrypt, record.first<kDes3BlockSize>(), plain);
    // With no 0x00 in the block, end is plain.end() and the line is all 24 bytes.
    const auto end = std::find(plain.begin(), plain.end(), std::uint8_t{0});
    return std::string(plain.begin(), end);
}

void loadLines(std::istream& in, const Des3Context& decrypt, std::vector<std::string>& lines) {
    std::array<std::uint8_t, kLineRecordSize> record{};
    // A 60-byte stream gives two lines: the third read gets only 4 bytes, fails the stream and
    // ends the loop.
    while (in.read(reinterpret_cast<char*>(record.data()), kLineRecordSize)) {
        lines.push_back(decodeLineRecord(decrypt, record));
    }
}

void loadLineFile(const std::string& path, const Des3Context& decrypt,
                  std::vector<std::string>& lines) {
    std::string bytes;
    const platform::WholeFileRules rules{.maxBytes = kMaxLineFileBytes};
    // Any result other than Read leaves lines as it was.
    if (platform::readWholeFile(path, rules, bytes) != platform::WholeFileResult::Read) return;
    std::istringstream in(std::move(bytes));
    loadLines(in, decrypt, lines);
}

std::optional<RememberedAccount> rememberedAccount(const std::vector<std::string>& lines) {
    if (lines.size() < 2) return std::nullopt;
    const std::string& password = lines.back();
    // A search rather than a comparison, so any password line containing the marker counts as not
    // remembered.
    if (password.find(kNotRemembered) != std::string::npos) return std::nullopt;
    return RememberedAccount{lines[lines.size() - 2], password};
}

std::vector<std::string> linesToSave(const std::vector<std::string>& loaded, bool remember,
                                     std::string_view account, std::string_view password) {
    std::vector<std::string> lines;
    // Everything before the last two lines is kept, so three loaded lines keep only the first;
    // with two or fewer, nothing is kept.
    if (loaded.size() > 2) lines.assign(loaded.begin(), loaded.end() - 2);
    if (remember && fitsLine(account) && fitsLine(password)) {
        lines.emplace_back(account);
        lines.emplace_back(password);
    } else {
        lines.emplace_back(kNotRemembered);
        lines.emplace_back(kNotRemembered);
    }
    return lines;
}

bool saveLineFile(const std::string& path, const Des3Context& encrypt,
                  const std::vector<std::string>& lines) {
    std::string content;
    content.reserve(lines.size() * kLineRecordSize);
    for (const std::string& line : lines) {
        const std::optional<LineRecord> record = encodeLineRecord(encrypt, line);
        // One refused line stops the save before replaceFile, so the file on disk is left as it
        // was.
        if (!record) return false;
        content.append(reinterpret_cast<const char*>(&*record), kLineRecordSize);
    }

    // Never a half-written file in place of a good one. The file holds a
    // password, so it is readable by its owner only.
    return platform::replaceFile(path, content, 0600);
}

bool readRememberTick(const std::string& iniPath) {
    // The default 0 makes a missing key read as unticked.
    return platform::readProfileInt(iniPath, kRememberSection, kRememberKey, 0) != 0;
}

bool writeRememberTick(const std::string& iniPath, bool remember) {
    return platform::writeProfileString(iniPath, kRememberSection, kRememberKey,
                                        remember ? "1" : "0");
}

}  // namespace qirvo::account
