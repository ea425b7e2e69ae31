#include "controls/resources.h"

#include <QtGlobal>

// The pictures live in a static library, whose resource registration the
// linker would drop unless something refers to it.
static void registerQirvoResources() { Q_INIT_RESOURCE(qirvo); }

namespace qirvo::controls {

void loadPictures() {
    static const bool registered = (registerQirvoResources(), true);
    (void)registered;
}

}  // namespace qirvo::controls
