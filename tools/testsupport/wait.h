#pragma once
// Waiting in a test for a condition that another thread or process brings about.
#include <chrono>
#include <functional>
#include <thread>

namespace quillora::testing {

// How long a test waits for something that takes a moment on an idle machine: long enough for
// a machine kept busy by other work, and met waits return at once.
inline constexpr std::chrono::seconds kPatientWait{30};

// Polls `met` every few milliseconds until it answers true (true) or `limit` has passed (false,
// after one last look).
inline bool wait_until(const std::function<bool()>& met, std::chrono::milliseconds limit = kPatientWait) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!met()) {
    if (std::chrono::steady_clock::now() >= deadline) return met();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace quillora::testing
