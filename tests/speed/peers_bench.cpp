// Our subtitle reading, conversion and command road against peers, side by side on 10,000-cue
// files of dialogue: each round times ours and the peer one after the other, so both see the
// same load; the summary prints medians of the rounds and ratios (peer time / our time).
//
//   bench_speed [--rounds N] [google benchmark flags]
//   bench_speed --write-srt PATH   writes the 10,000-cue SRT file and ends (for the window's
//                                  measurements, tests/speed/window_bench.mjs)
//
// Cases:
//   reader      parse_subtitle_native in this process   vs  python3-srt's srt.parse in Python
//   cli-parse   parse_subtitle_native through one long-lived quillora-cli (request written to
//               answer line read)                       vs  python3-srt as above
//   cli-convert convert_subtitle_file ASS to SRT through the same quillora-cli
//                                                       vs  a whole `ffmpeg -i x.ass y.srt`
//   cli-clean   process_subtitle_detailed on the 10k SRT text (our time only)
// python3-srt is Debian's package (scripts/bench installs it); without it, or without ffmpeg,
// the peer's column says so.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/process.h"
#include "subtitle_formats.h"

namespace {

namespace fs = std::filesystem;
using namespace quillora;
using Clock = std::chrono::steady_clock;

constexpr int kCues = 10'000;
// Both sides parse the file this many times in a round and keep the median, so one slow parse does
// not set the round's figure.
constexpr int kParsesPerRound = 5;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's samples in their order. An even count gives the
// upper of the two middle values (1, 2, 3, 4 gives 3), and no values give 0, which print_row has
// to allow for before it divides.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// ---- The files ------------------------------------------------------------------------

constexpr std::array kWords = {
    "I",     "you",    "we",     "they",   "know",  "think",   "never",  "always", "here",   "there",
    "what",  "where",  "tonight", "maybe", "listen", "captain", "door",  "money",  "sorry",  "really",
    "don't", "can't",  "wait",   "please", "right", "house",   "little", "again",  "nothing", "everyone",
    "the",   "a",      "to",     "of",     "and",   "is",      "it",     "that",   "was",    "for",
    "he",    "she",    "said",   "believe", "tomorrow", "remember", "morning", "water", "brother", "told"};

// One or two lines of 2 to 9 words each, as film dialogue runs.
class Dialogue {
 public:
  std::string line() {
    std::uniform_int_distribution<int> count(2, 9), word(0, static_cast<int>(kWords.size()) - 1);
    std::string out;
    for (int i = 0, n = count(random_); i < n; ++i) {
      if (i > 0) out.push_back(' ');
      out.append(kWords[static_cast<std::size_t>(word(random_))]);
    }
    // There are at least two words, so out[0] exists. The cast matters because toupper is
    // undefined for negative char values.
    out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    out.push_back(std::bernoulli_distribution(0.3)(random_) ? '?' : '.');
    return out;
  }
  bool chance(double p) { return std::bernoulli_distribution(p)(random_); }
  int gap_ms() { return std::uniform_int_distribution<int>(200, 2500)(random_); }
  int length_ms() { return std::uniform_int_distribution<int>(900, 4500)(random_); }

 private:
  // The fixed seed makes each new Dialogue draw the same sequence, so the file from --write-srt
  // has the same text as the one make_files writes with the same program. Adding, removing or
  // reordering draws changes the test data and makes older figures hard to compare.
  std::mt19937 random_{26};
};

// ASS times have hundredths of a second, so the last digit of the milliseconds is cut, not
// rounded: 3,725,678 ms becomes 1:02:05.67.
std::string ass_clock(int ms) {
  return fmt::format("{}:{:02}:{:02}.{:02}", ms / 3'600'000, ms / 60'000 % 60, ms / 1000 % 60, ms % 1000 / 10);
}

std::string make_srt() {
  Dialogue dialogue;
  std::string out;
  // The first cue starts at 1 s and each later one at least 200 ms after the previous end, so cues
  // are in order and never overlap.
  for (int i = 0, start = 1000; i < kCues; ++i) {
    int end = start + dialogue.length_ms();
    std::string text = dialogue.line();
    if (dialogue.chance(0.4)) text += "\n" + dialogue.line();
    fmt::format_to(std::back_inserter(out), "{}\n{} --> {}\n{}\n\n", i + 1, srt_timestamp(start), srt_timestamp(end),
                   text);
    start = end + dialogue.gap_ms();
  }
  return out;
}

std::string make_ass() {
  Dialogue dialogue;
  std::string out =
      "[Script Info]\nScriptType: v4.00+\nPlayResX: 1920\nPlayResY: 1080\n\n[V4+ Styles]\n"
      "Format: Name, Fontname, Fontsize, PrimaryColour, Bold, Italic\nStyle: Default,Arial,48,&H00FFFFFF,0,0\n\n"
      "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
  for (int i = 0, start = 1000; i < kCues; ++i) {
    int end = start + dialogue.length_ms();
    std::string text = dialogue.line();
    // Each tag goes in front of what is there, so a cue that draws all three begins with the
    // colour, then the position, then the italics. The second line is added last, after the
    // closing {\i0}, and so is not italic. The comma in \pos is harmless because Text is the last
    // field of the Format line.
    if (dialogue.chance(0.15)) text = "{\\i1}" + text + "{\\i0}";
    if (dialogue.chance(0.05)) text = "{\\an8\\pos(960,80)}" + text;
    if (dialogue.chance(0.05)) text = "{\\c&H00FFFF&}" + text;
    if (dialogue.chance(0.4)) text += "\\N" + dialogue.line();
    fmt::format_to(std::back_inserter(out), "Dialogue: 0,{},{},Default,,0,0,0,,{}\n", ass_clock(start),
                   ass_clock(end), text);
    start = end + dialogue.gap_ms();
  }
  return out;
}

struct Files {
  fs::path dir;
  fs::path srt, ass, converted, ffmpeg_out;
  std::string srt_text;
};

Files make_files() {
  Files files;
  // The process id keeps two runs at the same time out of each other's files. main removes the
  // whole directory at the end.
  files.dir = fs::temp_directory_path() / fmt::format("quillora-speed-{}", ::getpid());
  fs::create_directories(files.dir);
  files.srt = files.dir / "dialogue.srt";
  files.ass = files.dir / "dialogue.ass";
  files.converted = files.dir / "converted.srt";
  files.ffmpeg_out = files.dir / "ffmpeg.srt";
  // The text is also kept in memory because BM_CliClean sends it inside the request instead of
  // naming a file.
  files.srt_text = make_srt();
  // The temporary stream closes at the end of the statement, so the file is complete before a
  // child opens it.
  std::ofstream(files.srt, std::ios::binary) << files.srt_text;
  std::ofstream(files.ass, std::ios::binary) << make_ass();
  return files;
}

// ---- Line programs: quillora-cli and the Python peer ----------------------------------

// A child that answers each line written to it with one line; the answer is read raw (not
// parsed), as soon as its '\n' arrives.
class LineChild {
 public:
  explicit LineChild(ProcessSpec spec) {
    // Bytes arrive in pieces that need not end at a line: "ab" and then "c\nd" gives the line
    // "abc" and leaves "d" in partial_ for the next call. The callback shares lines_ with
    // next_line, hence the lock, and it holds this, so a LineChild must stay at one address.
    spec.on_stdout_bytes = [this](std::string_view bytes) {
      std::lock_guard lock(mutex_);
      for (char c : bytes) {
        if (c != '\n') {
          partial_.push_back(c);
          continue;
        }
        lines_.push_back(std::move(partial_));
        // A moved-from string has unspecified contents, so it is cleared before the next line is
        // gathered.
        partial_.clear();
        arrived_.notify_all();
      }
    };
    spec.stderr_tail_lines = 20;
    auto child = ChildProcess::start(spec);
    // A throw here means the destructor does not run, which is why the destructor may use child_
    // without a null check.
    if (!child) throw std::runtime_error(fmt::format("{} could not start: {}", spec.program.string(), child.error()));
    child_ = std::move(*child);
  }
  ~LineChild() {
    // Closing the input comes first: the Python peer loops over its input until it ends, so
    // waiting before that would block forever.
    child_->close_stdin();
    child_->wait();
  }

  // The next line the child writes (waiting for it up to the limit).
  std::string next_line(std::chrono::seconds limit = std::chrono::seconds(120)) {
    std::unique_lock lock(mutex_);
    // The predicate is tested before waiting, so a line that has already arrived is returned at
    // once. The lock is released during the wait, which lets the callback add lines.
    if (!arrived_.wait_for(lock, limit, [this] { return !lines_.empty(); }))
      throw std::runtime_error("no answer from the child");
    std::string line = std::move(lines_.front());
    lines_.erase(lines_.begin());
    return line;
  }

  // Writes the line and answers the reply with the seconds from the write to its end.
  std::pair<std::string, double> ask(const std::string& line) {
    Clock::time_point start = Clock::now();
    if (!child_->write_stdin(line + "\n")) throw std::runtime_error("the child's input is closed");
    std::string reply = next_line();
    return {std::move(reply), seconds_since(start)};
  }

 private:
  std::unique_ptr<ChildProcess> child_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string partial_;
  std::vector<std::string> lines_;
};

// Goes up two levels from the benchmark's own path: build/tests/bench_speed gives
// build/quillora-cli.
fs::path cli_path(const char* argv0) { return fs::path(argv0).parent_path().parent_path() / "quillora-cli"; }

std::unique_ptr<LineChild> start_cli(const fs::path& program, const fs::path& home) {
  ProcessSpec spec;
  spec.program = program;
  // HOME points into the run's temporary directory. The two XDG variables are removed because
  // programs that follow the XDG rules prefer them to HOME, which would lead back to the user's
  // own folders.
  spec.env_set = {{"HOME", home.string()}};
  spec.env_unset = {"XDG_DATA_HOME", "XDG_CACHE_HOME"};
  return std::make_unique<LineChild>(spec);
}

// Reads "N PATH" lines and answers the cue count and the seconds of each of N parses of the
// file (read and parse, as srt.parse users do).
constexpr const char* kPythonPeer = R"(
import sys, time
try:
    import srt
except ImportError:
    print("missing", flush=True)
    sys.exit(0)
print("ready", flush=True)
for request in sys.stdin:
    count, path = request.rstrip("\n").split(" ", 1)
    times = []
    for _ in range(int(count)):
        start = time.perf_counter()
        with open(path, encoding="utf-8") as f:
            cues = list(srt.parse(f.read()))
        times.append(time.perf_counter() - start)
    print(len(cues), *times, flush=True)
)";

// ---- Rounds ---------------------------------------------------------------------------

struct Peers {
  Files files;
  std::unique_ptr<LineChild> cli;
  std::unique_ptr<LineChild> python;  // null without python3-srt
  // Set by main when /usr/bin/ffmpeg exists; BM_CliConvert leaves out the peer's half of the round
  // otherwise.
  bool ffmpeg = false;
  // Goes up by one with each request, so no two requests of a run share an id.
  int next_id = 1;
};

// The benchmarks are plain functions without captures, so they reach the children and files
// through this pointer. main sets it before running them, and it points at a local of main.
Peers* g_peers = nullptr;
std::map<std::string, std::vector<double>> g_samples;  // "case/party" -> seconds

void record(const std::string& key, double seconds) { g_samples[key].push_back(seconds); }

double python_parse_median() {
  auto [reply, elapsed] = g_peers->python->ask(fmt::format("{} {}", kParsesPerRound, g_peers->files.srt.string()));
  std::vector<std::string> words;
  for (std::size_t begin = 0; begin <= reply.size();) {
    std::size_t space = reply.find(' ', begin);
    // After the last space the length is npos, which makes substr take the rest of the reply.
    words.push_back(reply.substr(begin, space == std::string::npos ? space : space - begin));
    if (space == std::string::npos) break;
    begin = space + 1;
  }
  // A different cue count means the peer did other work than our reader, so its time must not be
  // compared.
  if (words.empty() || words[0] != std::to_string(kCues)) throw std::runtime_error("python3-srt read a wrong count");
  std::vector<double> times;
  for (std::size_t i = 1; i < words.size(); ++i) times.push_back(std::stod(words[i]));
  return median(times);
}

// One call through quillora-cli: the seconds, after checking that it answered "ok".
double cli_call(const std::string& command, const Json& args) {
  Json request{{"id", g_peers->next_id++}, {"cmd", command}, {"args", args}};
  // The request is turned into text before ask starts its clock, so building it is not timed.
  auto [reply, elapsed] = g_peers->cli->ask(json_text(request));
  // Searching the raw text avoids parsing a large reply. Subtitle text cannot match by accident,
  // since a quote inside a JSON string is written with a backslash before it. The error message
  // keeps only the first 300 characters.
  if (reply.find("\"ok\":") == std::string::npos)
    throw std::runtime_error(fmt::format("{} failed: {}", command, reply.substr(0, 300)));
  return elapsed;
}

template <class Body>
void each_round(benchmark::State& state, Body body) {
  // One pass is one round. The body returns the seconds to report, which count only because main
  // registers the benchmarks with UseManualTime; checks and the peer's run therefore stay out of
  // our time. An exception ends this benchmark with an error, and the others still run.
  for (auto _ : state) {
    try {
      state.SetIterationTime(body());
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
  }
}

void BM_Reader(benchmark::State& state) {
  each_round(state, [] {
    std::vector<double> times;
    for (int i = 0; i < kParsesPerRound; ++i) {
      Clock::time_point start = Clock::now();
      ParseResult result = parse_subtitle_native(g_peers->files.srt.string());
      // The clock stops before the count is checked and before the result is freed, so neither is
      // part of the figure.
      times.push_back(seconds_since(start));
      if (result.subtitles.size() != kCues) throw std::runtime_error("our reader read a wrong count");
      benchmark::DoNotOptimize(result);
    }
    double ours = median(times);
    // Recorded before the peer is asked, so our figure is kept even if the peer then fails.
    record("reader/ours", ours);
    if (g_peers->python) record("reader/python3-srt", python_parse_median());
    return ours;
  });
}

void BM_CliParse(benchmark::State& state) {
  each_round(state, [] {
    std::vector<double> times;
    for (int i = 0; i < kParsesPerRound; ++i)
      times.push_back(cli_call("parse_subtitle_native", {{"path", g_peers->files.srt.string()}}));
    double ours = median(times);
    record("cli-parse/ours", ours);
    if (g_peers->python) record("cli-parse/python3-srt", python_parse_median());
    return ours;
  });
}

void BM_CliConvert(benchmark::State& state) {
  each_round(state, [] {
    const Files& files = g_peers->files;
    double ours = cli_call("convert_subtitle_file",
                           {{"inputPath", files.ass.string()}, {"outputPath", files.converted.string()}});
    record("cli-convert/ours", ours);
    if (g_peers->ffmpeg) {
      ProcessSpec spec;
      spec.program = "/usr/bin/ffmpeg";
      // The output of the previous round is still there, so -y is needed to overwrite it; with
      // -nostdin ffmpeg cannot ask and would stop instead.
      spec.args = {"-v", "error", "-nostdin", "-y", "-i", files.ass.string(), files.ffmpeg_out.string()};
      Clock::time_point start = Clock::now();
      ProcessResult result = run_process(spec);
      // Covers the whole life of the process, start-up included, while our side uses a program
      // that is already running.
      double theirs = seconds_since(start);
      if (!result.succeeded()) throw std::runtime_error("ffmpeg failed: " + result.stderr_tail_text());
      record("cli-convert/ffmpeg", theirs);
    }
    return ours;
  });
}

void BM_CliClean(benchmark::State& state) {
  each_round(state, [] {
    // The whole file travels inside the request, so the time includes sending it through the pipe.
    // There is one call a round and no inner median.
    double ours = cli_call("process_subtitle_detailed", {{"subtitleContent", g_peers->files.srt_text}});
    record("cli-clean/ours", ours);
    return ours;
  });
}

// ---- Summary --------------------------------------------------------------------------

void print_row(const std::string& name, const std::string& peer, const std::string& peer_missing) {
  // Indexing the map adds an empty entry when a case has no samples, and the median is then 0. The
  // ratio below tests for that before dividing; otherwise 4 ms for ours and 20 ms for the peer
  // give 5.00.
  double ours = median(g_samples[name + "/ours"]);
  std::printf("%-12s %10.2f", name.c_str(), ours * 1000);
  if (peer.empty()) {
    std::printf("   %-13s\n", "(ours only)");
    return;
  }
  // Uses find so that a peer without samples is told apart from a measured one and gets the reason
  // in place of numbers.
  auto found = g_samples.find(name + "/" + peer);
  if (found == g_samples.end() || found->second.empty()) {
    std::printf("   %-13s %s\n", peer.c_str(), peer_missing.c_str());
    return;
  }
  double theirs = median(found->second);
  std::printf("   %-13s %10.2f %8.2f\n", peer.c_str(), theirs * 1000, ours > 0 ? theirs / ours : 0.0);
}

void print_summary(int rounds) {
  std::printf("\nMedians of %d rounds, 10,000 cues; ratio = peer time / our time (higher is better for us)\n", rounds);
  std::printf("%-12s %10s   %-13s %10s %8s\n", "case", "ours ms", "peer", "peer ms", "ratio");
  const std::string no_srt = "not measured: python3-srt is not installed";
  print_row("reader", "python3-srt", no_srt);
  print_row("cli-parse", "python3-srt", no_srt);
  print_row("cli-convert", "ffmpeg", "not measured: /usr/bin/ffmpeg is missing");
  print_row("cli-clean", "", "");
  double load[3] = {0, 0, 0};
  // getloadavg returns how many values it filled in, or -1 on failure, in which case the line is
  // left out.
  if (getloadavg(load, 3) > 0) std::printf("load average at the end: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 7;
  // Arguments not used here are passed on to the benchmark library, which expects the program name
  // first.
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Handled before any child starts, so writing the file needs neither quillora-cli nor Python.
    if (arg == "--write-srt" && i + 1 < argc) {
      std::ofstream out(argv[i + 1], std::ios::binary);
      out << make_srt();
      return out ? 0 : 1;
    }
    // At least one round is run: atoi gives 0 for text that is not a number, and that becomes 1.
    if (arg == "--rounds" && i + 1 < argc)
      rounds = std::max(1, std::atoi(argv[++i]));
    else
      rest.push_back(argv[i]);
  }
  int rest_count = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_count, rest.data());

  Peers peers;
  try {
    peers.files = make_files();
    fs::create_directories(peers.files.dir / "home");
    peers.cli = start_cli(cli_path(argv[0]), peers.files.dir / "home");
    ProcessSpec python;
    python.program = "/usr/bin/python3";
    python.args = {"-u", "-c", kPythonPeer};
    auto child = std::make_unique<LineChild>(python);
    // The script's first line is "ready" or "missing". After "missing" the pointer in peers stays
    // null and the child is ended when this block closes. Only the srt package is optional: if
    // Python itself cannot start, the constructor throws and main returns 1.
    if (child->next_line() == "ready") peers.python = std::move(child);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[bench] %s\n", e.what());
    return 1;
  }
  peers.ffmpeg = fs::exists("/usr/bin/ffmpeg");
  g_peers = &peers;

  // The first pair is spelled out to give the list its element type, which the braced ones then
  // take. Iterations(rounds) fixes the number of passes, so the library does not choose its own.
  for (auto [name, fn] : {std::pair{"reader", &BM_Reader}, {"cli-parse", &BM_CliParse},
                          {"cli-convert", &BM_CliConvert}, {"cli-clean", &BM_CliClean}})
    benchmark::RegisterBenchmark(name, fn)->Iterations(rounds)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_summary(rounds);

  // The children are ended before the directory is removed, because quillora-cli has its HOME
  // there and could still be writing.
  peers.cli.reset();
  peers.python.reset();
  std::error_code error;
  // With the error code a failed removal does not throw, so the finished measurements still end
  // with 0.
  fs::remove_all(peers.files.dir, error);
  return 0;
}
