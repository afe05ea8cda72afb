// The repaired copy of a VobSub index, made in a private scratch folder: the user's folder is
// never written, and two conversions of one pair each have their own copy.
#include <stdlib.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>

#include "core/log.h"
#include "core/regex.h"
#include "subtitle_formats.h"
#include "subtitle_ocr/image_convert.h"

namespace quillora::subtitle {
namespace fs = std::filesystem;

namespace {

// A comma with something other than a space after it.
const Regex& unspaced_comma() {
  static const Regex pattern = Regex::fixed(",([^ ])");
  return pattern;
}

// Every match replaced by ", " and the character after the comma.
std::string spaced(std::string_view line) {
  std::string out;
  std::size_t from = 0;
  for (const RegexMatch& match : unspaced_comma().find_all(line)) {
    out.append(line.substr(from, match.begin() - from));
    out += ", ";
    out.append(match.group(line, 1));
    from = match.end();
  }
  out.append(line.substr(from));
  return out;
}

// The lines without their ends ("\n" or "\r\n"); a line end after the last line adds no line.
std::vector<std::string> idx_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
  }
  return lines;
}

// A new folder only this process can reach: "{scratch}/{base}-XXXXXX", mode 0700.
std::optional<fs::path> make_private_folder(const fs::path& scratch, const std::string& base) {
  std::error_code error;
  fs::create_directories(scratch, error);
  std::string pattern = (scratch / (base + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) return std::nullopt;
  return fs::path(pattern);
}

// The ".sub" beside the copy: a hard link, else a symbolic link, else a copy.
std::optional<fs::path> place_sub(const fs::path& sub, const fs::path& target) {
  std::error_code error;
  if (!fs::exists(sub, error)) return std::nullopt;
  fs::create_hard_link(sub, target, error);
  if (!error) return target;
  fs::create_symlink(fs::absolute(sub, error), target, error);
  if (!error) return target;
  fs::copy_file(sub, target, error);
  if (!error) return target;
  return std::nullopt;
}

}  // namespace

RepairedVobSub::RepairedVobSub(fs::path folder, fs::path idx, std::optional<fs::path> sub)
    : folder_(std::move(folder)), idx_(std::move(idx)), sub_(std::move(sub)) {}

RepairedVobSub::RepairedVobSub(RepairedVobSub&& other) noexcept
    : folder_(std::move(other.folder_)), idx_(std::move(other.idx_)), sub_(std::move(other.sub_)) {
  other.folder_.clear();
}

RepairedVobSub::~RepairedVobSub() {
  if (folder_.empty()) return;
  std::error_code error;
  fs::remove_all(folder_, error);  // a failure leaves the folder to the start-up clean-up
}

std::optional<RepairedVobSub> prepare_vobsub_pair(const fs::path& idx_path, const fs::path& scratch) {
  auto text = read_utf8_file(idx_path.string());
  if (!text) return std::nullopt;
  std::vector<std::string> lines = idx_lines(*text);
  const bool needed = std::any_of(lines.begin(), lines.end(),
                                  [](const std::string& line) { return unspaced_comma().search(line); });
  if (!needed) return std::nullopt;
  const std::string stem = idx_path.stem().string();
  if (stem.empty()) return std::nullopt;

  const std::string base = fmt::format("{}_fix_{}", stem, ::getpid());
  auto folder = make_private_folder(scratch, base);
  if (!folder) return std::nullopt;
  std::string repaired;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) repaired += '\n';
    repaired += spaced(lines[i]);
  }
  const fs::path idx = *folder / (base + ".idx");
  if (Status written = write_text_file(idx.string(), repaired); !written) {
    logf("ocr", "Could not repair the VobSub index {}: {}", idx_path.string(), written.error());
    RepairedVobSub discarded(*folder, idx, std::nullopt);  // removes the folder
    return std::nullopt;
  }
  fs::path sub = idx_path;
  sub.replace_extension("sub");
  return RepairedVobSub(*folder, idx, place_sub(sub, *folder / (base + ".sub")));
}

}  // namespace quillora::subtitle
