#pragma once

#include <cstddef>

#include "platform/gui_bridge.h"

namespace qirvo::tunnel {

constexpr size_t kLineBufferSize = 1024;  // a line is at most 1023 characters

// Splits the tunnel program's output into lines. Each monitor has its own
// reader, so the unfinished tail of one launch's output can never be glued
// to the first line of the next.
class OutputLineReader {
public:
    explicit OutputLineReader(platform::GuiBridge& gui) : gui_(gui) {}

    // Reads until a whole line is available and puts it, without CR LF and
    // zero-terminated, into line. Returns 1 with a line, 0 when the output
    // has ended, -1 after any other read failure (after telling the user).
    // A stretch of 1023 characters without LF comes back as one line; a
    // last line without LF is not returned.
    int NextOutputLine(int fd, char (&line)[kLineBufferSize]);

private:
    static constexpr size_t kMaxLine = kLineBufferSize - 1;

    // Takes the line ending at the LF at carry_[lf] and keeps what follows.
    void takeLine(size_t lf, char (&line)[kLineBufferSize]);

    platform::GuiBridge& gui_;
    char carry_[kLineBufferSize];
    size_t carryLength_ = 0;  // read but not yet returned; at most kMaxLine
};

}  // namespace qirvo::tunnel
