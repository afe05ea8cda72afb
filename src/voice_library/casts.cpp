// Casts: saving and deleting them, and the membership steps of the voice operations.
#include <algorithm>

#include "voice_library.h"

namespace quillora {

namespace {

// Keeps the casts of the voice library: named groups that refer to voices by id. save_cast and
// delete_cast are whole operations that load the index, change it and save it, so the caller must
// hold the library lock throughout. The three membership functions change only a loaded copy, and
// their caller has to save it. A voice is added to a cast only if it is not yet a member, which
// keeps member lists free of duplicates.
bool contains(const std::vector<std::string>& ids, std::string_view id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool has_voice(const LibraryFile& file, std::string_view id) {
  return std::any_of(file.voices.begin(), file.voices.end(), [&](const Voice& voice) { return voice.id == id; });
}

}  // namespace

Result<Cast> save_cast(const Library& library, const std::optional<std::string>& cast_id, std::string_view name,
                       const std::vector<std::string>& voice_ids) {
  auto cleaned = clean_entry_name(name, "cast");
  if (!cleaned) return fail(cleaned.error());
  auto file = load_library(library.folder);
  if (!file) return fail(file.error());
  std::vector<std::string> members;
  // Unknown ids and repeats are dropped without an error and the given order is kept: with a and b
  // in the library, [b, a, b, x] becomes [b, a].
  for (const std::string& id : voice_ids) {
    if (has_voice(*file, id) && !contains(members, id)) members.push_back(id);
  }
  Cast saved;
  if (cast_id) {
    auto it = std::find_if(file->casts.begin(), file->casts.end(), [&](const Cast& cast) { return cast.id == *cast_id; });
    // An id that is given but not found is refused and does not create a new cast.
    if (it == file->casts.end()) return fail("That cast is no longer in the library.");
    it->name = *cleaned;
    it->voice_ids = std::move(members);
    saved = *it;
  } else {
    saved = Cast{library.clock.new_entry_id("cast"), *cleaned, std::move(members)};
    file->casts.push_back(saved);
  }
  if (Status written = save_library(library, *file); !written) return fail(written.error());
  return saved;
}

// An unknown id is no error; the index is saved either way.
Status delete_cast(const Library& library, std::string_view cast_id) {
  auto file = load_library(library.folder);
  if (!file) return fail(file.error());
  std::erase_if(file->casts, [&](const Cast& cast) { return cast.id == cast_id; });
  return save_library(library, *file);
}

// Only adds: casts not listed keep their members, and listed ids that match no cast are ignored.
void join_casts(LibraryFile& file, std::string_view voice_id, const std::vector<std::string>& cast_ids) {
  for (Cast& cast : file.casts) {
    if (contains(cast_ids, cast.id) && !contains(cast.voice_ids, voice_id)) cast.voice_ids.emplace_back(voice_id);
  }
}

// Makes cast_ids the voice's full membership: a voice in A and B, set to B and C, leaves A, keeps
// its place in B and goes to the end of C. An empty list takes it out of every cast.
void set_voice_casts(LibraryFile& file, std::string_view voice_id, const std::vector<std::string>& cast_ids) {
  for (Cast& cast : file.casts) {
    bool wanted = contains(cast_ids, cast.id);
    bool member = contains(cast.voice_ids, voice_id);
    if (wanted && !member) cast.voice_ids.emplace_back(voice_id);
    if (!wanted && member) std::erase(cast.voice_ids, voice_id);
  }
}

// A cast left without members stays in the library.
void remove_voice_from_casts(LibraryFile& file, std::string_view voice_id) {
  for (Cast& cast : file.casts) std::erase(cast.voice_ids, voice_id);
}

}  // namespace quillora
