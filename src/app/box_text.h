#pragma once

#include <QByteArray>
#include <QComboBox>
#include <QVariant>
#include <string>

namespace qirvo::app {

// The GBK text a box of the main window shows: each item keeps the bytes it
// was made from, so a name that does not survive the trip through Qt's text
// is still looked up by its own bytes. Empty without a selection.
inline std::string displayedName(const QComboBox* box) {
    if (box->currentIndex() < 0) return {};
    return box->currentData().toByteArray().toStdString();
}

}  // namespace qirvo::app
