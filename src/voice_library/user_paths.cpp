// The checks of paths that reach the library from the user.
#include "core/text.h"
#include "dubbing_worker.h"
#include "voice_library.h"

namespace quillora {
namespace fs = std::filesystem;

// Leaves the checking to the dubbing path rules and only rewords their message, so "cannot be used
// for dubbing" ends as "cannot be used". Each replacement shortens the sentence, so the loop ends.
Result<fs::path> check_user_path(std::string_view text) {
  auto checked = check_dubbing_path(text);
  if (checked) return checked;
  std::string sentence = checked.error();
  constexpr std::string_view kDubbing = "cannot be used for dubbing";
  for (auto at = sentence.find(kDubbing); at != std::string::npos; at = sentence.find(kDubbing, at)) {
    sentence.replace(at, kDubbing.size(), "cannot be used");
  }
  return fail(std::move(sentence));
}

Result<fs::path> check_copy_destination(const AppFolders& folders, std::string_view destination) {
  auto projects = folders.data_subpath("dubbing_projects");
  if (!projects) return fail("Could not find the app's data folder.");
  auto root = checked_canonical_path(*projects);
  if (!root) return root;
  // The destination must lie within the projects folder, whose canonical form is the root compared
  // against.
  auto target = check_path_within(destination, {*root});
  if (!target) return target;
  // Compared in lower case, so ".WAV" passes too; a name without an extension is refused.
  if (to_lower_ascii(target->extension().native()) != ".wav") return fail("A voice sample is copied to a WAV file.");
  return target;
}

}  // namespace quillora
