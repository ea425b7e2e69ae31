/*
 * Checks the settings storage: the cipher pair from the fixed passphrase, the 28-byte record for
 * one line, loading and saving the line file, the remember tick in the ini file, and whole client
 * runs. Loads read from in-memory streams or from files in a TempDir. startClient and exitClient
 * replay the main window's steps. SettingsRoundTrip runs one start, one exit and a second start
 * per table row, and compares what each start shows.
 */
#include "account/settings_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <sstream>

#include "support/case_name.h"
#include "support/temp_dir.h"

namespace qirvo::account {
namespace {

namespace fs = std::filesystem;

// A std::string copy so it can sit in the vectors of lines that the tests compare.
const std::string kPlaceholder(kNotRemembered);
// GBK bytes: 用户 (4 bytes), and twelve characters, 24 bytes.
const std::string kYonghu = "\xD3\xC3\xBB\xA7";
// Two bytes per character: gbkText(12) fills a 24-byte line exactly, and gbkText(11) + "z" makes
// 23 bytes.
std::string gbkText(int characters) {
    std::string text;
    for (int i = 0; i < characters; ++i) text += "\xBF\xDA";  // 口
    return text;
}

struct Contexts {
    Des3Context encrypt;
    Des3Context decrypt;
    Contexts() { initSettingsCipher(encrypt, decrypt); }
};

// The temporary stream closes at the end of the statement, so the bytes are on disk before the
// next read.
void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The tests treat sizeof record as 28 and compare these raw bytes as a file would hold them.
std::string recordBytes(const LineRecord& record) {
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

// loadLines appends, so a fresh empty vector makes the result just what these bytes give.
std::vector<std::string> loadFrom(const std::string& bytes, const Des3Context& decrypt) {
    std::istringstream in(bytes);
    std::vector<std::string> lines;
    loadLines(in, decrypt, lines);
    return lines;
}

TEST(SettingsCipher, ContextsComeFromTheGbkPassphraseAndUndoEachOther) {
    const Contexts made;
    std::array<std::uint8_t, 8> passphrase = {0xBF, 0xDA, 0xC1, 0xEE, 'q', 'z', 'v', 0};
    std::array<std::uint8_t, 24> key{};
    Des3Context scratch;
    // Rebuilds the pair by hand: derive the key from the GBK bytes with their 0 terminator, then
    // set each direction. Both must equal what initSettingsCipher made.
    des3_key_from_passphrase(scratch, passphrase, key);
    Des3Context encrypt;
    Des3Context decrypt;
    des3_set_key(encrypt, key, Des3Direction::Encrypt);
    des3_set_key(decrypt, key, Des3Direction::Decrypt);
    EXPECT_EQ(made.encrypt.layers, encrypt.layers);
    EXPECT_EQ(made.decrypt.layers, decrypt.layers);

    // The UTF-8 form of the same text makes another key.
    const std::string utf8 = "口令qzv";
    std::vector<std::uint8_t> utf8Passphrase(utf8.begin(), utf8.end());
    utf8Passphrase.push_back(0);
    std::array<std::uint8_t, 24> utf8Key{};
    des3_key_from_passphrase(scratch, utf8Passphrase, utf8Key);
    // The derivation works on bytes, so the same text in another encoding gives another key.
    EXPECT_NE(utf8Key, key);
}

TEST(LineRecordCoding, LaysOutTheRecordAndReadsLinesBackWhole) {
    const Contexts c;
    // Empty, short, GBK, 23 bytes (terminator fills the block), and 24
    // bytes (no room for a terminator: only ever read from a damaged file,
    // and written back as it was read).
    for (const std::string& line :
         {std::string(), std::string("a"), kYonghu, std::string(23, 'x'), std::string(24, 'y')}) {
        const std::optional<LineRecord> record = encodeLineRecord(c.encrypt, line);
        ASSERT_TRUE(record.has_value()) << line.size();
        EXPECT_EQ(record->zero, 0x00);
        EXPECT_EQ(record->cr, 0x0D);
        EXPECT_EQ(record->lf, 0x0A);

        std::array<std::uint8_t, 24> plain{};
        des3_transform(c.decrypt, std::span<const std::uint8_t, 24>(record->cipher), plain);
        EXPECT_EQ(std::string(plain.begin(), plain.begin() + line.size()), line);
        // A line under 24 bytes is followed by a 0 in the block; a 24-byte line has none.
        if (line.size() < 24) {
            EXPECT_EQ(plain[line.size()], 0);
        }

        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&*record);
        EXPECT_EQ(decodeLineRecord(c.decrypt, std::span<const std::uint8_t, 28>(bytes, 28)), line);
    }
    // 25 bytes do not fit one block, and an embedded 0 would end the line on reading, so both are
    // refused.
    EXPECT_FALSE(encodeLineRecord(c.encrypt, std::string(25, 'z')).has_value());
    EXPECT_FALSE(encodeLineRecord(c.encrypt, std::string("a\0b", 3)).has_value());
}

TEST(LineRecordCoding, ReaderIgnoresTheLastFourBytes) {
    const Contexts c;
    std::string bytes = recordBytes(*encodeLineRecord(c.encrypt, "user"));
    // Overwriting bytes 24 to 27, where the zero, CR and LF sit, still gives the line.
    for (int i = 24; i < 28; ++i) bytes[i] = static_cast<char>(0xA5);
    EXPECT_EQ(loadFrom(bytes, c.decrypt), std::vector<std::string>{"user"});
}

TEST(LineFileLoading, CountsOnlyWholeRecords) {
    const Contexts c;
    std::string records;
    for (const char* line : {"one", "two", "three"}) {
        records += recordBytes(*encodeLineRecord(c.encrypt, line));
    }
    const std::vector<std::string> all = {"one", "two", "three"};
    // Only whole records count: size / 28 lines, so 55 bytes give one line, 56 give two and 83
    // give two.
    for (const std::size_t size : {0, 1, 27, 28, 55, 56, 57, 83, 84}) {
        std::string bytes = records.substr(0, std::min(size, records.size()));
        const std::vector<std::string> lines = loadFrom(bytes, c.decrypt);
        EXPECT_EQ(lines, std::vector<std::string>(all.begin(), all.begin() + size / 28))
            << size << " bytes";
    }
}

TEST(LineFileLoading, AnyBytesLoadWithLinesOfAtMostOneBlock) {
    const Contexts c;
    std::mt19937 random(29);
    for (int i = 0; i < 200; ++i) {
        // Random lengths from 0 to 199 bytes: the line count is still size / 28, and no line
        // exceeds a block, whatever the decryption yields.
        std::string bytes(random() % 200, '\0');
        for (char& byte : bytes) byte = static_cast<char>(random());
        const std::vector<std::string> lines = loadFrom(bytes, c.decrypt);
        ASSERT_EQ(lines.size(), bytes.size() / 28);
        for (const std::string& line : lines) ASSERT_LE(line.size(), 24u);
    }
    // A record whose plaintext holds no 0x00: its line is the whole block.
    std::array<std::uint8_t, 24> plain;
    plain.fill('k');
    LineRecord record{};
    // Encrypting the block directly puts no 0 in the plaintext.
    des3_transform(c.encrypt, plain, std::span<std::uint8_t, 24>(record.cipher));
    EXPECT_EQ(loadFrom(recordBytes(record), c.decrypt),
              std::vector<std::string>{std::string(24, 'k')});
}

TEST(LineFileLoading, AppendsToTheListAndIgnoresAMissingOrUnreadableFile) {
    const Contexts c;
    const test::TempDir dir;
    std::vector<std::string> lines = {"before"};
    loadLineFile(dir.file("missing.dat"), c.decrypt, lines);
    // A folder path, like a missing file, adds nothing and leaves what the list held.
    loadLineFile(dir.path().string(), c.decrypt, lines);  // a folder
    EXPECT_EQ(lines, std::vector<std::string>{"before"});

    ASSERT_TRUE(saveLineFile(dir.file(kLineFileName), c.encrypt, {"a", "b"}));
    // Loading appends after the lines already there.
    loadLineFile(dir.file(kLineFileName), c.decrypt, lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"before", "a", "b"}));
}

TEST(LineFileLoading, OnlyASmallRegularFileIsReadAndTheExitStillWritesAGoodOne) {
    const Contexts c;
    const test::TempDir dir;
    const std::string path = dir.file(kLineFileName);
    std::string records;
    // Adds "u" records while one more would stay within kMaxLineFileBytes; the "pw" record then
    // pushes the file just past the cap. recordsAtCap counts the records without that last one.
    while (records.size() + 28 <= kMaxLineFileBytes) {
        records += recordBytes(*encodeLineRecord(c.encrypt, "u"));
    }
    records += recordBytes(*encodeLineRecord(c.encrypt, "pw"));
    const std::size_t recordsAtCap = records.size() / 28 - 1;

    // Each entry plants something at the path that loading must refuse: a FIFO, a link to an
    // endless device, a folder, or a file over the cap.
    const std::vector<std::pair<const char*, std::function<void()>>> refused = {
        {"a FIFO (would block)", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
        {"a link to /dev/zero (endless)", [&] { fs::create_symlink("/dev/zero", path); }},
        {"a folder", [&] { fs::create_directory(path); }},
        {"a file past the cap", [&] { writeBytes(path, records); }},
    };
    for (const auto& [what, plant] : refused) {
        // Clears whatever the previous entry planted, folder included.
        fs::remove_all(path);
        plant();
        std::vector<std::string> lines;
        loadLineFile(path, c.decrypt, lines);
        EXPECT_TRUE(lines.empty()) << what;
        if (fs::is_directory(path)) continue;  // the save reports that one (see below)
        // The refused load leaves no lines, so a ticked save gives the two lines "me" and "pw", 56
        // bytes. symlink_status does not follow links, so the check sees that the FIFO or link was
        // replaced by a regular file.
        ASSERT_TRUE(saveLineFile(path, c.encrypt, linesToSave(lines, true, "me", "pw"))) << what;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << what;
        EXPECT_EQ(test::fileContents(path).size(), 56u) << what;
    }

    // A file just at the cap is read whole.
    writeBytes(path, records.substr(0, records.size() - 28));
    std::vector<std::string> lines;
    loadLineFile(path, c.decrypt, lines);
    EXPECT_EQ(lines.size(), recordsAtCap);
}

TEST(LineFileSaving, ReplacesTheFileWholeAndLeavesNothingBeside) {
    const Contexts c;
    const test::TempDir dir;
    const std::string path = dir.file(kLineFileName);
    writeBytes(path, std::string(100, 'o'));
    // 100 bytes of junk are replaced by exactly three records.
    ASSERT_TRUE(saveLineFile(path, c.encrypt, {"x", "y", "z"}));
    EXPECT_EQ(test::fileContents(path).size(), 3 * 28u);
    // A single entry in the folder: the save leaves no second file beside the line file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST(LineFileSaving, AFailureKeepsTheOldFileAndReportsIt) {
    const Contexts c;
    const test::TempDir dir;
    const std::string path = dir.file(kLineFileName);
    ASSERT_TRUE(saveLineFile(path, c.encrypt, {"old", "file"}));
    const std::string before = test::fileContents(path);

    // A line longer than a record holds is refused, not cut.
    EXPECT_FALSE(saveLineFile(path, c.encrypt, {"new", std::string(25, 'p')}));
    EXPECT_EQ(test::fileContents(path), before);
    // A folder where the file should be, and a folder that does not exist.
    fs::create_directory(dir.file("taken"));
    EXPECT_FALSE(saveLineFile(dir.file("taken"), c.encrypt, {"a", "b"}));
    EXPECT_TRUE(fs::is_directory(dir.file("taken")));
    EXPECT_FALSE(saveLineFile(dir.file("nowhere/vpnconfig.dat"), c.encrypt, {"a", "b"}));
    // Only the line file and the "taken" folder remain: the failed saves left nothing behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(RememberTick, ReadsAnyNonZeroIntegerAndWritesOneOrZero) {
    const test::TempDir dir;
    const std::string ini = dir.file("qirvo.ini");
    EXPECT_FALSE(readRememberTick(ini));  // no file
    // Save counts as ticked for 0x10 and -1 as well, not for "yes" or an empty value. Section and
    // key match regardless of case.
    const std::pair<const char*, bool> cases[] = {
        {"[Login]\nSave=1\n", true},  {"[Login]\nSave=2\n", true},
        {"[Login]\nSave=-1\n", true}, {"[Login]\nSave=0x10\n", true},
        {"[Login]\nSave=0\n", false}, {"[Login]\nSave=yes\n", false},
        {"[Login]\nSave=\n", false},  {"[Other]\nSave=1\n", false},
        {"[login]\nsave=1\n", true},
    };
    for (const auto& [text, ticked] : cases) {
        writeBytes(ini, text);
        EXPECT_EQ(readRememberTick(ini), ticked) << text;
    }
    // Writing replaces only the value under [Login] and keeps the other section as it was.
    writeBytes(ini, "[Other]\nkey=v\n[Login]\nSave=7\n");
    ASSERT_TRUE(writeRememberTick(ini, false));
    EXPECT_EQ(test::fileContents(ini), "[Other]\nkey=v\n[Login]\nSave=0\n");
    ASSERT_TRUE(writeRememberTick(ini, true));
    EXPECT_EQ(test::fileContents(ini), "[Other]\nkey=v\n[Login]\nSave=1\n");
    // A missing folder makes the write fail.
    EXPECT_FALSE(writeRememberTick(dir.file("nowhere/qirvo.ini"), true));
}

// What a run of the client sees at start and leaves at exit, through the
// same steps as the main window: load the lines, fill the edits from the
// last two, read the tick; at exit save the lines and the tick.
struct Start {
    std::vector<std::string> lines;
    std::string account;
    std::string password;
    bool ticked = false;
};

// A missing line file leaves the lines empty. The edits are filled only when rememberedAccount
// returns a pair.
Start startClient(const Contexts& c, const test::TempDir& dir) {
    Start start;
    loadLineFile(dir.file(kLineFileName), c.decrypt, start.lines);
    if (const auto remembered = rememberedAccount(start.lines)) {
        start.account = remembered->account;
        start.password = remembered->password;
    }
    start.ticked = readRememberTick(dir.file("qirvo.ini"));
    return start;
}

// The saved lines are built from the lines loaded at start and what the user left in the window;
// both writes must succeed.
void exitClient(const Contexts& c, const test::TempDir& dir, const Start& start,
                const std::string& account, const std::string& password, bool ticked) {
    ASSERT_TRUE(saveLineFile(dir.file(kLineFileName), c.encrypt,
                             linesToSave(start.lines, ticked, account, password)));
    ASSERT_TRUE(writeRememberTick(dir.file("qirvo.ini"), ticked));
}

struct RoundTrip {
    const char* what;
    // std::nullopt means no line file exists before the first start; the same holds for ini.
    std::optional<std::vector<std::string>> file;  // lines of the file before the first start
    std::string trailing;                          // raw bytes after those records
    std::optional<std::string> ini;
    // The first start.
    std::string account0, password0;
    bool ticked0;
    // What the user leaves in the window at exit.
    std::string account, password;
    bool ticked;
    // The file after that exit, and the next start.
    std::vector<std::string> saved;
    std::string account1, password1;
    bool ticked1;
};

// Gives gtest the row's description for failure messages instead of a byte dump.
void PrintTo(const RoundTrip& roundTrip, std::ostream* out) { *out << roundTrip.what; }

// From the rows below: an unticked exit saves two placeholders, a lone record restores nothing, a
// third record before the last two is carried over, and a 24-byte account or password saves
// placeholders instead of a cut line.
class SettingsRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(SettingsRoundTrip, RemembersWhatItShould) {
    const RoundTrip& t = GetParam();
    const Contexts c;
    const test::TempDir dir;
    if (t.file) {
        ASSERT_TRUE(saveLineFile(dir.file(kLineFileName), c.encrypt, *t.file));
        // Appends the raw tail after the records, making a size that is not a multiple of 28.
        std::ofstream(dir.file(kLineFileName), std::ios::binary | std::ios::app) << t.trailing;
    }
    if (t.ini) writeBytes(dir.file("qirvo.ini"), *t.ini);

    const Start first = startClient(c, dir);
    EXPECT_EQ(first.account, t.account0);
    EXPECT_EQ(first.password, t.password0);
    EXPECT_EQ(first.ticked, t.ticked0);

    exitClient(c, dir, first, t.account, t.password, t.ticked);
    // Each saved line takes one 28-byte record.
    EXPECT_EQ(test::fileContents(dir.file(kLineFileName)).size(), 28 * t.saved.size());

    const Start second = startClient(c, dir);
    EXPECT_EQ(second.lines, t.saved);
    EXPECT_EQ(second.account, t.account1);
    EXPECT_EQ(second.password, t.password1);
    EXPECT_EQ(second.ticked, t.ticked1);
}

// Each row: the files before the first start; what that start shows; what
// the user leaves at exit; the lines saved; what the next start shows.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsRoundTrip,
    testing::Values(
        RoundTrip{"first run, no files", {}, "", {},
                  "", "", false,
                  "", "", false,
                  {kPlaceholder, kPlaceholder}, "", "", false},
        RoundTrip{"not ticked: the edits are still filled, then forgotten",
                  std::vector<std::string>{"user", "pw"}, "", "[Login]\nSave=0\n",
                  "user", "pw", false,
                  "user", "pw", false,
                  {kPlaceholder, kPlaceholder}, "", "", false},
        RoundTrip{"ticked with empty edits", {}, "", {},
                  "", "", false,
                  "", "", true,
                  {"", ""}, "", "", true},
        RoundTrip{"ticked, GBK account, spaces kept as typed", {}, "", {},
                  "", "", false,
                  " " + kYonghu + " ", "p w ", true,
                  {" " + kYonghu + " ", "p w "}, " " + kYonghu + " ", "p w ", true},
        RoundTrip{"placeholder inside a password is not restored",
                  std::vector<std::string>{"user", "ab538976288cd"}, "", "[Login]\nSave=1\n",
                  "", "", true,
                  "bob", "x538976288", true,
                  {"bob", "x538976288"}, "", "", true},
        RoundTrip{"one record: nothing restored, the record dropped",
                  std::vector<std::string>{"lonely"}, "", {},
                  "", "", false,
                  "a", "b", true,
                  {"a", "b"}, "a", "b", true},
        RoundTrip{"three records: the first is carried over",
                  std::vector<std::string>{"keep " + kYonghu, "u", "p"}, "", "[Login]\nSave=1\n",
                  "u", "p", true,
                  "u2", "p2", true,
                  {"keep " + kYonghu, "u2", "p2"}, "u2", "p2", true},
        RoundTrip{"a size not a multiple of 28: the tail is ignored",
                  std::vector<std::string>{"u", "p"}, std::string(13, '\x7F'), "[Login]\nSave=1\n",
                  "u", "p", true,
                  "u", "p", true,
                  {"u", "p"}, "u", "p", true},
        RoundTrip{"an ini of lone CRs ticks the box and the account is kept",
                  std::vector<std::string>{"user", "pw"}, "", "; c\r[Login]\rSave=1\r",
                  "user", "pw", true,
                  "user", "pw", true,
                  {"user", "pw"}, "user", "pw", true},
        RoundTrip{"Save = 2 ticks the box", {}, "", "[Login]\nSave=2\n",
                  "", "", true,
                  "me", "secret", true,
                  {"me", "secret"}, "me", "secret", true},
        RoundTrip{"23-byte account and password are kept whole", {}, "", {},
                  "", "", false,
                  std::string(23, 'a'), gbkText(11) + "z", true,
                  {std::string(23, 'a'), gbkText(11) + "z"},
                  std::string(23, 'a'), gbkText(11) + "z", true},
        RoundTrip{"a 24-byte account is not remembered rather than cut",
                  std::vector<std::string>{"old", "older"}, "", {},
                  "old", "older", false,
                  gbkText(12), "short", true,
                  {kPlaceholder, kPlaceholder}, "", "", true},
        RoundTrip{"a 24-byte password is not remembered rather than cut", {}, "", {},
                  "", "", false,
                  "short", std::string(24, 'p'), true,
                  {kPlaceholder, kPlaceholder}, "", "", true}),
    test::caseName<RoundTrip>);
// clang-format on

}  // namespace
}  // namespace qirvo::account
