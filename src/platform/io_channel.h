#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/unique_fd.h"

namespace qirvo::platform {

// The two ends of a one-way channel between us and a child program. Both
// ends are close-on-exec: the child gets its end only where it is placed on
// one of its standard descriptors, and no other program we start (scripts,
// installers) inherits either end and keeps the channel open.
struct ChannelEnds {
    UniqueFd ours;
    UniqueFd theirs;
};

// A channel for the child's standard output and standard error: the child
// writes a byte stream, we read it. Our end can be shut down to wake a
// reader blocked on it.
std::optional<ChannelEnds> makeOutputChannel();

// A channel for the child's standard input that keeps message boundaries:
// each of our writes arrives at the child as one read of its own, even when
// two writes follow each other before the child reads.
std::optional<ChannelEnds> makeMessageChannel();

// Sends one whole message on a message channel. Never raises SIGPIPE; a
// child that has gone makes it fail. True when all bytes went out.
bool writeMessage(int fd, const char* data, size_t size);

// Writes all of data, retrying after a signal and after a short write.
// Never raises SIGPIPE on a socket. False when a write failed (errno tells
// why) or wrote nothing.
bool writeAll(int fd, std::string_view data);

// One read of at most size bytes, retried when a signal interrupts it.
// Returns the bytes read, 0 at the end of the stream, -1 on an error
// (errno tells which).
ssize_t readSome(int fd, char* data, size_t size);

// True when a read on fd would not block: data, the end of the stream or
// an error is waiting.
bool readReady(int fd);

// Wakes every reader blocked on our end of an output channel; they see the
// end of the stream.
void shutdownReading(int fd);

}  // namespace qirvo::platform
