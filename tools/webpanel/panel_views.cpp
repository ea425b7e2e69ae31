#include "panel_views.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <cerrno>

namespace qirvo::webpanel {

using controls::panel_protocol::Message;
using controls::panel_protocol::Word;

PanelViews::PanelViews(int in, int out)
    : in_(in),
      out_(out),
      notifier_(in, QSocketNotifier::Read),
      // An off-the-record profile: cache, cookies and storage stay in
      // memory and go with the process.
      profile_(new QWebEngineProfile(this)) {
    profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile_->setSpellCheckEnabled(false);
    connect(&notifier_, &QSocketNotifier::activated, this, &PanelViews::readChannel);
}

PanelViews::~PanelViews() {
    // The pages go before their profile.
    for (auto& [panel, view] : views_) delete view;
}

void PanelViews::readChannel() {
    char bytes[16384];
    const ssize_t got = ::read(in_, bytes, sizeof bytes);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (got <= 0) {
        // The client is gone (or let us go): nothing is left to show.
        notifier_.setEnabled(false);
        QCoreApplication::quit();
        return;
    }
    lines_.add(std::string_view(bytes, static_cast<std::size_t>(got)), [this](std::string_view line) {
        if (const auto message = controls::panel_protocol::decode(line)) handle(*message);
    });
}

void PanelViews::handle(const Message& message) {
    switch (message.word) {
    case Word::Navigate:
        if (message.panel != 0) view(message.panel)->load(QUrl(QString::fromStdString(message.text)));
        break;
    case Word::Script:
        if (message.panel != 0) {
            const std::uint64_t panel = message.panel;
            const std::uint64_t id = message.number;
            view(panel)->page()->runJavaScript(QString::fromStdString(message.text),
                                               [this, panel, id](const QVariant& value) {
                                                   send({Word::Result, panel, id,
                                                         value.toString().toStdString()});
                                               });
        }
        break;
    case Word::Ping:
        send({Word::Pong, 0, message.number, {}});
        break;
    default:
        break;  // words of the helper's own side
    }
}

QWebEngineView* PanelViews::view(std::uint64_t panel) {
    if (auto found = views_.find(panel); found != views_.end()) return found->second;
    // A window of its own that the client takes into its panel's frame: no
    // frame, no task bar entry, nothing for the window manager to place.
    auto* view = new QWebEngineView;
    view->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    view->setPage(new QWebEnginePage(profile_, view));
    view->setContextMenuPolicy(Qt::NoContextMenu);
    view->setFocusPolicy(Qt::ClickFocus);
    // Out of sight until the client has taken it in.
    view->setGeometry(-20000, -20000, 315, 113);
    views_[panel] = view;
    connect(view, &QWebEngineView::loadFinished, this,
            [this, panel](bool ok) { send({Word::Loaded, panel, ok ? 1u : 0u, {}}); });
    // The page opens no window: the client decides where the address goes.
    connect(view->page(), &QWebEnginePage::newWindowRequested, this,
            [this, panel](QWebEngineNewWindowRequest& request) {
                send({Word::NewWindow, panel, 0, request.requestedUrl().toString().toStdString()});
            });
    // The engine's drawing surface makes Qt make the window anew once the
    // first page comes: each window the view gets is told to the client.
    view->installEventFilter(this);
    view->show();
    send({Word::Window, panel, static_cast<std::uint64_t>(view->winId()), {}});
    return view;
}

bool PanelViews::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::WinIdChange) {
        for (const auto& [panel, view] : views_) {
            if (view == watched && view->internalWinId() != 0) {
                send({Word::Window, panel, static_cast<std::uint64_t>(view->internalWinId()), {}});
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

void PanelViews::send(const Message& message) {
    const std::string line = controls::panel_protocol::encode(message);
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t put = ::write(out_, line.data() + done, line.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;  // the client is gone; the read side ends us
        done += static_cast<std::size_t>(put);
    }
}

}  // namespace qirvo::webpanel
