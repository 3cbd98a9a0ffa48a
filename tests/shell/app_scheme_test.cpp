/*
 * Checks how the app's own pages are served from files embedded in the program and how the content
 * security policy for them is built. A small table holds one page, one Brotli-packed script and
 * one style sheet; serve_app_uri looks up a URI in it and unpacks where needed. script_sources
 * gathers the hashes of the scripts in the same table, and content_security_policy puts them into
 * the header text. Damaged data has to come back as an error from both paths.
 */
#include "shell/app_scheme.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

// The expected policy below holds hashes of the inline script here and of kScript, so changing a
// single byte of either means computing its hash again.
constexpr char kIndex[] =
    "<html><head><script>document.documentElement.dataset.theme = 'dark';</script>"
    "<script type=\"module\" crossorigin src=\"/assets/app.js\"></script></head></html>";
constexpr char kScript[] = "console.log('app');";

std::string packed(const char* text) {
  std::string out(1024, '\0');
  // Goes in as the room available and comes back as the packed length, which is why the buffer is
  // cut to it afterwards.
  size_t size = out.size();
  const std::string in = text;
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, 22, BROTLI_MODE_GENERIC, in.size(),
                                    reinterpret_cast<const uint8_t*>(in.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// Has to be defined before kFiles, which stores a pointer into this string; objects in one source
// file are initialised in the order of their definitions.
const std::string kPackedScript = packed(kScript);

// Only the pointer is stored, so the text must outlive the entry. An unpacked file has the same
// stored and full size.
EmbeddedFile raw(std::string_view path, const char* text) {
  return {path, reinterpret_cast<const unsigned char*>(text), std::char_traits<char>::length(text),
          std::char_traits<char>::length(text), false};
}

// The packed entry gives its stored size first and then its full size. sizeof counts the closing
// null, hence the minus one: 20 - 1 = 19 bytes of script.
const EmbeddedFile kFiles[] = {
    raw("/index.html", kIndex),
    {"/assets/app.js", reinterpret_cast<const unsigned char*>(kPackedScript.data()),
     kPackedScript.size(), sizeof kScript - 1, true},
    raw("/assets/style.CSS", "body{}"),
};

TEST(AppScheme, ServesEmbeddedFilesWithTheirTypesAndNothingElse) {
  struct Case {
    const char* uri;
    int status;
    const char* mime;
    std::string body;
  };
  // Query and fragment are ignored and ".." is resolved before the lookup. Paths are
  // case-sensitive, so "Index.html" is not found, yet the type of "style.CSS" is still recognised.
  // Another host or scheme gets 404 even when the path exists.
  const Case cases[] = {
      {"velmora://app/", 200, "text/html", kIndex},
      {"velmora://app/index.html", 200, "text/html", kIndex},
      {"velmora://app/index.html?x=1#top", 200, "text/html", kIndex},
      {"velmora://app/assets/app.js", 200, "text/javascript", kScript},
      {"velmora://app/assets/style.CSS", 200, "text/css", "body{}"},
      {"velmora://app/assets/missing.js", 404, "", ""},
      {"velmora://app/Index.html", 404, "", ""},
      {"velmora://app/assets/../index.html", 200, "text/html", kIndex},
      {"velmora://other/index.html", 404, "", ""},
      {"http://app/index.html", 404, "", ""},
  };
  for (const auto& c : cases) {
    const SchemeReply reply = serve_app_uri(kFiles, c.uri);
    EXPECT_EQ(reply.status, c.status) << c.uri;
    if (c.status != 200) continue;
    EXPECT_EQ(reply.mime, c.mime) << c.uri;
    EXPECT_EQ(reply.body, c.body) << c.uri;
  }
}

TEST(AppScheme, PolicyAllowsOnlyTheInlineThemeScriptAndTheEmbeddedScripts) {
  auto scripts = script_sources(kFiles);
  ASSERT_TRUE(scripts) << scripts.error();
  // sha256 of the inline script and of the script file, as `openssl dgst -binary | base64`.
  EXPECT_EQ(content_security_policy(*scripts, "http://127.0.0.1:4711"),
            "default-src 'self'; img-src 'self' data: blob:; media-src 'self' "
            "http://127.0.0.1:4711; "
            "style-src 'self' 'unsafe-inline'; font-src 'self' data:; connect-src 'self'; "
            "script-src 'self' 'sha256-DHbFh4o+L8meQM6JMbt/D2AhqsPiSksdB2N5Ub9s4aI=' "
            "'sha256-NVoPWitKECdsEPX1QLFVF+vv5QM8RXkkBBYpyFhjvqU='");
}

TEST(AppScheme, InlineScriptsAreTakenExactlyAndScriptFilesSkipped) {
  // A browser hashes the exact text between the tags, so the line breaks have to survive. The
  // script with a src has no inline text to hash, and the last one is never closed, which leaves
  // two results.
  const auto scripts = inline_scripts(
      "<script>\n  a();\n</script><script src=\"/x.js\"></script><script type=\"module\">b()"
      "</script><script>");
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[0], "\n  a();\n");
  EXPECT_EQ(scripts[1], "b()");
}

TEST(AppScheme, CorruptEmbeddedDataIsAnErrorNotAPage) {
  const unsigned char junk[] = {1, 2, 3, 4};
  // Four bytes that claim to unpack to 100. The path exists, so the answer is 500 and not 404.
  const EmbeddedFile bad[] = {{"/index.html", junk, sizeof junk, 100, true}};
  EXPECT_EQ(serve_app_uri(bad, "velmora://app/").status, 500);
  EXPECT_FALSE(script_sources(bad));
}

}  // namespace
}  // namespace velmora
