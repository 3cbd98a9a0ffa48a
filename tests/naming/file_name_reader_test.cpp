/*
 * Checks parse_file_name, which cleans a file name and offers scored guesses at its artist, title,
 * guests and version. The tests follow the two results side by side: cleaned is the text without
 * junk and separators, while readings holds the guesses, best first. Exact explanations and scores
 * are pinned with expect_readings, and single fields are compared where the rest does not matter.
 * The last tests cover long runs of junk, the ordering of readings, malformed names and parsing
 * from several threads.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "naming/file_name_reader.h"
#include "reading_expect.h"

using namespace std::string_literals;

namespace velmora {
namespace {

using test::expect_readings;

// These Spanish explanations are compared letter by letter with what the reader returns, so
// rewording one there means changing it here too. They also tell which rule produced a reading,
// which is why some tests look at nothing else.
constexpr const char* kTypeBeat =
    "Type beat: el artista del nombre es una referencia de estilo, no el autor";
constexpr const char* kWholeName = "Sin separador: todo el nombre es el título";
constexpr const char* kUsual = "«Artista - Título» (orden habitual; sin señales claras)";
constexpr const char* kSwapped = "Lectura invertida: «Título - Artista»";

// The cleaned text has lost its dash, yet the readings still split on it, so the split cannot be
// done on that text. Without clear signs both orders are offered, the usual one at 0.6 and the
// swapped one at 0.4.
TEST(ParseFileName, CleaningBeforeTheDashReading) {
  const FileNameParse r = parse_file_name("Fulano - Canção (Official Video) [y2mate.com]");
  EXPECT_EQ(r.cleaned, "Fulano Canção");
  // The values in each row are the explanation, artist, title, featured guest and version, with
  // the score last; {} means that the field is absent.
  expect_readings(r,
                  {{kUsual, "Fulano", "Canção", {}, {}, {}, 0.6f},
                   {kSwapped, "Canção", "Fulano", {}, {}, {}, 0.4f}},
                  "junk");
  // The record's own fields agree with its best reading, here the usual order.
  EXPECT_EQ(r.artist, "Fulano");
  EXPECT_EQ(r.genre_hint, std::nullopt);
  const FileNameParse funk = parse_file_name("Fulano - Canção (Funk)");
  EXPECT_EQ(funk.title, "Canção");
  EXPECT_EQ(funk.genre_hint, "Brazilian Funk");
  // A dash with a space on just one side, or a long dash, separates as well. Hyphens without
  // spaces do not, which is why the all-hyphen name below gets a different explanation.
  EXPECT_EQ(parse_file_name("Fulano -Canção").title, "Canção");
  EXPECT_EQ(parse_file_name("Fulano — Canção").artist, "Fulano");
  EXPECT_EQ(parse_file_name("fulano-cancao-nova").readings.front().explanation,
            "Sin DJ/MC ni separador: no se sabe quién es el artista");
}

TEST(ParseFileName, TypeBeats) {
  const FileNameParse quoted =
      parse_file_name("(FREE) Fulano Type Beat - \u201CNoite\u201D (prod. Beltrano)");
  // The name before "Type Beat" is left out of the artist field, the quoted text becomes the
  // title, and "Type Beat" itself is stored as the version. The producer is taken from the credit
  // even though the cleaned text no longer shows it.
  expect_readings(quoted, {{kTypeBeat, {}, "Noite", {}, "Type Beat", {}, 0.6f}}, "quoted");
  EXPECT_EQ(quoted.producer, "Beltrano");
  EXPECT_EQ(quoted.cleaned, "Fulano Type Beat \u201CNoite\u201D");
  EXPECT_EQ(quoted.artist, std::nullopt);
  // Text after the marker is preferred as the title, and text before it serves when nothing
  // follows. With several dash parts, the one that looks least like an artist wins. A lone "Type
  // Beat" has no title to give.
  const std::pair<const char*, OptText> titles[] = {
      {"Fulano Type Beat Noite Fria", "Noite Fria"},
      {"Noite Fria Fulano Type Beat", "Noite Fria Fulano"},
      {"Fulano Typebeat", "Fulano"},
      {"Type Beat", std::nullopt},
      {"MC Fulano Type Beat - Noite", "Noite"},   // the piece least like an artist
      {"Noite - Dia - Fulano Type Beat", "Dia"},  // equal scores: the later piece
      {"Fulano - _Canção_ type beat", "Canção"},  // "_" is a quote mark
      {"Kade\u00a0Type Beat", std::nullopt},      // a no-break space parts no words
      {"Kade Type Beat Noite\u00a0Fria", "Noite\u00a0Fria"},
  };
  for (const auto& [name, title] : titles) EXPECT_EQ(parse_file_name(name).title, title) << name;
}

// An ID has eleven characters, but so does "Meu-Amor-Ok", so length alone cannot decide. Capitals
// only at the start of hyphenated words read as ordinary text, as does a run of plain lowercase
// letters, while digits or capitals mixed into the middle point to an ID. Text that is kept gets
// its hyphens turned into spaces.
TEST(ParseFileName, VideoIds) {
  const std::pair<const char*, const char*> cases[] = {
      {"Canção Nova - aB3dE5fG7hJ", "Canção Nova"}, {"Som - Meu-Amor-Ok", "Som Meu Amor Ok"},
      {"Som - abcdefghijk", "Som abcdefghijk"},     {"Som [aB3dE-5fG7h]", "Som"},
      {"Som (Meu-Amor-123)", "Som (Meu Amor 123)"},
  };
  for (const auto& [name, cleaned] : cases)
    EXPECT_EQ(parse_file_name(name).cleaned, cleaned) << name;
  EXPECT_TRUE(looks_like_video_id("dQw4w9WgXcQ"));
  EXPECT_FALSE(looks_like_video_id("abcdefghijk"));
  EXPECT_TRUE(looks_like_video_id("ab3de-5fg7h"));
  EXPECT_FALSE(looks_like_video_id("Meu-Amor-Ok"));
  EXPECT_TRUE(looks_like_video_id("AbCdE-FgHiJ"));
}

// The "by" form yields one reading at 0.8 and marks the order as clear. The shape of the name
// decides, so "Stand by Me" is split in the same way.
TEST(ParseFileName, TitleByArtistAndWholeName) {
  const FileNameParse by = parse_file_name("Canção by Fulano");
  expect_readings(by, {{"«Canción by Artista»", "Fulano", "Canção", {}, {}, {}, 0.8f}}, "by");
  EXPECT_TRUE(by.order_clear);
  expect_readings(parse_file_name("Stand by Me"),
                  {{"«Canción by Artista»", "Me", "Stand", {}, {}, {}, 0.8f}}, "stand by me");
  // Three shapes that must not be split: a version word before "by", five words after it, and a
  // "by" inside brackets. Each falls back to taking the whole name as the title.
  for (const char* whole :
       {"Remix by Fulano", "Canção by A B C D E", "Canção (Sessão by Fulano)"}) {
    EXPECT_EQ(parse_file_name(whole).readings.front().explanation, kWholeName) << whole;
  }
  // The guest clause is split off first, and then both parts, all in lowercase, get capitals.
  const FileNameParse feat = parse_file_name("canção nova feat. fulano");
  expect_readings(feat, {{kWholeName, {}, "Canção Nova", "Fulano", {}, {}, 0.6f}}, "feat");
  // An empty name still gives one reading, without a title, so callers can use the first reading
  // without checking the list.
  const FileNameParse empty = parse_file_name("");
  expect_readings(empty, {{kWholeName, {}, {}, {}, {}, {}, 0.6f}}, "empty");
  EXPECT_EQ(empty.cleaned, "");
  EXPECT_EQ(empty.genre_hint, std::nullopt);
  EXPECT_EQ(empty.producer, std::nullopt);
  const FileNameParse junk = parse_file_name("[y2mate.com] (Official Audio)");
  EXPECT_EQ(junk.cleaned, "");
  EXPECT_EQ(junk.title, std::nullopt);
}

// The narrower genre has to win: "Brega Funk" also contains "Funk". The words must match as whole
// words, so "Funkeiro" gives no hint.
TEST(ParseFileName, HintsAndFinishing) {
  const std::pair<const char*, OptText> hints[] = {
      {"Fulano - Canção Brega Funk", "Brega Funk"}, {"Fulano - Bregafunk", "Brega Funk"},
      {"Fulano - Canção (Piseiro)", "Piseiro"},     {"Fulano - Pisadinha", "Piseiro"},
      {"Fulano - Mandelão", "Brazilian Funk"},      {"Fulano - Baile Funk", "Brazilian Funk"},
      {"Fulano - Funkeiro", std::nullopt},
  };
  for (const auto& [name, hint] : hints) EXPECT_EQ(parse_file_name(name).genre_hint, hint) << name;
  // The remixer comes from the version when a reader found none.
  const FileNameParse remix = parse_file_name("Fulano - Canção (DJ Beltrano Remix)");
  EXPECT_EQ(remix.version, "DJ Beltrano Remix");
  EXPECT_EQ(remix.remixer, "DJ Beltrano");
  EXPECT_EQ(remix.readings[0].remixer, "DJ Beltrano");
  EXPECT_EQ(remix.readings[1].remixer, std::nullopt);  // the swapped reading has no version
  // Readings come best first, equal scores in the order they were made.
  const FileNameParse swapped = parse_file_name("Canção - MC Fulano & Beltrano");
  EXPECT_GT(swapped.readings[0].score, swapped.readings[1].score);
  EXPECT_EQ(swapped.readings[0].artist, "MC Fulano & Beltrano");
  // Only credits: no reading was made, so the fallback reading stands alone.
  const FileNameParse credits = parse_file_name("(Remix) - [DJ Fulano] - [MC Beltrano]");
  expect_readings(credits,
                  {{"Única lectura posible", {}, {}, "DJ Fulano, MC Beltrano", "Remix", {}, 1.0f}},
                  "fallback");
}

// Brackets that say something about the recording, such as "(Ao Vivo)", stay, while labels, tempo,
// key, bitrate and site names go. Bare "copia" at the end is junk, but the bracketed word is kept.
// Underscores count as spaces.
TEST(ParseFileName, Cleaning) {
  const std::pair<const char*, const char*> cases[] = {
      {"(ytshorts.savetube.me) Sofía Arrieta - Canção", "Sofía Arrieta Canção"},
      {"Fulano - Canção (Vídeo Oficial)", "Fulano Canção"},
      {"Fulano - Canção [Official Visualiser]", "Fulano Canção"},
      {"128bpm - Ebm Fulano", "Fulano"},
      {"140 BPM - Cm - Noite", "Noite"},
      {"120 BPM - Bom Dia", "Bom Dia"},
      {"Fulano - Canção (128 BPM Am)", "Fulano Canção"},
      {"[FREE] Fulano - Canção", "Fulano Canção"},
      {"Fulano - Canção [Trap]", "Fulano Canção"},
      {"Fulano - Canção (Sua Música)", "Fulano Canção"},
      {"Fulano - Canção (Ao Vivo)", "Fulano Canção (Ao Vivo)"},
      {"Fulano - Canção 320 kbps", "Fulano Canção"},
      {"Fulano - Canção - Lyrics - HD", "Fulano Canção"},
      {"Fulano - Canção (Cópia)", "Fulano Canção (Cópia)"},
      {"Fulano - Canção copia", "Fulano Canção"},
      {"Fulano_-_Canção_(prod._Beltrano)", "Fulano Canção"},
      {"Fulano - Canção (site.com)", "Fulano Canção"},
      {"Fulano - Canção (www.site.com)", "Fulano Canção (www.site.com)"},  // one label only
  };
  for (const auto& [name, cleaned] : cases)
    EXPECT_EQ(parse_file_name(name).cleaned, cleaned) << name;
  // The credit is removed from the cleaned text, but its name must not be lost. It is found with
  // "prod." before or after it, with or without "by", and lowercase names get capitals.
  EXPECT_EQ(parse_file_name("Fulano_-_Canção_(prod._Beltrano)").producer, "Beltrano");
  EXPECT_EQ(parse_file_name("Fulano - Canção prod. by beltrano silva").producer, "Beltrano Silva");
  EXPECT_EQ(parse_file_name("Fulano - Canção [Beltrano Prod.]").producer, "Beltrano");
}

// Builds the long junk tails by appending the unit.
std::string repeated(std::string_view unit, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// Junk is taken off the end one label at a time, however much of it there is.
TEST(ParseFileName, RepeatedTrailingJunk) {
  // The tails run to tens of thousands of bytes, for example 5000 copies of " 320" make 20000, so
  // a step that rescans the whole name for each label would be slow here. The last row is junk
  // throughout and must end as an empty string.
  const std::pair<std::string, std::string> cases[] = {
      {"Fulano - Canção" + repeated(" 320", 5000), "Fulano Canção"},
      {"Fulano - Canção" + repeated(" - HD.mp3_", 2000), "Fulano Canção"},
      {"Fulano - Canção" + repeated(std::string(1000, '.') + "mp3", 50), "Fulano Canção"},
      {"Fulano - Canção official" + std::string(500, ' ') + "music video", "Fulano Canção"},
      {"Som " + std::string(500, '(') + "aB3dE5fG7hJ", "Som"},
      {"Som" + repeated(" - aB3dE5fG7hJ", 500), "Som"},
      {repeated("320 ", 3000), ""},
  };
  for (const auto& [name, cleaned] : cases) {
    // Only the first 40 bytes of the name are printed on failure, to keep the message readable.
    EXPECT_EQ(parse_file_name(name).cleaned, cleaned) << name.substr(0, 40);
  }
}

// b and d share 0.6, a and c share 0.3, and each pair keeps its input order, which gives "bdac".
// An unstable sort could swap equal readings between runs or platforms.
TEST(SortReadings, BestFirstAndStable) {
  std::vector<NameReading> readings = {{"a", {}, {}, {}, {}, {}, 0.3f},
                                       {"b", {}, {}, {}, {}, {}, 0.6f},
                                       {"c", {}, {}, {}, {}, {}, 0.3f},
                                       {"d", {}, {}, {}, {}, {}, 0.6f}};
  sort_readings(readings);
  std::string order;
  for (const NameReading& r : readings) order += r.explanation;
  EXPECT_EQ(order, "bdac");
}

// The results themselves are not fixed for these names, just the promises that callers lean on: at
// least one reading, and scores between 0 and 1. The input includes bytes that are not UTF-8, a
// NUL inside the text, unclosed brackets and a name of more than 300 bytes.
TEST(ParseFileName, NeverFailsOnOddInput) {
  const std::string odd[] = {
      "\xff\xfe",
      std::string(255, '('),
      std::string(255, '-'),
      std::string(300, 'a') + " by b",
      "a\0b"s.substr(0, 3),
      "    ",
      "- - - -",
      "((((feat. ))))",
      "x-x-x-x-x-x-x-x-x-x",
  };
  for (const std::string& name : odd) {
    const FileNameParse r = parse_file_name(name);
    EXPECT_FALSE(r.readings.empty());
    for (const NameReading& reading : r.readings) {
      EXPECT_GE(reading.score, 0.0f);
      EXPECT_LE(reading.score, 1.0f);
    }
  }
}

// The expected results come from one thread before the others start, and afterwards are only read.
// Comparing against them shows whether parses running at the same time disturb each other.
TEST(ParseFileName, ConcurrentReadersAgree) {
  const std::vector<std::string> names = {
      "MC Fulano - Canção (Funk Remix)", "cancao-nova-mc-fulano-part-mc-beltrano",
      "(FREE) Fulano Type Beat - \u201CNoite\u201D (prod. Beltrano)", "Canção by Fulano"};
  std::vector<FileNameParse> expected;
  for (const std::string& n : names) expected.push_back(parse_file_name(n));
  std::vector<std::thread> threads;
  // Sized before the threads start and never resized, so each thread can write to its own element
  // without a lock.
  std::vector<int> agreed(6, 0);
  for (size_t t = 0; t < agreed.size(); ++t) {
    // t is captured by value because the loop changes it while the threads run; the rest is
    // captured by reference and outlives them thanks to the join below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        // The start is shifted by thread, so at i = 0 the six threads take names 0, 1, 2, 3, 0 and
        // 1 and different names are parsed side by side.
        const size_t k = (t + static_cast<size_t>(i)) % names.size();
        if (parse_file_name(names[k]).readings == expected[k].readings) ++agreed[t];
      }
    });
  }
  // Joining first makes the counts final before they are read.
  for (auto& th : threads) th.join();
  for (int n : agreed) EXPECT_EQ(n, 100);
}

}  // namespace
}  // namespace velmora
