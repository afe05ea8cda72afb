#pragma once
// Makes a valid Matroska file whose Cues leave out some blocks of a track: every other cue
// point of the track is overwritten in place by a Void element of the same length, so every
// offset in the file stays where it was. Used to show that a reader does not trust such Cues.
#include <cstdint>
#include <filesystem>
#include <string>

namespace quillora::testing {

// Drops every second cue point (the 2nd, 4th, …) that names `track_number` in the file at
// `path`, in place. Answers how many were dropped, or an error text.
struct DropResult {
  std::size_t dropped = 0;
  std::string error;  // empty on success
};
DropResult drop_every_other_cue_point(const std::filesystem::path& path, std::uint64_t track_number);

}  // namespace quillora::testing
