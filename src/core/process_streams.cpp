/*
 * Moves a child's output and input through pipes, each stream on a thread of its own. OutputReader
 * passes each chunk to the byte handler, the capture and then the line splitter, whose lines go to
 * the line handler and the tail; InputWriter writes its data and closes the pipe. Both run inside
 * a StreamThread, whose stop notifier is polled together with the pipe. The thread fills the
 * results without a lock, so the owner must call finish_by, which joins it, before taking them.
 */
#include "core/process_streams.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>

#include "core/log.h"

namespace quillora::process_detail {

// --- LineSplitter ---------------------------------------------------------------------

void LineSplitter::keep(std::string_view piece) {
  // feed adds to pending_ only through here, so its size stays within kMaxLineBytes and the
  // subtraction cannot wrap. Once the line is full, room is 0 and further bytes are dropped until
  // the line ends.
  std::size_t room = kMaxLineBytes - pending_.size();
  pending_.append(piece.substr(0, room));
}

void LineSplitter::feed_newline_only(std::string_view bytes, const Emit& emit) {
  for (;;) {
    std::size_t end = bytes.find('\n');
    if (end == std::string_view::npos) break;
    std::string_view line = bytes.substr(0, end);
    if (!pending_.empty()) {
      // A line begun in an earlier call is completed in pending_ and the view then points there,
      // so pending_ may be cleared only after emit.
      pending_.append(line);
      line = pending_;
    }
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    emit(line, false);
    pending_.clear();
    bytes.remove_prefix(end + 1);
  }
  pending_.append(bytes);
}

void LineSplitter::feed(std::string_view bytes, const Emit& emit) {
  if (newline_only_) {
    feed_newline_only(bytes, emit);
    return;
  }
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c != '\n' && c != '\r') continue;
    // For "a\r\nb" the '\r' emits "a" and the '\n' emits an empty line with crlf_rest set. When
    // the pair is split between two calls, i is 0 and last_byte_cr_ stands in for the byte before.
    bool after_cr = i > 0 ? bytes[i - 1] == '\r' : last_byte_cr_;
    bool crlf_rest = c == '\n' && after_cr;
    std::string_view piece = bytes.substr(start, i - start);
    if (pending_.empty() && piece.size() <= kMaxLineBytes) {
      emit(piece, crlf_rest);
    } else {
      keep(piece);
      emit(pending_, crlf_rest);
      pending_.clear();
    }
    start = i + 1;
  }
  keep(bytes.substr(start));
  if (!bytes.empty()) last_byte_cr_ = bytes.back() == '\r';
}

// --- BoundedCapture ------------------------------------------------------------------

namespace {

bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The length of `bytes` without a last UTF-8 sequence that the cut left incomplete.
std::size_t complete_utf8_prefix(std::string_view bytes) {
  // Walks back over the trailing continuation bytes. For the bytes 61 E2 82, lead goes from 3 to
  // 2; E2 announces 3 bytes but only 2 are there, so the result is 1 and the cut character goes.
  std::size_t lead = bytes.size();
  while (lead > 0 && bytes.size() - lead < 4 && is_utf8_continuation(bytes[lead - 1])) --lead;
  if (lead == 0) return bytes.size();
  auto first = static_cast<unsigned char>(bytes[lead - 1]);
  std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
  std::size_t have = bytes.size() - (lead - 1);
  return have < length ? lead - 1 : bytes.size();
}

}  // namespace

void BoundedCapture::append(std::string_view bytes) {
  if (limit_ == 0 || bytes.empty()) return;
  if (limit_ == kUnbounded) {
    head_.append(bytes);
    return;
  }
  // With a limit of 5 the head takes the first 2 bytes and the tail limit is 3. The tail gets
  // bytes only once the head is full, so head_ followed by tail_ is the whole stream until
  // something is dropped.
  if (head_.size() < head_limit()) {
    std::size_t take = std::min(bytes.size(), head_limit() - head_.size());
    head_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
  }
  tail_.append(bytes);
  // Dropped in batches, so each byte is moved a bounded number of times.
  if (tail_.size() > 2 * tail_limit()) {
    std::size_t cut = tail_.size() - tail_limit();
    tail_.erase(0, cut);
    dropped_ += cut;
  }
}

std::string BoundedCapture::take() {
  // append lets the tail grow to twice its limit, so the last trim happens here. Only after it
  // does a dropped_ of 0 mean that the whole stream fits.
  if (limit_ != kUnbounded && tail_.size() > tail_limit()) {
    std::size_t cut = tail_.size() - tail_limit();
    tail_.erase(0, cut);
    dropped_ += cut;
  }
  std::string kept;
  if (dropped_ == 0) {
    kept = std::move(head_);
    kept += tail_;
  } else {
    // Whole lines on both sides of the gap where the halves hold a line end.
    if (auto end = head_.rfind('\n'); end != std::string::npos) {
      dropped_ += head_.size() - (end + 1);
      head_.resize(end + 1);
    } else {
      // One long line: never end inside a character.
      std::size_t keep = complete_utf8_prefix(head_);
      dropped_ += head_.size() - keep;
      head_.resize(keep);
      head_ += '\n';
    }
    std::size_t skip = tail_.find('\n');
    // When the tail's first line end is also its last byte, skipping past it would leave nothing,
    // so the partial line stays and only the leading continuation bytes of a cut character go.
    if (skip != std::string::npos && skip + 1 < tail_.size()) {
      skip += 1;
    } else {
      skip = 0;
      while (skip < tail_.size() && is_utf8_continuation(tail_[skip])) ++skip;
    }
    dropped_ += skip;
    tail_.erase(0, skip);
    kept = std::move(head_);
    kept += "[" + std::to_string(dropped_) + " bytes left out]\n";
    kept += tail_;
  }
  head_.clear();
  tail_.clear();
  dropped_ = 0;
  return kept;
}

// --- StreamThread ---------------------------------------------------------------------

StreamThread::StreamThread(Body body)
    : thread_([this, body = std::move(body)] {
        // The body may run before the constructor returns, which is why thread_ is declared after
        // the members used here. done_ is set under the mutex so that finish_by cannot miss the
        // notification between its test and its wait.
        body(stop_);
        std::lock_guard lock(mutex_);
        done_ = true;
        done_changed_.notify_all();
      }) {}

StreamThread::~StreamThread() {
  stop_.wake();
  if (thread_.joinable()) thread_.join();
}

void StreamThread::finish_by(Clock::time_point deadline) {
  {
    std::unique_lock lock(mutex_);
    done_changed_.wait_until(lock, deadline, [this] { return done_; });
  }
  // After a missed deadline the body may still be waiting, so it is woken before the join. The
  // destructor runs later on a thread already joined, hence the joinable checks.
  stop_.wake();
  if (thread_.joinable()) thread_.join();
}

// --- Waiting on a descriptor or the stop notifier ---------------------------------------

namespace {

enum class Ready { Stream, Stop, Error };

// At most this much is still read after a stop: more than any pipe buffers.
constexpr std::size_t kStopDrainBytes = std::size_t{4} << 20;

// Waits until `fd` has `events` or `stop` fires; the stop wins when both are ready.
Ready wait_ready(int fd, short events, const CancelNotifier& stop) {
  for (;;) {
    pollfd fds[2] = {{fd, events, 0}, {stop.fd(), POLLIN, 0}};
    int r = poll(fds, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return Ready::Error;
    }
    if (fds[1].revents & POLLIN) return Ready::Stop;
    // POLLHUP and POLLERR are reported without being asked for and count as ready too: the
    // caller's next read or write then shows the end or the error.
    if (fds[0].revents) return Ready::Stream;
  }
}

}  // namespace

bool write_fully(int fd, std::string_view bytes, const CancelNotifier& stop) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;  // EPIPE: the reader is gone
    // Reached when the write took nothing, usually because the pipe is full. The stop is looked at
    // only here, so data the pipe accepts at once is still written after it.
    if (wait_ready(fd, POLLOUT, stop) != Ready::Stream) return false;
  }
  return true;
}

// --- OutputReader ---------------------------------------------------------------------

OutputReader::OutputReader(int fd, OutputSink sink)
    : fd_(fd), sink_(std::move(sink)), splitter_(sink_.newline_only), captured_(sink_.capture_limit), thread_([this](const CancelNotifier& stop) { read_until_end(stop); }) {}

OutputReader::~OutputReader() = default;  // the thread member stops and joins first

void OutputReader::read_until_end(const CancelNotifier& stop) {
  const LineSplitter::Emit emit = [this](std::string_view line, bool crlf_rest) { on_line(line, crlf_rest); };
  std::string buffer(64 * 1024, '\0');
  enum class Got { Data, Nothing, End };  // Nothing: the pipe is empty for now
  auto read_some = [&] {
    ssize_t n;
    do {
      n = read(fd_, buffer.data(), buffer.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Got::Nothing;
    if (n < 0) read_error_ = errno;
    if (n <= 0) return Got::End;  // end of stream or a read error
    std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
    on_chunk(chunk);
    captured_.append(chunk);
    // Binary output read only as bytes is not split into lines nobody reads.
    if (sink_.on_line || sink_.tail_lines > 0) splitter_.feed(chunk, emit);
    return Got::Data;
  };
  for (;;) {
    Ready ready = wait_ready(fd_, POLLIN, stop);
    if (ready == Ready::Error) break;
    // Each read counts as a full buffer however short it was, so the drain ends after at most 4
    // MiB / 64 KiB = 64 reads. It needs a non-blocking descriptor, where an empty pipe gives
    // Nothing instead of a wait.
    if (ready == Ready::Stop) {
      // What the child wrote before it ended is kept; a stray writer cannot keep us here.
      for (std::size_t drained = 0; drained < kStopDrainBytes && read_some() == Got::Data; drained += buffer.size()) {
      }
      break;
    }
    if (read_some() == Got::End) break;
  }
  if (!splitter_.rest().empty()) remember(splitter_.rest());
  close(fd_);
  fd_ = -1;
  if (sink_.on_end) {
    try {
      sink_.on_end();
    } catch (...) {
      log_line("process", "An end-of-stream handler failed.");
    }
  }
}

void OutputReader::on_chunk(std::string_view chunk) {
  if (sink_.last_output) sink_.last_output->store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
  if (!sink_.on_bytes) return;
  // An exception that left the thread would end the program. The handler is dropped instead and
  // reading goes on, since a child whose pipe is no longer emptied would block.
  try {
    sink_.on_bytes(chunk);
  } catch (const std::exception& e) {
    logf("process", "A byte handler failed and gets no further output: {}", e.what());
    sink_.on_bytes = nullptr;
  } catch (...) {
    log_line("process", "A byte handler failed and gets no further output.");
    sink_.on_bytes = nullptr;
  }
}

void OutputReader::on_line(std::string_view line, bool crlf_rest) {
  if (sink_.on_line) {
    try {
      sink_.on_line(line);
    } catch (const std::exception& e) {
      logf("process", "A line handler failed and gets no further lines: {}", e.what());
      sink_.on_line = nullptr;
    } catch (...) {
      log_line("process", "A line handler failed and gets no further lines.");
      sink_.on_line = nullptr;
    }
  }
  if (!crlf_rest) remember(line);
}

void OutputReader::remember(std::string_view line) {
  if (sink_.tail_lines == 0) return;
  if (tail_.size() == sink_.tail_lines) tail_.pop_front();
  tail_.emplace_back(line);
}

// --- InputWriter ----------------------------------------------------------------------

InputWriter::InputWriter(int fd, std::string data)
    : fd_(fd), data_(std::move(data)), thread_([this](const CancelNotifier& stop) { write_all(stop); }) {}

InputWriter::~InputWriter() = default;

void InputWriter::write_all(const CancelNotifier& stop) {
  // The result is not needed: the pipe is closed either way, and the close is what shows the child
  // the end of its input.
  write_fully(fd_, data_, stop);
  close(fd_);
  fd_ = -1;
}

}  // namespace quillora::process_detail
