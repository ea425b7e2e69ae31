#include "controls/resources.h"

#include <QImageReader>
#include <QString>
#include <QtGlobal>

// The pictures live in a static library, whose resource registration the
// linker would drop unless something refers to it.
static void registerQirvoResources() { Q_INIT_RESOURCE(qirvo); }

namespace qirvo::controls {

QPixmap picture(const char* name) {
    static const bool registered = (registerQirvoResources(), true);
    (void)registered;
    QImageReader reader(QStringLiteral(":/qirvo/") + QString::fromUtf8(name), "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImageReader(&reader);
}

}  // namespace qirvo::controls
