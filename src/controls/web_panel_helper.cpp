/*
 * Runs one helper program for all live panels of the process and speaks panel_protocol messages to
 * it through a HelperChannel. Panels attach for a number, and shown_ holds those currently
 * visible: the first show asks for a start, which runs on an event-loop turn after a shown panel
 * has painted, and hiding the last shown panel ends the helper. On start the helper gets each
 * panel's last address in navigation order and is then pinged on a timer; its messages go by panel
 * number to embedding, to the loading and new-window signals, and to script callbacks. A channel
 * that is let go waits in ending_ until its end is reported, so helpersAlive() still counts it.
 */
#include "controls/web_panel_helper.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "controls/helper_channel.h"
#include "controls/web_panel.h"

namespace qirvo::controls {

using panel_protocol::Message;
using panel_protocol::Word;

namespace {

bool onX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

void say(const QString& line) {
    std::fprintf(stderr, "qirvo: %s; the web panels stay empty until the window is shown again\n",
                 qPrintable(line));
}

}  // namespace

WebPanelHelper& WebPanelHelper::shared() {
    // A QPointer goes null once the application object deletes the helper, so a later call creates
    // a new one instead of using a dangling one.
    static QPointer<WebPanelHelper> instance;
    // Owned by the application object: a helper still running when it goes
    // is ended with it.
    if (instance.isNull()) instance = new WebPanelHelper(QCoreApplication::instance());
    return *instance;
}

WebPanelHelper::WebPanelHelper(QObject* parent) : QObject(parent) {
    connect(&pingTimer_, &QTimer::timeout, this, &WebPanelHelper::tick);
}

WebPanelHelper::~WebPanelHelper() {
    // Zeroing each panel's number makes its destructor skip detach() on a helper that is gone.
    for (WebPanel* panel : panels_) panel->number_ = 0;
    // The application ends: the channels end their helpers with them.
}

qint64 WebPanelHelper::processId() const { return channel_ ? channel_->pid() : 0; }

int WebPanelHelper::helpersAlive() const {
    return (channel_ ? 1 : 0) + static_cast<int>(ending_.size());
}

std::uint64_t WebPanelHelper::attach(WebPanel* panel) {
    // Numbers start at 1 and are never reused; past kMaxPanel the panel is not registered and gets
    // 0.
    if (nextNumber_ > panel_protocol::kMaxPanel) return 0;
    panels_.push_back(panel);
    return nextNumber_++;
}

void WebPanelHelper::detach(WebPanel* panel) {
    panels_.erase(std::remove(panels_.begin(), panels_.end(), panel), panels_.end());
    panelHidden(panel);
}

void WebPanelHelper::panelShown(WebPanel* panel) {
    shown_.insert(panel);
    if (channel_ == nullptr) startWanted_ = true;
}

void WebPanelHelper::panelDrawn(WebPanel* panel) {
    // Only a shown panel's paint starts the helper, and only one start is queued at a time.
    if (!startWanted_ || startQueued_ || shown_.count(panel) == 0) return;
    startWanted_ = false;
    // After this drawing has reached the screen.
    startQueued_ = true;
    // A zero-delay timer runs after the current paint returns; the check inside is repeated
    // because panels may have been hidden or a helper started in the meantime.
    QTimer::singleShot(0, this, [this] {
        startQueued_ = false;
        if (channel_ == nullptr && !shown_.empty()) start();
    });
}

void WebPanelHelper::panelHidden(WebPanel* panel) {
    shown_.erase(panel);
    // Hiding one of several shown panels changes nothing; hiding the last one also cancels a start
    // not yet queued.
    if (!shown_.empty()) return;
    startWanted_ = false;
    stop();
}

void WebPanelHelper::start() {
    if (!setup_.withoutDisplay && !onX11()) return;
    const QString program = setup_.program.isEmpty()
                                ? QCoreApplication::applicationDirPath() + "/qirvo-webpanel"
                                : setup_.program;
    // The first argument is the program itself, then the setup's arguments.
    std::vector<std::string> arguments{QFile::encodeName(program).toStdString()};
    for (const QString& argument : setup_.arguments) arguments.push_back(argument.toStdString());
    // The helper's windows are X11 windows, in a Wayland session too.
    if (onX11()) arguments.insert(arguments.end(), {"-platform", "xcb"});
    // When start fails, errno is expected to describe why.
    channel_ = HelperChannel::start(QFile::encodeName(program).toStdString(), arguments);
    if (channel_ == nullptr) {
        say(QString("the web panel helper could not start (%1: %2)")
                .arg(program, QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    HelperChannel* channel = channel_.get();
    // After end() moves this channel into ending_, channel_ no longer matches, and its remaining
    // lines are ignored.
    channel->onLine = [this, channel](std::string_view line) {
        if (channel != channel_.get()) return;  // lines of a helper let go
        if (const auto message = panel_protocol::decode(line)) handle(*message);
    };
    channel->onEnd = [this, channel](std::uint32_t code) { helperEnded(channel, code); };
    // Cleared so that the first answer is bounded by startTimeout and not by pingTimeout.
    answered_ = false;
    pingOutstanding_ = false;

    // The addresses in the order the panels were pointed at them.
    std::vector<WebPanel*> ordered(panels_);
    // Serials 3, 1 and 0 are sent as 1 then 3; a panel with serial 0 has never navigated and is
    // skipped.
    std::sort(ordered.begin(), ordered.end(), [](const WebPanel* a, const WebPanel* b) {
        return a->navigationSerial() < b->navigationSerial();
    });
    for (WebPanel* panel : ordered) {
        if (panel->navigationSerial() > 0) {
            send({Word::Navigate, panel->number_, 0, panel->address().toStdString()});
        }
    }
    // The first ping goes out at once instead of after one pingInterval.
    tick();
    pingTimer_.start(setup_.pingInterval);
    emit started();
}

void WebPanelHelper::helperEnded(HelperChannel* channel, std::uint32_t code) {
    if (channel == channel_.get()) {
        // Ended while it was wanted: the frames go empty until the next show.
        std::unique_ptr<HelperChannel> gone = std::move(channel_);
        pingTimer_.stop();
        releasePanels();
        // An end code from 129 to 192 is read as a signal: 137 is reported as signal 9.
        say(code > 128 && code < 128 + 65
                ? QString("the web panel helper crashed (signal %1)").arg(code - 128)
                : QString("the web panel helper ended with exit code %1").arg(code));
        // Deleted later because this runs from the channel's own onEnd callback.
        gone.release()->deleteLater();
    } else {
        // A channel let go earlier: its entry in ending_ is emptied here, then the empty slots are
        // removed.
        for (auto& ending : ending_) {
            if (ending.get() == channel) ending.release()->deleteLater();
        }
        ending_.erase(std::remove(ending_.begin(), ending_.end(), nullptr), ending_.end());
    }
    emit ended();
}

void WebPanelHelper::end(Ending ending) {
    // Callers call this only while a channel runs. The channel moves to ending_, so it is still
    // counted until its end is reported.
    std::unique_ptr<HelperChannel> channel = std::move(channel_);
    pingTimer_.stop();
    // Panels lose their embedded windows right away, because the windows go with the helper.
    releasePanels();
    HelperChannel* letGo = channel.get();
    ending_.push_back(std::move(channel));
    if (ending == Ending::Killed) {
        letGo->kill();
    } else {
        // Its input closed, the helper ends by itself; one that does not in
        // a few seconds is made to.
        letGo->letGo();
    }
}

void WebPanelHelper::stop() {
    if (channel_ != nullptr) end(Ending::Asked);
}

void WebPanelHelper::fail(const QString& why) {
    say(why);
    end(Ending::Killed);
}

void WebPanelHelper::releasePanels() {
    for (WebPanel* panel : panels_) panel->release();
}

void WebPanelHelper::send(const Message& message) {
    if (channel_ != nullptr) channel_->send(panel_protocol::encode(message));
}

void WebPanelHelper::handle(const Message& message) {
    if (message.word == Word::Pong) {
        // A pong is accepted only for the latest ping serial, so a late answer to an older ping
        // clears nothing.
        if (message.number == pingSerial_) {
            pingOutstanding_ = false;
            answered_ = true;
        }
        return;
    }
    const auto found = std::find_if(panels_.begin(), panels_.end(), [&](const WebPanel* panel) {
        return panel->number_ == message.panel;
    });
    // Messages for panel 0 or for a number no attached panel holds are dropped.
    if (message.panel == 0 || found == panels_.end()) return;
    WebPanel* panel = *found;
    switch (message.word) {
    case Word::Window:
        // For Window the number field carries the window id; for Loaded it carries success
        // (nonzero); for Result it carries the script id.
        panel->embed(static_cast<quintptr>(message.number));
        break;
    case Word::Loaded:
        emit panel->documentComplete(message.number != 0);
        break;
    case Word::NewWindow:
        emit panel->newWindowRequested(QString::fromStdString(message.text));
        break;
    case Word::Result:
        panel->scriptDone(message.number, QString::fromStdString(message.text));
        break;
    default:
        break;  // words of the client's own side
    }
}

void WebPanelHelper::tick() {
    if (channel_ == nullptr) return;
    if (pingOutstanding_) {
        // Starting the engine takes a while on a loaded machine; once the
        // helper has answered, an answer is due within the ping timeout.
        const auto bound = answered_ ? setup_.pingTimeout : setup_.startTimeout;
        // Timeouts are checked only on ticks. With an interval of 2000 ms and a timeout of 5000
        // ms: a ping at 0 is still outstanding at 2000 and 4000, and at 6000 the helper is ended.
        if (pingSent_.elapsed() >= bound.count()) {
            fail(QString("the web panel helper did not answer for %1 ms and was ended")
                     .arg(pingSent_.elapsed()));
        }
        return;
    }
    pingOutstanding_ = true;
    pingSent_.start();
    // Each ping gets a new serial, so only an answer to this one counts.
    send({Word::Ping, 0, ++pingSerial_, {}});
}

}  // namespace qirvo::controls
