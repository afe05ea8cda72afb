// A stand-in for FFmpeg in tests of the runs that read its "-progress pipe:1" report: it
// logs its arguments, prints the report's blocks ("out_time_us=" among them) at a set
// pace, writes the error output it is told to, and ends as the scenario says. A run whose
// last argument is "pipe:1" decodes to standard output: it prints raw samples instead of
// the report and writes no file.
//
// Scenario settings (QUILLORA_FAKE_SCENARIO, see fake_tool.h):
//   progress=N       report blocks before the end block (default 3)
//   step-us=U        microseconds the position moves per block (default 1000000)
//   pace-ms=M        pause before each block (default 0)
//   flood=BYTES      BYTES of bytes that are not UTF-8 on both streams, before anything else
//   stdout-invalid   a line that is not UTF-8 before each report block
//   stderr-lines=N   N lines "error line {i}" on standard error before the end
//   stderr-invalid   those lines end with bytes that are not UTF-8
//   stderr-text=T    then the line T on standard error
//   hang             after the report blocks, wait to be killed
//   exit=N           the exit code (default 0); with 0 the last argument gets a small file
//   empty-output     with exit code 0 the last argument gets an empty file instead
//   pcm=BYTES        decoding: BYTES bytes of little-endian 16-bit samples, 16384 at every
//                    40th sample (from the first) and 0 elsewhere, in pieces of odd size
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fake_tool.h"

namespace {

using fake_tool::scenario_has;
using fake_tool::scenario_number;

void write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void flood(long bytes) {
  std::string line(1023, '\xff');
  for (std::size_t i = 0; i < line.size(); i += 3) line[i] = '\xc3';  // a lead byte with no continuation
  line.push_back('\n');
  for (long written = 0; written < bytes; written += static_cast<long>(line.size())) {
    write_all(STDOUT_FILENO, line);
    write_all(STDERR_FILENO, line);
  }
}

std::string clock_text(long long us) {
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%06lld", us / 3600000000LL, us / 60000000LL % 60,
                us / 1000000LL % 60, us % 1000000LL);
  return text;
}

void report_block(long frame, long long us, bool last) {
  std::string block = "frame=" + std::to_string(frame) + "\nfps=25.00\nout_time_us=" + std::to_string(us) +
                      "\nout_time_ms=" + std::to_string(us) + "\nout_time=" + clock_text(us) +
                      "\nspeed=1.00x\nprogress=" + (last ? "end" : "continue") + "\n";
  write_all(STDOUT_FILENO, block);
}

void pcm(long bytes) {
  std::string samples;
  for (long i = 0; i < bytes; ++i) {
    long sample = i / 2;
    bool loud = sample % 40 == 0;
    samples.push_back(i % 2 == 0 ? '\0' : (loud ? '\x40' : '\0'));
  }
  for (std::size_t at = 0; at < samples.size(); at += 4097) write_all(STDOUT_FILENO, samples.substr(at, 4097));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  fake_tool::log_event("ffmpeg", "start", {{"args", args}});

  if (long bytes = scenario_number("flood", 0); bytes > 0) flood(bytes);
  const bool decoding = !args.empty() && args.back() == "pipe:1";
  if (decoding) pcm(scenario_number("pcm", 0));
  long blocks = decoding ? 0 : scenario_number("progress", 3);
  long step = scenario_number("step-us", 1000000);
  long pace = scenario_number("pace-ms", 0);
  for (long i = 1; i <= blocks; ++i) {
    if (pace > 0) fake_tool::sleep_seconds(static_cast<double>(pace) / 1000.0);
    if (scenario_has("stdout-invalid")) write_all(STDOUT_FILENO, "\xff\xfe not text\n");
    report_block(i * 25, static_cast<long long>(i) * step, false);
  }
  if (scenario_has("hang")) fake_tool::sleep_seconds(60);

  for (long i = 1, n = scenario_number("stderr-lines", 0); i <= n; ++i) {
    write_all(STDERR_FILENO, "error line " + std::to_string(i) + (scenario_has("stderr-invalid") ? " \xff\xfe" : "") + "\n");
  }
  if (auto text = fake_tool::scenario_value("stderr-text")) write_all(STDERR_FILENO, *text + "\n");
  int code = static_cast<int>(scenario_number("exit", 0));
  if (code == 0 && !decoding) {
    report_block(blocks * 25, static_cast<long long>(blocks) * step, true);
    if (!args.empty()) {
      std::ofstream out(args.back(), std::ios::binary);
      if (!scenario_has("empty-output")) out << "fake mp4\n";
    }
  }
  fake_tool::log_event("ffmpeg", "end", {{"exit", code}});
  return code;
}
