// The tunnel program's output on any bytes at all: the line reader and the
// monitor's interpretation of each line. Besides crashes and hangs it checks
// the reader against a plain model of its rules, and that a line moves the
// connection state only along the ways the monitor knows.
//
// Input: the first byte picks the state the slot starts in; the rest is the
// program's output, read back through a pipe.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_gui_bridge.h"
#include "tunnel/output_line_reader.h"
#include "tunnel/tunnel_monitor.h"

namespace {

using namespace qirvo::tunnel;

void check(bool condition) {
    if (!condition) std::abort();
}

// The reader's rules, written plainly: a line ends at LF (one CR before it
// dropped); 1023 bytes without LF are a line of their own; a last line
// without LF is not returned.
std::vector<std::string> modelLines(std::string_view output) {
    constexpr std::size_t kMax = kLineBufferSize - 1;
    std::vector<std::string> lines;
    std::string carry;
    std::size_t next = 0;
    for (;;) {
        if (const std::size_t lf = carry.find('\n'); lf != std::string::npos) {
            std::string line = carry.substr(0, lf);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
            carry.erase(0, lf + 1);
            continue;
        }
        if (next == output.size()) return lines;
        const std::string_view got = output.substr(next, kMax - carry.size());
        next += got.size();
        carry += got;
        if (got.find('\n') == std::string_view::npos && carry.size() == kMax) {
            lines.push_back(carry);
            carry.clear();
        }
    }
}

// What the monitor hands on: the text up to the first zero byte.
std::string untilZero(const std::string& line) { return line.substr(0, line.find('\0')); }

constexpr std::string_view kAddressText = "Notified TAP-Win32 driver to set a DHCP IP";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The whole output must fit the pipe before it is read.
    if (size == 0 || size > 60000) return 0;
    const std::string_view output(reinterpret_cast<const char*>(data) + 1, size - 1);

    int fds[2];
    check(pipe2(fds, O_CLOEXEC) == 0);
    check(write(fds[1], output.data(), output.size()) == static_cast<ssize_t>(output.size()));
    close(fds[1]);

    static qirvo::test::FakeGuiBridge gui;
    static TunnelOptions options;
    TunnelConnection& slot = options.Connections[0];
    slot.State.store(static_cast<int32_t>(data[0] % 5));
    slot.AuthFailed.store(0);
    slot.Address.clear();

    OutputLineReader reader(gui);
    const std::vector<std::string> expected = modelLines(output);
    std::size_t count = 0;
    char line[kLineBufferSize];
    int result;
    while ((result = reader.NextOutputLine(fds[0], line)) == 1) {
        const std::size_t length = strnlen(line, kLineBufferSize);
        check(length < kLineBufferSize);
        check(count < expected.size());
        check(std::string(line, length) == untilZero(expected[count]));
        ++count;

        const std::string_view text(line, length);
        const int32_t before = slot.State.load();
        const int32_t failedBefore = slot.AuthFailed.load();
        InterpretTunnelLine(slot, text);
        const int32_t after = slot.State.load();
        const std::size_t at = text.find(kAddressText);
        const bool loggingIn = before == tsConnecting || before == tsRestarting;
        if (loggingIn && at != std::string_view::npos) {
            check(after == tsConnected);
            check(slot.Address.view() == ReportedAddress(text, at + 54));
        } else if (before == tsConnected && after != before) {
            check(after == tsRestarting);
        } else if (before == tsRestarting && after != before) {
            check(after == tsConnecting && slot.AuthFailed.load() == 1);
        } else {
            check(after == before);
        }
        check(slot.AuthFailed.load() == failedBefore || loggingIn);
        check(slot.Address.view().size() <= 15);
    }
    check(result == 0);
    check(count == expected.size());
    check(gui.boxes.empty());
    close(fds[0]);
    return 0;
}
