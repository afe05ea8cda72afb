#pragma once
// Freeing the graphics card for whisper.cpp before a transcription asks for the GPU slot.
namespace quillora {

struct AppState;

// Called by every whisper.cpp run on the GPU (`transcribe_video`, `transcribe_live_phrase`)
// before it asks the CPU share limiter for the GPU slot: an idle dubbing engine that holds
// the graphics card is stopped so that whisper.cpp gets it. Never fails and never waits for
// a dubbing request that is running (the GPU slot keeps the two apart).
//
// The dubbing engine is not built yet, so today there is nothing to stop; its slot in the
// application state is the one place this will look.
void release_gpu_from_worker(AppState& state);

}  // namespace quillora
