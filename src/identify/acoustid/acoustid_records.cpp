/*
 * Turns AcoustID's JSON answer into the response structs, with one overload per record type that
 * says which fields must be present and which may be missing.
 */
#include "identify/acoustid/acoustid.h"

namespace velmora {

Result<void> read_value(const Json& v, AidArtist& out) {
  return Fields(v).required("name", out.name).optional("joinphrase", out.joinphrase).done();
}

Result<void> read_value(const Json& v, AidRecording& out) {
  return Fields(v)
      .required("id", out.id)
      .optional("title", out.title)
      .optional("artists", out.artists)
      .optional("duration", out.duration)
      .done();
}

Result<void> read_value(const Json& v, AidResult& out) {
  return Fields(v).required("score", out.score).optional("recordings", out.recordings).done();
}

Result<void> read_value(const Json& v, AidError& out) {
  return Fields(v).required("code", out.code).required("message", out.message).done();
}

// Missing results leave an empty list rather than an error, so an answer that carries just a
// status and an error can still be read and the service's own message reaches the caller.
Result<void> read_value(const Json& v, AidResponse& out) {
  return Fields(v)
      .required("status", out.status)
      .empty_if_missing("results", out.results)
      .optional("error", out.error)
      .done();
}

}  // namespace velmora
