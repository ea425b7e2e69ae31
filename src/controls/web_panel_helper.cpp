#include "controls/web_panel_helper.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <utility>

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
    for (WebPanel* panel : panels_) panel->number_ = 0;
    // The application ends: a helper still running or still ending goes now.
    for (QProcess* process : findChildren<QProcess*>()) {
        process->disconnect(this);
        process->kill();
        process->waitForFinished(3000);
    }
}

qint64 WebPanelHelper::processId() const { return process_ ? process_->processId() : 0; }

std::uint64_t WebPanelHelper::attach(WebPanel* panel) {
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
    if (process_ != nullptr || startQueued_) return;
    // After the window is drawn: the helper's start never holds it up.
    startQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        startQueued_ = false;
        if (process_ == nullptr && !shown_.empty()) start();
    });
}

void WebPanelHelper::panelHidden(WebPanel* panel) {
    shown_.erase(panel);
    if (shown_.empty()) stop();
}

void WebPanelHelper::start() {
    if (!setup_.withoutDisplay && !onX11()) return;
    const QString program = setup_.program.isEmpty()
                                ? QCoreApplication::applicationDirPath() + "/qirvo-webpanel"
                                : setup_.program;
    process_ = new QProcess(this);
    process_->setProgram(program);
    process_->setArguments(setup_.arguments);
    // What the helper says on standard error (the engine's own notes) goes
    // where the client's goes.
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (onX11()) {
        // The helper's windows are X11 windows, in a Wayland session too.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "xcb");
        process_->setProcessEnvironment(environment);
    }
    QProcess* process = process_;
    connect(process, &QProcess::readyReadStandardOutput, this, &WebPanelHelper::readChannel);
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart && process == process_) {
            fail(QString("the web panel helper could not start (%1)").arg(process->errorString()));
        }
    });
    connect(process, &QProcess::finished, this,
            [this, process](int code, QProcess::ExitStatus status) {
                if (process != process_) return;
                fail(status == QProcess::CrashExit
                         ? QString("the web panel helper crashed")
                         : QString("the web panel helper ended with exit code %1").arg(code));
            });
    lines_ = {};
    answered_ = false;
    pingOutstanding_ = false;
    process->start();
    if (process != process_) return;  // it could not start

    // The addresses in the order the panels were pointed at them.
    std::vector<WebPanel*> ordered(panels_);
    std::sort(ordered.begin(), ordered.end(), [](const WebPanel* a, const WebPanel* b) {
        return a->navigationSerial() < b->navigationSerial();
    });
    for (WebPanel* panel : ordered) {
        if (panel->navigationSerial() > 0) {
            send({Word::Navigate, panel->number_, 0, panel->address().toStdString()});
        }
    }
    tick();
    pingTimer_.start(setup_.pingInterval);
    emit started();
}

void WebPanelHelper::end(Ending ending) {
    QProcess* process = std::exchange(process_, nullptr);
    pingTimer_.stop();
    releasePanels();
    process->disconnect(this);
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        emit ended();
        return;
    }
    connect(process, &QProcess::finished, this, [this, process] {
        process->deleteLater();
        emit ended();
    });
    if (ending == Ending::Killed) {
        process->kill();
        return;
    }
    // Its input closed, the helper ends by itself; one that does not in a
    // few seconds is made to.
    process->closeWriteChannel();
    QTimer::singleShot(3000, process, [process] { process->kill(); });
}

void WebPanelHelper::stop() {
    if (process_ != nullptr) end(Ending::Asked);
}

void WebPanelHelper::fail(const QString& why) {
    say(why);
    end(Ending::Killed);
}

void WebPanelHelper::releasePanels() {
    for (WebPanel* panel : panels_) panel->release();
}

void WebPanelHelper::send(const Message& message) {
    if (process_ == nullptr) return;
    const std::string line = panel_protocol::encode(message);
    process_->write(line.data(), static_cast<qint64>(line.size()));
}

void WebPanelHelper::readChannel() {
    if (process_ == nullptr) return;
    const QByteArray bytes = process_->readAllStandardOutput();
    QPointer<QProcess> reading = process_;
    lines_.add(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
               [this, &reading](std::string_view line) {
                   // Lines after a failure are of an old helper.
                   if (reading.isNull() || reading != process_) return;
                   if (const auto message = panel_protocol::decode(line)) handle(*message);
               });
}

void WebPanelHelper::handle(const Message& message) {
    if (message.word == Word::Pong) {
        if (message.number == pingSerial_) {
            pingOutstanding_ = false;
            answered_ = true;
        }
        return;
    }
    const auto found = std::find_if(panels_.begin(), panels_.end(), [&](const WebPanel* panel) {
        return panel->number_ == message.panel;
    });
    if (message.panel == 0 || found == panels_.end()) return;
    WebPanel* panel = *found;
    switch (message.word) {
    case Word::Window:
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
    if (process_ == nullptr) return;
    if (pingOutstanding_) {
        // Starting the engine takes a while on a loaded machine; once the
        // helper has answered, an answer is due within the ping timeout.
        const auto bound = answered_ ? setup_.pingTimeout : setup_.startTimeout;
        if (pingSent_.elapsed() >= bound.count()) {
            fail(QString("the web panel helper did not answer for %1 ms and was ended")
                     .arg(pingSent_.elapsed()));
        }
        return;
    }
    pingOutstanding_ = true;
    pingSent_.start();
    send({Word::Ping, 0, ++pingSerial_, {}});
}

}  // namespace qirvo::controls
