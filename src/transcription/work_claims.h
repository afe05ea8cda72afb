#pragma once
// Work files of a transcription are named after its input alone. A cancelled job gives its
// job key back at once but may still be shutting down (and about to delete its work files),
// so a new job of the same input must not start until the old one is gone. A WorkFilesClaim
// is held for the job's whole life, work files included.
#include <optional>
#include <string>

namespace quillora {

class WorkFilesClaim {
 public:
  // Nothing when another job still holds the input's work files.
  static std::optional<WorkFilesClaim> take(const std::string& input_path);
  WorkFilesClaim(WorkFilesClaim&& other) noexcept;
  WorkFilesClaim& operator=(WorkFilesClaim&&) = delete;
  WorkFilesClaim(const WorkFilesClaim&) = delete;
  WorkFilesClaim& operator=(const WorkFilesClaim&) = delete;
  ~WorkFilesClaim();

 private:
  explicit WorkFilesClaim(std::string input_path) : input_path_(std::move(input_path)) {}
  std::optional<std::string> input_path_;
};

}  // namespace quillora
