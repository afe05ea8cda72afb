#pragma once
// The passes of the clean-up engine that work on the whole cue list. Each one walks the
// list once, in order, and bumps its counter.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "subtitle_processor.h"
#include "subtitle_processor/cue.h"

namespace quillora::cleanup {

using Cues = std::vector<CleanupCue>;

// Sorts by start (stable) and folds zero-length cues, and cues that start with the cue
// kept before them, into that cue.
Cues merge_untimed_fragments(Cues cues, ProcessingStats& stats);

// Shortens phrase loops inside a cue to max(1, max_repetitions) copies followed by "...",
// and drops cues that only continue the last loop.
Cues collapse_repeated_phrases(Cues cues, std::uint64_t max_repetitions, ProcessingStats& stats);

// Drops the copies of a run of identical cues beyond max_repetitions.
Cues remove_repetitive(Cues cues, std::uint64_t max_repetitions, ProcessingStats& stats);

// Merges consecutive near-identical cues that follow within 5 seconds.
Cues merge_similar(Cues cues, double similarity_threshold, ProcessingStats& stats);

// Ends each cue min_gap_ms before the next one starts; answers how many ends moved.
std::uint64_t fix_overlaps(Cues& cues, std::uint64_t min_gap_ms);

// Lengthens cues shorter than min_duration_ms.
void apply_min_duration(Cues& cues, std::uint64_t min_duration_ms);

// Words of a text trimmed of non-alphanumeric ends and lower-cased (may be empty).
std::vector<std::string> normalized_words(std::string_view text);

}  // namespace quillora::cleanup
