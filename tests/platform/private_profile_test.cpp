/*
 * Tests an INI reader and writer that handle GBK text, and the profile file functions built on
 * them. IniText parses a text once; the cases fix how sections and keys are listed in file order,
 * matched with only ASCII letters folded, trimmed, and deduplicated with the first occurrence
 * winning. withValue returns a new text that changes as little as possible, or nullopt for names
 * and values that would not read back. parseIniInt accepts decimal and 0x hex within 32 bits, and
 * the file functions read afresh on each call, treat missing or non-regular files as empty and
 * keep a rewritten file's mode.
 */
#include "platform/private_profile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/ini_text.h"
#include "support/case_name.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qirvo::platform::IniText;
using qirvo::platform::parseIniInt;
using Names = std::vector<std::string>;

// GBK bytes of the names used below.
const std::string kDianxin = "\xB5\xE7\xD0\xC5";             // 电信
const std::string kWangtong = "\xCD\xF8\xCD\xA8";            // 网通
const std::string kQingXuanZe = "\xC7\xEB\xD1\xA1\xD4\xF1";  // 请选择
// Two distinct GBK characters whose trail bytes are the ASCII letters "A"
// and "a": folding trail bytes would wrongly make them equal.
const std::string kTrailUpper = "\x81\x41";
const std::string kTrailLower = "\x81\x61";
// A GBK character whose trail byte is "]".
const std::string kTrailBracket = "\x81\x5D";

using qirvo::test::caseName;

// One parsing case: the text, the section names expected from it, one section whose key names are
// listed, and lookups in that section where nullopt means the key must not be found.
struct ReadCase {
    const char* what;
    std::string text;
    Names sections;
    std::string section;  // whose keys are listed
    Names keys;
    std::vector<std::pair<std::string, std::optional<std::string>>> values;  // in `section`
};

// Keeps the case's description, not its bytes, in the listed test names.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.what; }

class IniReading : public testing::TestWithParam<ReadCase> {};

// Each case runs through all three queries on one IniText.
TEST_P(IniReading, ListsAndLooksUp) {
    const ReadCase& c = GetParam();
    const IniText ini(c.text);
    EXPECT_EQ(ini.sectionNames(), c.sections);
    EXPECT_EQ(ini.keyNames(c.section), c.keys);
    for (const auto& [key, expected] : c.values) {
        EXPECT_EQ(ini.value(c.section, key), expected) << "key " << key;
    }
}

// Notable cases: the lookup with " key one " still matches, so names are trimmed on lookup too; K
// and k are one key and only the first is listed; a [] line lists nothing and hides its keys,
// while an unclosed [open still starts a section; the binary text has an explicit length of 15 so
// its NULs survive, and a section name may hold a NUL.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, IniReading,
    testing::Values(
        ReadCase{"file order of sections and keys",
                 "[b]\nz=1\na=2\nm=3\n[a]\nk=v\n",
                 {"b", "a"},
                 "b",
                 {"z", "a", "m"},
                 {{"z", "1"}, {"a", "2"}, {"m", "3"}, {"k", std::nullopt}}},
        ReadCase{"case of ASCII letters ignored, written case listed",
                 "[Line]\nNode=1.2.3.4\n",
                 {"Line"},
                 "LINE",
                 {"Node"},
                 {{"node", "1.2.3.4"}, {"NODE", "1.2.3.4"}}},
        ReadCase{"blanks around names and values removed",
                 "  [ sec ]  \n \t key one \t=  1.2.3.4 1194 udp  \n",
                 {"sec"},
                 "sec",
                 {"key one"},
                 {{"key one", "1.2.3.4 1194 udp"}, {" key one ", "1.2.3.4 1194 udp"}}},
        ReadCase{"first of two equal keys wins",
                 "[s]\nk=first\nK=second\nother=x\nk=third\n",
                 {"s"},
                 "s",
                 {"k", "other"},
                 {{"k", "first"}}},
        ReadCase{"first of two equal sections wins",
                 "[s]\na=1\n[t]\nb=2\n[S]\na=9\nc=3\n",
                 {"s", "t"},
                 "s",
                 {"a"},
                 {{"a", "1"}, {"c", std::nullopt}}},
        ReadCase{"comments and lines without = are not keys",
                 "; heading\n[s]\n;k=commented\n  ; k2=also\nnot a key\n=no name\nk=v ; kept\n",
                 {"s"},
                 "s",
                 {"k"},
                 {{"k", "v ; kept"}, {";k", std::nullopt}, {"", std::nullopt}}},
        ReadCase{"CR LF and LF line ends mixed, last line without end",
                 "[s]\r\na=1\r\nb=2\nc=3",
                 {"s"},
                 "s",
                 {"a", "b", "c"},
                 {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
        ReadCase{"a lone CR ends a line too",
                 "[Login]\rSave=1\r[s]\ra=1\r\rb=2\r\nc=3\r",
                 {"Login", "s"},
                 "s",
                 {"a", "b", "c"},
                 {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
        ReadCase{"keys before the first section belong to none",
                 "lost=1\n[s]\nkept=2\n",
                 {"s"},
                 "s",
                 {"kept"},
                 {{"lost", std::nullopt}}},
        ReadCase{"GBK names and values",
                 "[" + kDianxin + "]\n" + kQingXuanZe + "=0\n" + kDianxin + "1=1.2.3.4\n[" +
                     kWangtong + "]\n",
                 {kDianxin, kWangtong},
                 kDianxin,
                 {kQingXuanZe, kDianxin + "1"},
                 {{kDianxin + "1", "1.2.3.4"}}},
        ReadCase{"GBK trail bytes are not folded",
                 "[" + kTrailUpper + "]\nk=upper\n[" + kTrailLower + "]\nk=lower\n",
                 {kTrailUpper, kTrailLower},
                 kTrailLower,
                 {"k"},
                 {{"k", "lower"}}},
        ReadCase{"a ] inside a GBK character does not end the section name",
                 "[x" + kTrailBracket + "y] trailing text\nk=v\n",
                 {"x" + kTrailBracket + "y"},
                 "x" + kTrailBracket + "y",
                 {"k"},
                 {{"k", "v"}}},
        ReadCase{"value keeps = signs after the first",
                 "[s]\nk=a=b\n",
                 {"s"},
                 "s",
                 {"k"},
                 {{"k", "a=b"}}},
        ReadCase{"empty value is a value", "[s]\nk=\n", {"s"}, "s", {"k"}, {{"k", ""}}},
        ReadCase{"unnamed and unclosed sections",
                 "[]\nhidden=1\n[open\nk=v\n",
                 {"open"},
                 "open",
                 {"k"},
                 {{"k", "v"}}},
        ReadCase{"empty file", "", {}, "s", {}, {{"k", std::nullopt}}},
        ReadCase{"no sections at all", "k=v\nplain text\n", {}, "", {}, {{"k", std::nullopt}}},
        ReadCase{"binary bytes and NULs",
                 std::string("\0\xFF\x81[\n[s\0t]\n\x81=\x82\n", 15),
                 {std::string("s\0t", 3)},
                 std::string("s\0t", 3),
                 {"\x81"},
                 {{"\x81", "\x82"}}}),
    caseName<ReadCase>);

// Stress case: a 4 MiB value, a line of 1 << 20 open brackets, and 50000 lines naming only 25000
// distinct keys because i % 25000 repeats each one; as the first occurrence wins, k24999 keeps
// 24999 from i = 24999 rather than 49999 from i = 49999.
TEST(IniReadingLimits, ExtremelyLongLinesAndManyKeys) {
    std::string text = "[s]\nlong=" + std::string(4 << 20, 'x') + "\n" + std::string(1 << 20, '[');
    text += "\n[t]\n";
    for (int i = 0; i < 50000; ++i)
        text += "k" + std::to_string(i % 25000) + "=" + std::to_string(i) + "\n";
    const IniText ini(text);
    EXPECT_EQ(ini.value("s", "long")->size(), std::size_t{4 << 20});
    EXPECT_EQ(ini.keyNames("t").size(), 25000u);
    EXPECT_EQ(ini.value("t", "k24999"), "24999");
}

// Decimal must fit in int, so 2147483648 is refused, while hex is read as a 32-bit pattern, so
// 0xffffffff gives -1 and 0x100000000 is refused; blanks, tabs and CR around the number are
// dropped, but inner blanks, doubled signs and trailing letters make the text no number.
TEST(IniInt, DecimalHexAndDefaults) {
    const std::vector<std::pair<std::string, std::optional<int>>> cases = {
        {"1", 1},
        {"2", 2},
        {"0", 0},
        {"-5", -5},
        {"+7", 7},
        {" 12 ", 12},
        {"0x1F", 31},
        {"0X10", 16},
        {"0xffffffff", -1},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"0x100000000", std::nullopt},
        {"0x", std::nullopt},
        {"0xG", std::nullopt},
        {"12abc", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"+-5", std::nullopt},
        {"--5", std::nullopt},
        {"\t3\r", 3},
        {"1 2", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parseIniInt(text), expected) << text;
}

// One write case: the text before, the value to set and the exact text expected after.
struct WriteCase {
    const char* what;
    std::string before;
    std::string section, key, value;
    std::string after;
};

void PrintTo(const WriteCase& c, std::ostream* out) { *out << c.what; }

class IniWriting : public testing::TestWithParam<WriteCase> {};

// Besides matching the exact text, the result must read back the value just written.
TEST_P(IniWriting, ChangesOnlyWhatItMust) {
    const WriteCase& c = GetParam();
    const auto after = IniText(c.before).withValue(c.section, c.key, c.value);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(*after, c.after);
    EXPECT_EQ(IniText(*after).value(c.section, c.key), c.value);
}

// Notable cases: a matched key keeps its written case and the blanks around its value, and only
// the value itself changes; a new key goes after the last key of its section, before any blank
// line, with the line end the file already uses; a missing final line end is added before anything
// is appended; an empty value keeps the blanks after its = sign.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, IniWriting,
    testing::Values(WriteCase{"into an empty text", "", "Login", "Save", "1", "[Login]\nSave=1\n"},
                    WriteCase{"value replaced in place, blanks and CR LF kept",
                              "; c\r\n[login]\r\n save = 0 \r\nOther=x\r\n", "Login", "SAVE", "1",
                              "; c\r\n[login]\r\n save = 1 \r\nOther=x\r\n"},
                    WriteCase{"first of equal keys replaced", "[s]\nk=a\nk=b\n", "s", "k", "c",
                              "[s]\nk=c\nk=b\n"},
                    WriteCase{"new key after the last key of its section, CR LF followed",
                              "[a]\r\nx=1\r\n\r\n[b]\r\ny=2\r\n", "a", "z", "3",
                              "[a]\r\nx=1\r\nz=3\r\n\r\n[b]\r\ny=2\r\n"},
                    WriteCase{"new key in a section without keys", "[a]\n[b]\n", "a", "k", "v",
                              "[a]\nk=v\n[b]\n"},
                    WriteCase{"new key when the last line has no line end", "[a]\nx=1", "a", "k",
                              "v", "[a]\nx=1\nk=v\n"},
                    WriteCase{"new section at the end, missing line end added", "[a]\nx=1", "b",
                              "k", "", "[a]\nx=1\n[b]\nk=\n"},
                    WriteCase{"empty value replaced", "[s]\nk=   \n", "s", "k", "v",
                              "[s]\nk=   v\n"},
                    WriteCase{"new lines follow a file of lone CRs", "[a]\rx=1\r", "a", "k",
                              "v", "[a]\rx=1\rk=v\r"},
                    WriteCase{"new section after a file of lone CRs", "[a]\rx=1\r", "b", "k",
                              "v", "[a]\rx=1\r[b]\rk=v\r"},
                    WriteCase{"GBK section matched", "[" + kDianxin + "]\nk=0\n", kDianxin, "k",
                              "1", "[" + kDianxin + "]\nk=1\n"}),
    caseName<WriteCase>);

// Refused with nullopt: an empty section or key, blanks at either end, ] in a section, = or a
// leading ; or [ in a key, line-end characters anywhere, and a section ending in an unfinished
// two-byte character.
TEST(IniWritingRefused, NamesAndValuesThatWouldNotReadBack) {
    const IniText ini("[s]\nk=v\n");
    const std::vector<std::tuple<std::string, std::string, std::string>> refused = {
        {"", "k", "v"},     {" s", "k", "v"},    {"s]", "k", "v"},  {"s\n", "k", "v"},
        {"s", "", "v"},     {"s", "k ", "v"},    {"s", "a=b", "v"}, {"s", ";k", "v"},
        {"s", "[k", "v"},   {"s", "k\r", "v"},   {"s", "k", " v"},  {"s", "k", "v\n"},
        {"s", "k", "a\rb"}, {"s\x81", "k", "v"},
    };
    for (const auto& [section, key, value] : refused) {
        EXPECT_FALSE(ini.withValue(section, key, value).has_value())
            << "[" << section << "] " << key << "=" << value;
    }
}

// Each test works on client.ini in its own temporary folder; put writes bytes unchanged, and
// filesInFolder catches anything a write leaves behind.
class PrivateProfileFile : public testing::Test {
protected:
    void SetUp() override { path_ = folder_ + "/client.ini"; }

    void put(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
    std::string contents() const { return qirvo::test::fileContents(path_); }
    std::size_t filesInFolder() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
    }

    qirvo::test::TempDir dir_;
    const std::string folder_ = dir_.path().string();
    std::string path_;
};

// The second put is seen at once because every call reads the file again; section and key names
// match in any ASCII case.
TEST_F(PrivateProfileFile, ReadsEachCallAfresh) {
    using namespace qirvo::platform;
    put("[Login]\nSave=0x10\n[b]\nk=v\n");
    EXPECT_EQ(readProfileSectionNames(path_), (Names{"Login", "b"}));
    EXPECT_EQ(readProfileKeyNames(path_, "B"), Names{"k"});
    EXPECT_EQ(readProfileString(path_, "b", "k"), "v");
    EXPECT_EQ(readProfileInt(path_, "login", "save", 0), 16);
    put("[Login]\nSave=ticked\n");
    // A value that is no number falls back to the given default, as does a missing key below.
    EXPECT_EQ(readProfileInt(path_, "Login", "Save", 7), 7);
    EXPECT_EQ(readProfileInt(path_, "Login", "Missing", 3), 3);
}

TEST_F(PrivateProfileFile, MissingOrNonRegularFileReadsEmpty) {
    using namespace qirvo::platform;
    EXPECT_TRUE(readProfileSectionNames(path_).empty());
    EXPECT_EQ(readProfileInt(path_, "Login", "Save", 5), 5);
    // A FIFO must not block the reader.
    ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
    EXPECT_TRUE(readProfileSectionNames(path_).empty());
    // Writing is refused both for the FIFO and, further down, for a folder at the path.
    EXPECT_FALSE(writeProfileString(path_, "Login", "Save", "1"));
    fs::remove(path_);
    fs::create_directory(path_);
    EXPECT_TRUE(readProfileKeyNames(path_, "s").empty());
    EXPECT_FALSE(writeProfileString(path_, "Login", "Save", "1"));
}

TEST_F(PrivateProfileFile, WriteCreatesThenUpdatesKeepingTheRest) {
    using namespace qirvo::platform;
    // A write to a missing file creates it with just the section and key, mode 0644.
    ASSERT_TRUE(writeProfileString(path_, "Login", "Save", "1"));
    EXPECT_EQ(contents(), "[Login]\nSave=1\n");
    EXPECT_EQ(fs::status(path_).permissions(), fs::perms(0644));

    put("; kept\r\n[Login]\r\nSave=1\r\n[Other]\r\nx=\xB5\xE7\r\n");
    fs::permissions(path_, fs::perms(0600));
    // Only the value changes: the comment, the CR LF ends, the GBK bytes and the section's written
    // case stay byte for byte, and the 0600 mode set above survives.
    ASSERT_TRUE(writeProfileString(path_, "login", "save", "0"));
    EXPECT_EQ(contents(), "; kept\r\n[Login]\r\nSave=0\r\n[Other]\r\nx=\xB5\xE7\r\n");
    EXPECT_EQ(fs::status(path_).permissions(), fs::perms(0600));
    EXPECT_EQ(filesInFolder(), 1u);  // nothing left beside it
}

TEST_F(PrivateProfileFile, FailedWriteReportsAndLeavesTheOldFile) {
    using namespace qirvo::platform;
    put("[Login]\nSave=1\n");
    // A refused value, a missing folder and an empty path all fail, and none alters the file or
    // leaves a file beside it.
    EXPECT_FALSE(writeProfileString(path_, "Login", "Save", "bad\nvalue"));
    EXPECT_FALSE(writeProfileString(folder_ + "/no/such/folder/x.ini", "Login", "Save", "1"));
    EXPECT_FALSE(writeProfileString("", "Login", "Save", "1"));
    EXPECT_EQ(contents(), "[Login]\nSave=1\n");
    EXPECT_EQ(filesInFolder(), 1u);
}

}  // namespace
