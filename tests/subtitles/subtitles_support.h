#pragma once
// What the subtitle extraction tests share: the generated media, the test programs, the
// run log those programs write, and the "extract-progress" events a host recorded.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "testsupport/recording_host.h"
#include "testsupport/build_dirs.h"

namespace quillora::testing {

// A file of the media the CTest set-up step made (tools/fixtures/make_subtitle_fixtures.cpp).
inline std::filesystem::path subtitle_fixture(const std::string& name) {
  std::filesystem::path path = std::filesystem::path(QUILLORA_BINARY_DIR) / QUILLORA_SUBTITLE_FIXTURES / name;
  EXPECT_TRUE(std::filesystem::exists(path)) << path << " is missing: run the tests through ctest, whose "
                                             << "subtitle_fixtures step makes it";
  return path;
}

// A test program of build/fakes.
inline std::filesystem::path fake_program(const std::string& name) {
  return std::filesystem::path(QUILLORA_BINARY_DIR) / "fakes" / name;
}

// The JSON lines a test program appended to its QUILLORA_FAKE_LOG.
inline std::vector<Json> read_run_log(const std::filesystem::path& log) {
  std::vector<Json> entries;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    Json entry = Json::parse(line, nullptr, false);
    if (!entry.is_discarded()) entries.push_back(std::move(entry));
  }
  return entries;
}

// The first logged entry of `event`, waiting up to `limit` for the program to write it.
inline std::optional<Json> wait_for_logged(const std::filesystem::path& log, const std::string& event,
                                           std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    for (const Json& entry : read_run_log(log)) {
      if (entry.value("event", "") == event) return entry;
    }
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The payloads of the "extract-progress" events, in the order sent.
inline std::vector<Json> extract_events(const RecordingHost& host) {
  std::vector<Json> payloads;
  for (const HostRecord& record : host.events()) {
    if (record.event == "extract-progress") payloads.push_back(record.payload);
  }
  return payloads;
}

// The keys of a payload in their order.
inline std::vector<std::string> keys_of(const Json& payload) {
  std::vector<std::string> keys;
  for (const auto& item : payload.items()) keys.push_back(item.key());
  return keys;
}

}  // namespace quillora::testing
