#pragma once
// Names a transcription gives its files: the per-input stem of its temporary files and
// the default subtitle path beside the input.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quillora {

// The input's file stem when it has one that is valid UTF-8, else "output".
std::string input_file_stem(const std::filesystem::path& input);

// ASCII letters, digits, "-", "." and "_" stay; Turkish letters become plain lower-case
// ASCII (Ç→c, Ğ→g, İ/ı→i, Ö→o, Ş→s, Ü→u); every other character becomes "_". At most
// `max_chars` characters of `text` are used.
std::string sanitize_file_stem(std::string_view text, std::size_t max_chars);

// SipHash-1-3 with both keys zero.
std::uint64_t siphash13(std::string_view bytes);

// The sanitised stem (at most 100 characters), "_" and 16 hexadecimal digits of a hash of
// the whole path: the same input always gets the same name, and equal file names in
// different folders get different ones.
std::string work_file_stem(std::string_view input_path);

// Whether `code` is a language code a transcription accepts (the Whisper languages, "und"
// for an undetermined language and "auto"), in any letter case.
bool is_transcription_language(std::string_view code);

// "{stem}.{language}.srt" in the input's folder ("." when the path has none). The language
// must be in the language table, so no outside text ever becomes part of the path.
Result<std::filesystem::path> default_output_path(const std::filesystem::path& input, std::string_view language);

}  // namespace quillora
