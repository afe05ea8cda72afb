#pragma once
// Live captions, one spoken phrase at a time: the front end sends a phrase of 16 kHz mono
// 16-bit PCM as hexadecimal text; `transcribe_live_phrase` writes it to a scratch WAV, runs
// whisper.cpp on it with options for short phrases and answers the cleaned text.
// `cancel_live_phrase` stops the phrase being transcribed.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quillora {

struct AppState;

// The arguments of `transcribe_live_phrase`.
struct LivePhraseRequest {
  std::string audio_hex;                      // the PCM bytes, two hexadecimal digits each
  std::string language;                       // passed to whisper.cpp unchanged
  std::string model;                          // a Whisper model name ("base", "small", ...)
  std::optional<bool> use_gpu;                // missing counts as true
  std::optional<std::string> initial_prompt;  // the vocabulary hint
};

// How long a phrase may wait for its CPU or GPU share, and how long whisper.cpp may run.
struct LivePhraseLimits {
  std::chrono::milliseconds share_wait = std::chrono::seconds(20);
  std::chrono::milliseconds run = std::chrono::seconds(120);
};

// The live phrase's job key in `transcription_jobs`: a NUL byte, then "live-phrase" (12
// bytes). No file path holds a NUL byte, so it never meets a transcription's key; it is
// compared as bytes, never through a C-string API (where it would be the empty key).
const std::string& live_phrase_key();

// Transcribes one phrase. A phrase registered while another runs stops the older one. A
// cancellation ends it as cancelled; every failure is the user's sentence.
Outcome<std::string> transcribe_live_phrase(AppState& state, const LivePhraseRequest& request,
                                            const LivePhraseLimits& limits = {});

// Cancels the running phrase; true when one was registered.
bool cancel_live_phrase(AppState& state);

// The bytes of hexadecimal text (upper or lower case, an even number of digits), or
// "The recorded audio could not be read.".
Result<std::string> decode_audio_hex(std::string_view hex);

// whisper.cpp's plain-text output as one line of speech: lines trimmed and joined with one
// space, non-speech markers ("[BLANK_AUDIO]", "(laughs)", "*coughs*", "♪") removed, white
// space collapsed. Invalid UTF-8 is replaced first.
std::string clean_live_text(std::string_view output);

}  // namespace quillora
