// ffsubsync's error stream: stage phrases, "\r"-redrawn progress bars, the offset it chose,
// error lines, and the two sentences that refuse a finished run.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>

#include <fmt/format.h>

#include "core/log.h"
#include "core/text.h"
#include "subtitles/sync.h"

namespace quillora::sync_detail {

namespace {

constexpr std::string_view kLogTag = "ffsubsync";

// Bars map 0..100 onto 20..85 of the job's percentage.
constexpr std::int32_t kBarBase = 20;
// 20 + 65 is the bar's top, 85, which stays under the 88 of the next stage. A bar at 50 % gives 50
// * 65 / 100 = 32 in whole numbers, so 52.
constexpr std::int32_t kBarSpan = 65;
// Stages below this one belong to the reference's audio extraction.
constexpr std::int32_t kAudioPhaseEnd = 88;
// Heartbeats: one percent per period of silence, never past the bar's top.
constexpr std::int32_t kHeartbeatCeiling = 85;
// Starting from the 15 of the first stage, silence alone takes 70 periods to reach 85, or 770 s.
constexpr auto kHeartbeatPeriod = std::chrono::seconds(11);
constexpr std::string_view kHeartbeatMessage = "Extracting audio (this may take several minutes)...";

constexpr std::size_t kReadBytes = 4096;
// The longest the thread sleeps while the stream is quiet, and so how often the heartbeat is
// checked. A stop request does not wait for it, as it wakes the poll.
constexpr int kReadWaitMs = 100;

struct StageRow {
  std::string_view phrase;
  std::int32_t percentage;
  std::string_view video_message;
  std::string_view subtitle_message;
};

// The first phrase a line contains decides.
constexpr std::array<StageRow, 4> kStages{{
    {"extracting speech segments from reference", 15, "Extracting audio from the video (this is the slow part)...",
     "Reading the reference subtitle..."},
    {"extracting speech segments from subtitle", 88, "Reading the subtitle to sync...",
     "Reading the subtitle to sync..."},
    {"computing alignments", 90, "Computing alignment...", "Computing alignment..."},
    {"writing output", 95, "Writing synchronized subtitles...", "Writing synchronized subtitles..."},
}};

constexpr std::string_view kArgumentErrorPrefix = "ffsubsync: error:";
// ffsubsync's complaint about flags it does not know; not a reason the run failed.
constexpr std::string_view kIgnoredComplaint = "unrecognized arguments: -B -S -I -c";

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The whole number of a bar ("  45%|###| ..."): the digits from the first digit before the
// "%" on; none unless all of that is digits.
std::optional<std::int32_t> bar_number(std::string_view line) {
  // "  45%|###|" leaves "45". A number earlier in the line spoils the match: "pass 2: 45%|" leaves
  // "2: 45", which is not a whole number, so there is no result.
  std::string_view before = trim(line.substr(0, line.find('%')));
  auto first_digit = std::find_if(before.begin(), before.end(), is_ascii_digit);
  if (first_digit == before.end()) return std::nullopt;
  return parse_integer<std::int32_t>(before.substr(static_cast<std::size_t>(first_digit - before.begin())));
}

// "[00:05<01:10,  1.2it/s]" gives "01:10"; none for a missing part, "?" and "00:00".
std::optional<std::string_view> bar_remaining(std::string_view line) {
  auto open = line.find('[');
  auto close = line.find(']');
  // Both searches start at the front of the line, so a stray "]" may come before the "["; without
  // this test the length below would wrap around.
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  std::string_view inside = line.substr(open + 1, close - open - 1);
  auto lt = inside.find('<');
  if (lt == std::string_view::npos) return std::nullopt;
  std::string_view after = inside.substr(lt + 1);
  after = after.substr(0, after.find('<'));
  // The time ends at the comma before the rate, so "[00:05<01:10]" without a rate gives none.
  auto comma = after.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view remaining = trim(after.substr(0, comma));
  if (remaining.empty() || remaining == "?" || remaining == "00:00") return std::nullopt;
  return remaining;
}

std::optional<SyncStage> bar_stage(std::string_view line, std::int32_t current) {
  auto number = bar_number(line);
  if (!number) return std::nullopt;
  // A bar past 100 % would report past the payload's 100; it counts as full.
  std::int32_t percentage = std::min(*number, 100) * kBarSpan / 100 + kBarBase;
  // A bar may only move the job forward. With 45 % the result is 29 + 20 = 49, which is dropped if
  // 49 or more was already reported. This also silences bars that restart from 0 and those drawn
  // after stage 88.
  if (percentage <= current) return std::nullopt;
  auto remaining = bar_remaining(line);
  std::string message =
      remaining ? fmt::format("Extracting audio... ~{} remaining", *remaining) : std::string("Extracting audio...");
  return SyncStage{percentage, std::move(message)};
}

bool is_exception_name(std::string_view name) {
  if (name.empty()) return false;
  // Allows dotted names such as "subprocess.CalledProcessError" but no spaces, so ordinary prose
  // before a colon is not taken for an exception.
  bool plain = std::all_of(name.begin(), name.end(), [](char c) { return is_ascii_alnum(c) || c == '.' || c == '_'; });
  return plain && (name.ends_with("Error") || name.ends_with("Exception"));
}

constexpr std::array<std::string_view, 5> kLogLevels{"DEBUG", "INFO", "WARNING", "ERROR", "CRITICAL"};

// "name.py:123", the place a log record names at the end of its line.
bool is_source_place(std::string_view word) {
  auto colon = word.rfind(':');
  // The empty case needs its own test, because all_of is true for an empty range and "sync.py:"
  // would pass.
  if (colon == std::string_view::npos || colon + 1 == word.size()) return false;
  std::string_view line_number = word.substr(colon + 1);
  return word.substr(0, colon).ends_with(".py") &&
         std::all_of(line_number.begin(), line_number.end(), is_ascii_digit);
}

}  // namespace

// Strips the layout of a log record: "[12:00:01] INFO offset seconds: 1.5 ffsubsync.py:123"
// becomes "offset seconds: 1.5". The bracketed time is optional, but without a known level word
// followed by a space the line comes back unchanged. The result is a view into the argument, so
// the caller must keep that text alive.
std::string_view ffsubsync_log_message(std::string_view line) {
  std::string_view rest = trim(line);
  if (rest.starts_with('[')) {
    auto close = rest.find(']');
    if (close == std::string_view::npos) return line;
    rest = trim(rest.substr(close + 1));
  }
  auto level_end = std::find_if(rest.begin(), rest.end(), is_ascii_space);
  std::string_view level(rest.begin(), level_end);
  if (level_end == rest.end() || std::ranges::find(kLogLevels, level) == kLogLevels.end()) return line;
  std::string_view message = trim(std::string_view(level_end, rest.end()));
  // Searches backwards for the last space; base() of the reverse iterator points just after it, so
  // it starts the last word. That word is cut off only when it looks like a source place.
  auto place = std::find_if(message.rbegin(), message.rend(), is_ascii_space);
  if (place != message.rend() && is_source_place(std::string_view(place.base(), message.end()))) {
    message = trim(std::string_view(message.begin(), place.base()));
  }
  return message;
}

std::optional<SyncStage> ffsubsync_stage_message(std::string_view line, std::int32_t current, bool is_video) {
  // Bars are recognised first, so a line with both "%" and "|" is never compared with the stage
  // phrases. Unlike a bar, a stage phrase gives its percentage whatever the current one is.
  if (contains(line, "%") && contains(line, "|")) return bar_stage(line, current);
  for (const StageRow& row : kStages) {
    if (contains(line, row.phrase)) {
      return SyncStage{row.percentage, std::string(is_video ? row.video_message : row.subtitle_message)};
    }
  }
  return std::nullopt;
}

// Takes an argument error or the closing line of a Python traceback, and returns the text without
// its prefix: "ValueError: bad input: x" gives "bad input: x". The exception name must start the
// line and run up to the first ": ".
std::optional<std::string> ffsubsync_error_line(std::string_view line) {
  if (line.starts_with(kArgumentErrorPrefix)) {
    std::string_view rest = trim(line.substr(kArgumentErrorPrefix.size()));
    if (rest.starts_with(kIgnoredComplaint) || rest.empty()) return std::nullopt;
    return std::string(rest);
  }
  auto separator = line.find(": ");
  if (separator == std::string_view::npos || !is_exception_name(line.substr(0, separator))) return std::nullopt;
  std::string_view message = trim(line.substr(separator + 2));
  if (message.empty()) return std::nullopt;
  return std::string(message);
}

std::optional<double> parse_offset_seconds(std::string_view line) {
  constexpr std::string_view kMarker = "offset seconds:";
  auto at = line.find(kMarker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(at + kMarker.size());
  auto start = std::find_if_not(rest.begin(), rest.end(), is_ascii_space);
  auto end = std::find_if(start, rest.end(), is_ascii_space);
  // Must come before the view is built, since taking the address of *start in an empty range would
  // read past the text.
  if (start == end) return std::nullopt;
  return parse_real(std::string_view(&*start, static_cast<std::size_t>(end - start)), true);
}

// Picks the most telling source available: a recognised error line, else up to three of the latest
// log lines, else the bare exit code.
std::string sync_failure_message(const std::optional<std::string>& error_line, const std::vector<std::string>& last_lines,
                                 std::int32_t exit_code) {
  if (error_line) return "Synchronization failed: " + *error_line;
  if (!last_lines.empty()) {
    // The size is unsigned, so the subtraction is done only when more than 3 lines exist; 5 lines
    // give 2, which shows the third to the fifth.
    std::size_t from = last_lines.size() > 3 ? last_lines.size() - 3 : 0;
    std::vector<std::string> shown(last_lines.begin() + static_cast<std::ptrdiff_t>(from), last_lines.end());
    return "Synchronization failed: " + fmt::format("{}", fmt::join(shown, " \u2014 "));
  }
  return fmt::format("Synchronization failed (ffsubsync exited with code {}).", exit_code);
}

std::optional<std::string> no_good_match_message(double offset, const SyncOptions& options, bool is_video) {
  double limit = options.max_offset_seconds ? static_cast<double>(*options.max_offset_seconds) : 60.0;
  // A guess within half a second of the limit, in either direction, counts as no match. With a
  // limit of 60, an offset of 59.4 passes, while 59.5 and -60 are refused.
  if (limit - 0.5 > std::fabs(offset)) return std::nullopt;
  std::vector<std::string_view> hints;
  if (is_video && options.use_auditok) hints.push_back("turn off auditok voice detection");
  if (is_video) hints.push_back("pick another audio track if the video has several");
  // Added in every case, so the sentence never ends in an empty list of hints.
  hints.push_back("raise Max offset if the subtitle really is that far off");
  return fmt::format(
      "No good match found: ffsubsync's best guess ({:+.1f} s) sits at the edge of the {} s Max offset, so the "
      "subtitle was left as it was. Try again: {}.",
      offset, limit, fmt::join(hints, ", or "));
}

// --- The slots -------------------------------------------------------------------------------

void SyncLogSlots::offer_error_line(std::string text) {
  std::lock_guard lock(error_mutex_);
  // The first error wins. Python prints the original exception of a chained traceback first, so
  // later ones do not hide the cause.
  if (!error_line_) error_line_ = std::move(text);
}

void SyncLogSlots::set_offset(double seconds) {
  std::lock_guard lock(offset_mutex_);
  // The last offset wins, unlike the error line.
  offset_ = seconds;
}

void SyncLogSlots::add_line(std::string line) {
  std::lock_guard lock(lines_mutex_);
  last_lines_.push_back(std::move(line));
  if (last_lines_.size() > kLastLines) last_lines_.pop_front();
}

std::optional<std::string> SyncLogSlots::error_line() const {
  std::lock_guard lock(error_mutex_);
  return error_line_;
}

std::optional<double> SyncLogSlots::offset() const {
  std::lock_guard lock(offset_mutex_);
  return offset_;
}

std::vector<std::string> SyncLogSlots::last_lines() const {
  std::lock_guard lock(lines_mutex_);
  return {last_lines_.begin(), last_lines_.end()};
}

// --- The reader ------------------------------------------------------------------------------

FfsubsyncLogReader::FfsubsyncLogReader(SyncLogSlots& slots, SyncStageReport report, bool is_video,
                                       Clock::time_point started)
    : slots_(slots), report_(std::move(report)), is_video_(is_video), last_report_(started) {}

// Input may be cut anywhere: an unfinished line waits in pending_ for its terminator. Decoding
// happens on whole lines, so a character split between two reads stays intact.
void FfsubsyncLogReader::feed(std::string_view bytes, Clock::time_point now) {
  pending_.append(bytes);
  take_lines(now);
}

// The added newline pushes out a last line that had no terminator. If nothing was pending it makes
// an empty line, which take_line drops.
void FfsubsyncLogReader::end_of_stream(Clock::time_point now) { feed("\n", now); }

void FfsubsyncLogReader::idle(Clock::time_point now) {
  // At 84 one more step is allowed, to 85, and then the heartbeat stops. Reaching stage 88 also
  // ends it, through in_audio_phase_.
  if (!is_video_ || !in_audio_phase_ || percentage_ > kHeartbeatCeiling - 1) return;
  if (now - last_report_ < kHeartbeatPeriod) return;
  // Going through report() restarts the silence clock, so the next beat is a full period away. It
  // also raises percentage_, and a real bar must then pass that value before it is shown.
  report(percentage_ + 1, std::string(kHeartbeatMessage), now);
}

void FfsubsyncLogReader::take_lines(Clock::time_point now) {
  std::size_t start = 0;
  for (;;) {
    // "\r" ends a line too, because bars redraw themselves with it and may send no "\n" for
    // minutes. A "\r\n" pair yields an extra empty line, which is skipped.
    auto end = pending_.find_first_of("\r\n", start);
    if (end == std::string::npos) break;
    take_line(std::string_view(pending_).substr(start, end - start), now);
    start = end + 1;
  }
  // Erased once, after the loop, because the lines handed out above are views into pending_.
  pending_.erase(0, start);
}

void FfsubsyncLogReader::take_line(std::string_view raw, Clock::time_point now) {
  std::string decoded = lossy_utf8(raw);
  std::string line(ffsubsync_log_message(trim(decoded)));
  if (line.empty()) return;
  // Bar redraws are kept out of the log and the slots, where they would push the useful last lines
  // out. They still reach the stage check below.
  if (!contains(line, "%|")) {
    log_line(kLogTag, line);
    if (auto error = ffsubsync_error_line(line)) slots_.offer_error_line(std::move(*error));
    if (auto offset = parse_offset_seconds(line)) slots_.set_offset(*offset);
    slots_.add_line(line);
  }
  if (auto stage = ffsubsync_stage_message(line, percentage_, is_video_)) report(stage->percentage, stage->message, now);
}

// The reader's progress state changes here, for stages, bars and heartbeats alike, and the
// callback runs on whichever thread feeds the reader.
void FfsubsyncLogReader::report(std::int32_t percentage, const std::string& message, Clock::time_point now) {
  percentage_ = percentage;
  in_audio_phase_ = percentage < kAudioPhaseEnd;
  last_report_ = now;
  if (report_) report_(percentage, message);
}

// --- The reading thread ----------------------------------------------------------------------

SyncOutputTask::SyncOutputTask(int fd, SyncLogSlots& slots, SyncStageReport report, bool is_video)
    : fd_(fd), thread_([this, &slots, report = std::move(report), is_video]() mutable {
        // The thread starts while thread_ is being initialised, so the members it uses must be
        // declared before thread_. The slots are held by reference and must outlive the task.
        read_until_end(slots, std::move(report), is_video);
      }) {}

SyncOutputTask::~SyncOutputTask() {
  // The join has to come before the close, or the thread could poll a descriptor number that has
  // already been reused.
  stop();
  if (fd_ >= 0) close(fd_);
}

void SyncOutputTask::read_until_end(SyncLogSlots& slots, SyncStageReport report, bool is_video) {
  // The log reader lives on this thread alone, so its own state needs no lock; only the slots and
  // done_ are shared.
  FfsubsyncLogReader reader(slots, std::move(report), is_video, Clock::now());
  std::array<char, kReadBytes> buffer;
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
    int ready = poll(fds, 2, kReadWaitMs);
    if (ready < 0 && errno == EINTR) continue;
    // Checked before the stream, so a stop ends the loop even while output keeps coming, and
    // unread bytes are left behind.
    if (fds[1].revents != 0) break;
    if (ready == 0) {
      reader.idle(Clock::now());
      continue;
    }
    ssize_t n = ready < 0 ? -1 : read(fd_, buffer.data(), buffer.size());
    if (n > 0) {
      reader.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)), Clock::now());
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    reader.end_of_stream(Clock::now());  // end of stream, or a read error that ends it the same way
    break;
  }
  std::lock_guard lock(mutex_);
  // Set on both ways out of the loop, whether stopped or at the end of the stream, so
  // finish_within does not wait out its limit for nothing.
  done_ = true;
  done_changed_.notify_all();
}

void SyncOutputTask::finish_within(std::chrono::milliseconds limit) {
  {
    std::unique_lock lock(mutex_);
    // The predicate covers a thread that finished before this wait began, as well as spurious
    // wake-ups. The inner scope frees the mutex before stop() joins; the thread needs it to set
    // done_, so holding it would deadlock.
    done_changed_.wait_for(lock, limit, [this] { return done_; });
  }
  stop();
}

void SyncOutputTask::stop() {
  stop_.wake();
  // A second call, as from the destructor after finish_within, finds nothing left to join. It must
  // not be called from the report callback, since that runs on the thread being joined.
  if (thread_.joinable()) thread_.join();
}

}  // namespace quillora::sync_detail
