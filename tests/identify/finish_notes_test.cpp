/*
 * Runs finish_outcome_notes over a table of outcomes and checks the notes it leaves and the
 * confidence it ends with. Each row gives a starting confidence, whether the name was ambiguous,
 * the sources that contributed and a verdict on the file's tags. The rows show ambiguity lowering
 * medium to low with two notes, and a MusicBrainz source keeping both the notes and the drop away.
 */
#include <gtest/gtest.h>

#include "identify/identify_track.h"

namespace velmora {
namespace {

using Strings = std::vector<std::string>;

TEST(FinishOutcomeNotes, Table) {
  // The rows point at these two verdicts, so they must outlive the table.
  const TagsVerdict usable{TagsState::usable, {}};
  const TagsVerdict absent{TagsState::absent, {}};
  struct Case {
    const char* name;
    Confidence start;
    bool ambiguous;
    Strings sources;
    const TagsVerdict* tags;
    Strings notes;
    Confidence end;
  };
  const char* unclear = "No está claro qué parte es el artista y cuál el título.";
  const char* low = "No identificada: se conservan los datos del archivo. Revísala a mano.";
  const char* none = "No se pudo identificar. El archivo no se tocará salvo que lo edites.";
  const char* guessed = "Artista y título deducidos del nombre del archivo.";
  const Case cases[] = {
      {"ambiguous medium",
       Confidence::medium,
       true,
       {"filename"},
       &absent,
       {unclear, low},
       Confidence::low},
      {"ambiguous with musicbrainz",
       Confidence::high,
       true,
       {"filename", "musicbrainz"},
       &absent,
       {},
       Confidence::high},
      {"ambiguous none",
       Confidence::none,
       true,
       {"filename"},
       &absent,
       {unclear, none},
       Confidence::none},
      {"guessed from the name",
       Confidence::medium,
       false,
       {"filename"},
       &absent,
       {guessed},
       Confidence::medium},
      {"usable tags",
       Confidence::medium,
       false,
       {"filename", "tags"},
       &usable,
       {},
       Confidence::medium},
      {"fingerprint backed",
       Confidence::medium,
       false,
       {"filename", "acoustid"},
       &absent,
       {},
       Confidence::medium},
  };
  for (const Case& c : cases) {
    IdentifyOutcome o;
    o.confidence = c.start;
    o.sources = c.sources;
    finish_outcome_notes(o, c.ambiguous, *c.tags);
    // The whole list is compared, so order counts too: the note on the unclear name comes before
    // the one on the result.
    EXPECT_EQ(o.notes, c.notes) << c.name;
    EXPECT_EQ(o.confidence, c.end) << c.name;
  }
}

}  // namespace
}  // namespace velmora
