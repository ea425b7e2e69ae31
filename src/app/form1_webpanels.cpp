// The main window's web panels.
#include "app/form1.h"

namespace qirvo::app {

void TForm1::CppWebBrowser1DocumentComplete() {
    // The bottom panel shows its page without scroll bars, on every load.
    // The old "scroll" attribute is set for pages that look for it; the
    // engine itself only heeds overflow, on the body and, where the page
    // styles it, on the root element.
    CppWebBrowser1->runScript(
        QStringLiteral("(function () {"
                       "  var body = document.body;"
                       "  if (!body) return false;"
                       "  body.setAttribute('scroll', 'no');"
                       "  body.style.overflow = 'hidden';"
                       "  document.documentElement.style.overflow = 'hidden';"
                       "  return true;"
                       "})()"));
}

}  // namespace qirvo::app
