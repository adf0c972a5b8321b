// Stand-in for drawing the built-in browser inside the card manager window
// until the browser is built: the pick requests' own stand-in answers every
// request at once, so no embedded pick is ever open and nothing is drawn.
#include "launcher/screens/card_manager.h"

namespace qui {

bool card_embedded_pick_draw(LauncherModel *) { return false; }

}  // namespace qui
