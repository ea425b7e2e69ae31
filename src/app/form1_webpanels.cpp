// The main window's web panels.
#include <QUrl>

#include "app/form1.h"
#include "ui_form1.h"

namespace qirvo::app {

void TForm1::prepareWebPanels() {
    ui_->CppWebBrowser1->setLive(setup_.liveWebPanels);
    ui_->CppWebBrowser2->setLive(setup_.liveWebPanels);
    connect(ui_->CppWebBrowser1, &controls::WebPanel::documentComplete, this,
            &TForm1::CppWebBrowser1DocumentComplete);
    connect(ui_->CppWebBrowser1, &controls::WebPanel::newWindowRequested, this,
            &TForm1::WebPanelNewWindow);
    connect(ui_->CppWebBrowser2, &controls::WebPanel::newWindowRequested, this,
            &TForm1::WebPanelNewWindow);
}

void TForm1::CppWebBrowser1DocumentComplete() {
    // The bottom panel shows its page without scroll bars, on every load.
    // The old "scroll" attribute is set for pages that look for it; the
    // engine itself only heeds overflow, on the body and, where the page
    // styles it, on the root element.
    ui_->CppWebBrowser1->runScript(
        QStringLiteral("(function () {"
                       "  var body = document.body;"
                       "  if (!body) return false;"
                       "  body.setAttribute('scroll', 'no');"
                       "  body.style.overflow = 'hidden';"
                       "  document.documentElement.style.overflow = 'hidden';"
                       "  return true;"
                       "})()"));
}

void TForm1::WebPanelNewWindow(const QString& address) {
    // A link that asks for a window of its own (the operator's banners open
    // the site that way) opens in the user's browser, like the other pages.
    // The page chooses the address, so only web addresses go to the opener.
    const QUrl url(address);
    if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https")) return;
    openAddress(url.toString(QUrl::FullyEncoded).toStdString());
}

}  // namespace qirvo::app
