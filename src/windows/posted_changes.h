#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/unique_fd.h"

namespace qirvo::windows {

// The hand-over from other threads to the GUI thread: changes posted from
// any thread run on the GUI thread, one after another, in the order they
// were posted. They wait in a queue of their own under a plain mutex, and an
// eventfd that the GUI thread watches wakes it; nothing of Qt's is touched
// from the posting thread. Changes still waiting when the object goes are
// dropped, so the owner must stop its posting threads before it goes.
class PostedChanges : public QObject {
    Q_OBJECT
public:
    explicit PostedChanges(QObject* parent = nullptr);

    // Safe from any thread.
    void post(std::function<void()> change);

private:
    void runPosted();

    std::mutex lock_;
    std::deque<std::function<void()>> posted_;
    platform::UniqueFd wake_;  // readable while changes wait
};

}  // namespace qirvo::windows
