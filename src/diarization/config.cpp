// The option file of one diarization run.
#include <fmt/format.h>

#include <charconv>

#include "diarization.h"

namespace quillora {

std::string threshold_text(float threshold) {
  // The fewest significant digits that read back as the same float (the shortest scientific
  // form, "1e+20"), written out in plain decimal: zeros fill up to the point, so 1e20 is
  // "100000000000000000000" rather than the float's exact value.
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, threshold, std::chars_format::scientific);
  if (error != std::errc()) return fmt::format("{}", threshold);
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  std::string sign;
  if (text.starts_with('-')) {
    sign = "-";
    text.remove_prefix(1);
  }
  std::size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view power = text.substr(e + 1);
  if (power.starts_with('+')) power.remove_prefix(1);
  std::from_chars(power.data(), power.data() + power.size(), exponent);
  int point = exponent + 1;  // digits before the decimal point
  if (point <= 0) return sign + "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  if (static_cast<std::size_t>(point) >= digits.size()) {
    return sign + digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  }
  return sign + digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
}

std::string diarization_config(std::optional<std::uint32_t> num_speakers, std::optional<float> threshold,
                               std::uint32_t threads) {
  std::string text = fmt::format(
      "--segmentation.pyannote-model=model/segmentation.onnx\n"
      "--segmentation.num-threads={0}\n"
      "--embedding.model=model/embedding.onnx\n"
      "--embedding.num-threads={0}\n",
      threads);
  if (num_speakers) {
    text += fmt::format("--clustering.num-clusters={}\n", *num_speakers);
  } else {
    text += fmt::format("--clustering.cluster-threshold={}\n", threshold_text(threshold.value_or(1.0f)));
  }
  return text;
}

}  // namespace quillora
