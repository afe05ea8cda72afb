/*
 * Collects an HTTP answer in a string through two callbacks: the head callback refuses unwanted
 * statuses and the piece callback enforces the size cap. A failure of the client is then mapped to
 * the stage at which the request went wrong.
 */
#include "download.h"

#include <fmt/format.h>

#include "core/result.h"

namespace quillora {
namespace {

bool accepted(AcceptedStatus rule, long status) {
  switch (rule) {
    case AcceptedStatus::Success: return status >= 200 && status <= 299;
    // Lets through a 304, for example, which Success refuses.
    case AcceptedStatus::BelowClientError: return status < 400;
  }
  return false;
}

// Both callbacks fail with the kind Handler, so refused_status is what tells a refused status from
// a body over the cap.
TextFailure::Stage failure_stage(HttpFailureKind kind, bool refused_status) {
  switch (kind) {
    case HttpFailureKind::Request: return TextFailure::Stage::Send;
    case HttpFailureKind::Cancelled: return TextFailure::Stage::Cancelled;
    case HttpFailureKind::Handler: return refused_status ? TextFailure::Stage::Status : TextFailure::Stage::Body;
    case HttpFailureKind::Transfer: break;
  }
  return TextFailure::Stage::Body;
}

}  // namespace

std::expected<std::string, TextFailure> http_get_text(const HttpClient& client, const std::string& url,
                                                      const TextRequest& request) {
  std::string body;
  bool refused_status = false;
  HttpStreamHandler handler{
      [&](const HttpResponseHead& head) -> Status {
        if (accepted(request.accepted, head.status)) return ok();
        refused_status = true;
        return fail(fmt::format("server returned {} {}", head.status, http_reason_phrase(head.status)));
      },
      [&](std::string_view piece) -> Status {
        // Checked before appending: the body may reach max_bytes exactly but not pass it.
        if (body.size() + piece.size() > request.max_bytes) {
          return fail(fmt::format("the answer is larger than {} MiB", request.max_bytes >> 20));
        }
        body.append(piece);
        return ok();
      },
  };
  auto got = client.get(url, handler, request.cancel);
  if (got) return body;
  // The part of the body already received is dropped.
  return std::unexpected(TextFailure{failure_stage(got.error().kind, refused_status), got.error().message});
}

}  // namespace quillora
