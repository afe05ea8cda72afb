// Our Matroska subtitle reader against `mkvextract FILE tracks N:o.srt` and
// `ffmpeg -i FILE -map 0:s:0 -c copy o.srt` on a two-hour 1080p file: wall time, bytes through
// read() and block I/O (from /proc/PID/io, read before a child is reaped), with the file in
// the page cache, evicted from it, and evicted with reads throttled to ~150 MB/s and ~150
// reads/s (a cgroup v1 blkio group, where the machine has one). Two files: 2,000 cues (about
// 1.8 MB of file per cue: scattered reads) and 20,000 cues (a scan). Each case runs three
// times; the summary prints medians and ratios to mkvextract from the same run.
//
//   bench_mkv_cues [--media DIR] [--no-throttle] [google benchmark flags]
//
// The media are made once in DIR (default: bench-media beside this program's build folder):
// a 120 s noisy testsrc2 clip in x264 at 3.5 Mbit/s and 120 s of AC3, each concatenated 60
// times, muxed by mkvmerge with each SRT. That takes a few minutes and about 7 GB of disk.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/process.h"
#include "mkv_cues.h"
#include "mkv_cues/read_limits.h"
#include "mkv_cues/read_track.h"

namespace {

namespace fs = std::filesystem;
using namespace quillora;

// ---- Media --------------------------------------------------------------------------

constexpr int kClipSeconds = 120;
// 60 copies of 120 s give 7,200 s, and write_srt places its cues in the first 7,190 s, so the
// subtitles stay inside the film.
constexpr int kClipCopies = 60;
// Our reader takes this as a stream index and mkvextract as a track ID. The two agree because
// mkvmerge adds the SRT after the two tracks of av.mkv; ffmpeg selects by 0:s:0 instead.
constexpr int kSubtitleStream = 2;  // video 0, audio 1, subtitles 2

// Runs a tool to completion inside `cwd`, so the file names in `args` can be relative to the media
// folder. A failure becomes an exception carrying the end of the tool's stderr, which main prints
// before it exits with 1.
void must_run(const std::string& program, std::vector<std::string> args, const fs::path& cwd) {
  ProcessSpec spec;
  spec.program = "/usr/bin/" + program;
  spec.args = std::move(args);
  spec.working_dir = cwd;
  ProcessResult result = run_process(spec);
  if (!result.succeeded())
    throw std::runtime_error(fmt::format("{} failed: {}", program, result.stderr_tail_text()));
}

// Each field is a division followed by a remainder: 3,725,042 ms gives 1 h, 62 % 60 = 2 min, 3,725
// % 60 = 5 s and 42 ms, so "01:02:05,042".
std::string srt_time(long ms) {
  return fmt::format("{:02}:{:02}:{:02},{:03}", ms / 3'600'000, ms / 60'000 % 60, ms / 1000 % 60, ms % 1000);
}

// `count` cues spread over the two hours, with uneven gaps and lengths.
void write_srt(const fs::path& path, int count) {
  std::ofstream out(path, std::ios::binary);
  // Integer division: 3,595 ms between cues for 2,000 cues and 359 ms for 20,000.
  long step = 7'190'000 / count;
  for (int i = 0; i < count; ++i) {
    // The shift stays below a third of a step, so starts keep increasing, and a fixed formula
    // gives the same file on each run. With 2,000 cues, cue 1 shifts by 7,919 % 1,198 = 731 ms and
    // starts at 4,326 ms.
    long start = i * step + (i * 7919L) % (step / 3);
    // Lengths run from 800 to 3,199 ms unless the step is shorter. With 2,000 cues the cap of
    // 3,545 ms is not reached; with 20,000 it is 309 ms and sets the length of every cue.
    long length = std::min(step - 50, 800 + (i * 104'729L) % 2'400);
    out << i + 1 << '\n' << srt_time(start) << " --> " << srt_time(start + length) << '\n'
        << "Line " << i << " of the talk\n" << "second row";
    // Adds zero to four two-byte UTF-8 characters, the first after a space, so payload sizes vary
    // and the output comparison covers text beyond ASCII. Cue index 3 gets three of them.
    for (int e = 0; e < i % 5; ++e) out << (e == 0 ? " " : "") << "\xC3\xA9";
    out << "\n\n";
  }
}

// The folder also receives the intermediate files and the extracted SRTs, so it must stay writable
// during the benchmark.
struct Media {
  fs::path dir;
  fs::path sparse, dense;
};

// Builds clip, audio, joined film, SRTs and muxed files in that order, since each step reads what
// the earlier ones wrote. Throws when a tool fails.
Media make_media(const fs::path& dir) {
  fs::create_directories(dir);
  Media media{dir, dir / "sparse.mkv", dir / "dense.mkv"};
  // Only existence is checked. After a change to the clip, the copy count or write_srt, the old
  // media must be deleted for the change to take effect.
  if (fs::exists(media.sparse) && fs::exists(media.dense)) return media;
  std::fprintf(stderr, "[bench] making the media in %s (a few minutes)\n", dir.c_str());
  // The video encode is kept between attempts on its own. It goes to a .part name first, so an
  // encode that was cut off is not taken for a finished clip.mkv next time.
  if (!fs::exists(dir / "clip.mkv"))
    must_run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                        fmt::format("testsrc2=size=1920x1080:rate=25:duration={},noise=alls=12:allf=t", kClipSeconds),
                        "-c:v", "libx264", "-preset", "veryfast", "-b:v", "3500k", "-maxrate", "4000k", "-bufsize",
                        "7000k", "-pix_fmt", "yuv420p", "-threads", "3", "clip.mkv.part.mkv"},
             dir);
  // Reached only when the encode succeeded, because must_run throws otherwise. There is nothing to
  // rename when clip.mkv was already present.
  if (fs::exists(dir / "clip.mkv.part.mkv")) fs::rename(dir / "clip.mkv.part.mkv", dir / "clip.mkv");
  must_run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                      fmt::format("anoisesrc=d={}:c=pink:a=0.05:r=48000,aformat=channel_layouts=stereo", kClipSeconds),
                      "-c:a", "ac3", "-b:a", "448k", "audio.ac3"},
           dir);
  {
    // The enclosing block destroys both streams, which flushes and closes the lists before ffmpeg
    // opens them.
    std::ofstream video(dir / "video.txt"), audio(dir / "audio.txt");
    for (int i = 0; i < kClipCopies; ++i) {
      video << "file 'clip.mkv'\n";
      audio << "file 'audio.ac3'\n";
    }
  }
  // Copies packets without encoding again. The two -map options put video first and audio second,
  // the order that kSubtitleStream counts on.
  must_run("ffmpeg", {"-v", "error", "-y", "-f", "concat", "-safe", "0", "-i", "video.txt", "-f", "concat", "-safe", "0",
                      "-i", "audio.txt", "-map", "0:v", "-map", "1:a", "-c", "copy", "av.mkv"},
           dir);
  write_srt(dir / "sparse.srt", 2'000);
  write_srt(dir / "dense.srt", 20'000);
  // av.mkv comes before the SRT on the command line, so the subtitles follow video and audio in
  // the result.
  for (const char* name : {"sparse", "dense"})
    must_run("mkvmerge", {"-q", "-o", fmt::format("{}.mkv", name), "av.mkv", fmt::format("{}.srt", name)}, dir);
  // Both muxes read av.mkv, so it can go only after the loop. The clip, audio and SRT files stay.
  fs::remove(dir / "av.mkv");
  return media;
}

// ---- Measuring ----------------------------------------------------------------------

struct IoCounters {
  double rchar = 0;       // bytes through read() and its kin
  double read_bytes = 0;  // bytes the block layer fetched
};

// A path that cannot be opened gives zeros, not an error.
IoCounters read_proc_io(const std::string& path) {
  std::ifstream in(path);
  IoCounters io;
  std::string key;
  double value = 0;
  // The file is a series of "name: number" pairs, so the colon is part of the key. The loop ends
  // at the first pair that does not parse, normally the end of the file.
  while (in >> key >> value) {
    if (key == "rchar:") io.rchar = value;
    if (key == "read_bytes:") io.read_bytes = value;
  }
  return io;
}

// Wall time is in seconds and the counters are in bytes, for one extraction.
struct Sample {
  double wall = 0;
  IoCounters io;
};

// The steady clock is not moved by changes to the system time, so an interval cannot come out
// negative.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A peer program, with its /proc counters taken after it exits and before it is reaped.
Sample run_peer(const std::string& program, std::vector<std::string> args) {
  ProcessSpec spec;
  spec.program = "/usr/bin/" + program;
  spec.args = std::move(args);
  // Taken before the child starts, so a peer's process start-up is part of its time.
  auto start = std::chrono::steady_clock::now();
  auto child = ChildProcess::start(spec);
  if (!child) throw std::runtime_error(program + ": " + child.error());
  siginfo_t info{};
  // WNOWAIT leaves the exited child as a zombie, whose /proc entry can still be read. A signal
  // that interrupts the wait only causes another try.
  while (::waitid(P_PID, static_cast<id_t>((*child)->pid()), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  Sample sample;
  // The clock is read first, so fetching the counters does not add to the peer's time.
  sample.wall = seconds_since(start);
  sample.io = read_proc_io(fmt::format("/proc/{}/io", (*child)->pid()));
  // Collects the exit status left in place by WNOWAIT. A failed peer throws, so its time does not
  // enter the samples.
  ProcessResult result = (*child)->wait();
  if (!result.succeeded()) throw std::runtime_error(program + " failed: " + result.stderr_tail_text());
  return sample;
}

// Our reader in this process; the counters of /proc/self/io include its threads.
Sample run_ours(const fs::path& file, const fs::path& output, mkv::ReaderReport* report) {
  // Stays false for the whole run, so the reader is not asked to stop early.
  std::atomic<bool> stop{false};
  mkv::ReaderOptions options;
  options.report = report;
  // The counters of this process add up over its whole life, so one extraction is the difference
  // between two readings.
  IoCounters before = read_proc_io("/proc/self/io");
  auto start = std::chrono::steady_clock::now();
  auto outcome = mkv::read_track_via_cues(file, kSubtitleStream, MkvextractOutputKind::SubRip, output, stop, options);
  Sample sample;
  sample.wall = seconds_since(start);
  IoCounters after = read_proc_io("/proc/self/io");
  sample.io = {after.rchar - before.rchar, after.read_bytes - before.read_bytes};
  // A count means the track was written. A read error and a decline both throw here, because
  // neither leaves an extraction worth timing.
  if (!std::holds_alternative<std::size_t>(outcome))
    throw std::runtime_error(std::holds_alternative<ReadError>(outcome) ? std::get<ReadError>(outcome).text : "declined");
  return sample;
}

// The kernel drops only clean pages on this advice, so the file is synced first. Offset 0 with
// length 0 means the whole file.
void evict(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + file.string());
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

// Reads the file from start to end and discards the data; the page cache keeps it for the hot
// cases that follow.
void warm(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<char> buffer(8 << 20);
  while (::read(fd, buffer.data(), buffer.size()) > 0) {
  }
  ::close(fd);
}

// ---- The throttle -------------------------------------------------------------------

constexpr const char* kBlkio = "/sys/fs/cgroup/blkio";

// The flush comes before the check because the kernel may refuse a cgroup value only when it is
// written. Left to the destructor, that failure would go unnoticed.
void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  out.flush();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The whole disk under a file (throttle rules name disks, not partitions).
std::string disk_of(const fs::path& file) {
  auto handle = mkv::ReadHandle::open(file);
  if (!handle) throw std::runtime_error("cannot open " + file.string());
  auto disk = mkv::disk_of(*handle);
  if (!disk) throw std::runtime_error(file.string() + " is not on a block device");
  return *disk;
}

// This process in a blkio group that limits reads from the file's disk, while it lives.
class Throttle {
 public:
  // The process id in the name keeps two runs at the same time in separate groups. The limits are
  // written before the process joins, so no read inside the group goes unlimited.
  explicit Throttle(const fs::path& file) : group_(fs::path(kBlkio) / fmt::format("quillora-bench-{}", ::getpid())) {
    std::string disk = disk_of(file);
    fs::create_directory(group_);
    // The two limits meet at 150,000,000 / 150 = 1 MB per read: smaller reads are held back by
    // their number, larger ones by their bytes.
    write_text(group_ / "blkio.throttle.read_bps_device", disk + " 150000000");
    write_text(group_ / "blkio.throttle.read_iops_device", disk + " 150");
    // Moves the whole process. Children started afterwards are born in the same group, which is
    // how the limit reaches mkvextract and ffmpeg.
    write_text(group_ / "cgroup.procs", std::to_string(::getpid()));
  }
  // The process moves to the root group first, because a group that still has members cannot be
  // removed. Errors are swallowed, since an exception leaving a destructor would end the program.
  ~Throttle() {
    try {
      write_text(fs::path(kBlkio) / "cgroup.procs", std::to_string(::getpid()));
      ::rmdir(group_.c_str());
    } catch (...) {
    }
  }
  // A copy would leave and remove the same group a second time.
  Throttle(const Throttle&) = delete;
  Throttle& operator=(const Throttle&) = delete;

 private:
  fs::path group_;
};

// Tries a real throttle instead of guessing from the system's setup; the probe is undone on
// return. A missing blkio hierarchy, missing rights or a file without a block device all end as
// false with the reason printed.
bool throttle_possible(const fs::path& file) {
  try {
    Throttle probe(file);
    return true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[bench] no read throttle here: %s\n", e.what());
    return false;
  }
}

// ---- Cases --------------------------------------------------------------------------

enum class Tool { Ours, Mkvextract, Ffmpeg };
// Hot relies on the warm benchmark having run before; the other two evict the file ahead of each
// run.
enum class Cache { Hot, Cold, Throttled };
// These names are also parts of output file names, and same_as_mkvextract spells "ours" and
// "mkvextract" out, so they must change together.
const char* tool_name(Tool t) { return t == Tool::Ours ? "ours" : t == Tool::Mkvextract ? "mkvextract" : "ffmpeg"; }
// Part of the g_reports keys, such as "sparse cold", which run_tool writes and print_summary looks
// up.
const char* cache_name(Cache c) { return c == Cache::Hot ? "hot" : c == Cache::Cold ? "cold" : "throttled"; }

// The defaulted comparison orders by file, then cache, then tool, which lets it serve as a map
// key.
struct Key {
  std::string file;
  Cache cache;
  Tool tool;
  auto operator<=>(const Key&) const = default;
};

// Filled by BM_Extract with successful runs only and read by print_summary after all benchmarks.
std::map<Key, std::vector<Sample>> g_samples;
std::map<std::string, mkv::ReaderReport> g_reports;
std::map<std::string, bool> g_outputs_equal;
// Set in main before any benchmark runs; the output paths are built from it.
Media g_media;

// Removing the old output first means a file found later was written by this run or a later one,
// not left from an earlier session.
Sample run_tool(Tool tool, const fs::path& file, const fs::path& output, const std::string& name, Cache cache) {
  fs::remove(output);
  switch (tool) {
    case Tool::Ours: return run_ours(file, output, &g_reports[fmt::format("{} {}", name, cache_name(cache))]);
    case Tool::Mkvextract:
      return run_peer("mkvextract", {file.string(), "tracks", fmt::format("{}:{}", kSubtitleStream, output.string())});
    case Tool::Ffmpeg:
      return run_peer("ffmpeg", {"-v", "error", "-nostdin", "-y", "-i", file.string(), "-map", "0:s:0", "-c", "copy",
                                 output.string()});
  }
  return {};
}

void BM_Extract(benchmark::State& state, std::string name, fs::path file, Cache cache, Tool tool) {
  // The cache state is not in the name, so each run of a tool replaces its previous output and the
  // final comparison sees the last one.
  fs::path output = g_media.dir / fmt::format("out_{}_{}.srt", name, tool_name(tool));
  for (auto _ : state) {
    // Done before the throttle starts and outside the measured time, for each run anew.
    if (cache != Cache::Hot) evict(file);
    // An optional keeps the limit on just around the tool. Its destructor also lifts the limit
    // when the error path returns early.
    std::optional<Throttle> throttle;
    if (cache == Cache::Throttled) throttle.emplace(file);
    Sample sample;
    try {
      sample = run_tool(tool, file, output, name, cache);
    } catch (const std::exception& e) {
      // No sample is stored for a failed run, so the medians then rest on fewer values.
      state.SkipWithError(e.what());
      return;
    }
    throttle.reset();
    // The cases use manual time, so only the extraction counts, not eviction or the cgroup work.
    state.SetIterationTime(sample.wall);
    state.counters["read_MB"] = sample.io.rchar / 1e6;
    state.counters["block_io_MB"] = sample.io.read_bytes / 1e6;
    g_samples[{name, cache, tool}].push_back(sample);
  }
}

// Our output against mkvextract's without its byte-order mark and carriage returns.
bool same_as_mkvextract(const std::string& name) {
  auto text = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    std::string s = all.str();
    // The mark is dropped only at the very start, while the next line drops every carriage return.
    // Both files get the same treatment.
    if (s.starts_with("\xEF\xBB\xBF")) s.erase(0, 3);
    s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
    return s;
  };
  fs::path ours = g_media.dir / fmt::format("out_{}_ours.srt", name);
  fs::path theirs = g_media.dir / fmt::format("out_{}_mkvextract.srt", name);
  // A missing output counts as a difference, and the existence checks run before either file is
  // read.
  return fs::exists(ours) && fs::exists(theirs) && text(ours) == text(theirs);
}

// Sorts its own copy. Three values give the one at index 1; an even number gives the upper of the
// middle two, and none gives 0.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A zero base, such as no block I/O from a hot cache, gives "-". Below 0.1 the value is turned
// round: 5 against 200 is 0.025 and prints as "1/40".
std::string ratio(double ours, double theirs) {
  if (theirs <= 0) return "-";
  double r = ours / theirs;
  return r >= 0.1 ? fmt::format("{:.2f}", r) : fmt::format("1/{:.0f}", 1 / r);
}

void print_summary(bool throttled) {
  std::printf("\nMedians of 3 (wall: min, median, max) and ratios of the medians to mkvextract in this run (read = "
              "bytes through read(), io = block I/O)\n");
  std::printf("%-7s %-10s %-11s %9s %9s %9s %11s %11s %9s %9s %9s\n", "cues", "cache", "tool", "min s", "wall s",
              "max s", "read MB", "io MB", "wall/mkx", "read/mkx", "io/mkx");
  for (const std::string name : {"sparse", "dense"}) {
    for (Cache cache : {Cache::Hot, Cache::Cold, Cache::Throttled}) {
      if (cache == Cache::Throttled && !throttled) {
        std::printf("%-7s %-10s not measured: no blkio throttle here\n", name.c_str(), cache_name(cache));
        continue;
      }
      // Looking up a case without samples adds an empty entry, whose median is 0, so the row still
      // prints.
      auto med = [&](Tool tool, auto field) {
        std::vector<double> values;
        for (const Sample& s : g_samples[{name, cache, tool}]) values.push_back(field(s));
        return median(values);
      };
      auto wall = [](const Sample& s) { return s.wall; };
      auto rchar = [](const Sample& s) { return s.io.rchar; };
      auto bio = [](const Sample& s) { return s.io.read_bytes; };
      auto extreme = [&](Tool tool, bool largest) {
        std::vector<double> values;
        for (const Sample& s : g_samples[{name, cache, tool}]) values.push_back(s.wall);
        // On an empty list the calls below would return the end iterator, which must not be
        // dereferenced.
        if (values.empty()) return 0.0;
        return largest ? *std::max_element(values.begin(), values.end()) : *std::min_element(values.begin(), values.end());
      };
      for (Tool tool : {Tool::Ours, Tool::Mkvextract, Tool::Ffmpeg}) {
        std::printf("%-7s %-10s %-11s %9.3f %9.3f %9.3f %11.1f %11.1f %9s %9s %9s\n", name.c_str(), cache_name(cache),
                    tool_name(tool), extreme(tool, false), med(tool, wall), extreme(tool, true), med(tool, rchar) / 1e6,
                    med(tool, bio) / 1e6,
                    ratio(med(tool, wall), med(Tool::Mkvextract, wall)).c_str(),
                    ratio(med(tool, rchar), med(Tool::Mkvextract, rchar)).c_str(),
                    ratio(med(tool, bio), med(Tool::Mkvextract, bio)).c_str());
      }
    }
    for (Cache cache : {Cache::Hot, Cache::Cold, Cache::Throttled}) {
      auto report = g_reports.find(fmt::format("{} {}", name, cache_name(cache)));
      // Uses find so that a case that did not run is passed over instead of printing an empty
      // plan.
      if (report == g_reports.end()) continue;
      std::printf("%-7s %-10s our plan: %s, %zu reads of %.1f MB planned, %zu follow-up reads, %.1f MB walked\n",
                  name.c_str(), cache_name(cache), report->second.scanned ? "scan" : "no scan", report->second.reads,
                  report->second.planned_bytes / 1e6, report->second.follow_up_reads, report->second.walked_bytes / 1e6);
    }
    std::printf("%-7s output %s mkvextract's\n", name.c_str(), g_outputs_equal[name] ? "equal to" : "DIFFERENT from");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Goes up two levels from the program: /src/build/bench_mkv_cues gives /src/bench-media.
  fs::path media_dir = fs::path(argv[0]).parent_path().parent_path() / "bench-media";
  bool try_throttle = true;
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // A --media without a value after it falls through to the benchmark library's arguments.
    if (arg == "--media" && i + 1 < argc) {
      media_dir = argv[++i];
    } else if (arg == "--no-throttle") {
      try_throttle = false;
    } else {
      rest.push_back(argv[i]);
    }
  }
  int rest_count = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_count, rest.data());
  try {
    g_media = make_media(media_dir);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[bench] %s\n", e.what());
    return 1;
  }
  // With --no-throttle the probe is skipped, so no cgroup is touched. One probe is enough for both
  // files, which share a folder.
  bool throttled = try_throttle && throttle_possible(g_media.sparse);
  for (const auto& [name, file] : {std::pair{std::string("sparse"), g_media.sparse}, {std::string("dense"), g_media.dense}}) {
    for (Cache cache : {Cache::Hot, Cache::Cold, Cache::Throttled}) {
      if (cache == Cache::Throttled && !throttled) continue;
      // Registered ahead of the hot extractions of the same file, since benchmarks run in
      // registration order by default and those need the cache filled.
      if (cache == Cache::Hot)
        benchmark::RegisterBenchmark(fmt::format("warm/{}", name).c_str(), [file = file](benchmark::State& state) {
          for (auto _ : state) warm(file);
        })->Iterations(1)->Unit(benchmark::kSecond);
      // The lambdas hold copies of name and file, because the pairs of the outer loop are gone
      // when the benchmarks finally run.
      for (Tool tool : {Tool::Ours, Tool::Mkvextract, Tool::Ffmpeg})
        benchmark::RegisterBenchmark(fmt::format("extract/{}/{}/{}", name, cache_name(cache), tool_name(tool)).c_str(),
                                     [name = name, file = file, cache, tool](benchmark::State& state) {
                                       BM_Extract(state, name, file, cache, tool);
                                     })
            ->Iterations(1)
            ->Repetitions(3)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Compared only after the last run, when the output files are final.
  for (const std::string name : {"sparse", "dense"}) g_outputs_equal[name] = same_as_mkvextract(name);
  print_summary(throttled);
  return 0;
}
