#pragma once

namespace qirvo::controls {

// Makes the client's pictures (application icon, tray images) reachable
// under ":/qirvo/". Safe to call more than once.
void loadPictures();

}  // namespace qirvo::controls
