#pragma once
// The desktop's colour scheme as the page's "Sistema" theme follows it: the
// freedesktop portal's appearance setting first, the GTK theme otherwise.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

typedef struct _GVariant GVariant;

namespace velmora {

enum class ColorScheme { dark, light };

// The portal's "color-scheme" value (0 no preference, 1 dark, 2 light) wins when it
// states one; otherwise a "-dark" theme name or the theme's dark preference.
ColorScheme desktop_color_scheme(std::optional<uint32_t> portal, std::string_view theme_name,
                                 bool theme_prefers_dark);

// The number inside the portal's answer, which older portals wrap in one more variant.
std::optional<uint32_t> portal_value(GVariant* value);

std::string_view color_scheme_name(ColorScheme scheme);
// The payload of the "desktop-color-scheme" event.
std::string color_scheme_payload(ColorScheme scheme);

}  // namespace velmora
