/*
 * Reads a source tree as plain text, line by line, and reports quoted includes that reach into
 * another module's folder, and cancel sentences written outside their home file or more than once.
 * Both checks walk the same sorted file list and work on paths relative to src. The include check
 * places the file and the header with module_of and compares the two answers; the sentence check
 * pulls the literals out of each line and counts them. Nothing is parsed as C++, so a quoted
 * sentence in a comment counts like one in code.
 */
#include "shape_rules.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

namespace quillora::testing {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> source_files(const fs::path& src) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const auto ext = entry.path().extension();
    if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp")) files.push_back(entry.path());
  }
  // Directory iteration has no fixed order; sorting lets callers compare the answer with a fixed
  // list.
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> lines_of(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The module a path below src belongs to ("transcription/job.cpp" → "transcription",
// "dependencies/installers/ffmpeg.cpp" → "dependencies/installers", "utils.h" → "utils").
std::string module_of(const fs::path& src, const fs::path& relative) {
  const std::vector<fs::path> parts(relative.begin(), relative.end());
  if (parts.size() == 1) return relative.stem().string();
  // Taking the stem puts a sub-module's header and its folder's files together:
  // dependencies/installers.h and dependencies/installers/steps.h both give
  // dependencies/installers. Unless the folder and the header beside it both exist on disk, the
  // path belongs to its top folder.
  const fs::path sub = parts[0] / parts[1].stem();
  if (fs::is_directory(src / sub) && fs::is_regular_file(src / (sub.string() + ".h"))) return sub.string();
  return parts[0].string();
}

// The quoted header of an `#include "a/b.h"` line that names a folder; empty for any other line.
std::string folder_include(const std::string& line) {
  std::string_view text(line);
  const auto start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos || !text.substr(start).starts_with("#include \"")) return {};
  // The 10 is the length of `#include "`, so the view now begins at the header's first character.
  text.remove_prefix(start + 10);
  const auto end = text.find('"');
  if (end == std::string_view::npos) return {};
  const std::string header(text.substr(0, end));
  return header.find('/') == std::string::npos ? std::string() : header;
}

bool allowed_include(const fs::path& src, const std::string& module, const std::string& header) {
  const fs::path path(header);
  if (header.starts_with("core/")) return true;
  // A header without a slash never gets here, so this serves paths such as
  // dependencies/installers.h, where src/dependencies/installers is a folder.
  if (path.extension() == ".h" && fs::is_directory(src / path.parent_path() / path.stem())) return true;  // a module's header
  return module_of(src, path) == module;
}

// The sentence of a string literal that ends "… cancelled", "… stopped" (a full stop may follow):
// a capital letter, then letters and spaces only.
bool is_cancel_sentence(std::string_view text) {
  // Only the local view loses the full stop; the caller counts the literal as written, so "Preview
  // cancelled." and "Preview cancelled" are two different sentences there.
  if (text.ends_with('.')) text.remove_suffix(1);
  // The leading space demands a word before the ending, so a bare "cancelled" fails.
  if (!text.ends_with(" cancelled") && !text.ends_with(" stopped")) return false;
  if (text.empty() || !std::isupper(static_cast<unsigned char>(text.front()))) return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == ' '; });
}

std::vector<std::string> string_literals(const std::string& line) {
  std::vector<std::string> found;
  // Quotes are paired from left to right, and an unpaired last one ends the search.
  for (std::size_t at = line.find('"'); at != std::string::npos;) {
    const auto end = line.find('"', at + 1);
    if (end == std::string::npos) break;
    found.push_back(line.substr(at + 1, end - at - 1));
    at = line.find('"', end + 1);
  }
  return found;
}

}  // namespace

std::vector<std::string> inner_header_includes(const fs::path& src) {
  std::vector<std::string> found;
  for (const fs::path& file : source_files(src)) {
    const fs::path relative = fs::relative(file, src);
    if (relative == "main.cpp") continue;
    const std::string module = module_of(src, relative);
    for (const std::string& line : lines_of(file)) {
      const std::string header = folder_include(line);
      if (!header.empty() && !allowed_include(src, module, header)) {
        found.push_back(relative.string() + " includes " + header);
      }
    }
  }
  return found;
}

std::vector<std::string> misplaced_cancel_sentences(const fs::path& src, const fs::path& home) {
  std::vector<std::string> found;
  std::map<std::string, int> written;
  for (const fs::path& file : source_files(src)) {
    const fs::path relative = fs::relative(file, src);
    const auto lines = lines_of(file);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      for (const std::string& literal : string_literals(lines[i])) {
        if (!is_cancel_sentence(literal)) continue;
        // Counted before the test for home, so one copy in home and one elsewhere give both a
        // place line and "is written 2 times".
        ++written[literal];
        if (relative != home) {
          found.push_back(relative.string() + ":" + std::to_string(i + 1) + " writes \"" + literal + "\"");
        }
      }
    }
  }
  for (const auto& [sentence, times] : written) {
    if (times > 1) found.push_back("\"" + sentence + "\" is written " + std::to_string(times) + " times");
  }
  return found;
}

}  // namespace quillora::testing
