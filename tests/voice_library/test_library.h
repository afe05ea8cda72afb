#pragma once
// A library in a test's folder whose clock moves one millisecond per reading, with the
// adding the tests repeat.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "voice_library.h"

namespace quillora::testing {

struct TestLibrary {
  explicit TestLibrary(const std::filesystem::path& folder, std::int64_t start = 1'000'000)
      : now(start), library{folder, clock} {}
  TestLibrary(const TestLibrary&) = delete;
  TestLibrary& operator=(const TestLibrary&) = delete;

  std::int64_t now;
  LibraryClock clock{[this] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(++now)); }};
  Library library;

  // The sample added to a new voice of that name, or to the voice `to`; the voice's id.
  std::string add(const std::string& name, const std::string& bytes, const std::optional<std::string>& to = {}) {
    AddSampleRequest request;
    request.name = name;
    request.voice_id = to;
    auto added = add_sample(library, request, bytes);
    EXPECT_TRUE(added) << added.error();
    return added ? added->voice.id : "";
  }
  LibraryFile load() const {
    auto file = load_library(library.folder);
    EXPECT_TRUE(file) << file.error();
    return file ? *file : LibraryFile{};
  }
};

}  // namespace quillora::testing
