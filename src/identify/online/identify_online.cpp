#include "identify/online/identify_online.h"

namespace velmora {

// The web services' clients are not wired in yet: with consent the proposal stays what
// the tags and the file name gave.
void identify_online(const App&, IdentifyOutcome&, const SourceComparison&, const Track&,
                     const Settings&, const std::optional<Fingerprint>&) {}

}  // namespace velmora
