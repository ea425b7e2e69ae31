#pragma once

#include <sys/types.h>

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/panel_protocol.h"
#include "platform/process.h"
#include "platform/unique_fd.h"

namespace qirvo::controls {

// A helper program started with one end of a socket pair as its standard
// input and output, the other end ours; its standard error is ours. It gets
// SIGTERM when we end, however we end. Lines it writes reach onLine in
// order; once it has closed its end and ended, onEnd gets its exit code
// (128 plus the signal for one ended by a signal). Writing never blocks:
// what the helper does not take at once waits here.
class HelperChannel : public QObject {
public:
    // Nothing (errno set) when the program cannot be run.
    static std::unique_ptr<HelperChannel> start(const std::string& program,
                                                const std::vector<std::string>& arguments);
    ~HelperChannel() override;

    pid_t pid() const { return process_->pid(); }
    void send(const std::string& bytes);
    // Lets the helper end by itself (its input ends); kills it after a few
    // seconds when it does not.
    void letGo();
    // Ends it now.
    void kill();

    std::function<void(std::string_view line)> onLine;
    std::function<void(std::uint32_t code)> onEnd;

private:
    HelperChannel(std::unique_ptr<platform::Process> process, platform::UniqueFd socket);
    void readSome();
    void writeSome();
    void collect();

    std::unique_ptr<platform::Process> process_;
    platform::UniqueFd socket_;
    QSocketNotifier readable_;
    QSocketNotifier writable_;
    QTimer collector_;
    int collectTries_ = 0;
    std::string pending_;
    panel_protocol::LineBuffer lines_;
    bool ended_ = false;
};

}  // namespace qirvo::controls
