#include "controls/qt_event_loop.h"

#include <QSocketNotifier>
#include <QTimer>

namespace qirvo::controls {

namespace {

// Owns the Qt object behind a timer or a watch; destroying it cancels. The
// handle may be dropped by the object's own routine, inside the object's
// signal: the object is silenced at once and deleted by the loop later.
class QtWatch : public platform::LoopWatch {
public:
    explicit QtWatch(std::unique_ptr<QObject> object) : object_(std::move(object)) {}
    ~QtWatch() override {
        object_->disconnect();
        if (auto* timer = qobject_cast<QTimer*>(object_.get())) timer->stop();
        if (auto* notifier = qobject_cast<QSocketNotifier*>(object_.get()))
            notifier->setEnabled(false);
        object_.release()->deleteLater();
    }

private:
    std::unique_ptr<QObject> object_;
};

}  // namespace

QtEventLoop::QtEventLoop() {
    if (handOver_.wakeFd() < 0) return;
    wake_ = std::make_unique<QSocketNotifier>(handOver_.wakeFd(), QSocketNotifier::Read);
    QObject::connect(wake_.get(), &QSocketNotifier::activated, wake_.get(),
                     [this] { handOver_.runPosted(); });
}

QtEventLoop::~QtEventLoop() = default;

std::unique_ptr<platform::LoopWatch> QtEventLoop::after(std::chrono::milliseconds delay,
                                                        std::function<void()> routine) {
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(), std::move(routine));
    timer->start(delay);
    return std::make_unique<QtWatch>(std::move(timer));
}

std::unique_ptr<platform::LoopWatch> QtEventLoop::whenReadable(int fd,
                                                               std::function<void()> routine) {
    auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(),
                     std::move(routine));
    return std::make_unique<QtWatch>(std::move(notifier));
}

void QtEventLoop::post(std::function<void()> routine) { handOver_.post(std::move(routine)); }

}  // namespace qirvo::controls
