// Commands of the application shell: the quit handshake, the open-request queue, the
// application folders and the file-manager commands.
#include <filesystem>
#include <system_error>

#include "commands/bindings.h"
#include "core/text.h"
#include "lifecycle.h"
#include "paths.h"
#include "tool_lookup.h"
#include "types.h"

namespace quillora {

namespace {

// A folder answered as text; bytes without a text form become U+FFFD.
Result<Json> folder_answer(const Result<std::filesystem::path>& folder) {
  // The error is passed on before the path is touched, since a failed result holds no path to
  // read.
  if (!folder) return fail(folder.error());
  return Json(lossy_utf8(folder->string()));
}

// The name "models" means the models subfolder of the data folder; any other name is left to
// dependency_dir, which may refuse it. The folder is created when absent, so it can be opened
// before anything has been installed.
Result<std::filesystem::path> folder_of_dependency(const AppFolders& folders, const std::string& dependency) {
  auto folder = dependency == "models" ? folders.data_subpath("models") : dependency_dir(folders, dependency);
  if (!folder) return folder;
  std::error_code error;
  // This overload reports through the error code instead of throwing. Its return value is no use
  // as a test: it is false for a folder that already exists, which is fine here.
  std::filesystem::create_directories(*folder, error);
  if (error) return fail(error.message());
  return folder;
}

}  // namespace

void bind_shell_commands(CommandBindings& bindings) {
  bindings.bind<"acknowledge_quit">([](const auto& in) -> Result<Json> {
    // Needs only the shared state and has no failure to pass on, whereas confirm_quit also takes
    // the host and can fail.
    acknowledge_quit(in.state);
    return Json(nullptr);
  });
  bindings.bind<"confirm_quit">([](const auto& in) -> Result<Json> {
    Status closed = confirm_quit(in.host, in.state);
    if (!closed) return fail(closed.error());
    return Json(nullptr);
  });
  bindings.bind<"take_open_requests">([](const auto& in) -> Result<Json> {
    // Starting from an explicit array makes an empty queue answer [] and not null, so the front
    // end can loop over the answer without a check.
    Json list = Json::array();
    for (const OpenRequest& request : take_open_requests(in.state)) list.push_back(open_request_json(request));
    return list;
  });

  bindings.bind<"get_app_data_dir">([](const auto& in) { return folder_answer(in.state.folders.data_dir()); });
  bindings.bind<"get_models_dir">([](const auto& in) { return folder_answer(in.state.folders.models_dir()); });
  bindings.bind<"get_binaries_dir">([](const auto& in) { return folder_answer(in.state.folders.binaries_dir()); });

  bindings.bind<"open_file_location">([](const auto& in) -> Result<Json> {
    Status shown = reveal_file(arg<"file_path">(in));
    if (!shown) return fail(shown.error());
    return Json(nullptr);
  });
  bindings.bind<"open_dependency_location">([](const auto& in) -> Result<Json> {
    // The folder is resolved and created first; opening it is a second step with its own error,
    // and either error ends the command.
    auto folder = folder_of_dependency(in.state.folders, arg<"dependency">(in));
    if (!folder) return fail(folder.error());
    Status opened = open_folder(*folder);
    if (!opened) return fail(opened.error());
    return Json(nullptr);
  });
}

}  // namespace quillora
