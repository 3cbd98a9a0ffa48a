/*
 * Finds a cover for the best release of a recording and puts it into the outcome. Candidate
 * addresses are tried in order until one yields a large enough body, which is then normalised.
 * When the settings, the track's own picture or a lack of releases rule a download out, it returns
 * without a note; after that point a failure leaves one.
 */
#include "identify/coverart/cover_art.h"

#include <optional>
#include <vector>

#include "commands_session/artwork_normalize.h"
#include "identify/net/web_request.h"
#include "identify/proposal.h"

namespace velmora {

namespace {

// Bodies this small are error pages or placeholders, not covers.
constexpr size_t kMinCoverBytes = 1024;

// The order is the preference: the release's own cover at both sizes, then the release group's, so
// two or four addresses.
std::vector<std::string> cover_addresses(const std::string& root, const Release& release) {
  std::vector<std::string> out;
  const std::string own = root + "/release/" + path_segment(release.id);
  out.push_back(own + "/front-1200");
  out.push_back(own + "/front-500");
  if (release.release_group) {
    const std::string group = root + "/release-group/" + path_segment(release.release_group->id);
    out.push_back(group + "/front-1200");
    out.push_back(group + "/front-500");
  }
  return out;
}

// The user's own picture or the file's own stays unless the user cleared it.
bool keeps_its_picture(const Track& track) {
  const OptText& source = track.info.artwork_source;
  return source && (*source == "manual" || *source == "existing") && !track.artwork_cleared;
}

}  // namespace

void fetch_cover_art(IdentifyOutcome& outcome, const Track& track, const Recording& recording,
                     const Settings& settings, const HttpClient& client, const std::string& root,
                     const NetClock& clock) {
  if (!settings.fetch_artwork || !settings.use_coverart || keeps_its_picture(track)) return;
  if (!recording.releases) return;
  const Release* release = pick_best_release(*recording.releases);
  if (!release) return;

  std::optional<std::vector<uint8_t>> picture;
  std::optional<NetError> last_failure;
  WebGet get;
  get.service = kCoverArtService;
  get.max_body = kMaxCoverBytes;
  for (std::string& address : cover_addresses(root, *release)) {
    get.url = std::move(address);
    auto answer = get_with_retry(client, get, clock);
    if (!answer) {
      // A missing cover is an ordinary answer and must not hide an earlier failure: busy followed
      // by three not-found answers is still reported as busy.
      if (answer.error().kind != NetErrorKind::not_found) last_failure = answer.error();
      continue;
    }
    if (!answer->body_fault.empty()) {
      last_failure = net_other(answer->body_fault);
      continue;
    }
    // A body of exactly 1024 bytes is still passed over, and the next address is tried.
    if (answer->body.size() > kMinCoverBytes) {
      picture = std::move(answer->body);
      break;
    }
  }

  if (!picture) {
    const bool busy = last_failure && last_failure->kind == NetErrorKind::busy;
    outcome.notes.push_back(busy ? net_error_text(*last_failure)
                                 : "Sin carátula oficial disponible.");
    return;
  }
  // The search is over by now, so a picture that cannot be normalised ends in a note and no
  // further address is tried.
  auto artwork = normalize_artwork(std::move(*picture));
  if (!artwork) {
    outcome.notes.push_back("Carátula descargada pero no válida: " + artwork.error());
    return;
  }
  outcome.artwork = std::move(*artwork);
  push_unique(outcome.sources, "coverart");
}

}  // namespace velmora
