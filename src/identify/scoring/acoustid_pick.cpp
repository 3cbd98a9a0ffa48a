/*
 * Chooses among AcoustID results by comparing their recordings with the readings of the file.
 * Results scoring near the first one compete on text fit alone, so a slightly lower score can
 * still win.
 */
#include "identify/scoring/acoustid_pick.h"

#include <algorithm>

#include "identify/scoring/similarity.h"
#include "naming/utf8.h"

namespace velmora {

OptText aid_artist_text(const AidRecording& recording) {
  if (!recording.artists) return std::nullopt;
  std::string text;
  for (const AidArtist& a : *recording.artists) {
    text += a.name;
    if (a.joinphrase) text += *a.joinphrase;
  }
  std::string trimmed(trim_ws(text));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

namespace {

// Title and artist weigh the same and must come from the same reading; a missing one adds 0.
double fit(const std::string& title, const OptText& artist,
           const std::vector<SourceReading>& readings) {
  double best = 0.0;
  for (const SourceReading& r : readings) {
    const double t = r.title ? similarity(*r.title, title) : 0.0;
    const double a = r.artist && artist ? similarity_loose(*r.artist, *artist) : 0.0;
    best = std::max(best, t + a);
  }
  return best;
}

}  // namespace

std::optional<AcoustIdPick> pick_acoustid_recording(const std::vector<AidResult>& results,
                                                    const std::vector<SourceReading>& readings) {
  if (results.empty()) return std::nullopt;
  // Relies on the results being ordered best first. A top score of 0.93 admits results down to
  // 0.88.
  const double threshold = results.front().score - 0.05;
  std::optional<AcoustIdPick> pick;
  double pick_fit = 0.0;
  for (const AidResult& result : results) {
    if (result.score < threshold || !result.recordings) continue;
    for (const AidRecording& rec : *result.recordings) {
      if (!rec.title) continue;
      const OptText artist = aid_artist_text(rec);
      const double f = fit(*rec.title, artist, readings);
      // The first titled recording is taken even with a fit of 0; later ones must fit strictly
      // better, so ties keep the earlier.
      if (pick && !(f > pick_fit)) continue;
      pick = AcoustIdPick{rec.id, *rec.title, artist, result.score};
      pick_fit = f;
    }
  }
  return pick;
}

}  // namespace velmora
