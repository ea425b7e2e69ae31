/*
 * Thin Qt wrappers over the platform GBK converters, with UTF-8 std::string in between on the Qt
 * side.
 */
#include "controls/gbk_text.h"

#include "platform/gbk.h"

namespace qirvo::controls {

QString fromGbk(const std::string& gbk) {
    return QString::fromStdString(platform::gbkToUtf8(gbk));
}

std::optional<std::string> toGbk(const QString& text) {
    return platform::utf8ToGbk(text.toStdString());
}

}  // namespace qirvo::controls
