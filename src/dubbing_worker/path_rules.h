#pragma once
// The path rules over a chosen grammar, on texts. The operations of dubbing_worker.h apply
// the grammar of the platform the program is built for; the Windows grammar stays here as
// a pure function on every platform, so its rules are tested where the program is built.
//
// Windows: "\" and "/" separate; a full path has a drive and a root ("C:\") or one of the
// network and device prefixes (refused); names may not hold ? * : " < > |; names are
// compared after the full Unicode lower-case mapping, drive letters ignoring ASCII case;
// "\\?\" is dropped only by checked_canonical_path.
// Linux: only "/" separates; a full path begins with "/"; there are no prefixes; any
// character but NUL may stand in a name; names are compared byte for byte.
// Both: empty and "." parts are dropped, ".." removes the name before it and may not climb
// above the top folder; the messages are the same.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quillora::dubbing_paths {

enum class PathGrammar { Windows, Linux };

#ifdef _WIN32
inline constexpr PathGrammar kPlatformGrammar = PathGrammar::Windows;
#else
inline constexpr PathGrammar kPlatformGrammar = PathGrammar::Linux;
#endif

// The operations of dubbing_worker.h on texts: a success is the normalised path as text
// ("C:\a\b.wav", "/a/b.wav"); allowed folders are paths in that form.
class PathRules {
 public:
  constexpr explicit PathRules(PathGrammar grammar) : grammar_(grammar) {}

  Result<std::string> check_dubbing_path(std::string_view text) const;
  Result<std::string> check_path_within(std::string_view text, const std::vector<std::filesystem::path>& folders) const;
  Result<std::string> require_wav_path(std::string_view text, const std::vector<std::filesystem::path>& folders) const;
  // The path as text, with unconvertible bytes as U+FFFD and, on Windows, "\\?\" dropped.
  Result<std::string> checked_canonical_path(const std::filesystem::path& path) const;
  Result<std::string> reject_drive_root(std::string_view text) const;

 private:
  PathGrammar grammar_;
};

}  // namespace quillora::dubbing_paths
