// The option file of one diarization run.
#include <fmt/format.h>

#include "core/text.h"
#include "diarization.h"

namespace quillora {

// Builds the option text in memory and touches no file: four fixed lines that share one thread
// count, then one clustering line.
std::string threshold_text(float threshold) { return plain_decimal(threshold); }

std::string diarization_config(std::optional<std::uint32_t> num_speakers, std::optional<float> threshold,
                               std::uint32_t threads) {
  std::string text = fmt::format(
      "--segmentation.pyannote-model=model/segmentation.onnx\n"
      "--segmentation.num-threads={0}\n"
      "--embedding.model=model/embedding.onnx\n"
      "--embedding.num-threads={0}\n",
      threads);
  // A given speaker count wins: 2 speakers with threshold 0.5 writes only
  // "--clustering.num-clusters=2", and the threshold is dropped.
  if (num_speakers) {
    text += fmt::format("--clustering.num-clusters={}\n", *num_speakers);
  } else {
    text += fmt::format("--clustering.cluster-threshold={}\n", threshold_text(threshold.value_or(1.0f)));
  }
  return text;
}

}  // namespace quillora
