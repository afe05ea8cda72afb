// Commands of the voice library.
#include <fmt/format.h>

#include <exception>

#include "commands/bindings.h"
#include "types.h"
#include "voice_library.h"

namespace quillora {

namespace {

// The frame of every library command's work: the library folder, the library lock until the
// last file step, and a fault inside the work answered here with the library's own sentence.
template <class Work>
Result<Json> library_job(AppState& state, Work&& work) {
  // The folder lookup, the lock and the work all sit inside the try, so a JSON conversion that
  // throws in one of the record helpers below also ends as an error answer and does not leave the
  // command body.
  try {
    auto folder = voice_library_folder(state.folders);
    // A missing folder is answered before the lock is taken, so this failure never waits for
    // another library command.
    if (!folder) return fail(folder.error());
    // The lock is a local of the try block: the result of the work is complete before it is
    // released, and on an exception it is released before a handler runs.
    auto lock = lock_library();
    return work(Library{*folder, library_clock()});
  } catch (const std::exception& e) {
    return fail(fmt::format("The voice library stopped unexpectedly: {}", e.what()));
  } catch (...) {
    // Reached by a thrown object that does not derive from std::exception, which has no what() to
    // quote.
    return fail("The voice library stopped unexpectedly: an unknown fault");
  }
}

// For library steps that yield only success or an error: success becomes JSON null, and an error
// keeps its text.
Result<Json> nothing(const Status& status) {
  if (!status) return fail(status.error());
  return Json(nullptr);
}

// The records as their readers left them: every field present, absent optional ones null.
std::optional<std::string> optional_text(const Json& value) {
  // Null and empty text stay apart: null gives no value, while "" gives a value holding an empty
  // string.
  if (value.is_null()) return std::nullopt;
  return value.get<std::string>();
}

// Null means that no origin was given, so only a real text reaches origin_from_text.
std::optional<VoiceOrigin> optional_origin(const Json& value) {
  if (value.is_null()) return std::nullopt;
  return origin_from_text(value.get<std::string>());
}

// Indexing a const JSON object with a key it lacks is undefined in nlohmann::json, so this relies
// on the record's reader having filled in every field. A field added here must be added to the
// shape of the record too.
AddSampleRequest add_sample_request_of(const Json& record) {
  AddSampleRequest request;
  request.voice_id = optional_text(record["voiceId"]);
  request.name = optional_text(record["name"]);
  request.origin = optional_origin(record["origin"]);
  request.label = record["label"].get<std::string>();
  request.cast_ids = record["castIds"].get<std::vector<std::string>>();
  request.make_speaking = record["makeSpeaking"].get<bool>();
  return request;
}

// Only the voice id is required. Each other field may be null, which leaves that part of the edit
// without a value.
VoiceEdit voice_edit_of(const Json& record) {
  VoiceEdit edit;
  edit.voice_id = record["voiceId"].get<std::string>();
  edit.name = optional_text(record["name"]);
  edit.notes = optional_text(record["notes"]);
  edit.origin = optional_origin(record["origin"]);
  edit.speaking_sample = optional_text(record["speakingSample"]);
  // Null leaves cast_ids as VoiceEdit initialises it, while an empty array is assigned as an empty
  // list, so "not given" and "no casts" take different ways.
  if (!record["castIds"].is_null()) edit.cast_ids = record["castIds"].get<std::vector<std::string>>();
  return edit;
}

ExportSelection export_selection_of(const Json& record) {
  // The values are matched by position, and both lists have the same type: swapping them would
  // still compile and would export the wrong selection.
  return ExportSelection{record["everything"].get<bool>(), record["voiceIds"].get<std::vector<std::string>>(),
                         record["castIds"].get<std::vector<std::string>>()};
}

}  // namespace

void bind_voice_library_commands(CommandBindings& bindings) {
  bindings.bind<"voice_library_list">([](const auto& in) -> Result<Json> {
    return library_job(in.state, [](const Library& library) -> Result<Json> {
      // Listing needs only the folder, so the clock in Library goes unused here.
      auto view = list_library(library.folder);
      if (!view) return fail(view.error());
      return library_view_json(*view);
    });
  });
  bindings.bind<"voice_library_add_sample">([](const auto& in) -> Result<Json> {
    // The path is checked outside library_job, so a refused path is answered without touching the
    // folder or the lock. Exceptions from this check are not covered by the job's handlers.
    auto source = check_user_path(arg<"source_path">(in));
    if (!source) return fail(source.error());
    return library_job(in.state, [&](const Library& library) -> Result<Json> {
      // The source is read while the lock is held, so a slow read keeps other library commands
      // waiting. A failed read returns before the request is converted or add_sample is called.
      auto bytes = read_sample_source(*source);
      if (!bytes) return fail(bytes.error());
      auto added = add_sample(library, add_sample_request_of(arg<"request">(in)), *bytes);
      if (!added) return fail(added.error());
      return added_sample_json(*added);
    });
  });
  bindings.bind<"voice_library_edit_voice">([](const auto& in) -> Result<Json> {
    // Capturing by reference is sound because library_job runs the work before it returns; the
    // call and its arguments outlive the lambda.
    return library_job(in.state, [&](const Library& library) {
      return nothing(edit_voice(library, voice_edit_of(arg<"edit">(in))));
    });
  });
  bindings.bind<"voice_library_remove_sample">([](const auto& in) -> Result<Json> {
    return library_job(in.state, [&](const Library& library) {
      // A sample is addressed by its voice and its hash together.
      return nothing(remove_sample(library, arg<"voice_id">(in), arg<"hash">(in)));
    });
  });
  bindings.bind<"voice_library_delete_voice">([](const auto& in) -> Result<Json> {
    return library_job(in.state,
                       [&](const Library& library) { return nothing(delete_voice(library, arg<"voice_id">(in))); });
  });
  bindings.bind<"voice_library_save_cast">([](const auto& in) -> Result<Json> {
    return library_job(in.state, [&](const Library& library) -> Result<Json> {
      // Saving answers with the cast that save_cast returned, where the edit and delete commands
      // answer null.
      auto cast = save_cast(library, arg<"cast_id">(in), arg<"name">(in), arg<"voice_ids">(in));
      if (!cast) return fail(cast.error());
      return cast_json(*cast);
    });
  });
  bindings.bind<"voice_library_delete_cast">([](const auto& in) -> Result<Json> {
    return library_job(in.state,
                       [&](const Library& library) { return nothing(delete_cast(library, arg<"cast_id">(in))); });
  });
  bindings.bind<"voice_library_copy_sample">([](const auto& in) -> Result<Json> {
    // This check also receives the application's folders, unlike check_user_path, which sees the
    // path alone. It runs before the lock is taken.
    auto target = check_copy_destination(in.state.folders, arg<"destination">(in));
    if (!target) return fail(target.error());
    return library_job(in.state, [&](const Library& library) {
      return nothing(copy_sample_to(library.folder, arg<"voice_id">(in), arg<"hash">(in), *target));
    });
  });
  bindings.bind<"voice_library_export">([](const auto& in) -> Result<Json> {
    auto destination = check_user_path(arg<"destination">(in));
    if (!destination) return fail(destination.error());
    return library_job(in.state, [&](const Library& library) -> Result<Json> {
      // The selection is converted within the job, so a conversion that throws is answered with
      // the library's own sentence.
      auto exported = export_pack(library, export_selection_of(arg<"selection">(in)), *destination);
      if (!exported) return fail(exported.error());
      return export_result_json(*exported);
    });
  });
  bindings.bind<"voice_library_inspect_pack">([](const auto& in) -> Result<Json> {
    auto path = check_user_path(arg<"path">(in));
    if (!path) return fail(path.error());
    return library_job(in.state, [&](const Library& library) -> Result<Json> {
      // Inspecting is handed the folder alone, while the import below is handed the whole Library
      // with its clock.
      auto summary = inspect_pack(library.folder, *path);
      if (!summary) return fail(summary.error());
      return pack_summary_json(*summary);
    });
  });
  bindings.bind<"voice_library_import">([](const auto& in) -> Result<Json> {
    auto path = check_user_path(arg<"path">(in));
    if (!path) return fail(path.error());
    return library_job(in.state, [&](const Library& library) -> Result<Json> {
      // The pack is read again from its path; nothing is carried over from an earlier inspect
      // call.
      auto imported = import_pack(library, *path);
      if (!imported) return fail(imported.error());
      return import_result_json(*imported);
    });
  });
}

}  // namespace quillora
