// Speech windows measured on the separated stems: how loud the active 20 ms blocks of the
// dialogue are, how much of the window they fill, and how loud the background is beneath.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/blocking_step.h"
#include "core/text.h"
#include "dubbing_media.h"
#include "dubbing_worker.h"

namespace quillora {

namespace fs = std::filesystem;

namespace {

// A block is active speech above this mean square (-50 dBFS).
constexpr double kActiveLevel = 1e-5;
// Five blocks of 20 ms are 100 ms of speech. With fewer, speech_db stays at kSilenceDb, though
// active_fraction still counts them.
constexpr std::size_t kMinActiveBlocks = 5;
// Stands for silence, whose logarithm would be minus infinity, and is the floor for the
// background.
constexpr double kSilenceDb = -120;
// How far a window may run past the end of a stem, in seconds.
constexpr double kWindowEndTolerance = 0.1;

std::string seconds_text(double value) { return fixed_decimals(value, 2); }

struct Stem {
  fs::path path;
  WavInfo info;
};

Result<Stem> read_stem(const fs::path& path) {
  auto info = read_wav(path);
  if (!info) return fail(fmt::format("{} could not be read ({}).", lossy_utf8(path.native()), info.error().text));
  return Stem{path, *info};
}

// For a 10 s stem an end of 10.05 s passes and one of 10.2 s fails.
Status check_window_end(const WindowRequest& window, std::string_view stem, double seconds) {
  if (window.end_s <= seconds + kWindowEndTolerance) return {};
  return fail(fmt::format("Window \"{}\" runs to {} s, past the end of the {} audio ({} s).", window.id,
                          seconds_text(window.end_s), stem, seconds_text(seconds)));
}

}  // namespace

Json measured_windows_json(const std::vector<MeasuredWindow>& windows) {
  Json list = Json::array();
  for (const MeasuredWindow& window : windows) {
    Json row = Json::object();
    row["id"] = window.id;
    row["speech_db"] = window.speech_db;
    // Without a background stem the key is left out, not written as null.
    if (window.background_db) row["background_db"] = *window.background_db;
    row["active_fraction"] = window.active_fraction;
    list.push_back(std::move(row));
  }
  return list;
}

// Stops at the first fault. Times that are not finite are refused first, since NaN would slip
// through the start and end comparison. A missing background length skips that stem's check, and
// an empty list passes.
Status validate_window(const std::vector<WindowRequest>& windows, double dialogue_seconds,
                       std::optional<double> background_seconds) {
  for (const WindowRequest& window : windows) {
    const std::string named = "Window \"" + window.id + "\"";
    if (!std::isfinite(window.start_s) || window.start_s < 0 || !std::isfinite(window.end_s)) {
      return fail(named + " has a start or end that is not a time in the recording.");
    }
    if (window.start_s >= window.end_s) {
      return fail(fmt::format("{} ends ({} s) before it starts ({} s).", named, seconds_text(window.end_s),
                              seconds_text(window.start_s)));
    }
    if (auto end = check_window_end(window, "dialogue", dialogue_seconds); !end) return end;
    if (background_seconds) {
      if (auto end = check_window_end(window, "background", *background_seconds); !end) return end;
    }
  }
  return {};
}

// Levels are mean squares per block, averaged as power before the change to decibels. Five blocks
// at 0.01 and five at 0 give an active fraction of 0.5 and a speech level of -20 dB, as the silent
// blocks do not enter the speech average.
MeasuredWindow measure_window(std::string id, const std::vector<double>& dialogue_levels,
                              const std::optional<std::vector<double>>& background_levels) {
  MeasuredWindow measured{std::move(id), kSilenceDb, std::nullopt, 0};
  std::size_t active = 0;
  double active_sum = 0;
  for (double level : dialogue_levels) {
    if (level > kActiveLevel) {
      ++active;
      active_sum += level;
    }
  }
  // An empty window keeps the fraction 0 instead of dividing 0 by 0.
  if (!dialogue_levels.empty()) measured.active_fraction = static_cast<double>(active) / static_cast<double>(dialogue_levels.size());
  if (active >= kMinActiveBlocks) measured.speech_db = 10 * std::log10(active_sum / static_cast<double>(active));
  if (background_levels) {
    measured.background_db = kSilenceDb;
    if (!background_levels->empty()) {
      double sum = 0;
      // Unlike the dialogue, the background is averaged over all its blocks, quiet ones included.
      for (double level : *background_levels) sum += level;
      const double mean = sum / static_cast<double>(background_levels->size());
      // A mean of 0.001 gives -30 dB. A mean of 0 never reaches the logarithm, and one of 1e-13,
      // which would be -130 dB, is raised to -120.
      if (mean > 0) measured.background_db = std::max(10 * std::log10(mean), kSilenceDb);
    }
  }
  return measured;
}

// The results follow the order of the windows. A read that fails partway ends the call with its
// error, and the windows measured before it are not returned.
Result<std::vector<MeasuredWindow>> measure_windows(const fs::path& dialogue, const std::optional<fs::path>& background,
                                                    const std::vector<WindowRequest>& windows) {
  auto speech = read_stem(dialogue);
  if (!speech) return fail(speech.error());
  std::optional<Stem> under;
  if (background) {
    auto stem = read_stem(*background);
    if (!stem) return fail(stem.error());
    under = std::move(*stem);
  }
  // No value here means that there is no background stem, which is different from a stem 0 s long.
  const std::optional<double> background_seconds = under ? std::optional(wav_seconds(under->info)) : std::nullopt;
  if (auto valid = validate_window(windows, wav_seconds(speech->info), background_seconds); !valid) {
    return fail(valid.error());
  }
  std::vector<MeasuredWindow> measured;
  for (const WindowRequest& window : windows) {
    auto levels = window_power_levels(speech->path, speech->info, window.start_s, window.end_s);
    if (!levels) return fail(levels.error());
    std::optional<std::vector<double>> background_levels;
    if (under) {
      // The same start and end are read from both stems, so the two levels describe the same
      // stretch of time.
      auto below = window_power_levels(under->path, under->info, window.start_s, window.end_s);
      if (!below) return fail(below.error());
      background_levels = std::move(*below);
    }
    measured.push_back(measure_window(window.id, *levels, background_levels));
  }
  return measured;
}

// Both stems must pass the path rule for the project folder before either is opened.
Result<std::vector<MeasuredWindow>> measure_dubbing_windows(const AppFolders& folders, const MeasureWindowsRequest& request) {
  auto project = resolve_dubbing_project(folders, request.project_dir);
  if (!project) return fail(project.error());
  auto dialogue = require_wav_path(request.dialogue_wav, {*project});
  if (!dialogue) return fail(dialogue.error());
  std::optional<fs::path> background;
  if (request.background_wav) {
    auto checked = require_wav_path(*request.background_wav, {*project});
    if (!checked) return fail(checked.error());
    background = std::move(*checked);
  }
  // Again two layers: a throw inside the step gets the "could not be measured" sentence, while a
  // failure that measure_windows returns itself is passed on unchanged by the last line.
  auto measured = run_blocking_step([&] { return measure_windows(*dialogue, background, request.windows); });
  if (!measured) return fail("The audio could not be measured: " + measured.error());
  return std::move(*measured);
}

}  // namespace quillora
