/*
 * Keeps one process-wide set of the input paths in use, guarded by one mutex: taking a claim
 * inserts the path, destroying it erases the path.
 */
#include "transcription/work_claims.h"

#include <mutex>
#include <set>

namespace quillora {
namespace {

std::mutex& claims_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::set<std::string>& claimed_inputs() {
  static std::set<std::string> inputs;
  return inputs;
}

}  // namespace

std::optional<WorkFilesClaim> WorkFilesClaim::take(const std::string& input_path) {
  std::lock_guard lock(claims_mutex());
  if (!claimed_inputs().insert(input_path).second) return std::nullopt;
  return WorkFilesClaim(input_path);
}

WorkFilesClaim::WorkFilesClaim(WorkFilesClaim&& other) noexcept : input_path_(std::move(other.input_path_)) {
  // A moved-from optional still holds a value, so without this reset the source's destructor would
  // erase too.
  other.input_path_.reset();
}

WorkFilesClaim::~WorkFilesClaim() {
  if (!input_path_) return;
  std::lock_guard lock(claims_mutex());
  claimed_inputs().erase(*input_path_);
}

}  // namespace quillora
