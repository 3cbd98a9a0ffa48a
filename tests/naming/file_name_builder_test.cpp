/*
 * Checks build_file_name, which turns a pattern, a set of tags and an extension into a file name,
 * or into nothing when no usable name can be made. Most tests are tables: tags and with build the
 * input, and run compares the whole result, so one expected string pins the substitution,
 * clean-up, trimming and extension together. The later tests push the sizes, first with
 * placeholders hidden in tags, then with long runs that shrink, then with the limits of 180
 * characters and 255 bytes.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace std::string_literals;

#include "naming/file_name_builder.h"
#include "naming/unicode.h"

namespace velmora {
namespace {

// Sets only the two basic fields and leaves the others as TagData makes them. The arguments are
// taken by value and moved in, and std::nullopt stands for a tag that is missing, which differs
// from one that holds only blanks or dots.
TagData tags(OptText artist, OptText title) {
  TagData t;
  t.artist = std::move(artist);
  t.title = std::move(title);
  return t;
}

// The blank and all-spaces patterns below expect the same result as this one, so a change of the
// fallback pattern in the builder shows up as a failure there.
const std::string kDefault = "{artist} - {title}";

// One table row. A name of std::nullopt means that the builder must refuse, not that the row is
// unchecked. The pattern and extension are std::string, not const char*, so that a row can carry a
// NUL inside its text.
struct Case {
  const char* what;
  std::string pattern;
  TagData tags;
  std::string ext;
  std::optional<std::string> name;
};

// Takes a pointer to member, so one helper can set whichever optional field a row needs. The tags
// come in by value: the caller's object stays as it was, and the call can wrap tags(...) inside a
// table.
TagData with(TagData t, OptText TagData::*field, std::string value) {
  t.*field = std::move(value);
  return t;
}

// Both sides compare as optionals, so a refusal and an empty string would not count as equal. The
// row's label is printed on failure, because the line reported is this one for every row.
void run(const Case& c) {
  EXPECT_EQ(build_file_name(c.pattern, c.tags, c.ext), c.name) << c.what;
}

// In the first row "3/12" gives 3, padded to "03", the featured guest joins the artist with
// "feat.", the brackets around the missing album vanish, and "MP3" is lowered. A missing or blank
// artist gives no name, as does a missing title, yet a title of "..." counts as present: its dots
// are trimmed only later, which leaves "Fulano.mp3".
TEST(BuildFileName, CasesOfTheNamingRules) {
  TagData full = tags("Fulano", "Canção (Ao Vivo)");
  full.featured = "Beltrano";
  full.track_number = "3/12";
  const Case cases[] = {
      {"example", "{track}. {artist} - {title} [{album}]", full, "MP3",
       "03. Fulano feat. Beltrano - Canção (Ao Vivo).mp3"},
      {"no artist", kDefault, tags(std::nullopt, "Canção"), "mp3", std::nullopt},
      {"blank artist", kDefault, tags("   ", "Canção"), "mp3", std::nullopt},
      {"no title", kDefault, tags("Fulano", std::nullopt), "mp3", std::nullopt},
      {"blank pattern", "", tags("Fulano", "Canção"), "mp3", "Fulano - Canção.mp3"},
      {"spaces pattern", "   ", tags("Fulano", "Canção"), "mp3", "Fulano - Canção.mp3"},
      {"featured already named", kDefault,
       with(tags("Fulano & Beltrano", "Canção"), &TagData::featured, "Beltrano"), "mp3",
       "Fulano & Beltrano - Canção.mp3"},
      {"featured placeholder", "{artist} ({featured})",
       with(tags("Fulano", "Canção"), &TagData::featured, "Beltrano"), "mp3",
       "Fulano (Beltrano).mp3"},
      {"no placeholder", "musica", tags("Fulano", "Canção"), "mp3", "musica.mp3"},
      {"unknown braces stay", "{artist} {foo}", tags("Fulano", "Canção"), "mp3",
       "Fulano {foo}.mp3"},
      {"separators and colon", kDefault, tags("Fulano", "Dia/Noite: Ao Vivo?"), "mp3",
       "Fulano - Dia - Noite - Ao Vivo.mp3"},
      {"repeated dashes", kDefault, tags("Fulano", "Dia /  / Noite"), "mp3",
       "Fulano - Dia - Noite.mp3"},
      {"title of dots", kDefault, tags("Fulano", "..."), "mp3", "Fulano.mp3"},
      {"reserved name", "{title}", tags("Fulano", "Con"), "mp3", "Con_.mp3"},
      {"longer word is not reserved", "{title}", tags("Fulano", "Console"), "mp3", "Console.mp3"},
      {"reserved lpt1", "{title}", tags("Fulano", "Lpt1"), "mp3", "Lpt1_.mp3"},
      {"com0 is not reserved", "{title}", tags("Fulano", "com0"), "mp3", "com0.mp3"},
      {"empty extension", kDefault, tags("Fulano", "Canção"), "", "Fulano - Canção"},
      {"dot extension", kDefault, tags("Fulano", "Canção"), ".", "Fulano - Canção"},
      {"dotted extension", kDefault, tags("Fulano", "Canção"), "..FLAC", "Fulano - Canção.flac"},
      {"forbidden characters", kDefault, tags("Fu\"la*no<>|", "C\x01\x7f\u0085ão"), "mp3",
       "Fu'lano - Cão.mp3"},
      {"empty brackets of empty fields", "{artist} - {title} ({year}) [ {album} ]",
       tags("Fulano", "Canção"), "mp3", "Fulano - Canção.mp3"},
      {"version field", "{title} - {version}", tags("Fulano", "Canção ( Funk   Remix )"), "mp3",
       "Canção ( Funk Remix ) - Funk Remix.mp3"},
      {"all other fields", "{genre} {year} {bpm} {key} {album}",
       [] {
         // The spaces around the genre must go, or the name would start with a blank and hold two
         // spaces before the year.
         TagData t = tags("A", "B");
         t.genre = " Funk ";
         t.year = "2024";
         t.bpm = "128";
         t.key = "Am";
         t.album = "Disco";
         return t;
       }(),
       "mp3", "Funk 2024 128 Am Disco.mp3"},
  };
  for (const Case& c : cases) run(c);
}

// The number before the slash is read as decimal and padded to at least two digits, so "03/12"
// gives "03" and "123" stays. The largest value is 4294967295, the top of an unsigned 32-bit
// integer; one more counts as no number. A plus sign and outer spaces are accepted, but a minus
// sign, an inner space or a digit outside ASCII is not, and then the placeholder comes out empty.
TEST(BuildFileName, TrackNumbers) {
  const std::pair<const char*, const char*> cases[] = {
      {"7", "07 x"},  {"12", "12 x"},     {"123", "123 x"}, {"03/12", "03 x"},
      {"+5", "05 x"}, {" 9 /10", "09 x"}, {"0", "00 x"},    {"4294967295", "4294967295 x"},
      {"A1", "x"},    {"", "x"},          {"-3", "x"},      {"4294967296", "x"},
      {"+", "x"},     {"1 2", "x"},       {"٣", "x"},
  };
  for (const auto& [number, expected] : cases) {
    // With the empty extension used below, the expected text holds just the track and title. A
    // rejected number must also take its separating space with it, hence "x" and not " x".
    const TagData t = with(tags("A", "x"), &TagData::track_number, number);
    EXPECT_EQ(build_file_name("{track} {title}", t, ""), expected) << number;
  }
}

// Faults of the plain rules that would put a bad name on a disk.
TEST(BuildFileName, SafeNames) {
  // The long extensions probe the byte budget. Eleven of the 255 bytes stay in reserve, so a
  // 240-byte extension and its dot leave 255 - 11 - 241 = 3 bytes, enough for "Con" but not for
  // "Con_". With 239 bytes there are four, and "Con_" fits while "COM1_" does not. When the added
  // underscore has no room the answer is no name at all, never the bare reserved word.
  const Case cases[] = {
      {"reserved after the final trim", "{title}", tags("A", "Con -"), "mp3", "Con_.mp3"},
      {"reserved before a dot", "{title}", tags("A", "Nul. Live"), "mp3", "Nul_. Live.mp3"},
      {"reserved before spaces and a dot", "{title}", tags("A", "aux .x"), "mp3", "aux_ .x.mp3"},
      {"nothing but dots", "{title}", tags("A", "..."), "mp3", std::nullopt},
      {"dot-dot is no name", "{title}", tags("A", ".."), "", std::nullopt},
      {"leading dots go", "{title}", tags("A", ".velmora-tmp-abc"), "mp3", "velmora-tmp-abc.mp3"},
      {"hidden name", "{title}", tags("A", ". . .hidden"), "mp3", "hidden.mp3"},
      {"trailing dot behind a dash", "{title}", tags("A", "Fim. -"), "mp3", "Fim.mp3"},
      {"separators in the extension", kDefault, tags("A", "B"), "m/p\\3\x00"s, "A - B.m - p - 3"},
      {"extension with trailing dot", kDefault, tags("A", "B"), "mp3.", "A - B.mp3"},
      {"separators in the pattern", "../{artist}/{title}", tags("A", "B"), "mp3", "A - B.mp3"},
      {"no NUL in a name", kDefault, tags("A\0B"s, "C"), "mp3", "AB - C.mp3"},
      {"invalid UTF-8 becomes U+FFFD", kDefault, tags("A\xff", "B"), "mp3", "A\uFFFD - B.mp3"},
      {"reserved stem with room for three bytes", "{title}", tags("A", "Con"),
       std::string(240, 'a'), std::nullopt},
      {"reserved stem with room for four bytes", "{title}", tags("A", "Con"), std::string(239, 'a'),
       "Con_." + std::string(239, 'a')},
      {"reserved COM1 with room for four bytes", "{title}", tags("A", "COM1"),
       std::string(239, 'a'), std::nullopt},
      {"reserved before a dot with room for three bytes", "{title}", tags("A", "Nul. Live"),
       std::string(240, 'a'), std::nullopt},
      {"reserved before a dot with room for four bytes", "{title}", tags("A", "Nul. Live"),
       std::string(239, 'a'), "Nul_." + std::string(239, 'a')},
  };
  for (const Case& c : cases) run(c);
}

// Only leading dots go from the front of an extension; dots and spaces go from its end.
TEST(BuildFileName, ExtensionEnds) {
  // " mp3" and ". mp3" give the same result: the builder puts its own dot in front, and the space
  // behind a leading dot survives. An extension of one space is trimmed away completely, and its
  // dot goes too.
  const std::pair<const char*, const char*> cases[] = {
      {" mp3", "A - B. mp3"}, {". mp3", "A - B. mp3"}, {"mp3 ", "A - B.mp3"},
      {"mp3. ", "A - B.mp3"}, {"..Mp3", "A - B.mp3"},  {" ", "A - B"},
  };
  for (const auto& [ext, name] : cases) {
    EXPECT_EQ(build_file_name(kDefault, tags("A", "B"), ext), name) << '"' << ext << '"';
  }
}

// Builds the long inputs by appending the unit; zero times gives an empty string.
std::string repeated(std::string_view unit, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// Tags are outside input: placeholders inside them must not multiply the name's size.
TEST(BuildFileName, PlaceholdersInsideTagsStayBounded) {
  // The title is 262144 bytes, so expanding 20000 placeholders in full would need over five
  // billion bytes, and the chain through three fields would multiply by 20000 once more. The
  // expected 180 letters show that placeholders inside tags are still replaced, but that the work
  // must stop once the name is long enough.
  const std::string title(1 << 18, 'b');
  const Case cases[] = {
      {"artist of title placeholders", kDefault, tags(repeated("{title}", 20000), title), "mp3",
       std::string(180, 'b') + ".mp3"},
      {"a chain through three fields", "{artist}",
       with(tags(repeated("{title}", 20000), repeated("{featured}", 20000)), &TagData::featured,
            title),
       "mp3", std::string(180, 'b') + ".mp3"},
  };
  for (const Case& c : cases) run(c);
}

// Long runs that the mapping, the space collapsing or the removal of empty brackets would
// shrink come out as the plain steps make them, however long they are.
TEST(BuildFileName, LongRunsThatLaterStepsShrink) {
  // This is 2097152 bytes, two mebibytes, of a character that the builder drops.
  const std::string mib(size_t{1} << 21, '\x01');
  // The order of the steps shows in the bracket rows. A bracket filled with control characters is
  // not empty when brackets are checked, so "()" remains after they are dropped. U+0085 counts as
  // white space instead, so the bracket around it is removed.
  const Case cases[] = {
      {"control characters", kDefault, tags("Kade", std::string(17000, '\x01') + "Dusk"), "mp3",
       "Kade - Dusk.mp3"},
      {"two megabytes of control characters", kDefault, tags("Kade", mib + "Dusk"), "mp3",
       "Kade - Dusk.mp3"},
      {"spaces", kDefault, tags("Kade", "A" + std::string(17000, ' ') + "B"), "mp3",
       "Kade - A B.mp3"},
      {"tabs and no-break spaces", kDefault, tags("Kade", "A" + repeated("\t\u00a0", 9000) + "B"),
       "mp3", "Kade - A B.mp3"},
      {"empty brackets", kDefault, tags("Kade", repeated("()", 9000) + "Dusk"), "mp3",
       "Kade - Dusk.mp3"},
      {"empty brackets with spaces", kDefault, tags("Kade", repeated("[ ]( )", 9000) + "Dusk"),
       "mp3", "Kade - Dusk.mp3"},
      {"forbidden characters", kDefault, tags("Kade", repeated("?*", 9000) + "Dusk"), "mp3",
       "Kade - Dusk.mp3"},
      {"slashes", kDefault, tags("Kade", std::string(17000, '/') + "Dusk"), "mp3",
       "Kade - Dusk.mp3"},
      {"a bracket kept from being empty", kDefault,
       tags("Kade", "(" + std::string(17000, '\x01') + ")Dusk"), "mp3", "Kade - ()Dusk.mp3"},
      {"a bracket of line separators is empty", kDefault,
       tags("Kade", "(" + repeated("\u0085", 9000) + ")Dusk"), "mp3", "Kade - Dusk.mp3"},
      {"one space left between two words", kDefault,
       tags("Kade", "A" + repeated("\x01\u3000", 9000) + "B"), "mp3", "Kade - A B.mp3"},
      {"control characters join words", kDefault,
       tags("Kade", "A" + std::string(17000, '\x01') + "B"), "mp3", "Kade - AB.mp3"},
  };
  for (const Case& c : cases) run(c);
  // Tags that could fill past the cap, here through an album the pattern leaves out, have
  // their runs shrunk first; the other names are built without: both ways build alike.
  for (Case c : cases) {
    // The loop variable is a copy, so the table keeps its rows. The pattern has no {album}, so the
    // expected name stays the same although the tags are now 262144 bytes bigger.
    c.tags.album = std::string(size_t{1} << 18, 'x');
    run(c);
  }
}

// Two limits apply together: 180 characters for the stem, and a byte budget for the whole name.
// ASCII text meets the first one, text of wider characters the second.
TEST(BuildFileName, LengthIsCutOnCharacters) {
  const std::string a180(180, 'a');
  EXPECT_EQ(build_file_name("{title}", tags("A", a180), "mp3"), a180 + ".mp3");
  EXPECT_EQ(build_file_name("{title}", tags("A", a180 + "b"), "mp3"), a180 + ".mp3");
  // A cut that ends in " - " loses those characters too.
  const std::string a178(178, 'a');
  // The title has 182 characters. A cut at 180 keeps the space and the dash after the 178 letters,
  // and the trim must run after the cut to remove them.
  EXPECT_EQ(build_file_name("{title}", tags("A", a178 + " - b"), "mp3"), a178 + ".mp3");
  // 180 characters of two or four bytes fit 255 bytes only after a cut on a character boundary.
  const auto expect_fits = [](const std::string& title, const std::string& ext) {
    // Checks the byte limit for text whose characters take several bytes; the exact length depends
    // on the character width, so a range is tested.
    const std::optional<std::string> name = build_file_name("{title}", tags("A", title), ext);
    ASSERT_TRUE(name) << title;
    // Eleven bytes are kept free, so the name itself may take 244.
    EXPECT_LE(name->size() + 11, 255u);
    // The name must also use its room: at least 241 bytes, because a cut on a boundary of
    // four-byte characters can waste three at most. For the notes, 244 - 5 for ".flac" leaves 239,
    // which holds 59 notes or 236 bytes, giving 241 in all.
    EXPECT_GT(name->size() + 11, 251u);
    EXPECT_EQ(*name, valid_utf8(*name));
    EXPECT_EQ(name->substr(name->size() - ext.size()), ext);
  };
  std::string cedillas, notes;
  // Both titles take 400 bytes, but the 100 notes are under 180 characters, so only the byte limit
  // can shorten them.
  for (int i = 0; i < 200; ++i) cedillas += "ç";
  for (int i = 0; i < 100; ++i) notes += "🎵";
  expect_fits(cedillas, "mp3");
  expect_fits(notes, "flac");
  // A reserved stem pushed past the limit by its "_" stays defused.
  const std::optional<std::string> nul = build_file_name("{title}", tags("A", "Nul." + a180), "");
  // Stops the test here if there is no name, since the next lines dereference it.
  ASSERT_TRUE(nul);
  EXPECT_EQ(nul->substr(0, 5), "Nul_.");
  // The title has 184 characters and the underscore adds one, so the cut has to come after the
  // stem is changed, or be repeated, for the result to hold exactly 180.
  EXPECT_EQ(char_count(*nul), 180u);
  // An extension that leaves no room gives no name.
  EXPECT_EQ(build_file_name("{title}", tags("A", "B"), std::string(250, 'x')), std::nullopt);
}

}  // namespace
}  // namespace velmora
