/*
 * Runs a helper over a Unix socket pair and drives both directions from Qt's event loop. send()
 * queues bytes, and writeSome() pushes whatever the socket takes, re-armed by the write notifier.
 * readSome() feeds incoming bytes to a line buffer that calls onLine. When the helper closes its
 * end, collect() polls its exit status on a 10 ms timer and reports it once through onEnd. After
 * that, ended_ silences every other path.
 */
#include "controls/helper_channel.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>

#include <cerrno>

namespace qirvo::controls {

std::unique_ptr<HelperChannel> HelperChannel::start(const std::string& program,
                                                    const std::vector<std::string>& arguments) {
    int ends[2];
    // SOCK_CLOEXEC keeps these descriptors from being inherited by programs run later.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return nullptr;
    platform::UniqueFd ours(ends[0]);
    platform::UniqueFd theirs(ends[1]);
    platform::ProcessStart request;
    request.program = program;
    request.arguments = arguments;
    request.standardInput = theirs.get();
    request.standardOutput = theirs.get();
    request.parentDeathSignal = SIGTERM;
    auto process = platform::Process::start(request);
    if (!process) return nullptr;
    // Non-blocking so that ::send and ::read return EAGAIN instead of stalling the GUI thread;
    // writeSome and readSome rely on that.
    fcntl(ours.get(), F_SETFL, fcntl(ours.get(), F_GETFL) | O_NONBLOCK);
    return std::unique_ptr<HelperChannel>(new HelperChannel(std::move(process), std::move(ours)));
}

HelperChannel::HelperChannel(std::unique_ptr<platform::Process> process, platform::UniqueFd socket)
    : process_(std::move(process)),
      socket_(std::move(socket)),
      readable_(socket_.get(), QSocketNotifier::Read),
      writable_(socket_.get(), QSocketNotifier::Write) {
    // The write notifier stays off until writeSome leaves bytes pending; otherwise it would fire
    // on every loop turn while the socket is writable.
    writable_.setEnabled(false);
    connect(&readable_, &QSocketNotifier::activated, this, &HelperChannel::readSome);
    connect(&writable_, &QSocketNotifier::activated, this, &HelperChannel::writeSome);
    connect(&collector_, &QTimer::timeout, this, &HelperChannel::collect);
}

HelperChannel::~HelperChannel() {
    // Nothing of a helper outlives its channel.
    if (!ended_) process_->terminate(128 + SIGKILL);
}

void HelperChannel::send(const std::string& bytes) {
    if (ended_) return;
    pending_ += bytes;
    writeSome();
}

void HelperChannel::writeSome() {
    while (!pending_.empty()) {
        const ssize_t put = ::send(socket_.get(), pending_.data(), pending_.size(), MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        // A full socket buffer: the rest waits in pending_ until the write notifier fires.
        if (put < 0 && errno == EAGAIN) break;
        if (put <= 0) {
            // The helper is gone; its end is seen on the read side.
            pending_.clear();
            break;
        }
        // A partial send, say 4096 of 10000 bytes, drops those 4096 and loops to try the remaining
        // 5904.
        pending_.erase(0, static_cast<std::size_t>(put));
    }
    // Arms the notifier only while bytes wait, so writeSome runs again once the helper reads.
    writable_.setEnabled(!pending_.empty());
}

void HelperChannel::readSome() {
    char bytes[16384];
    const ssize_t got = ::read(socket_.get(), bytes, sizeof bytes);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
    // Zero is end-of-file; any other read error is treated the same way.
    if (got <= 0) {
        // The helper closed its end: it is ending, or has ended.
        readable_.setEnabled(false);
        writable_.setEnabled(false);
        collect();
        // The helper may still be running; the timer retries collect every 10 ms.
        if (!ended_) collector_.start(10);
        return;
    }
    lines_.add(std::string_view(bytes, static_cast<std::size_t>(got)),
               [this](std::string_view line) {
                   // No line is delivered once the end has been reported, and onLine may be unset.
                   if (onLine && !ended_) onLine(line);
               });
}

void HelperChannel::collect() {
    std::uint32_t code = platform::kStillActive;
    // 300 tries at 10 ms give a helper about three seconds after closing its end before it is
    // killed.
    if (process_->exitCode(code) && code == platform::kStillActive) {
        // A helper that closed its end but goes on is not waited for long.
        if (++collectTries_ < 300) return;
        process_->terminate(128 + SIGKILL);
        // Read again so onEnd gets the killed helper's code.
        process_->exitCode(code);
    }
    collector_.stop();
    // ended_ is set before onEnd runs, so an onEnd that calls send, letGo or kill finds the
    // channel already ended.
    ended_ = true;
    if (onEnd) onEnd(code);
}

void HelperChannel::letGo() {
    if (ended_) return;
    // Closing only our writing half ends the helper's input, while its remaining output still
    // reaches readSome.
    shutdown(socket_.get(), SHUT_WR);
    // The timer belongs to this object, so it never fires after the channel is destroyed; kill
    // does nothing if the helper has already ended.
    QTimer::singleShot(3000, this, [this] { kill(); });
}

void HelperChannel::kill() {
    if (ended_) return;
    process_->terminate(128 + SIGKILL);
    // Notifiers go off first so nothing more is read from or written to the killed helper.
    readable_.setEnabled(false);
    writable_.setEnabled(false);
    collect();
}

}  // namespace qirvo::controls
