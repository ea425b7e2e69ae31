/*
 * Embeds the helper program's window for each live panel and passes navigation and script requests
 * to that helper. A panel gets its number from the shared helper only when it is first used, in
 * number(), which also fixes the live flag for good; an inert panel keeps number 0, and every
 * helper call is then skipped. The helper calls back through embed(), release() and scriptDone()
 * to wrap its window in a container widget and to hand script values to their callbacks by id.
 * Show, paint and hide events are reported so the helper can start after a shown panel has been
 * drawn and stop once no panel is shown.
 */
#include "controls/web_panel.h"

#include <QGuiApplication>
#include <QVBoxLayout>
#include <QWindow>

#include "controls/web_panel_helper.h"

namespace qirvo::controls {

using panel_protocol::Message;
using panel_protocol::Word;

WebPanel::WebPanel(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    setStyleSheet("qirvo--controls--WebPanel { background: #ffffff; }");
    // Zero margins so the container that embed() adds to this layout fills the whole frame.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void WebPanel::setLive(bool live) {
    if (!used_) live_ = live;
}

WebPanel::~WebPanel() {
    // Detaching also counts as hiding, so destroying the last shown panel stops the helper.
    if (number_ != 0) WebPanelHelper::shared().detach(this);
}

std::uint64_t WebPanel::number() {
    // Set even on an inert panel, so setLive() cannot make it live afterwards. When attach()
    // returns 0, number_ stays 0 and a later call asks again.
    used_ = true;
    if (number_ == 0 && live_) number_ = WebPanelHelper::shared().attach(this);
    return number_;
}

void WebPanel::navigate(const QString& address) {
    // One counter for all panels: A navigates (1), then B (2), then A again (3). The address and
    // serial are kept even while nothing is sent, so a helper that starts later can be told them.
    static int navigations = 0;
    address_ = address;
    navigationSerial_ = ++navigations;
    if (number() != 0) {
        WebPanelHelper::shared().send({Word::Navigate, number_, 0, address.toStdString()});
    }
}

void WebPanel::runScript(const QString& script, const std::function<void(const QVariant&)>& done) {
    // Without a running helper no answer could come, so the callback is not stored at all.
    if (number() == 0 || !WebPanelHelper::shared().isRunning()) return;
    const std::uint64_t id = nextScript_++;
    if (done) scripts_[id] = done;
    WebPanelHelper::shared().send({Word::Script, number_, id, script.toStdString()});
}

void WebPanel::scriptDone(std::uint64_t id, const QString& value) {
    const auto found = scripts_.find(id);
    if (found == scripts_.end()) return;
    // Moved out and erased before the call, so a callback that runs another script or releases the
    // panel does not touch the erased entry.
    const auto done = std::move(found->second);
    scripts_.erase(found);
    done(QVariant(value));
}

// The panel is shown and hidden with its window (hidden to the tray, shown
// again): the helper runs only while a panel is to be seen.
void WebPanel::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    // number() here makes showing count as first use; paint and hide below use number_ so they fix
    // nothing.
    if (number() != 0) WebPanelHelper::shared().panelShown(this);
}

void WebPanel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (number_ != 0) WebPanelHelper::shared().panelDrawn(this);
}

void WebPanel::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    if (number_ != 0) WebPanelHelper::shared().panelHidden(this);
}

void WebPanel::embed(quintptr window) {
    // Drops any earlier container first, including when the new window cannot be embedded.
    release();
    // Only an X11 client can take in the helper's X11 window.
    if (window == 0 || QGuiApplication::platformName() != QLatin1String("xcb")) return;
    QWindow* foreign = QWindow::fromWinId(static_cast<WId>(window));
    if (foreign == nullptr) return;
    container_ = QWidget::createWindowContainer(foreign, this);
    container_->setObjectName("page");
    // Out of the tab chain; a click in the page gives it the keyboard.
    container_->setFocusPolicy(Qt::NoFocus);
    layout()->addWidget(container_);
    container_->show();
    embeddedWindow_ = window;
}

void WebPanel::release() {
    // Pending callbacks are dropped: their results can no longer arrive, and they are never
    // called.
    scripts_.clear();
    embeddedWindow_ = 0;
    delete std::exchange(container_, nullptr);
}

}  // namespace qirvo::controls
