#include <gtest/gtest.h>

#include "identify/scoring/match_level.h"

namespace velmora {
namespace {

TEST(TitleCore, Table) {
  struct Case {
    const char* title;
    OptText version;
    const char* out;
  };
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

CandidateAgreement agreement(double title, double artist) {
  CandidateAgreement a;
  a.title_similarity = title;
  a.artist_similarity = artist;
  return a;
}

TEST(MatchLevel, Table) {
  SourceComparison plain;
  SourceComparison agreeing;
  agreeing.similarity = std::pair{0.9, 0.85};

  CandidateAgreement fingerprint = agreement(0.2, 0.0);
  fingerprint.acoustid_backed = true;
  fingerprint.acoustid_score = 0.85;
  CandidateAgreement far = agreement(0.8, 0.8);
  far.duration_known = true;
  far.duration_diff = 25.0;
  CandidateAgreement strong = agreement(0.95, 0.95);
  strong.duration_known = true;
  strong.duration_diff = 2.0;
  CandidateAgreement version = strong;
  version.version_missing = true;
  CandidateAgreement weak_fp = agreement(0.1, 0.1);
  weak_fp.acoustid_backed = true;
  weak_fp.acoustid_score = 0.6;

  struct Case {
    const char* name;
    CandidateAgreement a;
    TagsAgreement tags;
    const SourceComparison* cmp;
    Confidence level;
  };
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
  };
  for (const Case& c : cases) EXPECT_EQ(match_level(c.a, c.tags, *c.cmp), c.level) << c.name;

  EXPECT_FALSE(worth_confirming(far));
  EXPECT_TRUE(worth_confirming(strong));
  EXPECT_FALSE(worth_confirming(fingerprint));  // the title must agree first
  EXPECT_TRUE(worth_confirming(agreement(0.75, 0.75)));
  EXPECT_FALSE(is_strong_match(agreement(0.95, 0.95)));  // no duration to back it
}

}  // namespace
}  // namespace velmora
