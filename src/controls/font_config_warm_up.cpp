/*
 * Starts fontconfig's initialisation on a thread in the constructor and joins that thread in the
 * destructor.
 */
#include "controls/font_config_warm_up.h"

#include <fontconfig/fontconfig.h>

namespace qirvo::controls {

FontConfigWarmUp::FontConfigWarmUp() : reader_([] { FcInit(); }) {}

FontConfigWarmUp::~FontConfigWarmUp() { reader_.join(); }

}  // namespace qirvo::controls
