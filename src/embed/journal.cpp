// The crash journal: one entry per running job naming its temporary output, and the start-up
// sweep that removes what an interrupted run left.
#include <fmt/format.h>

#include <fstream>
#include <iterator>

#include "core/log.h"
#include "core/text.h"
#include "embed.h"
#include "embed/path_parts.h"
#include "paths.h"

namespace quillora {

namespace fs = std::filesystem;

namespace {

// The entry's text, when it is a regular file that reads whole as UTF-8. Other entries (a
// folder, a pipe, which would block the start-up) are left alone.
std::optional<std::string> read_entry(const fs::path& entry) {
  std::error_code error;
  if (!fs::is_regular_file(entry, error)) return std::nullopt;
  std::ifstream in(entry, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !is_valid_utf8(text)) return std::nullopt;
  return text;
}

std::error_code remove_file(const fs::path& path) {
  std::error_code error;
  fs::remove(path, error);
  return error;
}

// Handles one entry; answers whether the entry may go.
bool sweep_entry(const fs::path& entry, const RemoveFile& remove_leftover) {
  auto text = read_entry(entry);
  if (!text) return false;
  const fs::path named(std::string(trim(*text)));
  if (!is_embedding_temp_name(named)) return true;  // never deleted, whatever the entry says
  if (has_metadata(named) && remove_leftover(named)) return false;
  logf("embed", "removed a leftover from an interrupted run: {}", named.native());
  return true;
}

}  // namespace

std::optional<EmbedJournalEntry> write_embed_journal_entry(const fs::path& journal_folder,
                                                           const fs::path& temp_output) {
  std::error_code error;
  fs::create_directories(journal_folder, error);
  if (error) return std::nullopt;
  // The full path: the sweep may run in another working folder.
  const fs::path named = fs::absolute(temp_output, error);
  if (error) return std::nullopt;
  const fs::path entry = journal_folder / fmt::format("{}.path", next_run_stamp().text());
  std::ofstream out(entry, std::ios::binary | std::ios::trunc);
  out << lossy_utf8(named.native());
  out.close();
  if (!out) {
    fs::remove(entry, error);
    return std::nullopt;
  }
  return EmbedJournalEntry(entry);
}

void recover_embed_journal(const fs::path& journal_folder, const RemoveFile& remove_leftover) {
  std::error_code error;
  fs::directory_iterator items(journal_folder, error);
  if (error) return;
  for (; items != fs::directory_iterator(); items.increment(error)) {
    if (error) break;
    const fs::path entry = items->path();
    if (!sweep_entry(entry, remove_leftover)) continue;
    std::error_code ignored;
    fs::remove(entry, ignored);
  }
}

void recover_embed_journal(const AppFolders& folders) {
  auto folder = folders.data_subpath(kEmbedJournalFolder);
  if (!folder) return;
  recover_embed_journal(*folder, remove_file);
}

}  // namespace quillora
