#pragma once
// What marks a speaker's turn in subtitle text. The clean-up engine's wrapping reads these,
// and the front end's wrapping reads the same table through a generated module
// (build/quillora-cli --turn-markers-ts), so both keep two speakers on two lines alike.
#include <algorithm>
#include <array>
#include <string_view>

namespace quillora::cleanup {

// A line that starts with one of these (after white space) opens a speaker's turn.
inline constexpr std::array<std::string_view, 3> kTurnMarkers = {"-", "\u2013", "\u2014"};

// ... unless it starts with one of these: a run of hyphens is a pause or a cut-off word.
inline constexpr std::array<std::string_view, 1> kNotTurnStarts = {"--"};

// Whether the (trimmed) line opens a speaker's turn.
inline bool starts_turn(std::string_view trimmed) {
  auto starts = [&](std::string_view prefix) { return trimmed.starts_with(prefix); };
  return std::any_of(kTurnMarkers.begin(), kTurnMarkers.end(), starts) &&
         std::none_of(kNotTurnStarts.begin(), kNotTurnStarts.end(), starts);
}

// Whether a word is a turn marker standing alone ("- Yes" split into "-" and "Yes").
inline bool is_turn_marker(std::string_view word) {
  return std::find(kTurnMarkers.begin(), kTurnMarkers.end(), word) != kTurnMarkers.end();
}

}  // namespace quillora::cleanup
