/*
 * Checks how the shell picks light or dark and how it recognises a renderer that draws in
 * software. The scheme functions follow one path: portal_value unwraps a D-Bus variant to a
 * number, desktop_color_scheme weighs that number against the theme, and color_scheme_payload
 * turns the result into JSON. Each step is tested alone with plain values, so no portal or display
 * is needed.
 */
#include "shell/color_scheme.h"

#include <glib.h>
#include <gtest/gtest.h>

#include "shell/rendering.h"

namespace velmora {
namespace {

TEST(ColorScheme, PortalFirstThenTheTheme) {
  struct Case {
    const char* what;
    std::optional<uint32_t> portal;
    const char* theme;
    bool prefers_dark;
    ColorScheme expected;
  };
  // A portal answer of 1 or 2 settles the scheme even when both theme inputs say the opposite.
  // With 0 or no answer, either a dark name suffix, in any letter case, or the dark preference is
  // enough for dark.
  const Case cases[] = {
      {"portal asks dark over a light theme", 1u, "Adwaita", false, ColorScheme::dark},
      {"portal asks light over a dark theme", 2u, "Adwaita-dark", true, ColorScheme::light},
      {"no preference falls back to a dark theme name", 0u, "Adwaita-dark", false,
       ColorScheme::dark},
      {"no portal, theme name in capitals", std::nullopt, "Yaru-Dark", false, ColorScheme::dark},
      {"no portal, theme's dark preference", std::nullopt, "Adwaita", true, ColorScheme::dark},
      {"no portal, light theme", std::nullopt, "Adwaita", false, ColorScheme::light},
      {"dark inside the name is no suffix", std::nullopt, "darkness-blue", false,
       ColorScheme::light},
      {"unknown portal value", 7u, "", false, ColorScheme::light},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(desktop_color_scheme(c.portal, c.theme, c.prefers_dark), c.expected) << c.what;
  }
}

TEST(ColorScheme, PortalAnswersUnwrapToTheNumber) {
  struct Case {
    const char* what;
    const char* text;  // GVariant text form
    std::optional<uint32_t> expected;
  };
  const Case cases[] = {
      {"Read's answer with one box", "(<uint32 1>,)", 1u},
      {"older portals box twice", "(<<uint32 2>>,)", 2u},
      {"SettingChanged's value", "<uint32 0>", 0u},
      {"a text is no scheme", "(<'dark'>,)", std::nullopt},
  };
  for (const Case& c : cases) {
    GVariant* value = g_variant_parse(nullptr, c.text, nullptr, nullptr, nullptr);
    // Stops on a literal that does not parse. A null passed on would give nullopt, and the row
    // that expects nullopt would pass for the wrong reason.
    ASSERT_NE(value, nullptr) << c.text;
    g_variant_ref_sink(value);
    EXPECT_EQ(portal_value(value), c.expected) << c.what;
    g_variant_unref(value);
  }
  EXPECT_EQ(portal_value(nullptr), std::nullopt);
}

TEST(ColorScheme, PayloadNamesTheScheme) {
  EXPECT_EQ(color_scheme_payload(ColorScheme::light), R"({"scheme":"light"})");
}

TEST(Rendering, SoftwareRenderersAreKnownByName) {
  struct Case {
    const char* renderer;
    bool software;
  };
  // An empty name counts as software. One hardware row also contains "LLVM", so that word alone
  // must not decide.
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)", false},
      {"NVIDIA GeForce GTX 1060/PCIe/SSE2", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_software_renderer(c.renderer), c.software) << c.renderer;
}

}  // namespace
}  // namespace velmora
