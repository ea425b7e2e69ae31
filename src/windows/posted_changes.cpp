/*
 * Runs the hand-over's posted changes in this object's event loop each time its wake descriptor
 * becomes readable.
 */
#include "windows/posted_changes.h"

#include <QSocketNotifier>

namespace qirvo::windows {

PostedChanges::PostedChanges(QObject* parent) : QObject(parent) {
    auto* notifier = new QSocketNotifier(handOver_.wakeFd(), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] { handOver_.runPosted(); });
}

}  // namespace qirvo::windows
