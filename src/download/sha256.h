#pragma once
// SHA-256 (OpenSSL), computed as data streams by, and the digest check of downloads.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quillora {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  // The digest as 64 lower-case hexadecimal characters; the object is spent afterwards.
  std::string finish_hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The lower-case hexadecimal SHA-256 of a file's bytes, or the system's error text.
Result<std::string> sha256_file(const std::filesystem::path& path);

// Compares a computed digest with an expected one, ignoring ASCII letter case; a
// different length never matches.
bool digest_matches(std::string_view expected, std::string_view actual);

}  // namespace quillora
