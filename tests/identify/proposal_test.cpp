/*
 * Checks how a recording's metadata becomes proposed tags: artist and featured artists, album
 * fields, year, genre and title. Small builders make recordings and releases, and most tests pass
 * them through proposal_from_recording by way of the Proposed fixture, then read the outcome.
 * Values set on the fixture before the call stand for what was known earlier, which shows when the
 * recording replaces them and when they survive. The choice of release, its penalty, the first
 * date and the credit text are also tested directly.
 */
#include "identify/proposal.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// The credited name and the artist's own name are the same here, so name is copied twice while the
// other arguments are moved. A test that needs the two to differ builds its ArtistCredit by hand.
ArtistCredit credit(std::string name, OptText join = std::nullopt, std::string id = "id") {
  return ArtistCredit{name, std::move(join), ArtistRef{std::move(id), name}};
}

// The defaults describe a plain album without secondary types, so a test spells out just the
// property that should make a release better or worse.
Release release(std::string id, OptText status, OptText date, OptText primary = "Album",
                std::vector<std::string> secondary = {}) {
  Release r;
  // The id is copied, not moved, because the title and the release group's id are built from it
  // further down.
  r.id = id;
  r.title = "Title " + id;
  r.status = std::move(status);
  r.date = std::move(date);
  r.release_group = ReleaseGroup{"g-" + id, std::move(primary), std::move(secondary)};
  return r;
}

Recording rec(std::string title, std::vector<ArtistCredit> credits = {}) {
  Recording r;
  r.id = "rec";
  r.title = std::move(title);
  r.artist_credit = std::move(credits);
  return r;
}

Recording with_releases(Recording r, std::vector<Release> releases) {
  r.releases = std::move(releases);
  return r;
}

// Holds the arguments of one proposal_from_recording call. Set the fields before calling from,
// since the outcome is both input and output: what it already proposes can be kept or replaced.
struct Proposed {
  IdentifyOutcome outcome;
  Track track;
  SourceReading reading;
  SourceComparison comparison;
  void from(const Recording& r, const std::string& default_genre = "") {
    proposal_from_recording(outcome, track, r, reading, comparison, default_genre);
  }
};

TEST(ProposalArtists, SplitsTheCreditAtItsFeaturingPhrase) {
  struct Case {
    const char* what;
    std::vector<ArtistCredit> credits;
    OptText artist;
    OptText featured;
  };
  // A join phrase belongs to the credit before it, so " feat. " on B sends C and those after it to
  // the featured list. The main artist keeps its own phrases, as in "A x B", but featured names
  // are joined afresh: C and D, credited with a comma, come out as "C & D", and three names as "C,
  // D & E". A phrase on the last credit has nothing to introduce and is dropped.
  const Case cases[] = {
      {"feat.", {credit("A", " feat. "), credit("B")}, "A", "B"},
      {"main pair, featured pair",
       {credit("A", " & "), credit("B", " feat. "), credit("C", ", "), credit("D")},
       "A & B",
       "C & D"},
      {"three featured",
       {credit("A", " & "), credit("B", " feat. "), credit("C", ", "), credit("D", " & "),
        credit("E")},
       "A & B",
       "C, D & E"},
      {"x joins the main artist", {credit("A", " x "), credit("B")}, "A x B", std::nullopt},
      {"FT between blanks", {credit("A", " FT "), credit("B")}, "A", "B"},
      {"Ft. between blanks", {credit("A", " Ft. "), credit("B")}, "A", "B"},
      {"with", {credit("A", " with "), credit("B")}, "A", "B"},
      {"last join phrase unused", {credit("A", " feat. ")}, "A", std::nullopt},
      {"credited name, not the artist's",
       {ArtistCredit{"Sol", {}, {"1", "DJ Sol"}}},
       "Sol",
       std::nullopt},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message, as the expectations below don't print it themselves.
    SCOPED_TRACE(c.what);
    Proposed p;
    p.from(rec("T", c.credits));
    EXPECT_EQ(p.outcome.proposed.artist, c.artist);
    EXPECT_EQ(p.outcome.proposed.featured, c.featured);
  }
}

// Covers where the featured artist comes from when the credit has no featuring phrase: the reading
// wins over an earlier proposal, and the earlier proposal is trimmed. One made of blanks is
// cleared instead of being kept as empty text.
TEST(ProposalArtists, WithoutFeaturedCreditsTheReadingOrTheProposalSpeaks) {
  Recording r = rec("T", {credit("A", " x "), credit("B")});
  Proposed from_reading;
  from_reading.reading.featured = "MC Lua";
  from_reading.outcome.proposed.featured = "Other";
  from_reading.from(r);
  EXPECT_EQ(from_reading.outcome.proposed.featured, "MC Lua");

  Proposed kept;
  kept.outcome.proposed.featured = "  Other ";
  kept.outcome.proposed.artist = "Old";
  // From here on r has no credits at all, which the blank case below relies on too.
  r.artist_credit.clear();
  kept.from(r);
  EXPECT_EQ(kept.outcome.proposed.featured, "Other");
  EXPECT_EQ(kept.outcome.proposed.artist, "Old") << "an empty credit keeps the artist";

  Proposed blank;
  blank.outcome.proposed.featured = "   ";
  blank.from(r);
  EXPECT_FALSE(blank.outcome.proposed.featured);
}

TEST(ProposalRelease, FillsAlbumFromTheBestReleaseOrKeepsItAll) {
  // Without a release, title, artist and recording id are still taken from the recording, while
  // the album fields keep their earlier values and no release id is set.
  Proposed none;
  none.outcome.proposed.album = "Old album";
  none.outcome.proposed.album_artist = "Old AA";
  none.outcome.proposed.track_number = "7";
  none.from(rec("New", {credit("A")}));
  EXPECT_EQ(none.outcome.proposed.title, "New");
  EXPECT_EQ(none.outcome.proposed.artist, "A");
  EXPECT_EQ(none.outcome.proposed.album, "Old album");
  EXPECT_EQ(none.outcome.proposed.album_artist, "Old AA");
  EXPECT_EQ(none.outcome.proposed.track_number, "7");
  EXPECT_FALSE(none.outcome.release_mbid);
  EXPECT_EQ(none.outcome.recording_mbid, "rec");

  Release rel = release("r1", "Official", "2001");
  // A medium can carry its tracks in either of two members, track or tracks, and the test fills
  // one of each so that both are read.
  Medium letters, digits;
  letters.track = std::vector<MediumTrack>{{"A1"}};
  digits.tracks = std::vector<MediumTrack>{{"03"}, {"04"}};
  rel.media = std::vector<Medium>{letters, digits};
  Proposed with;
  // The recording credits "A feat. B" and the release credits nobody, so the album artist falls
  // back to the proposed artist A, without the guest.
  with.from(with_releases(rec("T", {credit("A", " feat. "), credit("B")}), {rel}));
  EXPECT_EQ(with.outcome.proposed.album, "Title r1");
  EXPECT_EQ(with.outcome.proposed.album_artist, "A")
      << "the proposed artist without a release credit";
  EXPECT_EQ(with.outcome.proposed.track_number, "03") << "A1 skipped, the next medium's tracks";
  EXPECT_EQ(with.outcome.release_mbid, "r1");

  // The blank join phrase after Y must not leave a space at the end of "X & Y".
  rel.artist_credit = std::vector<ArtistCredit>{credit("X", " & "), credit("Y", " ")};
  Medium side_b;
  side_b.track = std::vector<MediumTrack>{{"B2"}};
  // B2 is the sole track number offered and is not a plain number, so the earlier 9 stays.
  rel.media = std::vector<Medium>{side_b};
  Proposed credited;
  credited.outcome.proposed.track_number = "9";
  credited.from(with_releases(rec("T"), {rel}));
  EXPECT_EQ(credited.outcome.proposed.album_artist, "X & Y");
  EXPECT_EQ(credited.outcome.proposed.track_number, "9");
}

TEST(PickBestRelease, OfficialPlainEarliestFirst) {
  struct Case {
    const char* what;
    std::vector<Release> releases;
    const char* chosen;
  };
  // The releases are dated against their rank: the less wanted ones are mostly older, so a choice
  // made by date alone would fail. The promo album of 1999, for example, must lose to the official
  // single of 2005.
  Release promo = release("promo", "Promotion", "1999");
  Release single = release("single", "Official", "2005", "Single");
  Release compilation = release("comp", "Official", "1990", "Album", {"Compilation"});
  Release later_album = release("album", "Official", "2010");
  Release va = release("va", "Official", "1980");
  va.artist_credit = std::vector<ArtistCredit>{credit("Various Artists")};
  Release va_id = release("va-id", "Official", "1980");
  // The credited name is just "VA" here, so the artist id has to be what gives the release away.
  va_id.artist_credit =
      std::vector<ArtistCredit>{credit("VA", {}, "89ad4ac3-39f7-470e-963a-56509c546377")};
  Release hits = release("hits", "Official", "1970");
  // The upper case checks that the title is compared without regard to case.
  hits.title = "Greatest HITS";
  Release ep = release("ep", "Official", "1995", "EP");
  Release no_group = release("nogroup", "Official", "1991");
  no_group.release_group.reset();
  Release year = release("year", "Official", "2001");
  Release day = release("day", "Official", "2001-03-04");
  Release undated = release("undated", "Official", std::nullopt);
  Release empty_date = release("empty", "Official", "");
  // Status is weighed before type, and type and penalty before date: the album of 2010 beats the
  // compilation of 1990, and also the EP of 1995 and the release of 1991 that has no group. Among
  // equals the earlier date wins, a bare 2001 going before 2001-03-04, and a full tie keeps the
  // order of the list. Rows with the same releases in another order show that position doesn't
  // decide otherwise.
  const Case cases[] = {
      {"official single over a promo album", {promo, single}, "single"},
      {"plain album over an earlier compilation", {compilation, later_album}, "album"},
      {"various artists by name and by id, hits titles", {va, va_id, hits, later_album}, "album"},
      {"EP after album, no group after EP", {no_group, ep, later_album}, "album"},
      {"EP over a release without a group", {no_group, ep}, "ep"},
      {"year before full date", {day, year}, "year"},
      {"year before full date, other order", {year, day}, "year"},
      {"equal keys keep the first", {year, release("year2", "Official", "2001")}, "year"},
      {"absent and empty dates last", {undated, empty_date, day}, "day"},
      {"one release whatever it is", {va}, "va"},
  };
  for (const Case& c : cases) {
    const Release* best = pick_best_release(c.releases);
    // A null result ends the test here, before best is dereferenced below.
    ASSERT_TRUE(best) << c.what;
    EXPECT_EQ(best->id, c.chosen) << c.what;
  }
  EXPECT_EQ(pick_best_release({}), nullptr);
}

TEST(ReleasePenalty, VariousArtistsAndCollections) {
  struct Case {
    const char* title;
    const char* credited;
    int penalty;
  };
  // The artist must match in full apart from case, so "Various Artist" costs nothing. Title marks
  // are looser: "hits" counts even inside "Hitsville". "DMC" needs something after it, since the
  // bare word is not penalised.
  const Case cases[] = {
      {"Album", "various ARTISTS", 1},
      {"Album", "Various Artist", 0},
      {"DJ Only Vol. 3", "A", 1},
      {"Promo Only", "A", 1},
      {"DMC Mix", "A", 1},
      {"DMC", "A", 0},
      {"Hitsville", "A", 1},
      {"Plain", "A", 0},
  };
  for (const Case& c : cases) {
    Release r = release("r", "Official", "2000");
    r.title = c.title;
    r.artist_credit = std::vector<ArtistCredit>{credit(c.credited)};
    EXPECT_EQ(release_penalty(r), c.penalty) << c.title << " / " << c.credited;
  }
}

TEST(RecordingFirstDate, SmallestFourDigitYear) {
  // The years are cut from dates of any length, so 2003-05 competes as 2003 and loses to 1998.
  // "19xx" is no year and an absent date is passed over.
  Recording r = with_releases(rec("T"), {release("a", {}, "2003-05"), release("b", {}, "1998"),
                                         release("c", {}, "19xx"), release("d", {}, std::nullopt)});
  EXPECT_EQ(recording_first_date(r), "1998");
  // The recording's own date joins the comparison with its releases and wins here because 1997 is
  // smaller than 1998.
  r.first_release_date = "1997-12-01";
  EXPECT_EQ(recording_first_date(r), "1997");
  Recording short_date = rec("T");
  // Three digits are too few for a year, so the result is empty, not a partial number.
  short_date.first_release_date = "199";
  EXPECT_EQ(recording_first_date(short_date), std::nullopt);

  Proposed p;
  p.outcome.proposed.year = "2020";
  p.from(rec("T"));
  EXPECT_EQ(p.outcome.proposed.year, "2020") << "no date keeps the year";
}

TEST(ProposalGenre, GenresThenTagsElseTheFallbacks) {
  using List = std::vector<Named>;
  struct Case {
    const char* what;
    std::optional<List> genres;
    std::optional<List> tags;
    OptText proposed;
    OptText existing;
    const char* default_genre;
    OptText genre;
  };
  // The best entry is picked first and judged afterwards: "seen live" with count 10 beats rock
  // with 3, is then rejected, and rock is not tried in its place. A count of 0 makes a genre
  // unusable and lets the tags speak. When neither list yields a genre, a proposed or existing one
  // is used, trimmed, and the default comes in when both are missing. Blank text and an empty
  // default give no genre.
  const Case cases[] = {
      {"highest count, last of equals",
       List{{"rock", 2}, {"hip hop", 5}, {"pop", 5}, {"jazz", std::nullopt}},
       {},
       "X",
       {},
       "",
       "Pop"},
      {"words capitalised, rest unchanged", List{{"hip  hOP", 1}}, {}, {}, {}, "", "Hip HOP"},
      {"first letter in full upper case",
       List{{"ßound électro", 1}},
       {},
       {},
       {},
       "",
       "SSound Électro"},
      {"genre of count 0 skipped for the tags",
       List{{"pop", 0}},
       List{{"house", 3}},
       {},
       {},
       "",
       "House"},
      {"a rejected best tag gives no genre",
       {},
       List{{"seen live", 10}, {"rock", 3}},
       " Funk ",
       {},
       "",
       "Funk"},
      {"tags with digits or favourites rejected", {}, List{{"2010s", 4}}, {}, " Soul ", "", "Soul"},
      {"long tag rejected",
       {},
       List{{"a tag that is far too long to be a genre", 9}},
       {},
       {},
       "Latin",
       "Latin"},
      {"nothing anywhere", {}, {}, "  ", "", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Proposed p;
    p.outcome.proposed.genre = c.proposed;
    p.track.info.existing.genre = c.existing;
    Recording r = rec("T");
    r.genres = c.genres;
    r.tags = c.tags;
    p.from(r, c.default_genre);
    EXPECT_EQ(p.outcome.proposed.genre, c.genre);
  }
}

TEST(ProposalTitle, KeepsTheFilesVersion) {
  Proposed p;
  p.reading.version = "Extended Mix";
  // The recording's title lacks the version that the reading found in the file, so it has to be
  // added back.
  p.from(rec("Luz"));
  EXPECT_EQ(p.outcome.proposed.title,
            title_with_version("Luz", std::string("Extended Mix"), std::nullopt));
  // Guards the check above, which would also pass if title_with_version returned the title
  // unchanged.
  EXPECT_NE(p.outcome.proposed.title, "Luz");
}

TEST(ArtistCreditText, NamesAndJoinPhrasesTrimmed) {
  // This function does not split at the featuring phrase, so a final "feat." stays and just its
  // outer blank goes. The proposal, by contrast, drops a phrase with no credit after it.
  EXPECT_EQ(artist_credit_text({credit("A", " & "), credit("B", " feat. ")}), "A & B feat.");
  EXPECT_EQ(artist_credit_text({}), "");
}

}  // namespace
}  // namespace velmora
