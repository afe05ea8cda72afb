// Voices and their samples: the WAV check, adding, editing, removing, deleting, listing and
// handing a sample's file out.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "audio_chunks.h"
#include "core/text.h"
#include "voice_library.h"
#include "voice_library/file_bytes.h"

namespace quillora {
namespace fs = std::filesystem;

namespace {

// Checks, stores and hands out voice samples, and edits the voices that own them. Each change
// loads the whole library file, alters that copy in memory and saves it back, so a refusal before
// the save leaves the stored records as they were. The audio lies in separate files found by voice
// id and sample hash. Adding writes the audio before the record, while removing and deleting save
// the records before touching the audio, so a failure in between leaves at most an unused file and
// not a record without its audio.
constexpr double kMinSampleSeconds = 1.0;
constexpr double kMaxSampleSeconds = 60.0;
constexpr std::uint32_t kMinSampleRate = 8000;
constexpr std::uint32_t kMaxSampleRate = 192'000;
constexpr const char* kVoiceGoneText = "That voice is no longer in the library.";

// The pointer leads into `file.voices`, so it holds only until that vector gains or loses an
// element. Null means that no voice has the id.
Voice* find_voice(LibraryFile& file, std::string_view id) {
  auto it = std::find_if(file.voices.begin(), file.voices.end(), [&](const Voice& voice) { return voice.id == id; });
  return it == file.voices.end() ? nullptr : &*it;
}

bool has_sample(const Voice& voice, std::string_view hash) {
  return std::any_of(voice.samples.begin(), voice.samples.end(), [&](const Sample& s) { return s.hash == hash; });
}

}  // namespace

// The answer is the length in seconds, which add_sample stores with the sample, so the audio is
// measured only here.
Result<double> check_sample_wav(std::string_view bytes) {
  auto info = read_wav_info(bytes, WavFormats{.pcm_8_bit = true});
  // This kind of error is told apart before the general one, because the user can cure it by
  // saving the file in another form.
  if (!info && info.error().kind == WavError::Kind::Unsupported) {
    return fail("This WAV file is compressed in a way the voice library does not read. Save it as plain PCM WAV.");
  }
  if (!info) return fail("This is not a WAV audio file the voice library can use.");
  if ((info->channels != 1 && info->channels != 2) || info->sample_rate < kMinSampleRate ||
      info->sample_rate > kMaxSampleRate) {
    return fail("This WAV file is not mono or stereo audio at a usual sample rate.");
  }
  // The lower bound of 1 keeps the division below from dividing by zero: a sample width under 8
  // bits makes `bits_per_sample / 8` zero. 16-bit stereo gives 2 * 2 = 4 bytes a frame.
  std::uint64_t frame_bytes = std::max<std::uint64_t>(1, std::uint64_t{info->channels} * (info->bits_per_sample / 8));
  // The whole-number division drops an incomplete last frame. With 176,402 data bytes, 4 bytes a
  // frame and 44,100 Hz, it gives 44,100 frames and exactly 1.0 s, which still passes the lower
  // limit.
  double seconds = static_cast<double>(info->data_len / frame_bytes) / info->sample_rate;
  if (seconds < kMinSampleSeconds) {
    return fail(fmt::format("The voice sample is only {:.1f} s long; it needs at least {} s of speech.", seconds,
                            static_cast<int>(kMinSampleSeconds)));
  }
  // Exactly 60 s is accepted. A sample of 61.5 s is refused and shown as 62.
  if (seconds > kMaxSampleSeconds) {
    // Whole seconds, an exact half to the even neighbour (the default rounding mode).
    return fail(fmt::format(
        "The voice sample is {} s long; keep it under {} s. 5 to 10 seconds of clear speech is what the voice is "
        "copied from.",
        static_cast<std::int64_t>(std::nearbyint(seconds)), static_cast<int>(kMaxSampleSeconds)));
  }
  return seconds;
}

Result<std::string> read_sample_source(const fs::path& path) {
  auto bytes = read_file_bounded(path, kMaxSampleFileBytes);
  if (bytes) return std::move(*bytes);
  // Open and TooLarge answer here; Read leaves the switch for the return below it.
  switch (bytes.error().step) {
    case FileReadFailure::Step::Open:
      return fail(fmt::format("Could not open the voice sample: {}", system_error_text(bytes.error().error)));
    case FileReadFailure::Step::TooLarge:
      return fail("This file is too large to be a voice sample; keep it under a minute.");
    case FileReadFailure::Step::Read: break;
  }
  return fail(fmt::format("Could not read the file: {}", system_error_text(bytes.error().error)));
}

// Without a voice id this makes a new voice around the sample; with one it adds the sample to that
// voice. The audio is checked before the library is loaded, so unusable bytes are refused first.
Result<AddedSample> add_sample(const Library& library, const AddSampleRequest& request, std::string_view bytes) {
  auto seconds = check_sample_wav(bytes);
  if (!seconds) return fail(seconds.error());
  const std::string hash = sample_hash(bytes);
  auto file = load_library(library.folder);
  if (!file) return fail(file.error());
  // One reading of the clock serves both the sample and the voice, so the times written by one
  // call agree.
  const std::uint64_t now = library.clock.now_millis();
  Sample sample{hash, *seconds, trim_and_cut(request.label, kMaxLabelChars), now};

  std::string voice_id;
  if (!request.voice_id) {
    voice_id = library.clock.new_entry_id("voice");
    auto name = clean_entry_name(request.name.value_or(""), "voice");
    if (!name) return fail(name.error());
    // A new voice starts with this one sample, whose hash is also its speaking sample. An origin
    // that was not given becomes FromVideo.
    file->voices.push_back(Voice{voice_id, *name, "", request.origin.value_or(VoiceOrigin::FromVideo), hash,
                                 {sample}, now, now});
  } else {
    Voice* voice = find_voice(*file, *request.voice_id);
    if (!voice) return fail(kVoiceGoneText);
    voice_id = voice->id;
    // The same audio added twice keeps its first record, so the new label and time are dropped.
    // The speaking choice and the voice's update time below still apply.
    if (!has_sample(*voice, hash)) voice->samples.push_back(sample);
    if (request.make_speaking) voice->speaking_sample = hash;
    voice->updated_at = now;
  }
  join_casts(*file, voice_id, request.cast_ids);

  auto path = checked_sample_path(library.folder, voice_id, hash);
  if (!path) return fail(path.error());
  std::error_code ec;
  // The path is built from the hash of the bytes, so a regular file already there is taken to hold
  // them and is not written again. If the query itself fails it reads as false, and the write is
  // tried.
  if (!fs::is_regular_file(*path, ec)) {
    if (Status written = write_library_file(*path, bytes); !written) return fail(written.error());
  }
  if (Status saved = save_library(library, *file); !saved) return fail(saved.error());
  // The lookup cannot give null here: the voice was either pushed or found under this id above.
  const Voice& saved_voice = *find_voice(*file, voice_id);
  // The flag is read from the voice and not from the request, so adding the current speaking
  // sample again answers true even without `make_speaking`.
  return AddedSample{saved_voice, hash, saved_voice.speaking_sample == hash};
}

// Only the fields that are given change. A refusal at any of them returns before the save, so a
// valid new name sent along with a sample the voice lacks is not stored either.
Status edit_voice(const Library& library, const VoiceEdit& edit) {
  auto file = load_library(library.folder);
  if (!file) return fail(file.error());
  Voice* voice = find_voice(*file, edit.voice_id);
  if (!voice) return fail(kVoiceGoneText);
  if (edit.name) {
    auto name = clean_entry_name(*edit.name, "voice");
    if (!name) return fail(name.error());
    voice->name = *name;
  }
  if (edit.notes) voice->notes = trim_and_cut(*edit.notes, kMaxNotesChars);
  if (edit.origin) voice->origin = *edit.origin;
  if (edit.speaking_sample) {
    // This keeps the rule that `speaking_sample` names an entry of the voice's own `samples`.
    if (!has_sample(*voice, *edit.speaking_sample)) return fail("That sample is not one of this voice's.");
    voice->speaking_sample = *edit.speaking_sample;
  }
  voice->updated_at = library.clock.now_millis();
  // The id is copied so that the cast update, which may change the whole file, does not work
  // through a reference into it.
  const std::string voice_id = voice->id;
  if (edit.cast_ids) set_voice_casts(*file, voice_id, *edit.cast_ids);
  return save_library(library, *file);
}

Status remove_sample(const Library& library, std::string_view voice_id, std::string_view hash) {
  // Both the id and the hash are checked up front because they later form the path of the file
  // that is deleted.
  if (Status checked = check_entry_id(voice_id); !checked) return checked;
  if (!is_sample_hash(hash)) return fail("That sample is not in this voice.");
  auto file = load_library(library.folder);
  if (!file) return fail(file.error());
  Voice* voice = find_voice(*file, voice_id);
  if (!voice) return fail(kVoiceGoneText);
  if (!has_sample(*voice, hash)) return fail("That sample is no longer in this voice.");
  auto other = [&](const Sample& s) { return s.hash != hash; };
  // This looks for a sample with another hash instead of counting entries, so a list that repeats
  // one hash still counts as a single sample. It also guarantees that `front()` below has an
  // element to return.
  if (std::none_of(voice->samples.begin(), voice->samples.end(), other)) {
    return fail("This is the voice's only sample. Delete the voice instead.");
  }
  std::erase_if(voice->samples, [&](const Sample& s) { return s.hash == hash; });
  // The first sample left takes over. With a, b and c in the list and a speaking, removing a makes
  // b speak.
  if (voice->speaking_sample == hash) voice->speaking_sample = voice->samples.front().hash;
  voice->updated_at = library.clock.now_millis();
  if (Status saved = save_library(library, *file); !saved) return saved;
  // The record is already saved without the sample, so a file that cannot be deleted does not turn
  // the call into a failure.
  std::error_code ignored;
  fs::remove(sample_file_path(library.folder, voice_id, hash), ignored);
  return ok();
}

// An unknown id is not an error: the erase then matches nothing. A call repeated after the folder
// could not be deleted can therefore still finish the work. The id is checked first because it
// names a folder that is deleted with all its contents.
Status delete_voice(const Library& library, std::string_view voice_id) {
  auto folder = checked_voice_folder(library.folder, voice_id);
  if (!folder) return fail(folder.error());
  auto file = load_library(library.folder);
  if (!file) return fail(file.error());
  std::erase_if(file->voices, [&](const Voice& voice) { return voice.id == voice_id; });
  remove_voice_from_casts(*file, voice_id);
  if (Status saved = save_library(library, *file); !saved) return saved;
  std::error_code ec;
  // The status is that of the entry itself, so a link whose target is gone still counts as
  // present. `remove_all` then deletes the link and not what it leads to.
  if (fs::exists(fs::symlink_status(*folder, ec))) {
    fs::remove_all(*folder, ec);
    if (ec) return fail(fmt::format("The voice was removed, but its folder could not be deleted: {}", ec.message()));
  }
  return ok();
}

// Despite the name nothing is copied: the answer is the path of the stored file. The record is
// checked before the disk, so a sample that was removed and a file that went missing give
// different messages.
Result<fs::path> copy_sample_out(const fs::path& folder, std::string_view voice_id, std::string_view hash) {
  auto file = load_library(folder);
  if (!file) return fail(file.error());
  Voice* voice = find_voice(*file, voice_id);
  if (!voice) return fail(kVoiceGoneText);
  if (!has_sample(*voice, hash)) return fail("That sample is no longer in the library.");
  auto path = checked_sample_path(folder, voice_id, hash);
  if (!path) return fail(path.error());
  std::error_code ec;
  if (!fs::is_regular_file(*path, ec)) {
    return fail(fmt::format("The sample file of \"{}\" is missing from the voice library folder.", voice->name));
  }
  return path;
}

// The checks of copy_sample_out and the full read into memory come before the destination is
// touched, so a missing sample leaves it alone.
Status copy_sample_to(const fs::path& folder, std::string_view voice_id, std::string_view hash,
                      const fs::path& destination) {
  auto path = copy_sample_out(folder, voice_id, hash);
  if (!path) return fail(path.error());
  auto bytes = read_file_bounded(*path);
  if (!bytes) return fail(fmt::format("Could not read the voice sample: {}", system_error_text(bytes.error().error)));
  return write_library_file(destination, *bytes);
}

Result<LibraryView> list_library(const fs::path& folder) {
  auto file = load_library(folder);
  if (!file) return fail(file.error());
  return LibraryView{folder, std::move(*file)};
}

namespace {
// An absent time becomes null, so the key is present in the output either way.
Json optional_time(const std::optional<std::uint64_t>& value) { return value ? Json(*value) : Json(nullptr); }
}  // namespace

Json library_view_json(const LibraryView& view) {
  Json voices = Json::array();
  for (const Voice& voice : view.file.voices) {
    Json entry = voice_json(voice);
    // The index ties the two lists together, so voice_json must write the samples in the order of
    // `voice.samples`. Paths are converted because file names need not be UTF-8, as JSON text must
    // be.
    for (std::size_t i = 0; i < voice.samples.size(); ++i) {
      entry["samples"][i]["path"] = lossy_utf8(sample_file_path(view.folder, voice.id, voice.samples[i].hash).native());
    }
    voices.push_back(std::move(entry));
  }
  Json casts = Json::array();
  for (const Cast& cast : view.file.casts) casts.push_back(cast_json(cast));
  Json out = Json::object();
  out["folder"] = lossy_utf8(view.folder.native());
  out["voices"] = std::move(voices);
  out["casts"] = std::move(casts);
  out["changedAt"] = optional_time(view.file.changed_at);
  out["lastBackupAt"] = optional_time(view.file.last_backup_at);
  return out;
}

Json added_sample_json(const AddedSample& added) {
  Json out = Json::object();
  out["voice"] = voice_json(added.voice);
  out["hash"] = added.hash;
  out["speaking"] = added.speaking;
  return out;
}

}  // namespace quillora
