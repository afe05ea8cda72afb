/*
 * Feeds bytes through an OpenSSL digest context and renders the result as hexadecimal text. The
 * constructor starts the digest, update adds bytes in the order they come, and finish_hex closes
 * it, after which nothing more may be added. sha256_file runs that sequence over a whole file, and
 * digest_matches compares two such texts.
 */
#include "download.h"

#include <openssl/evp.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <system_error>

namespace quillora {

struct Sha256::State {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr);
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) { EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()); }

std::string Sha256::finish_hex() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->context, digest.data(), &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // The high half comes first: byte 0xa7 becomes "a7".
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 0x0f]);
  }
  return text;
}

Result<std::string> sha256_file(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return fail(system_error_text(errno));
  Sha256 hash;
  std::array<char, 1 << 16> buffer;
  std::size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) hash.update({buffer.data(), got});
  // fread returns 0 at the end of the file as well as on an error, and ferror tells the two apart.
  // errno is saved before fclose can change it.
  bool failed = std::ferror(file);
  int error = errno;
  std::fclose(file);
  if (failed) return fail(system_error_text(error));
  return hash.finish_hex();
}

bool digest_matches(std::string_view expected, std::string_view actual) {
  if (expected.size() != actual.size()) return false;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // tolower needs a value in the range of unsigned char; a negative char would be undefined
    // behaviour.
    if (std::tolower(static_cast<unsigned char>(expected[i])) != std::tolower(static_cast<unsigned char>(actual[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace quillora
