#pragma once

#include <QString>
#include <optional>
#include <string>

namespace qirvo::controls {

// The widget boundary: the core's GBK bytes in, Qt text out, and back.
QString fromGbk(const std::string& gbk);

// Nothing when the text holds a character GBK cannot store.
std::optional<std::string> toGbk(const QString& text);

}  // namespace qirvo::controls
