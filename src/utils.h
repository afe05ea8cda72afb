#pragma once
// Helpers several modules share: files replaced in one step, the machine-wide share of
// processor threads, the duration of a media file, the progress lines of outside programs,
// and the gate that keeps a reported percentage from going backwards.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <sys/types.h>

#include "core/cancel.h"
#include "core/processors.h"  // available_cores
#include "core/progress_payload.h"
#include "core/result.h"

namespace quillora {

class CpuShareLimiter;
struct CpuShareWaitOptions;
struct CpuShareWaitResult;

// ===== output destinations ===================================================
// What a write to a path would replace. A write never replaces anything but a regular file:
// a device node, a pipe, a socket or a folder at the destination is refused by every writer.
// A symbolic link at the destination is written through, as editors do: the file it leads to
// is replaced and the link stays a link.

enum class FileKind { Regular, Folder, CharacterDevice, BlockDevice, Pipe, Socket, Other };

// "a regular file", "a folder", "a character device", "a block device", "a named pipe",
// "a socket", "a special file".
std::string_view file_kind_words(FileKind kind);
FileKind file_kind_of(mode_t mode);

struct WriteTarget {
  std::filesystem::path path;       // the destination, or the end of its chain of links
  std::optional<FileKind> existing;  // what stands there now; none when nothing does
};

// Follows links at `destination` (relative targets from the link's folder); a link that
// leads nowhere gives the path it names. Fails with the system's text for a loop of links
// or a path that cannot be looked at.
Result<WriteTarget> write_target(const std::filesystem::path& destination);

// Writes one piece of bytes into an open file; the error of the write, if any. Tests put a
// failing writer in; the real one is write(2) until all is written.
using ChunkWriter = std::function<std::error_code(int fd, std::string_view chunk)>;
std::error_code write_whole_chunk(int fd, std::string_view chunk);

// ===== atomic write ==========================================================
// Writes a file so that a reader, or the next start after a crash, finds either the old
// complete file or the new complete file, never a half-written one.

// Writes `bytes` to a temporary file beside the write target of `destination`
// (".{name}.{pid}-{counter}.tmp"), flushes it to the disk and renames it over the target. On
// failure the temporary file is removed, the target is untouched, and the answer is the
// operating system's error text (callers turn it into their own sentence); a target that is
// not a regular file is refused ("Is a directory" for a folder, else "not a regular file").
// After a write, the temporaries of the same file that killed processes left (their process
// id names no running process) are removed.
Status write_file_atomically(const std::filesystem::path& destination, std::string_view bytes,
                             const ChunkWriter& writer = write_whole_chunk);

// The temporary name used for the next write of `destination` (takes a counter value).
std::filesystem::path atomic_write_temp_path(const std::filesystem::path& destination);

// Removes what writes killed part way left behind in `folder` (not below it): files named as
// atomic_write_temp_path names them, last changed before `started`, so a write of this run that
// is under way is never touched. Answers how many were removed.
std::size_t sweep_stale_atomic_temps(const std::filesystem::path& folder, std::filesystem::file_time_type started);

// ===== output onto input ====================================================
// Refuses an output that is one of the job's inputs: the same device and inode once links
// are resolved (a symbolic or hard link to the input counts), or, when the output does not
// exist yet, the same path once normalised. Every job that writes a file asks this before it
// writes anything; the answer is one sentence for the user.
Status refuse_output_onto_input(const std::filesystem::path& output, const std::vector<std::filesystem::path>& inputs);

// ===== cpu share =============================================================
// The process-wide share of CPU threads and the single GPU slot. A job asks with
// try_acquire before it starts a heavy program and holds the grant while it runs;
// dropping the grant gives it back and wakes every waiter. wait_for_cpu_share is the
// waiting loop for jobs that got "wait".

struct CpuShareRequest {
  enum class Kind { Threads, Gpu } kind = Kind::Threads;
  std::uint64_t available = 4;  // logical processors (4 when the system cannot tell)
  std::uint64_t hint = 1;       // equal shares the caller wants the processor divided into

  static CpuShareRequest threads(std::uint64_t available, std::uint64_t hint) { return {Kind::Threads, available, hint}; }
  static CpuShareRequest gpu() { return {Kind::Gpu, 0, 0}; }
};

// Threads(n), Gpu, or Wait (nothing granted). Moving transfers the claim.
class CpuShareGrant {
 public:
  enum class Kind { Wait, Threads, Gpu };

  CpuShareGrant() = default;
  CpuShareGrant(CpuShareGrant&& other) noexcept;
  CpuShareGrant& operator=(CpuShareGrant&& other) noexcept;
  CpuShareGrant(const CpuShareGrant&) = delete;
  CpuShareGrant& operator=(const CpuShareGrant&) = delete;
  ~CpuShareGrant();

  Kind kind() const { return kind_; }
  bool granted() const { return kind_ != Kind::Wait; }
  std::uint64_t threads() const { return threads_; }
  // Gives the grant back now (as dropping it would); afterwards it is Wait.
  void reset();

 private:
  friend class CpuShareLimiter;
  CpuShareGrant(CpuShareLimiter* limiter, Kind kind, std::uint64_t threads)
      : limiter_(limiter), kind_(kind), threads_(threads) {}

  CpuShareLimiter* limiter_ = nullptr;
  Kind kind_ = Kind::Wait;
  std::uint64_t threads_ = 0;
};

class CpuShareLimiter {
 public:
  static constexpr std::uint64_t kMaxThreads = 16;

  CpuShareLimiter() = default;
  CpuShareLimiter(const CpuShareLimiter&) = delete;
  CpuShareLimiter& operator=(const CpuShareLimiter&) = delete;

  // Never blocks beyond taking the lock.
  CpuShareGrant try_acquire(const CpuShareRequest& request);

  std::uint64_t threads_in_use() const;
  std::uint64_t holders() const;
  bool gpu_busy() const;
  std::size_t subscribers() const;  // waiters now subscribed to releases

 private:
  friend class CpuShareGrant;
  friend CpuShareWaitResult wait_for_cpu_share(CpuShareLimiter&, const CpuShareRequest&, const CpuShareWaitOptions&);
  // One waiter's subscription to the release notification: its descriptor becomes
  // readable when a grant is given back after the last rearm(). Rearm before each try,
  // so that a release between the try and the wait is not missed.
  class ReleaseSubscription {
   public:
    explicit ReleaseSubscription(CpuShareLimiter& limiter);
    ~ReleaseSubscription();
    ReleaseSubscription(const ReleaseSubscription&) = delete;
    ReleaseSubscription& operator=(const ReleaseSubscription&) = delete;

    int fd() const { return fd_; }
    void rearm();

   private:
    CpuShareLimiter& limiter_;
    int fd_;
  };

  void release(CpuShareGrant::Kind kind, std::uint64_t threads);
  void notify_released();

  mutable std::mutex mutex_;
  std::uint64_t threads_in_use_ = 0;
  std::uint64_t holders_ = 0;
  bool gpu_busy_ = false;

  mutable std::mutex subscribers_mutex_;
  std::vector<int> subscriber_fds_;
};

// Free-function spelling used across the modules.
inline CpuShareGrant try_acquire_cpu_share(CpuShareLimiter& limiter, const CpuShareRequest& request) {
  return limiter.try_acquire(request);
}


// "Waiting for free CPU cores..." or, for the GPU slot, "Waiting for the GPU...".
std::string_view cpu_share_waiting_message(const CpuShareRequest& request);

struct CpuShareWaitOptions {
  const CancelNotifier* cancel = nullptr;  // the job's notifier: ends the wait at once
  // Called once, with the waiting message, when the first try answers "wait".
  std::function<void(std::string_view message)> on_waiting;
  std::optional<std::chrono::milliseconds> give_up_after;  // none: wait as long as it takes
};

enum class CpuShareWaitEnd { Granted, Cancelled, GaveUp };

struct CpuShareWaitResult {
  CpuShareWaitEnd end = CpuShareWaitEnd::Cancelled;
  CpuShareGrant grant;  // Threads or Gpu when Granted; Wait otherwise
};

// Tries, and while the answer is "wait" sleeps until a grant is given back, the job is
// cancelled or the time limit passes, then tries again. Holds nothing when it is not granted.
// A cancellation stored before the call ends it at the first wait.
CpuShareWaitResult wait_for_cpu_share(CpuShareLimiter& limiter, const CpuShareRequest& request,
                                      const CpuShareWaitOptions& options = {});

// ===== media duration ========================================================
// The length of a media file, read with ffprobe.

// Runs ffprobe on `media` and answers the container's duration in seconds. Failures:
// "Failed to run ffprobe: {error}" (cannot start, or no answer within the time limit),
// "ffprobe failed to get duration" (it failed), "Failed to parse duration" (no finite number);
// past its time limit it ends as timed out with "Failed to run ffprobe: it did not finish
// within {} seconds". Waking `cancel` kills ffprobe at once and ends the probe as cancelled.
Outcome<double> probe_media_duration(const std::filesystem::path& ffprobe, const std::filesystem::path& media,
                                    CancelToken cancel = {});

// The number ffprobe printed: trimmed decimal text; none for "N/A", empty text, "nan" or "inf".
std::optional<double> parse_duration_text(std::string_view output);

// ===== progress lines ========================================================
// Readers of the progress lines that outside programs print, one line at a time.
// Each answers the number it finds, or nothing when the line is not of its kind.

// FFmpeg's status line "... time=00:01:02.50 bitrate=...": the time in seconds.
// "N/A", a malformed value and a negative total give nothing.
std::optional<double> parse_ffmpeg_time_seconds(std::string_view line);

// A whisper.cpp segment line "[00:00:01.000 --> 00:00:04.500]  text": the end time in seconds.
std::optional<double> parse_arrow_end_seconds(std::string_view line);

// whisper.cpp's "whisper_print_progress_callback: progress =  45%": a whole percent 0..100.
std::optional<std::int32_t> parse_whisper_progress_percent(std::string_view line);

// FFmpeg's machine-readable "-progress" lines "out_time_us=N" and "out_time_ms=N", both of
// which FFmpeg writes in microseconds: N as microseconds.
std::optional<std::uint64_t> parse_ffmpeg_out_time(std::string_view line);

// The percentage of a progress position `out_time_us` within `duration` seconds, 0 to 100;
// none when the duration is not above 0.
std::optional<std::int32_t> ffmpeg_progress_percent(std::uint64_t out_time_us, double duration);

// ===== progress gate ========================================================
// The last percentage sent for one step, shared by the readers of that step. A value is
// sent only when it is above every value sent before, and the check, the send and the
// update happen under one lock, so the events of one step never go backwards.
class ProgressGate {
 public:
  // `start` is below every value that may be sent: -1 lets a first 0 through.
  ProgressGate() = default;
  explicit ProgressGate(std::int32_t start) : last_(start) {}
  template <class Send>
  bool raise(std::int32_t percentage, Send&& send) {
    std::lock_guard lock(mutex_);
    if (percentage <= last_) return false;
    last_ = percentage;
    send(percentage);
    return true;
  }
  std::int32_t last() const {
    std::lock_guard lock(mutex_);
    return last_;
  }

 private:
  mutable std::mutex mutex_;
  std::int32_t last_ = 0;
};

// A reader of FFmpeg's "-progress" lines for a step of `duration` seconds: each new whole
// percentage the gate lets through goes out as `status` with `message`. Readers of one step's
// runs (a retry, say) share its gate, so its events never go backwards.
std::function<void(std::string_view)> ffmpeg_progress_reader(ProgressEvents events, std::shared_ptr<ProgressGate> gate,
                                                             double duration, std::string status, std::string message);

// Whole percent of a time against a duration: min(t / duration × 100, 99), truncated;
// not-a-number gives 0.
std::int32_t capped_percent(double seconds, double duration);

}  // namespace quillora
