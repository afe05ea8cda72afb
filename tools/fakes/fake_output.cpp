// A test program that writes what it is told to its two output streams, may leave a
// grandchild behind in its process group, may sleep, and exits with a given code.
// Test-only: never built into the program.
//
// Arguments, acted on in order:
//   --out TEXT     writes TEXT to standard output (escapes: \n \r \t \\ \xHH)
//   --err TEXT     the same to standard error
//   --grandchild   forks a process that sleeps for a minute in the same group and
//                  writes "grandchild {pid}\n" to standard output
//   --sleep S      sleeps S seconds
//   --exit N       the exit code (0 when not given), after every other argument
// Each start is logged through QUILLORA_FAKE_LOG as {"tool":"fake-output","event":"start"}.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fake_tool.h"

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char next = text[++i];
    if (next == 'n') out += '\n';
    else if (next == 'r') out += '\r';
    else if (next == 't') out += '\t';
    else if (next == 'x' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
      i += 2;
    } else out += next;
  }
  return out;
}

void write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  fake_tool::log_event("fake-output", "start");
  int exit_code = 0;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    bool has_value = i + 1 < argc;
    if (arg == "--out" && has_value) {
      write_all(STDOUT_FILENO, unescape(argv[++i]));
    } else if (arg == "--err" && has_value) {
      write_all(STDERR_FILENO, unescape(argv[++i]));
    } else if (arg == "--grandchild") {
      pid_t pid = fork();
      if (pid == 0) {
        fake_tool::sleep_seconds(60);
        _exit(0);
      }
      write_all(STDOUT_FILENO, "grandchild " + std::to_string(pid) + "\n");
    } else if (arg == "--sleep" && has_value) {
      fake_tool::sleep_seconds(std::atof(argv[++i]));
    } else if (arg == "--exit" && has_value) {
      exit_code = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "fake-output: unknown argument %s\n", argv[i]);
      return 64;
    }
  }
  return exit_code;
}
