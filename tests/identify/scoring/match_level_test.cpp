/*
 * Checks the text helpers behind a match and the confidence level that a match finally gets.
 * title_core, is_version_title and numbers_differ are tested on plain strings. The level tests
 * feed match_level with an agreement, the verdict on the tags and a source comparison; some
 * agreements are set by hand, others come from real texts through candidate_agreement, so those
 * rows depend on the text helpers as well. The last checks separate three questions: how confident
 * a match is, whether it is strong, and whether it is worth a lookup.
 */
#include <gtest/gtest.h>

#include "identify/scoring/candidate_rank.h"
#include "identify/scoring/match_level.h"
#include "identify/scoring/text_words.h"

namespace velmora {
namespace {

TEST(TitleCore, Table) {
  struct Case {
    const char* title;
    OptText version;
    const char* out;
  };
  // The version is removed in brackets and also as a bare word, regardless of case, and then a
  // dash left at the end goes. "Song (Edit) Edit" loses one of each form. Blanks are trimmed at
  // the ends but not inside, hence the two spaces in "ẞtraße  Club". A title that is nothing but
  // its version becomes empty, so callers must expect empty text.
  const Case cases[] = {
      {"Canción (Remix)", "Remix", "Canción"},
      {"Canción - Remix", "Remix", "Canción"},  // bare version, then the end dash
      {"  Canción  ", std::nullopt, "Canción"},
      {"Canción [REMIX]", "remix", "Canción"},
      {"Noite – ", std::nullopt, "Noite"},
      {"Remix", "Remix", ""},
      {"Song (Edit) Edit", "Edit", "Song"},  // each form removed at most once
      // Lower-casing changes byte lengths ("İ" becomes two characters, "ẞ" and "Ⱥ" change
      // their width): the range found in the lowered title is mapped back onto the title.
      {"İstanbul (Remix)", "Remix", "İstanbul"},
      {"ẞtraße (Edit) Club", "Edit", "ẞtraße  Club"},
      {"ȺȺ (Mix) Night", "Mix", "ȺȺ  Night"},
      {"İİİ Mix", "mix", "İİİ"},
      {"İ Mix", "mix", "İ"},
      {"Night (İNTRO)", "İntro", "Night"},
      {"İx", "i", "İx"},  // "i" is only part of what "İ" lowers to
      {"İi", "i", "İ"},   // so the next occurrence is taken
  };
  for (const Case& c : cases) EXPECT_EQ(title_core(c.title, c.version), c.out) << c.title;
}

TEST(IsVersionTitle, WholeWordsAndPhrases) {
  struct Case {
    const char* title;
    bool version;
  };
  // Matching is by whole words, so "Mixed" doesn't count as "mix", and some entries are phrases:
  // "Sped" needs its "Up" and "Vivo" its "Ao". The word alone is enough even in an ordinary title,
  // which is why "Radio Star" is taken for a version.
  const Case cases[] = {
      {"Noche (Ao Vivo)", true},
      {"Mixed Feelings", false},
      {"Radio Star", true},
      {"Tema (Versão Acústica)", true},
      {"Sped Up", true},
      {"Sped", false},
      {"", false},
      {"Vivo", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_version_title(c.title), c.version) << c.title;
}

// Sets just the two similarities. The duration stays unknown and no fingerprint backs the result,
// so a test adds what it needs.
CandidateAgreement agreement(double title, double artist) {
  CandidateAgreement a;
  a.title_similarity = title;
  a.artist_similarity = artist;
  return a;
}

// A search candidate measured from its texts, one second apart from the file.
CandidateAgreement measured(const char* title, const char* artist, const char* file_title,
                            const char* file_artist, double acoustid_score = 0.0,
                            OptText file_featured = std::nullopt) {
  Recording r;
  r.title = title;
  // 201 s against the 200.0 s passed below. The small gap lets good texts reach a high level, so
  // in the tables it is the numbers and words that hold a match back.
  r.length = 201000;
  ArtistCredit credit;
  credit.name = artist;
  r.artist_credit = {credit};
  SourceReading g;
  g.title = file_title;
  g.artist = file_artist;
  g.featured = std::move(file_featured);
  // A score above 0 also marks the candidate as backed by a fingerprint. The comparison is left
  // empty, so the reading alone speaks for the file.
  return candidate_agreement(r, g, SourceComparison{}, 200.0, acoustid_score > 0.0, acoustid_score);
}

TEST(NumbersDiffer, Table) {
  struct Case {
    const char* a;
    const char* b;
    bool differ;
  };
  // Numbers differ when neither text holds all those of the other: 5 is among 5 and 67, but 1 and
  // 2 against 2 and 3 differ. A text without numbers can't differ. Leading zeros don't matter, and
  // the 30-digit row would overflow a 64-bit integer, so values must not be squeezed into one.
  // Digits count even when joined to letters, as in "2Pac". "Parte" is not among the words that
  // make a roman numeral a number, unlike "Part".
  const Case cases[] = {
      {"Canción 01", "Canción 10", true},
      {"Track 1", "Track 01", false},  // the same number
      {"Symphony No. 5, Op. 67", "Symphony No. 5", false},
      {"Symphony No. 5", "Symphony No. 5, Op. 67", false},
      {"Parte 1", "Parte 2", true},
      {"Vol. 3", "Vol. 8", true},
      {"Canción", "Canción 2", false},  // a side without numbers
      {"Noite Clara", "Noite Clara", false},
      {"0", "00", false},
      {"Parte 1 y 2", "Parte 2 y 3", true},
      {"2Pac", "2 Pac", false},
      {"123456789012345678901234567890", "0123456789012345678901234567890", false},
      // A roman numeral right after "part", "pt", "vol", "volume" or "op" is its number.
      {"Suite Lunar, Part II", "Suite Lunar, Part III", true},
      {"Part II", "Part 2", false},
      {"Pt. IV", "Pt. 5", true},
      {"Vol. X", "Volume 10", false},
      {"Op. IX", "Op. 10", true},
      {"Part XXX", "Part 30", false},
      // Elsewhere it is a word, left to the word check.
      {"Yo No Vi", "Yo No Vi 2", false},
      {"Canción VI", "Canción 7", false},
      {"Parte II", "Parte III", false},
      {"Part XXXI", "Part 31", false},  // beyond XXX: a word
  };
  for (const Case& c : cases) EXPECT_EQ(numbers_differ(c.a, c.b), c.differ) << c.a << " / " << c.b;
}

TEST(MatchLevel, Table) {
  SourceComparison plain;
  SourceComparison agreeing;
  // The two similarities that let the file's own sources confirm each other; plain leaves them
  // unset.
  agreeing.similarity = std::pair{0.9, 0.85};

  // The texts hardly match here, so the high level expected below must come from the score of 0.85
  // alone.
  CandidateAgreement fingerprint = agreement(0.2, 0.0);
  fingerprint.acoustid_backed = true;
  fingerprint.acoustid_score = 0.85;
  // Title and artist would be good enough for a lookup, so it is the gap of 25 s that brings the
  // level down.
  CandidateAgreement far = agreement(0.8, 0.8);
  far.duration_known = true;
  far.duration_diff = 25.0;
  CandidateAgreement strong = agreement(0.95, 0.95);
  strong.duration_known = true;
  strong.duration_diff = 2.0;
  // Copied from strong after its duration is set, so the missing version is the one difference
  // between the two.
  CandidateAgreement version = strong;
  version.version_missing = true;
  // At 0.6 the fingerprint no longer carries the match to high, but it still gives medium although
  // the texts score just 0.1.
  CandidateAgreement weak_fp = agreement(0.1, 0.1);
  weak_fp.acoustid_backed = true;
  weak_fp.acoustid_score = 0.6;
  // Combines two obstacles, to show that agreeing tags and sources lift a missing version but not
  // differing numbers.
  CandidateAgreement version_numbers = measured("Canción 10", "Grupo", "Canción 01", "Grupo");
  version_numbers.version_missing = true;

  struct Case {
    const char* name;
    CandidateAgreement a;
    TagsAgreement tags;
    const SourceComparison* cmp;
    Confidence level;
  };
  // A missing version reaches high when the tags agree and the sources agree as well; one of the
  // two is not enough. Differing numbers or added words hold a text match at medium, and agreement
  // elsewhere doesn't lift them, but a fingerprint of 0.85 overrides them. A typo such as "Nrote"
  // makes "Norte" an added word, so it is left at medium, while accents, apostrophe style, "and"
  // against "&" and a leading article make no difference. A title similarity of 0.5 gives none
  // even with a perfect artist and agreeing tags.
  const Case cases[] = {
      {"fingerprint alone", fingerprint, TagsAgreement::not_applicable, &plain, Confidence::high},
      {"far apart", far, TagsAgreement::not_applicable, &plain, Confidence::low},
      {"strong", strong, TagsAgreement::not_applicable, &plain, Confidence::high},
      {"version missing", version, TagsAgreement::agree, &plain, Confidence::medium},
      {"version missing, all agree", version, TagsAgreement::agree, &agreeing, Confidence::high},
      {"version missing, tags disagree", version, TagsAgreement::disagree, &agreeing,
       Confidence::medium},
      {"weak fingerprint", weak_fp, TagsAgreement::not_applicable, &plain, Confidence::medium},
      {"titles only", agreement(0.8, 0.5), TagsAgreement::not_applicable, &plain, Confidence::none},
      {"nothing", agreement(0.5, 1.0), TagsAgreement::agree, &agreeing, Confidence::none},
      // Titles or artists that differ only in their numbers are not a strong match.
      {"title numbers differ", measured("Canción 10", "Grupo", "Canción 01", "Grupo"),
       TagsAgreement::not_applicable, &plain, Confidence::medium},
      {"same number, padded", measured("Track 01", "Grupo", "Track 1", "Grupo"),
       TagsAgreement::not_applicable, &plain, Confidence::high},
      {"numbers of one among the other's",
       measured("Symphony No. 5", "Orquesta", "Symphony No. 5, Op. 67", "Orquesta"),
       TagsAgreement::not_applicable, &plain, Confidence::high},
      {"parts differ", measured("Parte 2", "Grupo", "Parte 1", "Grupo"),
       TagsAgreement::not_applicable, &plain, Confidence::medium},
      {"symphonies differ", measured("Symphony No. 9", "Orquesta", "Symphony No. 5", "Orquesta"),
       TagsAgreement::not_applicable, &plain, Confidence::medium},
      {"volumes differ", measured("Vol. 8", "Grupo", "Vol. 3", "Grupo"),
       TagsAgreement::not_applicable, &plain, Confidence::medium},
      {"no numbers", measured("Noite Clara", "Banda Sol", "Noite Clara", "Banda Sol"),
       TagsAgreement::not_applicable, &plain, Confidence::high},
      {"numbers on one side only", measured("Canción 2", "Grupo", "Canción", "Grupo"),
       TagsAgreement::not_applicable, &plain, Confidence::high},
      {"artist numbers differ", measured("Canción", "Grupo 10", "Canción", "Grupo 01"),
       TagsAgreement::not_applicable, &plain, Confidence::medium},
      {"fingerprint with other numbers",
       measured("Canción 10", "Grupo 10", "Canción 01", "Grupo 01", 0.85),
       TagsAgreement::not_applicable, &plain, Confidence::high},
      {"weak fingerprint, numbers differ: no raise",
       measured("Canción 10", "Grupo", "Canción 01", "Grupo", 0.6), TagsAgreement::agree, &agreeing,
       Confidence::medium},
      {"weak fingerprint, same numbers: raised",
       measured("Canción 01", "Grupo", "Canción 1", "Grupo", 0.6), TagsAgreement::agree, &agreeing,
       Confidence::high},
      {"version missing, numbers differ, all agree", version_numbers, TagsAgreement::agree,
       &agreeing, Confidence::medium},
      // Candidates that add words to the file's texts are other recordings; each beside the
      // same recording.
      {"another band of a longer name",
       measured("Camino Viejo", "Los Vientos del Sur", "Camino Viejo", "Los Vientos"),
       TagsAgreement::not_applicable, &plain, Confidence::medium},
      {"the same band", measured("Camino Viejo", "Los Vientos", "Camino Viejo", "Los Vientos"),
       TagsAgreement::not_applicable, &plain, Confidence::high},
      // Known gap: words the file has and the candidate lacks are allowed.
      {"the file names a longer band",
       measured("Camino Viejo", "Los Vientos", "Camino Viejo", "Los Vientos del Sur"),
       TagsAgreement::not_applicable, &plain, Confidence::high},
      {"another guest",
       measured("Viento", "Grupo Norte feat. Sicrano", "Viento", "Grupo Norte", 0.0, "Beltrano"),
       TagsAgreement::not_applicable, &plain, Confidence::medium},
      {"the same guest",
       measured("Viento", "Grupo Norte feat. Beltrano", "Viento", "Grupo Norte", 0.0, "Beltrano"),
       TagsAgreement::not_applicable, &plain, Confidence::high},
      {"the same guest after another mark",
       measured("Viento", "Grupo Norte ft. Beltrano", "Viento", "Grupo Norte", 0.0, "Beltrano"),
       TagsAgreement::not_applicable, &plain, Confidence::high},
      {"a guest named only in the credit",
       measured("Viento", "Grupo Norte feat. Sicrano", "Viento", "Grupo Norte"),
       TagsAgreement::not_applicable, &plain, Confidence::high},
      {"a plural", measured("Angels", "Grupo Norte", "Angel", "Grupo Norte"),
       TagsAgreement::not_applicable, &plain, Confidence::medium},
      {"the singular", measured("Angel", "Grupo Norte", "Angel", "Grupo Norte"),
       TagsAgreement::not_applicable, &plain, Confidence::high},
      {"a demo", measured("Группа крови (демо)", "Кино", "Группа крови", "Кино"),
       TagsAgreement::not_applicable, &plain, Confidence::medium},
      {"not the demo", measured("Группа крови", "Кино", "Группа крови", "Кино"),
       TagsAgreement::not_applicable, &plain, Confidence::high},
      {"a live take",
       measured("Camino Viejo (en vivo)", "Los Vientos", "Camino Viejo", "Los Vientos"),
       TagsAgreement::not_applicable, &plain, Confidence::medium},
      {"parts in roman numerals differ",
       measured("Suite Lunar, Part III", "Orquesta Sol", "Suite Lunar, Part II", "Orquesta Sol"),
       TagsAgreement::not_applicable, &plain, Confidence::medium},
      {"one part in roman and in digits",
       measured("Suite Lunar, Part II", "Orquesta Sol", "Suite Lunar, Part 2", "Orquesta Sol"),
       TagsAgreement::not_applicable, &plain, Confidence::high},
      {"a typo, for the user to confirm",
       measured("Viento", "Grupo Norte", "Viento", "Grupo Nrote"), TagsAgreement::not_applicable,
       &plain, Confidence::medium},
      {"and against &", measured("Viento", "Fulano & Beltrano", "Viento", "Fulano and Beltrano"),
       TagsAgreement::not_applicable, &plain, Confidence::high},
      {"curly against straight apostrophe",
       measured("Don\u2019t Stop", "Grupo Norte", "Don't Stop", "Grupo Norte"),
       TagsAgreement::not_applicable, &plain, Confidence::high},
      {"missing accents",
       measured("Canción de Otoño", "Grupo Norte", "Cancion de Otono", "Grupo Norte"),
       TagsAgreement::not_applicable, &plain, Confidence::high},
      {"a leading article", measured("Viento", "The Lantern Keepers", "Viento", "Lantern Keepers"),
       TagsAgreement::not_applicable, &plain, Confidence::high},
      {"fingerprint with other words",
       measured("Camino Viejo (en vivo)", "Los Vientos del Sur", "Camino Viejo", "Los Vientos",
                0.85),
       TagsAgreement::not_applicable, &plain, Confidence::high},
      {"weak fingerprint, another guest: no raise",
       measured("Viento", "Grupo Norte feat. Sicrano", "Viento", "Grupo Norte", 0.6, "Beltrano"),
       TagsAgreement::agree, &agreeing, Confidence::medium},
      {"weak fingerprint, the same guest: raised",
       measured("Viento", "Grupo Norte feat. Beltrano", "Viento", "Grupo Norte", 0.6, "Beltrano"),
       TagsAgreement::agree, &agreeing, Confidence::high},
  };
  // Rows point to plain or agreeing, which live until the end of the test, so several rows can
  // share one comparison.
  for (const Case& c : cases) EXPECT_EQ(match_level(c.a, c.tags, *c.cmp), c.level) << c.name;

  // A similarity of 0.8 clears the bar that 0.75 clears below, so the duration gap is what rules
  // this one out.
  EXPECT_FALSE(worth_confirming(far));
  EXPECT_TRUE(worth_confirming(strong));
  EXPECT_FALSE(worth_confirming(fingerprint));  // the title must agree first
  // An unknown duration doesn't stand in the way of a lookup, though it does prevent a strong
  // match in the next check.
  EXPECT_TRUE(worth_confirming(agreement(0.75, 0.75)));
  EXPECT_FALSE(is_strong_match(agreement(0.95, 0.95)));  // no duration to back it
  // Still looked up: the user chooses among the candidates.
  EXPECT_TRUE(worth_confirming(measured("Canción 10", "Grupo 10", "Canción 01", "Grupo 01")));
  // The plural kept this pair at medium in the table, yet the similarity is still high enough to
  // be offered.
  EXPECT_TRUE(worth_confirming(measured("Angels", "Grupo Norte", "Angel", "Grupo Norte")));
}

}  // namespace
}  // namespace velmora
