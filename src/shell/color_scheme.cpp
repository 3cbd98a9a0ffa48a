/*
 * Decides between dark and light from the desktop's settings, and writes the answer as a name or a
 * JSON payload. The portal's number is first dug out of its nested answer; when it states no
 * preference or is absent, the theme's name and its dark flag decide.
 */
#include "shell/color_scheme.h"

#include <glib.h>

#include <nlohmann/json.hpp>

namespace velmora {

ColorScheme desktop_color_scheme(std::optional<uint32_t> portal, std::string_view theme_name,
                                 bool theme_prefers_dark) {
  if (portal == 1u) return ColorScheme::dark;
  if (portal == 2u) return ColorScheme::light;
  constexpr std::string_view kDark = "-dark";
  // Folding the case lets "Adwaita-Dark" match as well. The view below points into this buffer, so
  // it is freed only after the comparison.
  gchar* folded = g_ascii_strdown(theme_name.data(), static_cast<gssize>(theme_name.size()));
  const std::string_view name = folded;
  const bool dark_name =
      name.size() >= kDark.size() && name.substr(name.size() - kDark.size()) == kDark;
  g_free(folded);
  return dark_name || theme_prefers_dark ? ColorScheme::dark : ColorScheme::light;
}

std::optional<uint32_t> portal_value(GVariant* value) {
  // Takes a reference of its own, so each round can release the current value alike and the
  // caller's stays untouched.
  GVariant* current = value ? g_variant_ref(value) : nullptr;
  // A tuple answer, then at most two variant boxes around the number.
  for (int depth = 0; current && depth < 4; ++depth) {
    if (g_variant_is_of_type(current, G_VARIANT_TYPE_UINT32)) {
      const uint32_t number = g_variant_get_uint32(current);
      g_variant_unref(current);
      return number;
    }
    // For (<<uint32 1>>) the rounds see the tuple, the outer variant, the inner variant and then
    // the number, which uses up all four.
    GVariant* inner = nullptr;
    if (g_variant_is_of_type(current, G_VARIANT_TYPE_VARIANT)) {
      inner = g_variant_get_variant(current);
    } else if (g_variant_is_container(current) && g_variant_n_children(current) == 1) {
      inner = g_variant_get_child_value(current, 0);
    }
    g_variant_unref(current);
    current = inner;
  }
  if (current) g_variant_unref(current);
  return std::nullopt;
}

std::string_view color_scheme_name(ColorScheme scheme) {
  return scheme == ColorScheme::dark ? "dark" : "light";
}

std::string color_scheme_payload(ColorScheme scheme) {
  return nlohmann::json{{"scheme", color_scheme_name(scheme)}}.dump();
}

}  // namespace velmora
