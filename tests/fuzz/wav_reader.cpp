// The WAV reader: the header walk on bytes and on a file, the level meter over what the
// header admits, and the 16 kHz mono check with the frame energies and chunk cutting.
#include "audio_chunks.h"
#include "fuzz_support.h"

using namespace quillora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes = fuzz::as_text(data, size);
  auto from_memory = read_wav_info(bytes);
  fuzz::MemoryFile file(bytes);
  auto from_file = read_wav(file.path());
  if (from_memory.has_value() != from_file.has_value()) fuzz::broken("the memory and file readers disagree");
  if (!from_file) return 0;
  if (*from_memory != *from_file) fuzz::broken("the memory and file readers answer different headers");
  if (from_file->data_offset + from_file->data_len > size) fuzz::broken("the sample data runs past the file");

  (void)window_power_levels(file.path(), *from_file, 0, 5);
  auto mono = check_wav_16k_mono(file.path());
  if (!mono) return 0;
  auto energies = frame_energies(file.path(), *mono);
  if (!energies) return 0;
  auto cuts = choose_cut_points(*energies, 4);
  auto ranges = cut_ranges(mono->samples, cuts);
  std::uint64_t next = 0;
  for (const auto& [first, end] : ranges) {
    if (first != next || end < first) fuzz::broken("the chunk ranges do not follow each other");
    next = end;
  }
  if (!ranges.empty() && next != mono->samples) fuzz::broken("the chunk ranges do not cover the audio");
  return 0;
}
