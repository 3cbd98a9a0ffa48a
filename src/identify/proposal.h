#pragma once
// A chosen MusicBrainz recording turned into the proposal: artist and featured
// artists from its credit, the title with the file's version, album, album
// artist and track number from its best release, the year and a genre.
// Pure work on records in memory.

#include <optional>
#include <string>
#include <vector>

#include "identify/musicbrainz/mb_records.h"
#include "identify/outcome.h"
#include "identify/source_comparison.h"
#include "state/records.h"

namespace velmora {

// Only the reading's featured, version and remixer are read.
void proposal_from_recording(IdentifyOutcome& outcome, const Track& track,
                             const Recording& recording, const SourceReading& reading,
                             const SourceComparison& comparison, const std::string& default_genre);

// The earliest official album or single without a penalty; ties keep the first.
const Release* pick_best_release(const std::vector<Release>& releases);
// 1 for various-artists releases and DJ, promo and hits collections, else 0.
int release_penalty(const Release& release);

std::string artist_credit_text(const std::vector<ArtistCredit>& credits);
// The smallest four-digit year among the first release date and the releases' dates.
std::optional<std::string> recording_first_date(const Recording& recording);

}  // namespace velmora
