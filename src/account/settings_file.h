#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "account/des.h"

// The remembered account: the encrypted line file whose last two lines are
// the account name and the password (earlier lines are carried through
// untouched), and the "remember" tick kept in the ini file. All texts are
// GBK bytes.
namespace qirvo::account {

// Opened relative to the current directory.
inline constexpr const char* kLineFileName = "vpnconfig.dat";

// Written as both account and password when nothing is to be remembered; a
// password line that holds it anywhere means nothing is remembered.
inline constexpr std::string_view kNotRemembered = "538976288";

// The built-in passphrase, GBK "口令qzv" and its terminator. The derivation
// wipes the copy it reads, so each context is made from a copy of its own.
inline constexpr std::array<std::uint8_t, 8> kSettingsPassphrase = {0xBF, 0xDA, 0xC1, 0xEE,
                                                                    'q',  'z',  'v',  0x00};

// Loads the encryption and the decryption context of the line file from the
// key derived from the built-in passphrase.
void initSettingsCipher(Des3Context& encrypt, Des3Context& decrypt);

inline constexpr const char* kRememberSection = "Login";
inline constexpr const char* kRememberKey = "Save";

// A text the client may store as a new line: at most 23 bytes, so that its
// terminator fits the record, and no 0x00 inside, so that it reads back whole.
bool fitsLine(std::string_view text);

// One record of a line. Lines of up to 23 bytes get their 0x00 terminator; a
// line of exactly 24 bytes (only ever read from a damaged record) fills the
// block and is written back as it was read. Longer lines are refused.
std::optional<LineRecord> encodeLineRecord(const Des3Context& encrypt, std::string_view line);

// The line of a record: the decrypted block up to its first 0x00, or all 24
// bytes when it holds none. Bytes 24-27 are not looked at.
std::string decodeLineRecord(const Des3Context& decrypt,
                             std::span<const std::uint8_t, kLineRecordSize> record);

// Far above any file the client writes (a handful of 28-byte records).
inline constexpr std::size_t kMaxLineFileBytes = 64 * 1024;

// Appends the line of every whole record to `lines`; a trailing part shorter
// than a record is ignored. Never fails: on a read error the lines read
// until then stay.
void loadLines(std::istream& in, const Des3Context& decrypt, std::vector<std::string>& lines);

// The same for the file at path. Only a regular file of at most
// kMaxLineFileBytes is read, opened without blocking; anything else (missing,
// a FIFO, a device, a folder, a larger file, unreadable) adds nothing, so it
// counts as no remembered account.
void loadLineFile(const std::string& path, const Des3Context& decrypt,
                  std::vector<std::string>& lines);

struct RememberedAccount {
    std::string account;
    std::string password;
};

// The last two lines as account and password, unless there are fewer than
// two or the password holds the "not remembered" text.
std::optional<RememberedAccount> rememberedAccount(const std::vector<std::string>& lines);

// The lines the file is saved with: every loaded line but the last two,
// then the account and the password when they are to be remembered, or the
// "not remembered" pair. An account or password that does not fit a line
// is not remembered at all rather than stored cut.
std::vector<std::string> linesToSave(const std::vector<std::string>& loaded, bool remember,
                                     std::string_view account, std::string_view password);

// Writes the lines to a new file beside `path` and renames it over `path`,
// so the old file stays whole whenever this fails. False when any line is
// longer than a record holds or the file cannot be written or replaced.
bool saveLineFile(const std::string& path, const Des3Context& encrypt,
                  const std::vector<std::string>& lines);

// The "remember" tick of the ini file: any non-zero integer ("0x" for
// hexadecimal) ticks it; a missing key or a value that is no number does
// not.
bool readRememberTick(const std::string& iniPath);

// Writes the tick as "1" or "0". False when the ini file cannot be written.
bool writeRememberTick(const std::string& iniPath, bool remember);

}  // namespace qirvo::account
