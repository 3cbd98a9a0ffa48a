/*
 * Checks the first, offline stage of identification, where a track's embedded tags are weighed
 * against what its file name says. compare_sources turns both into an ordered list of readings
 * with a best one, and initial_outcome makes a proposal, a confidence, notes and a match basis
 * from it. Most tests build a track in memory and look at one or both of these steps. The rest
 * cover the helpers for file stems, version suffixes, genres, score lines and lists without
 * repeats.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "identify/source_comparison.h"

namespace velmora {
namespace {

using Strings = std::vector<std::string>;

// Builds a track with just the fields these tests need. An omitted artist or title stays unset,
// which is not the same as a tag holding blanks.
Track track_named(const std::string& file_name, OptText artist = {}, OptText title = {}) {
  Track t;
  t.info.id = "t1";
  t.info.file_name = file_name;
  t.info.existing.artist = std::move(artist);
  t.info.existing.title = std::move(title);
  return t;
}

// Runs both steps as a pair, taking the title case choice from the same settings that
// initial_outcome receives, so the two cannot disagree.
IdentifyOutcome first_stage(const Track& track, Settings settings = {}) {
  IdentifyOutcome out;
  initial_outcome(compare_sources(track, settings.title_case), track, settings, out);
  return out;
}

// The cut is made at the last dot, so "Tema.final.mp3" keeps its inner one. A name that begins
// with its only dot is left whole, as is "..", since cutting there would leave an empty or
// meaningless stem; a trailing dot is dropped.
TEST(FileStem, DropsOnlyTheLastExtension) {
  EXPECT_EQ(file_stem("Tema.final.mp3"), "Tema.final");
  EXPECT_EQ(file_stem("sin punto"), "sin punto");
  EXPECT_EQ(file_stem(".oculto"), ".oculto");
  EXPECT_EQ(file_stem(".."), "..");
  EXPECT_EQ(file_stem("nombre."), "nombre");
}

// When the tags are usable they lead the readings and supply the proposal, while the file name
// adds what they lack: here the version "DJ Kiko Remix", absent from the title tag.
TEST(CompareSources, UsableTagsComeFirstAndKeepTheProposal) {
  const Track t =
      track_named("Marina Lux - Chuva Fina (DJ Kiko Remix).mp3", "  Marina Lux ", "Chuva Fina");
  const SourceComparison c = compare_sources(t, true);
  EXPECT_EQ(c.tags.state, TagsState::usable);
  ASSERT_FALSE(c.readings.empty());
  EXPECT_EQ(c.readings.front().source, "tags");
  EXPECT_EQ(c.readings.front().artist, "Marina Lux");  // trimmed
  EXPECT_EQ(c.readings.front().version, "DJ Kiko Remix");
  EXPECT_EQ(c.best.source, "tags");
  ASSERT_TRUE(c.similarity);
  // Exactly 1.0 although the file name also carries a remix and the artist tag has stray blanks:
  // neither lowers the agreement.
  EXPECT_DOUBLE_EQ(c.similarity->second, 1.0);
  EXPECT_TRUE(c.order_clear);

  const IdentifyOutcome o = first_stage(t);
  EXPECT_EQ(o.sources, (Strings{"filename", "tags"}));
  // Trimming applies to the reading used for comparison, not to the proposed value, so an existing
  // tag is not rewritten merely because it was compared.
  EXPECT_EQ(o.proposed.artist, "  Marina Lux ");  // the tag itself stays
  EXPECT_EQ(o.confidence, Confidence::medium);
  ASSERT_FALSE(o.match_basis.empty());
  EXPECT_EQ(o.match_basis.front(), "Comparación entre metadatos internos y nombre del archivo");
  EXPECT_EQ(o.match_basis.size(), 3u);
  EXPECT_TRUE(o.match_score);
  EXPECT_TRUE(o.notes.empty());
}

// Discarded tags behave as if there were none: no similarity, match basis or score, and "tags" is
// missing from the sources. What remains is a single note giving the reason. The second row
// differs only in letter case, so the artist and title are compared without regard to it.
TEST(CompareSources, DiscardedTagsFallBackOnTheFileName) {
  struct Case {
    const char* name;
    const char* artist;
    const char* title;
    const char* note;
  };
  const Case cases[] = {
      {"junk artist", "www.baixar.com", "Chuva Fina",
       "Metadatos internos descartados: Artista con restos de la descarga («www.»)."},
      {"artist equals title", "CHUVA", "chuva",
       "Metadatos internos descartados: artista y título son iguales."},
  };
  for (const Case& c : cases) {
    const Track t = track_named("Marina Lux - Chuva Fina.mp3", c.artist, c.title);
    const SourceComparison cmp = compare_sources(t, true);
    EXPECT_EQ(cmp.tags.state, TagsState::discarded) << c.name;
    EXPECT_FALSE(cmp.similarity) << c.name;
    const IdentifyOutcome o = first_stage(t);
    // Comparing the whole list also proves that no second note, such as a contradiction, is added
    // for tags that were thrown away.
    EXPECT_EQ(o.notes, Strings{c.note}) << c.name;
    EXPECT_EQ(o.proposed.artist, "Marina Lux") << c.name;
    EXPECT_EQ(o.proposed.title, "Chuva Fina") << c.name;
    EXPECT_EQ(o.sources, Strings{"filename"}) << c.name;
    EXPECT_TRUE(o.match_basis.empty()) << c.name;
    EXPECT_FALSE(o.match_score) << c.name;
  }
}

// A lone title is too little to compare, so the state is absent and not discarded, and no note
// appears. The title tag still wins over the file name's "Chuva Fina"; only the missing artist is
// taken from the file name.
TEST(CompareSources, TitleWithoutArtistIsAbsentAndKeepsTheTitle) {
  const Track t = track_named("Marina Lux - Chuva Fina.mp3", std::nullopt, "Outro Nome");
  const IdentifyOutcome o = first_stage(t);
  EXPECT_EQ(compare_sources(t, true).tags.state, TagsState::absent);
  EXPECT_TRUE(o.notes.empty());
  EXPECT_EQ(o.proposed.title, "Outro Nome");
  EXPECT_EQ(o.proposed.artist, "Marina Lux");
}

// Without tags the file name alone sets the starting confidence, and medium is the highest value
// reached here. It takes both an artist and a title in a clear order; a doubtful order or a lone
// title gives low, and a name with no readable text gives none.
TEST(CompareSources, StartingConfidenceWithoutTags) {
  struct Case {
    const char* file_name;
    Confidence expected;
  };
  const Case cases[] = {
      {"Marina Lux - Chuva Fina (DJ Kiko Remix).mp3", Confidence::medium},  // clear order
      {"Pedro Luz - Chama.mp3", Confidence::low},                           // ambiguous order
      {"noite clara.mp3", Confidence::low},                                 // title only
      {"-.mp3", Confidence::none},                                          // nothing to read
  };
  for (const Case& c : cases) {
    EXPECT_EQ(first_stage(track_named(c.file_name)).confidence, c.expected) << c.file_name;
  }
  // The version of the best reading joins its title.
  EXPECT_EQ(first_stage(track_named("Marina Lux - Chuva Fina (DJ Kiko Remix).mp3")).proposed.title,
            "Chuva Fina (DJ Kiko Remix)");
}

// Both tracks carry the same conflicting tags, so the file name alone decides whether the note
// appears. When it is unclear which side is the artist, a mismatch may come from reading the name
// the wrong way round and is no proof of a contradiction.
TEST(CompareSources, ContradictionNoteOnlyWithAClearOrder) {
  const Track clear =
      track_named("Marina Lux - Chuva Fina (DJ Kiko Remix).mp3", "Outra Pessoa", "Pedra Dura");
  const IdentifyOutcome o = first_stage(clear);
  EXPECT_EQ(o.notes, Strings{"Contradicción: los metadatos internos y el nombre del archivo dicen "
                             "cosas distintas."});
  const Track ambiguous = track_named("Pedro Luz - Chama.mp3", "Outra Pessoa", "Pedra Dura");
  EXPECT_TRUE(first_stage(ambiguous).notes.empty());
}

TEST(CompareSources, RepeatedReadingsAreDropped) {
  // The swapped reading of the file name is the tags reading turned around: it stays;
  // the usual reading equals the tags after folding and goes.
  const Track t = track_named("marina lux - chuva fina.mp3", "Marina Lux", "Chuva Fina");
  const SourceComparison c = compare_sources(t, true);
  // Three readings were possible: the tags, the usual order and the swapped order. Folding makes
  // the first two equal, which leaves two.
  ASSERT_EQ(c.readings.size(), 2u);
  // The tags are added first, so it is their copy that survives, with its capitals, and not the
  // lower-case one from the file name.
  EXPECT_EQ(c.readings[0].source, "tags");
  EXPECT_EQ(c.readings[1].artist, "Chuva Fina");
}

// The tags differ from the file name even after folding, so its reading is not dropped as a repeat
// and can be checked at index 1.
TEST(CompareSources, TitleCaseTouchesOnlyFileNameReadings) {
  const Track t = track_named("MARINA LUX - chuva DE fina.mp3", "marina LUX", "chuva x");
  const SourceComparison cased = compare_sources(t, true);
  EXPECT_EQ(cased.readings[0].artist, "marina LUX");
  // Title case also lowers the linking word: "DE" becomes "de" while the words around it get
  // capitals.
  EXPECT_EQ(cased.readings[1].title, "Chuva de Fina");
  const SourceComparison plain = compare_sources(t, false);
  EXPECT_EQ(plain.readings[1].title, "chuva DE fina");
}

// The suffix must name the remixer once and appear once. A bare "Remix" gains the remixer's name,
// a version that already contains it is used as it is, a remixer without a version yields "Someone
// Remix", and a title that already ends in the version is not extended again.
TEST(TitleWithVersion, Table) {
  struct Case {
    const char* title;
    OptText version;
    OptText remixer;
    const char* out;
  };
  const Case cases[] = {
      {"Song", "Remix", "Someone", "Song (Someone Remix)"},
      {"Song (Someone Remix)", "Someone Remix", {}, "Song (Someone Remix)"},
      {"Song", {}, "Someone", "Song (Someone Remix)"},
      {"Song", {}, {}, "Song"},
      {"Song", "Someone Extended Mix", "Someone", "Song (Someone Extended Mix)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(title_with_version(c.title, c.version, c.remixer), c.out) << c.title;
  }
}

// The order is existing tag, candidate, hint from the file name, then fallback. A tag of blanks
// counts as missing, and so does a blank fallback: the first row ends with no genre at all instead
// of keeping " ". A fallback that is used gets trimmed.
TEST(FillMissingGenre, PreferenceOrder) {
  SourceComparison none;
  SourceComparison hinted;
  hinted.parse.genre_hint = "Brazilian Funk";
  struct Case {
    OptText genre;
    const SourceComparison* cmp;
    const char* fallback;
    OptText candidate;
    OptText out;
  };
  const Case cases[] = {
      {" ", &none, "   ", {}, std::nullopt},      {" ", &none, "  Pop ", {}, "Pop"},
      {{}, &hinted, "Pop", {}, "Brazilian Funk"}, {{}, &hinted, "Pop", "Rock", "Rock"},
      {"Jazz", &hinted, "Pop", "Rock", "Jazz"},
  };
  for (const Case& c : cases) {
    TagData tags;
    tags.genre = c.genre;
    fill_missing_genre(tags, *c.cmp, c.fallback, c.candidate);
    EXPECT_EQ(tags.genre, c.out) << c.fallback;
  }
}

TEST(CompareMetadataLines, ComponentsAndScore) {
  // Components that are not given drop out of the divisor as well as the sum. With title and
  // artist alone that is (0.8 × 0.25 + 0.7 × 0.2) / 0.45, about 75.6, so missing data does not
  // pull the score down.
  const MatchBasis two = compare_metadata_lines({{}, 0.8, 0.7, {}, TagsAgreement::not_applicable});
  EXPECT_EQ(two.lines, (Strings{"Título coincide: 80 %", "Artista coincide: 70 %"}));
  EXPECT_EQ(two.score, 76);  // 100 × 0.34 / 0.45

  // The audio value of 1.2 is capped in its text but not in the sum: the total is 0.74 / 1.1,
  // about 67.3, where a capped 1.0 would give 59. Disagreeing tags add nothing yet keep their
  // weight of 0.1 in the divisor, which is how they lower the score.
  const MatchBasis all = compare_metadata_lines({1.2, 0.5, 0.125, 11.5, TagsAgreement::disagree});
  EXPECT_EQ(all.lines,
            (Strings{"Huella de audio: 100 %", "Título coincide: 50 %", "Artista coincide: 13 %",
                     "Duración: diferencia de 12 s", "Metadatos internos no coinciden"}));
  // (1.2 × 0.45 + 0.5 × 0.25 + 0.125 × 0.2 + 0.5 × 0.1 + 0) / 1.1, halves away from zero.
  EXPECT_EQ(all.score, 67);

  // A difference of 2 s still earns the full duration share, and agreeing tags earn theirs, so two
  // minor components alone can reach 100.
  EXPECT_EQ(compare_metadata_lines({{}, {}, {}, 2.0, TagsAgreement::agree}).score, 100);
  // With no component the weights add up to zero, so the score is left unset; a 0 would read as a
  // proven mismatch.
  EXPECT_FALSE(compare_metadata_lines({}).score);
  EXPECT_TRUE(compare_metadata_lines({}).lines.empty());
}

// A repeat neither moves nor replaces the earlier entry, so lists such as the sources keep the
// order in which their items were first added.
TEST(PushUnique, KeepsTheFirstCopy) {
  Strings list;
  push_unique(list, "filename");
  push_unique(list, "acoustid");
  push_unique(list, "filename");
  EXPECT_EQ(list, (Strings{"filename", "acoustid"}));
}

}  // namespace
}  // namespace velmora
