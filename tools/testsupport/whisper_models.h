#pragma once
// What the tests that run the real whisper-cli need: the program this build made, and model
// files with valid headers and no weights. whisper-cli loads such a model ("no tensors loaded
// from model file - assuming empty model for testing"), runs to its end, finds no speech and
// writes an empty SRT: every argument, progress line, output and cancellation of a run can be
// checked against the real program without a real model.
#include <filesystem>

namespace quillora::testing {

// build/whisper.cpp/whisper-cli (cmake/WhisperCli.cmake).
std::filesystem::path built_whisper_cli();

// A Whisper model ("ggml-{name}.bin"): the multilingual vocabulary size, one small audio and
// text layer in 16-bit floats, a flat mel filter bank of 80 × 201 and a vocabulary of three
// tokens, " " among them; the special tokens are filled in by whisper.cpp itself.
void write_weightless_whisper_model(const std::filesystem::path& path);

// The Silero voice-activity model ("ggml-silero-vad.bin") with its real layer sizes.
void write_weightless_vad_model(const std::filesystem::path& path);

}  // namespace quillora::testing
