#pragma once
// What the OCR engine's tests and benchmark share: the recognition model placed as the program
// keeps it, and text lines rendered by ImageMagick with a DejaVu font, cut tightly to their ink.
#include <fmt/format.h>
#include <time.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/process.h"
#include "core/result.h"
#include "subtitle_ocr.h"
#include "testsupport/build_dirs.h"

namespace quillora::ocr_fixtures {

// A binary PGM ("P5", maxval 255) as written by ImageMagick.
inline Result<LineImage> parse_pgm(std::string_view bytes) {
  std::size_t at = 0;
  auto token = [&]() -> std::string {
    while (at < bytes.size()) {
      if (bytes[at] == '#') {
        while (at < bytes.size() && bytes[at] != '\n') ++at;
      } else if (std::isspace(static_cast<unsigned char>(bytes[at]))) {
        ++at;
      } else {
        break;
      }
    }
    std::size_t start = at;
    while (at < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
    return std::string(bytes.substr(start, at - start));
  };
  if (token() != "P5") return fail("not a binary PGM");
  LineImage image;
  image.width = static_cast<std::uint32_t>(std::stoul(token()));
  image.height = static_cast<std::uint32_t>(std::stoul(token()));
  if (token() != "255") return fail("not an 8-bit PGM");
  ++at;  // the one white-space byte before the pixels
  std::size_t size = static_cast<std::size_t>(image.width) * image.height;
  if (bytes.size() < at + size) return fail("PGM pixels cut short");
  image.pixels.assign(bytes.begin() + at, bytes.begin() + at + size);
  return image;
}

// Black DejaVu Sans on white at `points`, trimmed to the ink. At 56 points a line is 44 to 54 rows
// high, near the model's input height, as subtitle lines are.
inline Result<LineImage> render_line(std::string_view text, int points = 56) {
  ProcessSpec spec;
  spec.program = "/usr/bin/convert";
  spec.args = {"-background", "white", "-fill",  "black",  "-font",          "DejaVu-Sans",
               "-pointsize",  std::to_string(points), fmt::format("label:{}", text),
               "-trim",       "+repage", "-depth", "8",     "pgm:-"};
  spec.capture_stdout = true;
  ProcessResult result = run_process(spec);
  if (!result.succeeded())
    return fail(fmt::format("ImageMagick could not render \"{}\": {}{}", text, result.start_error,
                            result.stderr_tail_text()));
  return parse_pgm(result.stdout_text);
}

// The test model and dictionary copied into `folder` under the names the program gives them.
struct ModelFiles {
  std::filesystem::path model;
  std::filesystem::path dictionary;
};
inline ModelFiles place_test_models(const std::filesystem::path& folder) {
  const std::filesystem::path assets = std::filesystem::path(QUILLORA_SOURCE_DIR) / QUILLORA_OCR_TEST_MODELS;
  std::filesystem::create_directories(folder);
  ModelFiles files{folder / "pp-ocrv5_mobile_rec.onnx", folder / "ppocrv5_dict.txt"};
  std::filesystem::copy_file(assets / "ch_PP-OCRv4_rec_infer.onnx", files.model,
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(assets / "ppocr_keys_v1.txt", files.dictionary,
                             std::filesystem::copy_options::overwrite_existing);
  return files;
}

// Processor seconds the whole process has used: what recognition costs, less bent by other load
// on the machine than the time on the clock.
inline double process_cpu_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

inline std::filesystem::path runtime_library() {
  return std::filesystem::path(QUILLORA_BINARY_DIR) / std::string(kOnnxRuntimeLibraryName);
}

}  // namespace quillora::ocr_fixtures
