// The embedding job: validation, the tool claim, work files, the plan, FFmpeg into a
// temporary output, the check of the result and the rename into place.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <map>
#include <system_error>

#include "core/host.h"
#include "core/job_registry.h"
#include "core/log.h"
#include "core/process.h"
#include "core/text.h"
#include "embed.h"
#include "embed/path_parts.h"
#include "subtitles.h"
#include "tool_lookup.h"
#include "types.h"
#include "utils.h"

namespace quillora {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kEvent = "embed-progress";
constexpr std::string_view kPreparing = "Preparing…";
constexpr std::string_view kFfmpegMissing = "FFmpeg is not installed. Download it from Settings → Dependencies first.";
// Enough of ffprobe's answer about one audio stream.
constexpr std::size_t kProbeErrorBound = std::size_t{64} << 10;
// A new file's rename gives way to files that keep appearing at most this many times.
constexpr int kRenameAttempts = 64;

// Compared exactly with the request's format, so "SRT" in capitals is refused. The accepted text
// also goes into the work file's name.
constexpr std::string_view kSubtitleFormats[] = {"srt", "ass", "ssa", "vtt"};

std::string system_text(std::error_code error) { return error.message(); }

// ----- who writes which video ------------------------------------------------
// A replace renames over the video at its end; any other job reading that video meanwhile
// would be silently undone (or would undo it). So a replace runs alone on its video, while
// new-file jobs on one video may run side by side. Videos are compared by resolved path.

class VideoWriters {
 public:
  // `jobs` counts each claim on the video, replacing ones included. A replace is admitted only
  // when `jobs` is 0, so while `replacing` is 1, `jobs` is 1 as well.
  struct Count {
    int jobs = 0;
    int replacing = 0;
  };

  // Never waits: a conflict returns false at once. Two new-file jobs on one video give jobs 2,
  // replacing 0, and a replace is then refused until both have released. A running replace refuses
  // any further claim.
  bool claim(const std::string& key, bool replace) {
    std::lock_guard lock(mutex_);
    Count& count = counts_[key];
    if (count.replacing > 0 || (replace && count.jobs > 0)) {
      if (count.jobs == 0) counts_.erase(key);
      return false;
    }
    ++count.jobs;
    if (replace) ++count.replacing;
    return true;
  }

  // Must get the same key and `replace` value as the successful claim, or the counts go out of
  // step. The entry goes with its last job, so the map holds only videos being worked on.
  void release(const std::string& key, bool replace) {
    std::lock_guard lock(mutex_);
    auto found = counts_.find(key);
    if (found == counts_.end()) return;
    --found->second.jobs;
    if (replace) --found->second.replacing;
    if (found->second.jobs <= 0) counts_.erase(found);
  }

 private:
  std::mutex mutex_;
  std::map<std::string, Count> counts_;
};

// One table for the whole process, since claims only exclude each other when they meet in the same
// map. The static local is built on first use, which C++ makes thread-safe.
VideoWriters& video_writers() {
  static VideoWriters writers;
  return writers;
}

// Owns a claim that has already been made: the constructor only takes it over, and the destructor
// gives it back. Copying is deleted because a second copy would release the same claim twice.
class VideoWriterClaim {
 public:
  VideoWriterClaim(std::string key, bool replace) : key_(std::move(key)), replace_(replace) {}
  ~VideoWriterClaim() { video_writers().release(key_, replace_); }
  VideoWriterClaim(const VideoWriterClaim&) = delete;
  VideoWriterClaim& operator=(const VideoWriterClaim&) = delete;

 private:
  std::string key_;
  bool replace_;
};

// Symbolic links and ".." are resolved, so a link and the file it points to give the same key. If
// resolving fails, the key is the absolute path tidied as text only, which does not see through
// links.
std::string resolved_video_key(const std::string& video_path) {
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(fs::absolute(fs::path(video_path), error), error);
  if (error) resolved = fs::absolute(fs::path(video_path), error).lexically_normal();
  return resolved.native();
}

// The claim is made first and wrapped only on success, so a refused job never releases what
// another job holds. The pointer can be moved through the Result without a release on the way.
Result<std::unique_ptr<VideoWriterClaim>> claim_video(const std::string& video_path, bool replace) {
  std::string key = resolved_video_key(video_path);
  if (!video_writers().claim(key, replace)) {
    return fail(fmt::format("Another job is already writing {}. Wait for it to finish, then try again.",
                            final_component_text(video_path)));
  }
  return std::make_unique<VideoWriterClaim>(std::move(key), replace);
}

// ----- steps -----------------------------------------------------------------

Status validate_request(const EmbedRequest& request) {
  if (request.subtitles.empty() && request.audio.empty()) {
    return fail("Choose at least one subtitle or audio track to add.");
  }
  for (const EmbedSubtitle& subtitle : request.subtitles) {
    if (trim(subtitle.content).empty()) return fail("One of the subtitle files is empty.");
    if (std::ranges::find(kSubtitleFormats, subtitle.format) == std::end(kSubtitleFormats)) {
      return fail(fmt::format("Cannot embed .{} subtitles; use SRT, ASS or WebVTT.", subtitle.format));
    }
  }
  for (const EmbedAudio& audio : request.audio) {
    std::error_code error;
    // The error_code form does not throw: a missing file, a folder and a path that cannot be
    // examined all give false and end in the same sentence.
    if (!fs::is_regular_file(fs::path(audio.path), error)) {
      return fail(fmt::format("The audio file {} is missing. Mix the dub again.", final_component_text(audio.path)));
    }
  }
  return {};
}

struct Programs {
  fs::path ffmpeg;
  fs::path ffprobe;
};

// The program's own FFmpeg, else (on Linux) the system's on PATH, as every other job finds it.
Result<Programs> find_programs(const AppFolders& folders) {
  auto ffmpeg = find_tool_program(folders, "ffmpeg");
  if (!ffmpeg) return fail(ffmpeg.error());
  auto ffprobe = find_tool_program(folders, "ffprobe");
  if (!ffprobe) return fail(ffprobe.error());
  // The lookup has two kinds of bad answer: an error, passed on above with its own text, and an
  // empty result, which means not installed and gets the sentence that tells the user where to
  // download it.
  if (!*ffmpeg || !*ffprobe) return fail(std::string(kFfmpegMissing));
  return Programs{(*ffmpeg)->path, (*ffprobe)->path};
}

// Drops each mark at the start, not just one: two marks followed by "1" leave "1". The result is a
// view into the caller's text, which must outlive it.
std::string_view without_leading_boms(std::string_view content) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  while (content.starts_with(kBom)) content.remove_prefix(kBom.size());
  return content;
}

// Each subtitle's content in its work file; the files go when the list is dropped.
Result<std::vector<TempFile>> write_work_files(const AppFolders& folders, const std::vector<EmbedSubtitle>& subtitles) {
  // One stamp serves the whole list, and the index `i` tells the files of this run apart.
  const RunStamp stamp = next_run_stamp();
  std::vector<TempFile> files;
  for (std::size_t i = 0; i < subtitles.size(); ++i) {
    auto file = temp_path(folders, embed_work_file_name(stamp, i, subtitles[i].format));
    if (!file) return fail(file.error());
    const fs::path path = file->path();
    // The list takes ownership before anything is written, so a failed write below also removes
    // this file along with the earlier ones. The path was copied first because `file` is moved
    // from here.
    files.push_back(std::move(*file));
    std::string_view content = without_leading_boms(subtitles[i].content);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closing flushes the buffer, so a full disk may show up only here. Left to the destructor,
    // that error would be lost and FFmpeg would read a cut-short subtitle.
    if (out) out.close();
    if (!out) {
      return fail(fmt::format("Failed to prepare the subtitle: {}", system_text(std::error_code(errno, std::system_category()))));
    }
  }
  return files;
}

// Reads {"streams":[{"channels":6}]} as 6. Broken JSON, an empty stream list, a missing count or a
// count given as text all give none, which the caller reports as a file without readable audio.
std::optional<std::uint32_t> channels_from_probe(std::string_view json) {
  auto answer = parse_json(json);
  if (!answer || !answer->is_object()) return std::nullopt;
  auto streams = answer->find("streams");
  if (streams == answer->end() || !streams->is_array() || streams->empty()) return std::nullopt;
  const Json& first = streams->front();
  if (!first.is_object()) return std::nullopt;
  auto channels = first.find("channels");
  if (channels == first.end() || !channels->is_number_integer()) return std::nullopt;
  const auto value = channels->get<std::int64_t>();
  // Checked in 64 bits before narrowing: 4294967296 would otherwise become 0.
  if (value < 1 || value > std::int64_t{UINT32_MAX}) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// Keeps the order of the request, because build_embed_ffmpeg_args numbers FFmpeg's inputs and the
// new audio tracks by position. The first unreadable file ends the job.
Result<std::vector<EmbedAudioInput>> probe_audio_inputs(const fs::path& ffprobe, const std::vector<EmbedAudio>& audio) {
  std::vector<EmbedAudioInput> inputs;
  for (const EmbedAudio& file : audio) {
    auto channels = probe_audio_channels(ffprobe, file.path);
    if (!channels) return fail(channels.error());
    inputs.push_back(EmbedAudioInput{file, *channels});
  }
  return inputs;
}

// Shows that the folder can be written to before a long copy starts. An existing file at the path
// is emptied, not refused, and O_CLOEXEC keeps the descriptor out of programs started meanwhile.
std::error_code create_empty_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return {errno, std::system_category()};
  ::close(fd);
  return {};
}

// On one file system the target changes from the old file to the new one in a single step. Across
// file systems rename fails with EXDEV, and nothing is copied instead.
std::error_code rename_over(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return {errno, std::system_category()};
  return {};
}

// Renames without ever replacing a file at `to` (EEXIST then); a file system without the
// no-replace rename gets a hard link and an unlink, which fails the same way.
std::error_code rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  const int error = errno;
  // These three codes mean that the kernel or the file system does not offer the flag. Anything
  // else is a real answer, above all EEXIST, which move_to_new_file needs to see to try another
  // name.
  if (error != EINVAL && error != ENOSYS && error != ENOTSUP) return {error, std::system_category()};
  // After the link both names lead to the same file, so removing the old name loses no data. The
  // result of the unlink is not looked at, since the file already has its final name by then.
  if (::link(from.c_str(), to.c_str()) != 0) return {errno, std::system_category()};
  ::unlink(from.c_str());
  return {};
}

// Empty text and text that is not valid UTF-8 count as missing, so a name built from the result is
// never blank or broken.
std::string text_or(const std::optional<std::string>& text, std::string_view fallback) {
  if (!text || text->empty() || !is_valid_utf8(*text)) return std::string(fallback);
  return *text;
}

// The new file's final name: the plan, or the next free name when something took it.
Result<fs::path> move_to_new_file(const fs::path& temp_output, const fs::path& planned, const fs::path& folder) {
  const auto parts = split_final_component(planned.native());
  const auto name = parts ? split_name(parts->name) : std::nullopt;
  const std::string base = text_or(name ? std::optional(name->stem) : std::nullopt, "video");
  const std::string extension = text_or(name ? name->extension : std::nullopt, "mkv");
  // The planned name was chosen before FFmpeg ran, and another program may have taken it since.
  fs::path target = has_metadata(planned) ? unique_output_path(folder, base, extension) : planned;
  for (int attempt = 1;; ++attempt) {
    std::error_code error = rename_no_replace(temp_output, target);
    if (!error) return target;
    // Finding a free name and renaming to it are separate steps, so a name can be taken in
    // between; the no-replace rename settles it. Only that case is tried again: other errors end
    // at once, and the 64th collision gives up.
    if (error != std::errc::file_exists || attempt == kRenameAttempts) {
      return fail(fmt::format("Could not name the new file {}: {}", final_component_text(target), system_text(error)));
    }
    target = unique_output_path(folder, base, extension);
  }
}

// Sends "embedding" with the whole percentage each time it changes.
ToolLineHandler embed_progress_task(Host& host, std::string window, std::string video, double duration,
                                    std::string message) {
  // Held through a shared pointer so that copies of the handler share one last value. Starting at
  // -1 lets a first 0 percent through.
  struct Last {
    std::mutex mutex;
    std::int32_t percentage = -1;
  };
  auto last = std::make_shared<Last>();
  // `host` is captured by reference and must outlive the handler; the texts are owned by it.
  return [&host, window = std::move(window), video = std::move(video), duration, message = std::move(message),
          last](std::string_view line) {
    // FFmpeg's progress output is a run of key=value lines, and those without a usable time are
    // passed over.
    auto time = parse_ffmpeg_out_time(line);
    if (!time) return;
    auto percentage = ffmpeg_progress_percent(*time, duration);
    if (!percentage) return;
    {
      // The lock covers only the compare and store. The event is sent after it is released, so a
      // slow window does not hold up another line.
      std::lock_guard lock(last->mutex);
      if (last->percentage == *percentage) return;
      last->percentage = *percentage;
    }
    host.emit_to_window(window, kEvent, embed_progress_json(video, "embedding", *percentage, message));
  };
}

// mkvpropedit, which MKVToolNix installs beside mkvextract; none when it is not there.
std::optional<fs::path> mkvpropedit_path(const AppFolders& folders) {
  // A failed lookup counts as not installed, because the caller can finish the job without this
  // program.
  auto mkvextract = find_tool_program(folders, "mkvextract");
  if (!mkvextract || !*mkvextract) return std::nullopt;
  fs::path program = (*mkvextract)->path.parent_path() / "mkvpropedit";
  std::error_code error;
  if (!fs::is_regular_file(program, error)) return std::nullopt;
  return program;
}

// Gives the tracks of the Matroska `result` the languages FFmpeg could not write.
OutcomeStatus keep_track_languages(const AppFolders& folders, const JobHandle& job, const fs::path& video,
                                   const StreamSummary& original, const EmbedRequest& request, const fs::path& result) {
  // The languages are read from the source video, while the edits are applied to `result`. With no
  // edits the function ends here, so mkvpropedit is needed only when there is something to write.
  std::vector<std::string> edits = track_language_edits(matroska_track_languages(video), original, request);
  if (edits.empty()) return {};
  auto program = mkvpropedit_path(folders);
  if (!program) {
    // A missing program costs only the finer language codes, so the job goes on. A program that
    // ran and failed ends the job, as it edits the file in place.
    log_line("embed", "mkvpropedit is not installed: the tracks keep only their three-letter language codes");
    return {};
  }
  std::vector<std::string> args = {"--quiet", result.native()};
  args.insert(args.end(), edits.begin(), edits.end());
  auto run = run_tool_process(*program, args, job);
  // Passed on whole rather than as text, so that run_embed_job can still tell a cancelled run from
  // a failed one.
  if (!run) return std::unexpected(std::move(run.error()));
  if (run->exit_code == 0 || run->exit_code == 1) return {};  // 1: warnings only
  // MKVToolNix programs normally print their errors to standard output, so stderr is used only
  // when that is blank.
  std::string said = trim(lossy_utf8(run->stdout_bytes)).empty() ? run->stderr_text : lossy_utf8(run->stdout_bytes);
  logf("embed", "mkvpropedit failed ({}): {}", run->exit_code, said);
  return fail(std::string(
      "The new file's track languages could not be set, so it was discarded and nothing was changed."));
}

// Stops at the largest 32-bit value instead of wrapping round to a small count.
std::uint32_t count(std::size_t n) { return static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX)); }

}  // namespace

EmbedFileOps default_embed_file_ops() { return EmbedFileOps{create_empty_file, rename_over}; }

Json embed_progress_json(std::string_view video, std::string_view status, std::optional<std::int32_t> percentage,
                         std::string_view message) {
  Json payload = Json::object();
  payload["video"] = std::string(video);
  payload["status"] = std::string(status);
  // The key is present even without a value: null stands for progress that is not known, which
  // differs from 0.
  payload["percentage"] = percentage ? Json(*percentage) : Json(nullptr);
  payload["message"] = std::string(message);
  return payload;
}

// Asks about "a:0", the same first audio stream that build_embed_ffmpeg_args maps from each added
// file, so the bitrate is worked out for the track that is really used.
Result<std::uint32_t> probe_audio_channels(const fs::path& ffprobe, const fs::path& audio) {
  ProcessSpec spec;
  spec.program = ffprobe;
  spec.args = {"-v", "error", "-select_streams", "a:0", "-print_format", "json", "-show_entries", "stream=channels",
               audio.native()};
  spec.capture_stdout = true;
  spec.stderr_tail_lines = 0;
  spec.stderr_capture_bytes = kProbeErrorBound;
  ProcessResult result = run_process(spec);
  // Separates a program that could not be run from one that ran and found no usable audio; the
  // second case covers a failing exit as well as an answer without a channel count.
  if (result.outcome == ProcessOutcome::FailedToStart || result.outcome == ProcessOutcome::WaitFailed) {
    return fail(fmt::format("Failed to run FFprobe: {}", result.start_error));
  }
  auto channels = result.succeeded() ? channels_from_probe(result.stdout_text) : std::nullopt;
  if (!channels) return fail(fmt::format("{} has no audio that FFmpeg can read.", final_component_text(audio)));
  return *channels;
}

// Each resource is held by a local, so any early return gives back the temporary output, work
// files, video claim and tool claim in reverse order. The steps up to the final rename write only
// to other files, which is why the error sentences can promise an unchanged original.
Outcome<std::string> embed_tracks(Host& host, AppState& state, const std::string& window, const EmbedRequest& request,
                                  const EmbedFileOps& ops) {
  if (auto valid = validate_request(request); !valid) return fail(valid.error());
  // Claimed before the programs are looked up, so the paths are found and used under the same
  // claim.
  auto tools = state.tool_locks.claim_tools({"ffmpeg"});
  if (!tools) return fail(tools.error());
  auto programs = find_programs(state.folders);
  if (!programs) return fail(programs.error());
  const bool replace = request.options.output == EmbedOutput::Replace;
  auto writer = claim_video(request.video_path, replace);
  if (!writer) return fail(writer.error());

  auto work_files = write_work_files(state.folders, request.subtitles);
  if (!work_files) return fail(work_files.error());
  JobHandle job = register_job(state.media_jobs, request.video_path);

  const bool adds_audio = !request.audio.empty();
  const std::string message = adds_audio ? "Copying the video with the new tracks…" : "Copying the video with the subtitles…";
  const std::string_view action = adds_audio ? kAddTracksAction : kEmbedSubtitlesAction;
  auto journal_folder = state.folders.data_subpath(kEmbedJournalFolder);

  const fs::path video(request.video_path);
  // Needed for a replace too: the plan supplies the container and the folder for the temporary
  // output.
  auto plan = plan_embed_output(video, replace, adds_audio ? kEmbedTagDubbed : kEmbedTagSubs);
  if (!plan) return fail(plan.error());
  auto original = probe_stream_summary(programs->ffprobe, video);
  if (!original) return fail(original.error());
  auto audio_inputs = probe_audio_inputs(programs->ffprobe, request.audio);
  if (!audio_inputs) return fail(audio_inputs.error());

  const auto output_parts = split_final_component(plan->output.native());
  if (!output_parts) return fail("The video has no folder.");
  const fs::path folder(output_parts->folder);
  const fs::path temp_output = embedding_temp_path(plan->output, next_run_stamp());

  // The entry is made before the file it names and, declared first, dropped after it.
  std::optional<EmbedJournalEntry> journal;
  // The journal is optional: without its folder the job runs on with no entry.
  if (journal_folder) journal = write_embed_journal_entry(*journal_folder, temp_output);
  TempFile temp_guard(temp_output);
  // FFmpeg later writes over this empty file, which the "-y" in its arguments allows.
  if (std::error_code error = ops.create_empty(temp_output)) {
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted) {
      return fail(fmt::format("Cannot write in {}. Choose a folder you can write to, or copy the video somewhere first.",
                              lossy_utf8(folder.native())));
    }
    return fail(fmt::format("Cannot create a file in {}: {}", lossy_utf8(folder.native()), system_text(error)));
  }

  EmbedInputs inputs;
  // Files and subtitles must keep the same order, as the argument builder pairs file `j` with the
  // format, language and title of subtitle `j`.
  for (const TempFile& file : *work_files) inputs.subtitle_files.push_back(file.path());
  inputs.subtitles = request.subtitles;
  inputs.audio = *audio_inputs;
  inputs.keep_original_audio = request.keep_original_audio;
  const auto args =
      build_embed_ffmpeg_args(video, inputs, request.options, plan->container, *original, temp_output);
  auto run = run_tool_process(programs->ffmpeg, args, job,
                              embed_progress_task(host, window, request.video_path, original->duration, message));
  if (!run) return std::unexpected(std::move(run.error()));
  // Out of memory, FFmpeg may end with 0 and a cut-short file: that is its failure, not the check's.
  if (run->exit_code != 0 || ffmpeg_ran_out_of_memory(run->stderr_text))
    return fail(describe_ffmpeg_failure(run->stderr_text, run->exit_code, action));

  // Done on the temporary file before the check, so a failed edit discards that file and the check
  // sees the tracks as they will be delivered.
  if (plan->container == EmbedContainer::Matroska) {
    auto kept = keep_track_languages(state.folders, job, video, *original, request, temp_output);
    if (!kept) return std::unexpected(std::move(kept.error()));
  }

  // A video with 2 subtitle tracks and 1 added must end with 3, or with 1 when the existing ones
  // are removed.
  const std::uint32_t expected_subtitles =
      (request.options.remove_existing ? 0 : original->subtitle_streams) + count(request.subtitles.size());
  // Follows the builder's rule for kept audio: with nothing added, the original tracks stay
  // whatever the request says. With 2 original tracks, 1 added and the originals not kept, 1 is
  // expected. If the two rules drift apart, good results fail the check.
  const std::uint32_t expected_audio =
      (request.keep_original_audio || !adds_audio ? original->audio_streams : 0) + count(request.audio.size());
  auto result = probe_stream_summary(programs->ffprobe, temp_output);
  if (!result) return fail(result.error());
  // The last gate before the rename: a run that ended well but lost a track is stopped here.
  if (auto complaint = check_embedded_streams(*original, *result, expected_audio, expected_subtitles)) {
    return fail(fmt::format("The result failed its check, so it was discarded and nothing was changed: {}.",
                            *complaint));
  }

  fs::path target = plan->output;
  if (replace) {
    if (std::error_code error = ops.replace(temp_output, video)) {
      return fail(fmt::format(
          "Could not replace {} ({}). It may be open in a player or another program; close it and try again. The "
          "original is unchanged.",
          final_component_text(video), system_text(error)));
    }
    target = video;
  } else {
    auto moved = move_to_new_file(temp_output, plan->output, folder);
    if (!moved) return fail(moved.error());
    target = *moved;
  }
  // Only now has the file left its temporary name. Until this point the guard stays armed, so each
  // failed return above removes the unfinished output.
  temp_guard.disarm();
  // Bytes that are not valid UTF-8 are replaced, so for such a name the text suits display but may
  // not open the file.
  return lossy_utf8(target.native());
}

// Sends one "embedding" event before anything is checked and one closing event, "completed" or
// "error", so even a refused request reaches an end in the window. The caller gets the same
// outcome as the return value.
Outcome<std::string> run_embed_job(Host& host, AppState& state, const std::string& window,
                                   const EmbedRequest& request, std::string_view cancelled_sentence,
                                   const EmbedFileOps& ops) {
  host.emit_to_window(window, kEvent, embed_progress_json(request.video_path, "embedding", std::nullopt, kPreparing));
  // By the time this returns, the claims and work files are gone, so a new job on the same video
  // can start as soon as the closing event arrives.
  Outcome<std::string> result = embed_tracks(host, state, window, request, ops);
  if (result) {
    const std::string saved = fmt::format("Saved as {}", final_component_text(*result));
    host.emit_to_window(window, kEvent, embed_progress_json(request.video_path, "completed", 100, saved));
  } else {
    // A cancelled job also closes with the status "error"; only the sentence differs, and the
    // caller supplies it.
    const std::string sentence =
        result.error().cancelled() ? std::string(cancelled_sentence) : result.error().sentence;
    host.emit_to_window(window, kEvent, embed_progress_json(request.video_path, "error", std::nullopt, sentence));
  }
  return result;
}

}  // namespace quillora
