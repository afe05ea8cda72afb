#pragma once
// A path's folder and final component, and a file name's stem and extension, read from the
// path's bytes the way the plan needs them: a trailing "/" does not start an empty component,
// a root or an empty path has no final component, a bare name lies in the empty folder.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillora {

struct PathParts {
  std::string folder;  // "" for a bare name, "/" for a name in the root
  std::string name;    // the final component ("." and ".." included)
};

// None for an empty path and a root ("/", "//").
std::optional<PathParts> split_final_component(std::string_view path);

struct NameParts {
  std::string stem;
  std::optional<std::string> extension;  // the text after the last dot; "" for "name."
};

// The stem is the name without its last extension; a leading dot does not start an extension
// (".profile" is all stem). None for "." and "..", which name no file.
std::optional<NameParts> split_name(std::string_view name);

// The final component as text for a sentence (invalid UTF-8 replaced); "" when there is none.
std::string final_component_text(const std::filesystem::path& path);

// Whether the file system gives metadata for the path (following a link): nothing there, or
// nothing that can be looked at, counts as free.
bool has_metadata(const std::filesystem::path& path);

}  // namespace quillora
