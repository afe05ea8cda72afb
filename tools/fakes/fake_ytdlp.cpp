// A stand-in for yt-dlp in tests of the YouTube commands (the site cannot be reached here).
// It logs its arguments, reads the video id from the watch-page address it is given, and
// plays that id's scenario folder, "{videos}/{id}/":
//
//   description.json   printed whole by "-J" (the test writes a yt-dlp-shaped description,
//                      or text that is not JSON)
//   audio.{ext}        the download's file, written as the "-o" template with id and ext
//                      into the "--paths" folder
//   leftovers/         files the download leaves in the "--paths" folder before anything
//                      else, as a run that broke off would (".part" files and the like)
//   subs/{lang}.{ext}, auto-subs/{lang}.{ext}
//                      caption files for "--write-subs" and "--write-auto-subs"; the first
//                      format of "--sub-format" that exists is written as
//                      "{template}.{lang}.{ext}"; none: nothing is written, exit 0
//   stderr.txt + exit-code
//                      a failure: the text on standard error and that exit code (a download
//                      writes its leftovers first)
//
// A description whose live_status is "is_live" or "is_upcoming" (or is_live true) makes
// the download print yt-dlp's "does not pass filter" line and write nothing when the match
// filter excludes live streams, else fail as yt-dlp does for a premiere. An id without a
// folder fails with "Video unavailable"; an address without "v=" with "is not a valid URL".
//
// Scenario settings (QUILLORA_FAKE_SCENARIO, see fake_tool.h):
//   videos=FOLDER   the folder of the scenario folders
// Test-only: never shipped.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fake_tool.h"

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kValueOptions = {"-f",      "--match-filter", "--paths", "-o",
                                                "--sub-langs", "--sub-format"};
const std::vector<std::string> kFlags = {"-J", "--no-playlist", "--no-warnings", "--skip-download", "--write-subs",
                                         "--write-auto-subs"};
constexpr std::string_view kLiveFilter = "!is_live & live_status != is_upcoming";

struct Call {
  std::map<std::string, std::string> values;
  std::vector<std::string> flags;
  std::string url;

  bool has(std::string_view flag) const {
    for (const auto& each : flags) {
      if (each == flag) return true;
    }
    return false;
  }
  std::string value(const std::string& option) const {
    auto it = values.find(option);
    return it == values.end() ? std::string() : it->second;
  }
};

bool contains(const std::vector<std::string>& list, const std::string& item) {
  for (const auto& each : list) {
    if (each == item) return true;
  }
  return false;
}

int fail(const std::string& text, int code) {
  std::cerr << text;
  return code;
}

std::optional<Call> read_call(int argc, char** argv) {
  Call call;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (contains(kValueOptions, arg) && i + 1 < argc) {
      call.values[arg] = argv[++i];
    } else if (contains(kFlags, arg)) {
      call.flags.push_back(arg);
    } else if (!arg.starts_with("-") && call.url.empty()) {
      call.url = arg;
    } else {
      std::cerr << "Usage: yt-dlp [OPTIONS] URL [URL...]\n\nyt-dlp: error: no such option: " << arg << "\n";
      return std::nullopt;
    }
  }
  return call;
}

// The id of a watch-page address ("…/watch?v={id}").
std::optional<std::string> watch_id(const std::string& url) {
  std::size_t at = url.find("/watch?v=");
  if (at == std::string::npos) return std::nullopt;
  std::string id = url.substr(at + 9);
  return id.empty() ? std::nullopt : std::optional(id);
}

std::string fill_template(std::string text, const std::string& id, const std::string& ext) {
  for (auto [key, value] : {std::pair<std::string, std::string>{"%(id)s", id}, {"%(ext)s", ext}}) {
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
      text.replace(at, key.size(), value);
  }
  return text;
}

void copy_into(const fs::path& from, const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

bool is_live_or_upcoming(const fs::path& scenario) {
  auto description = nlohmann::json::parse(fake_tool::read_all((scenario / "description.json").string()), nullptr, false);
  if (!description.is_object()) return false;
  auto status = description.value("live_status", nlohmann::json());
  if (status == "is_live" || status == "is_upcoming") return true;
  return description.value("is_live", nlohmann::json()) == true;
}

int describe(const fs::path& scenario) {
  std::cout << fake_tool::read_all((scenario / "description.json").string());
  return 0;
}

// What an earlier run that broke off left in the download folder.
void leave_leftovers(const Call& call, const fs::path& scenario) {
  if (!fs::is_directory(scenario / "leftovers")) return;
  fs::path folder = call.value("--paths");
  for (const auto& entry : fs::directory_iterator(scenario / "leftovers")) copy_into(entry.path(), folder / entry.path().filename());
}

int scripted_failure(const fs::path& scenario) {
  std::cerr << fake_tool::read_all((scenario / "stderr.txt").string());
  return std::stoi(fake_tool::read_all((scenario / "exit-code").string()));
}

int download_audio(const Call& call, const fs::path& scenario, const std::string& id) {
  fs::path folder = call.value("--paths");
  fs::create_directories(folder);
  if (is_live_or_upcoming(scenario)) {
    if (call.value("--match-filter") == kLiveFilter) {
      std::cout << "[youtube] Extracting URL: " << call.url << "\n[download] " << id << " does not pass filter ("
                << kLiveFilter << "), skipping ..\n";
      return 0;
    }
    return fail("ERROR: [youtube] " + id + ": Premieres in 3 hours\n", 1);
  }
  for (const auto& entry : fs::directory_iterator(scenario)) {
    if (entry.path().stem() != "audio") continue;
    std::string ext = entry.path().extension().string().substr(1);
    copy_into(entry.path(), folder / fill_template(call.value("-o"), id, ext));
    std::cout << "[download] Destination: " << (folder / fill_template(call.value("-o"), id, ext)).string() << "\n";
    return 0;
  }
  return fail("ERROR: [youtube] " + id + ": Requested format is not available\n", 1);
}

int fetch_captions(const Call& call, const fs::path& scenario, const std::string& id) {
  fs::path source = scenario / (call.has("--write-auto-subs") ? "auto-subs" : "subs");
  fs::path folder = call.value("--paths");
  fs::create_directories(folder);
  std::string lang = call.value("--sub-langs");
  std::string formats = call.value("--sub-format");
  while (!formats.empty()) {
    std::size_t slash = formats.find('/');
    std::string ext = formats.substr(0, slash);
    formats = slash == std::string::npos ? std::string() : formats.substr(slash + 1);
    fs::path file = source / (lang + "." + ext);
    if (!fs::exists(file)) continue;
    copy_into(file, folder / (fill_template(call.value("-o"), id, "") + "." + lang + "." + ext));
    return 0;
  }
  return 0;  // yt-dlp only warns when the language is not offered
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  fake_tool::log_event("yt-dlp", "start", {{"argv", args}});
  auto call = read_call(argc, argv);
  if (!call) return 2;
  auto id = watch_id(call->url);
  if (!id) return fail("ERROR: '" + call->url + "' is not a valid URL. Set --default-search \"ytsearch\" (or run  yt-dlp \"ytsearch:" + call->url + "\" ) to search YouTube\n", 1);
  auto videos = fake_tool::scenario_value("videos");
  fs::path scenario = fs::path(videos.value_or("")) / *id;
  if (!videos || !fs::is_directory(scenario)) return fail("ERROR: [youtube] " + *id + ": Video unavailable\n", 1);

  bool probe = call->has("-J");
  bool captions = call->has("--skip-download");
  if (!probe && !captions) leave_leftovers(*call, scenario);
  if (fs::exists(scenario / "exit-code")) return scripted_failure(scenario);
  if (probe) return describe(scenario);
  if (captions) return fetch_captions(*call, scenario, *id);
  return download_audio(*call, scenario, *id);
}
