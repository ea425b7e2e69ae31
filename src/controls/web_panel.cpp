#include "controls/web_panel.h"

#include <unistd.h>

#include <QChildEvent>
#include <QCoreApplication>
#include <QVBoxLayout>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <cstdio>

namespace qirvo::controls {

namespace {

void appendChromiumFlags(const QByteArray& flags) {
    QByteArray all = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!all.isEmpty()) all += ' ';
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", all + flags);
}

// The engine reads its switches when the first profile is made, so they are
// set just before. The engine's own sandbox refuses to start as root; the
// client runs as root on some machines, so only there it goes, and says so.
void prepareEngineOnce() {
    static bool prepared = false;
    if (prepared) return;
    prepared = true;
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        std::fputs("qirvo: running as root, so the web panels run without the engine's sandbox\n",
                   stderr);
    }
    // Both panels show small pages of one server: one renderer process is
    // enough for them.
    appendChromiumFlags("--renderer-process-limit=1");
}

// One profile for both panels: kept in memory only (no disk cache, no
// cookies or history on disk), no spell checking.
QWebEngineProfile* sharedProfile() {
    static QWebEngineProfile* profile = nullptr;
    if (profile == nullptr) {
        prepareEngineOnce();
        // Owned by the application object, so it outlives every page.
        profile = new QWebEngineProfile(QCoreApplication::instance());
        profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        profile->setSpellCheckEnabled(false);
    }
    return profile;
}

void keepOutOfTabChain(QWidget* widget) {
    if (widget->focusPolicy() & Qt::TabFocus) widget->setFocusPolicy(Qt::ClickFocus);
}

}  // namespace

WebPanel::WebPanel(bool live, QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    setStyleSheet("qirvo--controls--WebPanel { background: #ffffff; }");
    if (!live) return;

    view_ = new QWebEngineView(this);
    view_->setPage(new QWebEnginePage(sharedProfile(), view_));
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    keepOutOfTabChain(view_);
    // The engine adds the widget that takes the keyboard later, per page.
    view_->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    connect(view_, &QWebEngineView::loadFinished, this, &WebPanel::documentComplete);
    connect(view_->page(), &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest& request) {
                emit newWindowRequested(request.requestedUrl().toString());
            });
}

bool WebPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished) {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType()) keepOutOfTabChain(static_cast<QWidget*>(child));
    }
    return QFrame::eventFilter(watched, event);
}

void WebPanel::navigate(const QString& address) {
    static int navigations = 0;
    address_ = address;
    navigationSerial_ = ++navigations;
    if (view_ != nullptr) view_->load(QUrl(address));
}

void WebPanel::runScript(const QString& script, const std::function<void(const QVariant&)>& done) {
    if (view_ == nullptr) return;
    if (done) {
        view_->page()->runJavaScript(script, done);
    } else {
        view_->page()->runJavaScript(script);
    }
}

}  // namespace qirvo::controls
