// The line protocol between the client and its web panel helper.
#include "controls/panel_protocol.h"

#include <gtest/gtest.h>

using qirvo::controls::panel_protocol::decode;
using qirvo::controls::panel_protocol::encode;
using qirvo::controls::panel_protocol::kMaxLine;
using qirvo::controls::panel_protocol::Message;
using qirvo::controls::panel_protocol::Word;

// Each case is checked both ways: encode must give exactly the line, and decode of that line
// without its newline must give back the same message, so every message has one spelling. The ping
// number 18446744073709551615 is the largest unsigned 64-bit value and still round-trips in plain
// decimal.
TEST(PanelProtocolTest, MessagesMakeTheirLinesAndComeBackFromThem) {
    const struct {
        Message message;
        std::string line;
    } cases[] = {
        {{Word::Navigate, 1, 0, "http://127.0.0.1/openclient/bot.htm"},
         "navigate 1 0 http://127.0.0.1/openclient/bot.htm\n"},
        {{Word::Navigate, 2, 0, ""}, "navigate 2 0 \n"},
        // Spaces stay, line ends, controls and the escape itself do not.
        {{Word::Script, 1, 7, "a = 1;\nb = '100%'\r\t\x7f"}, "script 1 7 a = 1;%0Ab = '100%25'%0D%09%7F\n"},
        {{Word::Ping, 0, 18446744073709551615u, ""}, "ping 0 18446744073709551615\n"},
        {{Word::Pong, 0, 3, ""}, "pong 0 3\n"},
        {{Word::Window, 2, 4194311, ""}, "window 2 4194311\n"},
        {{Word::Loaded, 1, 0, ""}, "loaded 1 0\n"},
        {{Word::NewWindow, 2, 0, "http://127.0.0.1/site.htm"}, "newwindow 2 0 http://127.0.0.1/site.htm\n"},
        // UTF-8 passes through untouched.
        {{Word::Result, 1, 9, "{\"t\":\"测速\"}"}, "result 1 9 {\"t\":\"测速\"}\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode(c.message), c.line);
        // decode takes a line without its newline, the way LineBuffer hands lines over, so the
        // final "\n" is cut off before the comparison.
        const std::string line = c.line.substr(0, c.line.size() - 1);
        EXPECT_EQ(decode(line), c.message) << line;
    }
}

// Each line breaks one rule of the format: the word's case, the field count, single spaces, plain
// decimal digits within 64 bits, a known panel, complete upper-case escapes, or no raw control
// bytes. decode must answer nullopt rather than a partly read message.
TEST(PanelProtocolTest, UnreadableLinesAreRefusedWhole) {
    for (const char* line : {
             "",
             "navigate",
             "navigate 1",
             "navigate 1 0",            // a text word without its text
             "ping 0 1 extra",          // a text on a word that takes none
             "ping 0 1 ",
             "jump 1 0 x",
             "Navigate 1 0 x",
             "ping  0 1",               // fields are separated by one space
             "ping 0 -1",
             "ping 0 +1",
             "ping 0 0x10",
             "ping 0 18446744073709551616",  // beyond 64 bits
             "ping x 1",
             "window 17 1",             // no such panel
             "script 1 1 100%",         // a cut escape
             "script 1 1 %4",
             "script 1 1 %zz",
             "script 1 1 %0a",          // escapes are upper case
             "script 1 1 a\tb",         // a raw control byte
             "script 1 1 a\rb",
         }) {
        EXPECT_EQ(decode(line), std::nullopt) << '"' << line << '"';
    }
}

// kMaxLine counts the line without its newline. The head plus the filler fills it exactly and
// decodes with all of the filler as text. One more byte makes decode refuse the whole line.
TEST(PanelProtocolTest, ALineAtTheLimitIsReadAndOneByteMoreIsNot) {
    const std::string head = "navigate 1 0 ";
    const std::string atLimit = head + std::string(kMaxLine - head.size(), 'a');
    ASSERT_TRUE(decode(atLimit).has_value());
    EXPECT_EQ(decode(atLimit)->text.size(), kMaxLine - head.size());
    EXPECT_EQ(decode(atLimit + "a"), std::nullopt);
}

// LineBuffer keeps an unfinished tail between add calls and calls take once per newline, empty
// lines included, so "po" and "ng 0 2" join into one line only when the newline arrives.
TEST(PanelProtocolTest, TheBufferCutsLinesAcrossReadsAndDropsAnOverlongOneWhole) {
    qirvo::controls::panel_protocol::LineBuffer buffer;
    std::vector<std::string> lines;
    const auto take = [&lines](std::string_view line) { lines.emplace_back(line); };
    buffer.add("pong 0 1\npo", take);
    buffer.add("ng 0 2", take);
    EXPECT_EQ(lines, (std::vector<std::string>{"pong 0 1"}));
    buffer.add("\n\n", take);
    EXPECT_EQ(lines, (std::vector<std::string>{"pong 0 1", "pong 0 2", ""}));

    lines.clear();
    // Here one line grows past kMaxLine across three adds. Everything up to its newline is dropped
    // and no piece of it reaches take, yet the following "pong 0 3" still comes through.
    buffer.add("navigate 1 0 ", take);
    buffer.add(std::string(kMaxLine, 'a'), take);
    buffer.add("aaa\npong 0 3\n", take);
    EXPECT_EQ(lines, (std::vector<std::string>{"pong 0 3"}));
}
