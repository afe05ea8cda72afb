// The phrase's audio as it arrives (hexadecimal text) and whisper.cpp's text as it leaves.
#include <charconv>
#include <string>
#include <string_view>

#include "core/regex.h"
#include "core/text.h"
#include "live_transcription.h"

namespace quillora {
namespace {

constexpr std::string_view kUnreadableAudio = "The recorded audio could not be read.";

// Square-bracket markers, one or two words without digits in round brackets, 1 to 40
// characters between asterisks, and runs of note signs. UTF mode makes the note signs one
// character each; a byte-wise class would eat bytes of other characters.
const Regex& non_speech_markers() {
  static const Regex markers =
      Regex::fixed(R"(\[[^\]]*\]|\((?:[^()\s\d]+\s?){1,2}\)|\*[^*]{1,40}\*|[♪♫]+)");
  return markers;
}

const Regex& white_space_runs() {
  static const Regex runs = Regex::fixed(R"(\s+)");
  return runs;
}

// The lines trimmed, the empty ones dropped, the rest joined with one space.
std::string join_trimmed_lines(std::string_view text) {
  std::string joined;
  for (std::string_view line : split_trimmed(text, '\n')) {
    if (line.empty()) continue;
    if (!joined.empty()) joined += ' ';
    joined += line;
  }
  return joined;
}

}  // namespace

Result<std::string> decode_audio_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return fail(std::string(kUnreadableAudio));
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    // An unsigned reader in base 16 takes the digits 0-9, a-f and A-F, and no sign.
    unsigned value = 0;
    const char* pair = hex.data() + i;
    auto [end, error] = std::from_chars(pair, pair + 2, value, 16);
    if (error != std::errc() || end != pair + 2) return fail(std::string(kUnreadableAudio));
    bytes.push_back(static_cast<char>(value));
  }
  return bytes;
}

std::string clean_live_text(std::string_view output) {
  std::string text = join_trimmed_lines(lossy_utf8(output));
  text = non_speech_markers().replace_all(text, " ");
  text = white_space_runs().replace_all(text, " ");
  return std::string(trim(text));
}

}  // namespace quillora
