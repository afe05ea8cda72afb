#pragma once
// The per-cue text passes of the clean-up engine, each behind its switch.
#include <optional>
#include <string>
#include <string_view>

#include "subtitle_processor.h"
#include "subtitle_processor/cue.h"

namespace quillora::cleanup {

// Runs the enabled passes in their fixed order on one cue: the cue with its new text, or
// nothing when a pass drops it. Bumps the counters of the passes that acted.
std::optional<CleanupCue> clean_cue_text(CleanupCue cue, const ProcessingOptions& options, ProcessingStats& stats);

std::string strip_speaker_markers(std::string_view text);  // ">>" speaker changes
std::string repair_encoding(std::string_view text);        // UTF-8 once read as Latin-1
std::string strip_html_tags(std::string_view text);
std::string strip_sdh(std::string_view text);              // [notes] and (sounds)
std::string strip_speaker_labels(std::string_view text);   // "JOHN: " at the start
std::string strip_music(std::string_view text);            // music lines and [music] notes
std::string normalize_punctuation_text(std::string_view text);
std::string fix_ocr_confusions(std::string_view text);     // l read for I
std::string lowercase_caps_lines(std::string_view text);   // sentence case for all-capitals lines

bool is_metadata_line(std::string_view text);      // one bracketed or parenthesised note
bool is_credit_line(std::string_view text);        // subtitle credits and web-site mentions
bool is_recap_line(std::string_view text);         // "Previously on", "The End" ...
bool is_promotion_line(std::string_view text);     // "like and subscribe" ...
bool is_recogniser_filler(std::string_view text);  // credits a speech recogniser invents

}  // namespace quillora::cleanup
