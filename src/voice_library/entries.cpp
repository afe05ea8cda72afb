// What every library operation shares: the clock, entry ids, names, the lock and the paths.
#include <fmt/format.h>

#include <algorithm>

#include "core/text.h"
#include "download.h"
#include "voice_library.h"

namespace quillora {
namespace fs = std::filesystem;

LibraryClock::LibraryClock(Source source, std::uint32_t first_counter)
    : source_(std::move(source)), counter_(first_counter) {}

// A time before the epoch gives 0, so the unsigned result cannot wrap. Whole seconds and the
// remainder are converted apart: 5.25 s gives 5 * 1000 + 250000000 / 1000000 = 5250.
std::uint64_t LibraryClock::now_millis() const {
  auto since = source_().time_since_epoch();
  if (since.count() < 0) return 0;
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds);
  return static_cast<std::uint64_t>(seconds.count()) * 1000 + static_cast<std::uint64_t>(nanos.count()) / 1'000'000;
}

// Joins the kind, the milliseconds in hex and the low 16 bits of the counter, padded to four hex
// digits: kind "voice" at 255 ms with count 65537 gives "voice_ff0001". The counter keeps ids made
// within one millisecond apart until it has gone through 65536 values.
std::string LibraryClock::new_entry_id(std::string_view kind) {
  std::uint32_t count = counter_.fetch_add(1);
  return fmt::format("{}_{:x}{:04x}", kind, now_millis(), count & 0xffffu);
}

LibraryClock& library_clock() {
  static LibraryClock clock;
  return clock;
}

// The library stays held for as long as the caller keeps the returned lock. The mutex is not
// recursive, so a thread that holds it must not call this again. load_library and save_library do
// not take it themselves.
std::unique_lock<std::mutex> lock_library() {
  static std::mutex library_mutex;
  return std::unique_lock<std::mutex>(library_mutex);
}

Result<fs::path> voice_library_folder(const AppFolders& folders) {
  auto folder = folders.data_subpath("voice_library");
  if (!folder) return fail("Could not find the app's data folder.");
  return folder;
}

// Joins the parts unchecked; checked_sample_path tests the id and the hash first.
fs::path sample_file_path(const fs::path& folder, std::string_view voice_id, std::string_view hash) {
  return folder / "voices" / std::string(voice_id) / fmt::format("{}.wav", hash);
}

namespace {
constexpr const char* kInvalidIdText = "That voice library entry has an invalid id.";
}

Result<fs::path> checked_sample_path(const fs::path& folder, std::string_view voice_id, std::string_view hash) {
  if (!is_valid_entry_id(voice_id) || !is_sample_hash(hash)) return fail(kInvalidIdText);
  return sample_file_path(folder, voice_id, hash);
}

Result<fs::path> checked_voice_folder(const fs::path& folder, std::string_view voice_id) {
  if (!is_valid_entry_id(voice_id)) return fail(kInvalidIdText);
  return folder / "voices" / std::string(voice_id);
}

// No dot or slash can pass, so a valid id is a single path component and never "..".
bool is_valid_entry_id(std::string_view id) {
  return !id.empty() && id.size() <= kMaxEntryIdLength &&
         std::all_of(id.begin(), id.end(), [](char c) { return is_ascii_alnum(c) || c == '-' || c == '_'; });
}

Status check_entry_id(std::string_view id) {
  if (!is_valid_entry_id(id)) return fail(kInvalidIdText);
  return ok();
}

// Uppercase hex is refused, which leaves one spelling, and so one file name, per hash.
bool is_sample_hash(std::string_view hash) {
  return hash.size() == 64 &&
         std::all_of(hash.begin(), hash.end(), [](char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f'); });
}

Result<std::string> clean_entry_name(std::string_view text, std::string_view kind) {
  std::u32string joined;
  bool gap = false;
  for (char32_t c : utf8_to_utf32(text)) {
    if (is_unicode_space(c)) {
      // Leading space leaves no gap because nothing is joined yet, and a trailing gap is never
      // written: "  Deep   Voice " becomes "Deep Voice".
      gap = !joined.empty();
      continue;
    }
    if (gap) joined.push_back(U' ');
    gap = false;
    joined.push_back(c);
  }
  if (joined.empty()) return fail(fmt::format("Give the {} a name.", kind));
  if (joined.size() > kMaxEntryNameChars) return fail(fmt::format("The {} name is longer than 100 characters.", kind));
  return utf32_to_utf8(joined);
}

// Trims before cutting, and cuts whole code points, so no UTF-8 sequence is split.
std::string trim_and_cut(std::string_view text, std::size_t limit) {
  std::u32string chars = utf8_to_utf32(trim(text));
  if (chars.size() > limit) chars.resize(limit);
  return utf32_to_utf8(chars);
}

std::string sample_hash(std::string_view bytes) {
  Sha256 digest;
  digest.update(bytes);
  return digest.finish_hex();
}

}  // namespace quillora
