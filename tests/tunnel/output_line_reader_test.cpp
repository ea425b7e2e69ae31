/*
 * Feeds bytes through an output channel and checks how OutputLineReader cuts them into lines. Each
 * case is a script of steps: writing into the far end, closing it, or calling NextOutputLine on
 * the near end. Each call expects a result: 1 with a line, 0 once the output has ended, or -1 on a
 * read error. A line loses its LF and one CR before it, and a line longer than the buffer comes
 * out in pieces.
 */
#include "tunnel/output_line_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "platform/gbk.h"
#include "platform/io_channel.h"
#include "support/fake_gui_bridge.h"

namespace {

using namespace qirvo;
using tunnel::OutputLineReader;

// A step either writes bytes into the channel, closes it, or asks the
// reader for a line and expects a result (and the line when it is 1).
struct Step {
    // Kind picks the action. Text is the bytes to write or the line expected, and result is the
    // return value expected.
    enum Kind { Write, Close, Expect } kind;
    std::string text;
    int result = 1;
};
Step write(std::string text) { return {Step::Write, std::move(text)}; }
Step close() { return {Step::Close, {}}; }
Step line(std::string text) { return {Step::Expect, std::move(text), 1}; }
Step ended() { return {Step::Expect, {}, 0}; }

struct ChunkCase {
    const char* name;
    std::vector<Step> steps;
};

class NextOutputLineTest : public testing::TestWithParam<ChunkCase> {};

TEST_P(NextOutputLineTest, SplitsChunksIntoLines) {
    auto channel = platform::makeOutputChannel();
    ASSERT_TRUE(channel);
    test::FakeGuiBridge gui;
    OutputLineReader reader(gui);
    // One buffer serves every call, so each expected line is read back as a C string right after
    // its own call.
    char buffer[tunnel::kLineBufferSize];
    for (const Step& step : GetParam().steps) {
        if (step.kind == Step::Write) {
            ASSERT_EQ(::write(channel->theirs.get(), step.text.data(), step.text.size()),
                      static_cast<ssize_t>(step.text.size()));
        } else if (step.kind == Step::Close) {
            // Dropping the write end is what lets the reader see the end of the output and return
            // 0.
            channel->theirs.reset();
        } else {
            ASSERT_EQ(reader.NextOutputLine(channel->ours.get(), buffer), step.result);
            if (step.result == 1) {
                EXPECT_EQ(std::string(buffer), step.text);
            }
        }
    }
    EXPECT_TRUE(gui.boxes.empty());  // the end of the output is no error
}

// Three thousand bytes come out as pieces of at most 1023: 1023, 1023 and the 954 left over.
const std::string k3000(3000, 'x');

// A piece that fills the buffer is returned as it stands, so 1022 bytes plus a CR keep their CR.
INSTANTIATE_TEST_SUITE_P(
    Chunkings, NextOutputLineTest,
    testing::Values(
        ChunkCase{"CrLf", {write("a\r\nb\r\n"), line("a"), line("b")}},
        ChunkCase{"Lf", {write("a\nb\n"), line("a"), line("b")}},
        ChunkCase{"CompletedLater", {write("a\nb"), line("a"), write("c\n"), line("bc")}},
        ChunkCase{"ThreeInOneRead",
                  {write("one\ntwo\r\nthree\n"), close(), line("one"), line("two"), line("three"),
                   ended()}},
        ChunkCase{"EmptyLine", {write("\r\n\n"), line(""), line("")}},
        ChunkCase{"OnlyOneCrRemoved", {write("a\r\r\n"), line("a\r")}},
        ChunkCase{"LongLine",
                  {write(k3000 + "\n"), line(std::string(1023, 'x')), line(std::string(1023, 'x')),
                   line(std::string(954, 'x'))}},
        ChunkCase{"FullPieceKeepsItsCr",
                  {write(std::string(1022, 'y') + "\r"), line(std::string(1022, 'y') + "\r")}},
        ChunkCase{"UnterminatedLastLine", {write("a\nlast"), close(), line("a"), ended()}},
        ChunkCase{"NothingAtAll", {close(), ended()}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NextOutputLineErrorTest, AReadErrorIsReportedAndGivesMinusOne) {
    test::FakeGuiBridge gui;
    OutputLineReader reader(gui);
    char buffer[tunnel::kLineBufferSize];
    // Reading from a directory fails, which takes the error path: one message box and a result of
    // -1.
    platform::UniqueFd folder(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.valid());
    EXPECT_EQ(reader.NextOutputLine(folder.get(), buffer), -1);
    ASSERT_EQ(gui.boxes.size(), 1u);
    EXPECT_EQ(gui.boxes[0].style.title, "VELDUX");
    EXPECT_EQ(gui.boxes[0].text, platform::utf8ToGbk("错误读取Veldux StdOut管道.").value());
}

}  // namespace
