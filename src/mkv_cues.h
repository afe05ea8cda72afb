#pragma once
// The built-in Matroska subtitle reader: it follows a file's Cues index straight to the
// blocks of one subtitle track and writes them as the file the extraction promised, without
// reading the rest of the file.
//
// What it answers is one of three things, kept apart: the value, a decline (the file or
// track is outside what the reader handles; the caller takes another way without calling
// it an error), or an error sentence (the file looked right but is damaged; the caller logs
// it and takes another way).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quillora {

// What kind of file a subtitle track is written as: a PGS ".sup" stream, a SubRip text, an
// ASS script, or a VobSub ".sub" with its ".idx" beside it. The extraction plans one of these
// for a track and the Matroska reader writes it.
enum class MkvextractOutputKind { Pgs, SubRip, Ass, VobSub };

// The reader does not apply to this file or track.
struct Declined {
  bool operator==(const Declined&) const = default;
};

// The file has the expected layout but cannot be read; `text` is the sentence to log.
struct ReadError {
  std::string text;
  bool operator==(const ReadError&) const = default;
};

template <class T>
using CuesOutcome = std::variant<T, Declined, ReadError>;

// Takes the subtitle track that ffprobe numbers `stream_index` out of the Matroska file at
// `video_path` by its Cues, and writes it to `output_path` as `expected_kind` (VobSub: the
// ".sub" there and its ".idx" beside it). Answers the number of blocks written, a decline,
// or an error sentence. Runs on the calling thread (and threads of its own) to the end;
// `stop_flag` set by another thread ends it with the error "stopped", and a stopped reader
// writes no file it has not already written.
CuesOutcome<std::size_t> read_track_via_cues(const std::filesystem::path& video_path, std::size_t stream_index,
                                             MkvextractOutputKind expected_kind,
                                             const std::filesystem::path& output_path,
                                             const std::atomic<bool>& stop_flag);

// The language of one video, audio or subtitle track: the old three-letter code ("eng" when
// the file gives none) and the IETF tag (pt-BR, zh-Hant) when the file carries one.
struct MatroskaTrackLanguage {
  std::uint64_t type = 0;  // 1 video, 2 audio, 17 subtitle
  std::string language = "eng";
  std::optional<std::string> language_ietf;
  bool operator==(const MatroskaTrackLanguage&) const = default;
};

// The languages of a Matroska file's video, audio and subtitle tracks in the order ffprobe
// numbers them; none when the file is not Matroska or its Tracks cannot be read.
std::optional<std::vector<MatroskaTrackLanguage>> matroska_track_languages(const std::filesystem::path& path);

}  // namespace quillora
