#pragma once
// The settings page's commands: read and save the settings, preview a naming pattern.

#include <string>
#include <string_view>

#include "state/result.h"
#include "state/settings.h"

namespace velmora {

struct AppState;

Settings get_settings(AppState& state);
// File first, memory next, the session's proposed names last; no events.
Result<Settings> save_settings(AppState& state, Settings settings);
// The file name the pattern makes of fixed sample tags, or "—".
std::string preview_name(std::string_view pattern);

}  // namespace velmora
