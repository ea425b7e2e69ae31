/*
 * Splits a byte stream into lines, keeping bytes that have been read but not yet returned in
 * carry_. NextOutputLine looks for an LF in carry_ first and reads more only when there is none.
 * takeLine then copies the line out and shifts the rest down.
 */
#include "tunnel/output_line_reader.h"

#include <cstring>

#include "platform/gbk.h"
#include "platform/io_channel.h"
#include "tunnel/tunnel_messages.h"

namespace qirvo::tunnel {

void OutputLineReader::takeLine(size_t lf, char (&line)[kLineBufferSize]) {
    size_t length = lf;
    // A CR just before the LF is dropped: for "ab\r\n" with lf 3, length becomes 2.
    if (length > 0 && carry_[length - 1] == '\r') --length;
    std::memcpy(line, carry_, length);
    line[length] = '\0';
    // rest counts the bytes after the LF: with carryLength_ 10 and lf 3, the last 6 bytes move to
    // the front.
    const size_t rest = carryLength_ - (lf + 1);
    std::memmove(carry_, carry_ + lf + 1, rest);
    carryLength_ = rest;
}

int OutputLineReader::NextOutputLine(int fd, char (&line)[kLineBufferSize]) {
    for (;;) {
        if (const void* lf = std::memchr(carry_, '\n', carryLength_)) {
            takeLine(static_cast<const char*>(lf) - carry_, line);
            return 1;
        }
        // Reads only into the room left, so carryLength_ never passes kMaxLine.
        const ssize_t got = platform::readSome(fd, carry_ + carryLength_, kMaxLine - carryLength_);
        if (got == 0) return 0;  // the tunnel program's output has ended
        if (got < 0) {
            showTunnelMessage(gui_, platform::gbkText(msg::kReadOutputFailed));
            return -1;
        }
        const size_t before = carryLength_;
        carryLength_ += static_cast<size_t>(got);
        if (std::memchr(carry_ + before, '\n', static_cast<size_t>(got)) != nullptr) continue;
        if (carryLength_ == kMaxLine) {
            // A full line's worth without LF goes out as it is.
            std::memcpy(line, carry_, kMaxLine);
            line[kMaxLine] = '\0';
            carryLength_ = 0;
            return 1;
        }
    }
}

}  // namespace qirvo::tunnel
