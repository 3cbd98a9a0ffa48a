#include "identify/online/cover_step.h"

namespace velmora {

// No cover client yet: an applied match keeps the track's artwork as it is.
void fetch_cover_step(const App&, IdentifyOutcome&, const Track&, const Recording&,
                      const Settings&) {}

}  // namespace velmora
