/*
 * Builds ggml model files that hold headers and tables but no tensors, and locates the built
 * whisper-cli. Both model functions append values to an in-memory ModelWriter, which then writes
 * the file in one go. The values carry no names or tags, so their order and width are the format.
 */
#include "testsupport/whisper_models.h"
#include "testsupport/build_dirs.h"

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kGgmlMagic = 0x67676d6c;  // "ggml"

// ggml model files are little-endian, as is every machine this runs on.
class ModelWriter {
 public:
  void u32(std::uint32_t value) { append(&value, sizeof value); }
  void i32(std::int32_t value) { append(&value, sizeof value); }
  void i32s(std::initializer_list<std::int32_t> values) {
    for (std::int32_t value : values) i32(value);
  }
  void f32(float value) { append(&value, sizeof value); }
  void text(std::string_view value) { append(value.data(), value.size()); }

  void save(const fs::path& path) const {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes_.data(), static_cast<std::streamsize>(bytes_.size()));
    // Also catches a failed open, because writing to an unopened stream leaves it in a failed
    // state.
    if (!out) throw std::runtime_error("could not write " + path.string());
  }

 private:
  void append(const void* data, std::size_t size) {
    const char* from = static_cast<const char*>(data);
    bytes_.insert(bytes_.end(), from, from + size);
  }
  std::vector<char> bytes_;
};

}  // namespace

fs::path built_whisper_cli() { return fs::path(QUILLORA_BINARY_DIR) / "whisper.cpp" / "whisper-cli"; }

void write_weightless_whisper_model(const fs::path& path) {
  constexpr std::int32_t kVocabulary = 51865;  // multilingual: the language tokens exist
  constexpr std::int32_t kAudioContext = 1500;  // 30 s windows, as every real model
  constexpr std::int32_t kState = 64;
  constexpr std::int32_t kHeads = 1;
  constexpr std::int32_t kLayers = 1;
  constexpr std::int32_t kTextContext = 448;
  constexpr std::int32_t kMels = 80;
  constexpr std::int32_t kFft = 201;
  constexpr std::int32_t kFloat16 = 1;  // the convolution needs 16-bit weights
  ModelWriter model;
  model.u32(kGgmlMagic);
  // State, heads and layers appear twice: first for the audio encoder, then for the text decoder.
  model.i32s({kVocabulary, kAudioContext, kState, kHeads, kLayers, kTextContext, kState, kHeads, kLayers, kMels,
              kFloat16});
  model.i32s({kMels, kFft});
  // Writes 80 × 201 = 16080 equal weights, so the 201 weights of each mel band sum to about 1.
  for (int i = 0; i < kMels * kFft; ++i) model.f32(1.0f / kFft);
  const std::string_view tokens[] = {"!", " ", "a"};
  // The count comes first, then each token as a length and its bytes without a terminator: "a"
  // takes 4 + 1 = 5 bytes.
  model.i32(static_cast<std::int32_t>(std::size(tokens)));
  for (std::string_view token : tokens) {
    model.u32(static_cast<std::uint32_t>(token.size()));
    model.text(token);
  }
  // The file ends after the vocabulary, where tensors would otherwise follow.
  model.save(path);
}

void write_weightless_vad_model(const fs::path& path) {
  ModelWriter model;
  model.u32(kGgmlMagic);
  constexpr std::string_view kType = "silero-16k";
  model.i32(static_cast<std::int32_t>(kType.size()));
  model.text(kType);
  model.i32s({5, 1, 0});  // version 5.1.0
  model.i32s({512, 64});  // window and context samples
  model.i32(4);           // encoder layers: in, out and kernel of each
  // Each layer's input equals the output before it: 129 to 128, 128 to 64, 64 to 64, 64 to 128.
  // The last 128 is also the LSTM input size below.
  model.i32s({129, 128, 3, 128, 64, 3, 64, 64, 3, 64, 128, 3});
  model.i32s({128, 128});  // LSTM input and hidden size
  model.i32s({128, 1});    // final convolution in and out
  model.save(path);
}

}  // namespace quillora::testing
