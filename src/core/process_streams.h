#pragma once
// The threads that move a child's streams: one reader per output stream (line splitting,
// bounded capture, bounded tail) and one writer for fixed standard-input data. Each thread can
// be stopped from outside, so a stream that a stray grandchild keeps open never keeps
// the owner waiting past its deadline. Internal to the process layer.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/cancel.h"

namespace quillora::process_detail {

using Clock = std::chrono::steady_clock;

// Splits bytes into lines: every '\n' and every '\r' ends one.
class LineSplitter {
 public:
  static constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

  // `crlf_rest` is true for the empty line that the '\n' of a "\r\n" pair ends.
  using Emit = std::function<void(std::string_view line, bool crlf_rest)>;

  // newline_only: only '\n' ends a line, the '\r's just before it are dropped, no cut.
  explicit LineSplitter(bool newline_only = false) : newline_only_(newline_only) {}

  void feed(std::string_view bytes, const Emit& emit);
  // The bytes after the last line end.
  const std::string& rest() const { return pending_; }

 private:
  void keep(std::string_view piece);
  void feed_newline_only(std::string_view bytes, const Emit& emit);

  bool newline_only_ = false;
  std::string pending_;
  bool last_byte_cr_ = false;
};

// A thread running `body` that can be told to stop through the notifier it gets.
class StreamThread {
 public:
  using Body = std::function<void(const CancelNotifier& stop)>;

  explicit StreamThread(Body body);
  ~StreamThread();  // stops the thread and joins it
  StreamThread(const StreamThread&) = delete;
  StreamThread& operator=(const StreamThread&) = delete;

  // Lets the body run to its own end until `deadline`, then stops it; joins either way.
  void finish_by(Clock::time_point deadline);

 private:
  CancelNotifier stop_;
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::thread thread_;
};

// Keeps a stream's bytes up to a bound. Up to `limit` bytes everything is kept as written;
// past it the first half and the last half are kept, each cut at a line end where the half
// holds one, and a line "[N bytes left out]" stands between them. The first half shows
// how a program started (what it read, which streams it mapped), the last half how it
// ended (its final error), and a flood of warnings in between cannot exhaust memory.
class BoundedCapture {
 public:
  static constexpr std::size_t kUnbounded = static_cast<std::size_t>(-1);

  explicit BoundedCapture(std::size_t limit = 0) : limit_(limit) {}

  void append(std::string_view bytes);
  std::string take();

 private:
  std::size_t head_limit() const { return limit_ / 2; }
  std::size_t tail_limit() const { return limit_ - head_limit(); }

  std::size_t limit_;
  std::string head_;
  std::string tail_;  // the bytes after head_; only its last tail_limit() bytes are kept
  std::size_t dropped_ = 0;
};

struct OutputSink {
  std::function<void(std::string_view)> on_line;  // may be empty
  std::size_t capture_limit = 0;                  // bytes kept whole (BoundedCapture); 0: none
  std::size_t tail_lines = 0;
  std::function<void(std::string_view)> on_bytes;  // each chunk as read; may be empty
  // Set to Clock::now() (its count) after every read that delivered bytes; may be null.
  std::atomic<Clock::rep>* last_output = nullptr;
  bool newline_only = false;          // LineSplitter's newline_only
  std::function<void()> on_end;       // once, after the stream's last line; may be empty
};

// Reads one output stream to its end. Takes ownership of `fd` (a pipe's read end).
class OutputReader {
 public:
  OutputReader(int fd, OutputSink sink);
  ~OutputReader();

  void finish_by(Clock::time_point deadline) { thread_.finish_by(deadline); }
  // Valid after finish_by.
  std::string take_captured() { return captured_.take(); }
  std::vector<std::string> take_tail() { return {tail_.begin(), tail_.end()}; }
  // The errno of a failed read (the stream ended there); 0 when it was read to its end.
  int read_error() const { return read_error_; }

 private:
  void read_until_end(const CancelNotifier& stop);
  void on_chunk(std::string_view chunk);
  void on_line(std::string_view line, bool crlf_rest);
  void remember(std::string_view line);

  int fd_;
  OutputSink sink_;
  LineSplitter splitter_;
  BoundedCapture captured_;
  std::deque<std::string> tail_;
  int read_error_ = 0;
  StreamThread thread_;  // last: starts once the members above exist
};

// Writes `data` to a pipe's write end (owned) and closes it.
class InputWriter {
 public:
  InputWriter(int fd, std::string data);
  ~InputWriter();

  void finish_by(Clock::time_point deadline) { thread_.finish_by(deadline); }

 private:
  void write_all(const CancelNotifier& stop);

  int fd_;
  std::string data_;
  StreamThread thread_;  // last
};

// Writes all of `bytes` to a non-blocking descriptor, waiting for room as needed;
// false when the reader is gone, another error occurs, or `stop` fires first.
bool write_fully(int fd, std::string_view bytes, const CancelNotifier& stop);

}  // namespace quillora::process_detail
