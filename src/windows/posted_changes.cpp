#include "windows/posted_changes.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cstdint>

namespace qirvo::windows {

PostedChanges::PostedChanges(QObject* parent)
    : QObject(parent), wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    auto* notifier = new QSocketNotifier(wake_.get(), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &PostedChanges::runPosted);
}

void PostedChanges::post(std::function<void()> change) {
    {
        std::lock_guard lock(lock_);
        posted_.push_back(std::move(change));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake_.get(), &one, sizeof one);
}

void PostedChanges::runPosted() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = read(wake_.get(), &count, sizeof count);
    for (;;) {
        std::function<void()> change;
        {
            std::lock_guard lock(lock_);
            if (posted_.empty()) return;
            change = std::move(posted_.front());
            posted_.pop_front();
        }
        change();
    }
}

}  // namespace qirvo::windows
