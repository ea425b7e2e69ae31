#include "app/font_configuration_ahead.h"

#include <fontconfig/fontconfig.h>

namespace qirvo::app {

FontConfigurationAhead::FontConfigurationAhead() : reader_([] { FcInit(); }) {}

// The jthread joins; the configuration stays fontconfig's, for Qt to use.
FontConfigurationAhead::~FontConfigurationAhead() = default;

void FontConfigurationAhead::wait() { reader_.join(); }

}  // namespace qirvo::app
