/*
 * Takes a command call from the page to its answer. dispatch_command looks up the row and runs it
 * at once, starts it as a task, or first passes it through the job order; these ways meet in
 * run_entry, which reads the arguments and calls the bound body. CommandBindings holds the bodies
 * by name, and TaskTracker counts calls that are not inline so that others can wait for them. For
 * such a call, started() comes before the hand-over and finished() after the answer, and both must
 * happen exactly once.
 */
#include "core/dispatcher.h"

#include <exception>

#include <fmt/format.h>

#include "core/log.h"

namespace quillora {

// Binding a name again replaces the earlier body. The name is not checked against the table here.
void CommandBindings::bind(std::string_view name, CommandHandler handler) {
  handlers_.insert_or_assign(std::string(name), std::move(handler));
}

const CommandHandler* CommandBindings::find(std::string_view name) const {
  auto it = handlers_.find(name);
  return it == handlers_.end() ? nullptr : &it->second;
}

void TaskTracker::started() {
  std::lock_guard lock(mutex_);
  ++running_;
}

// The callback is copied under the lock and called after it is released, so it may use the tracker
// itself. Waiters are woken before it runs: wait_idle promises a count of zero, not that the
// callback has returned.
void TaskTracker::finished() {
  std::function<void()> callback;
  {
    std::lock_guard lock(mutex_);
    --running_;
    callback = on_finished_;
    if (running_ == 0) idle_.notify_all();
  }
  if (callback) callback();
}

std::vector<std::string> CommandBindings::names() const {
  std::vector<std::string> out;
  for (const auto& [name, handler] : handlers_) out.push_back(name);
  return out;
}

std::size_t TaskTracker::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

void TaskTracker::wait_idle() const {
  std::unique_lock lock(mutex_);
  // The predicate covers spurious wake-ups, and returns at once if nothing is running.
  idle_.wait(lock, [this] { return running_ == 0; });
}

// Keeps one callback; a new one replaces it, and an empty function turns it off.
void TaskTracker::on_finished(std::function<void()> callback) {
  std::lock_guard lock(mutex_);
  on_finished_ = std::move(callback);
}

namespace {

// What a command without a body is part of, named for the user. Checked in order; the
// first entry whose prefix starts the command's name wins.
struct FeatureName {
  std::string_view prefix;
  std::string_view feature;
};

// Full names work as prefixes too: "sync_subtitles" also covers sync_subtitles_with_reference.
constexpr FeatureName kFeatures[] = {
    {"diarize_audio", "Speaker detection"},
    {"cancel_diarization", "Speaker detection"},
    {"transcribe_live_phrase", "Live transcription"},
    {"cancel_live_phrase", "Live transcription"},
    {"bible_", "The Bible reader"},
    {"get_ocr_ep_status", "Text recognition (OCR)"},
    {"process_subtitle_detailed", "Subtitle clean-up"},
    {"extract_subtitle", "Subtitle extraction"},
    {"cancel_extract", "Subtitle extraction"},
    {"sync_subtitles", "Subtitle sync"},
    {"cancel_sync", "Subtitle sync"},
    {"embed_", "Embedding into videos"},
    {"cancel_embed", "Embedding into videos"},
    {"audio_waveform", "Audio playback"},
    {"extract_audio_for_playback", "Audio playback"},
    {"prepare_video_preview", "Video preview"},
    {"cached_video_preview", "Video preview"},
    {"cancel_video_preview", "Video preview"},
    {"create_workflow_scratch", "Workflow support"},
    {"remove_workflow_scratch", "Workflow support"},
    {"place_output_file", "Workflow support"},
    {"path_info", "Workflow support"},
    {"extract_audio_track", "Workflow support"},
    {"cancel_workflow_task", "Workflow support"},
    {"youtube_", "YouTube support"},
    {"download_dubbing_runtime", "The dubbing runtime installer"},
};

}  // namespace

std::string not_available_sentence(std::string_view command, Subsystem subsystem) {
  for (const auto& entry : kFeatures)
    if (command.starts_with(entry.prefix)) return fmt::format("{} is not available in this build yet.", entry.feature);
  // Used when no prefix matches: cancel_transcribe falls through to its subsystem and gives
  // "Transcription is not available in this build yet."
  const char* what = "This command";
  switch (subsystem) {
    case Subsystem::Shell: what = "This shell command"; break;
    case Subsystem::Tools: what = "Tool management"; break;
    case Subsystem::Transcription: what = "Transcription"; break;
    case Subsystem::Subtitles: what = "Subtitle processing"; break;
    case Subsystem::ExtractSyncEmbed: what = "Subtitle extraction, sync and embedding support"; break;
    case Subsystem::Media: what = "Media and YouTube support"; break;
    case Subsystem::Dubbing: what = "Dubbing"; break;
    case Subsystem::VoiceLibrary: what = "The voice library"; break;
  }
  return fmt::format("{} is not available in this build yet.", what);
}

namespace {

// Reads the arguments, runs the body and answers: the same steps inline and in a task.
Outcome<Answer> run_entry(CommandContext& context, const CommandSpec& spec, const CommandCall& call) {
  // Arguments are read before the body is looked up, so a malformed call to an unbound command
  // reports the argument error.
  auto args = read_arguments(spec, call.args, context.records);
  if (!args) return fail(args.error().text());
  const CommandHandler* handler = context.bindings.find(spec.name);
  if (handler == nullptr) return fail(not_available_sentence(spec.name, spec.subsystem));
  try {
    return (*handler)(CommandInput{context.state, context.host, call.window, *args});
  } catch (const std::exception& e) {
    logf("dispatch", "{} stopped with an internal error: {}", spec.name, e.what());
    return fail(fmt::format("Internal error in {}: {}", spec.name, e.what()));
  }
}

// Runs the call as a task on the pool. A job's body runs inside a JobStartWatch, so the calls
// queued behind its start go once it has registered its job.
void start_task(CommandContext& context, const CommandSpec& spec, CommandCall call) {
  const bool is_job = spec.run == Run::Job;
  // Copied now because call is moved into the task, and the failure path below still needs the id.
  const CallId id = call.call;
  Status started = context.pool.run([&context, &spec, is_job, call = std::move(call)]() mutable {
    Outcome<Answer> result = [&] {
      if (!is_job) return run_entry(context, spec, call);
      // The watch lives inside this inner lambda, so it is gone before the answer is sent.
      JobStartWatch watch([&context] { context.job_order.job_started(); });
      return run_entry(context, spec, call);
    }();
    call.args = Json();  // the call's arguments are released before the answer goes out
    context.host.answer(call.call, std::move(result));
    context.tasks.finished();
  });
  // The steps the task would have done are done here, so the page still gets an answer, the count
  // goes back down, and calls queued behind a job's start are let go.
  if (!started) {
    logf("dispatch", "could not start {}: {}", spec.name, started.error());
    if (is_job) context.job_order.job_started();
    context.host.answer(id, fail(fmt::format("Could not start {}: {}", spec.name, started.error())));
    context.tasks.finished();
  }
}

}  // namespace

void dispatch_command(CommandContext& context, CommandCall call) {
  const CommandSpec* spec = find_command(call.name);
  if (spec == nullptr) {
    context.host.answer(call.call, fail(fmt::format("command {} not found", call.name)));
    return;
  }
  if (spec->run == Run::Inline) {
    context.host.answer(call.call, run_entry(context, *spec, call));
    return;
  }
  // Counted before the job order sees the call, so wait_idle also covers calls still queued there.
  context.tasks.started();
  if (spec->run == Run::Task) {
    start_task(context, *spec, std::move(call));
    return;
  }
  // The flag tells a job (true) from a cancel (false). spec is captured as a pointer into the
  // constant table, so it outlasts the wait.
  context.job_order.submit(spec->run == Run::Job, [&context, spec, call = std::move(call)]() mutable {
    start_task(context, *spec, std::move(call));
  });
}

}  // namespace quillora
