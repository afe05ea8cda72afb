// Links and caption codes as the user gives them.
#include "youtube/links.h"

#include <fmt/format.h>

#include <array>

#include "core/regex.h"
#include "core/text.h"
#include "download.h"

namespace quillora {
namespace {

// The site's domains as links name them: the main site with its privacy-enhanced embed
// domain, and its short-link domain. They only read what the user pasted; nothing is
// fetched there.
constexpr std::string_view kSiteDomains = R"((?:youtube\.com|youtube-nocookie\.com))";
constexpr std::string_view kShortDomain = R"(youtu\.be)";
constexpr std::string_view kIdGroup = "([A-Za-z0-9_-]{11})";

const Regex& bare_id() {
  static const Regex re = Regex::fixed("^[A-Za-z0-9_-]{11}$");
  return re;
}

// Tried in this order; each is searched anywhere in the text and is not anchored at its
// end, so the first eleven valid characters are the id even when more follow.
const std::array<Regex, 3>& link_forms() {
  static const std::array<Regex, 3> forms = {
      Regex::fixed(fmt::format(R"({}/watch\?(?:.*&)?v={})", kSiteDomains, kIdGroup)),
      Regex::fixed(fmt::format("{}/{}", kShortDomain, kIdGroup)),
      Regex::fixed(fmt::format("{}/(?:shorts|embed|live|v)/{}", kSiteDomains, kIdGroup)),
  };
  return forms;
}

const Regex& caption_code() {
  static const Regex re = Regex::fixed("^[A-Za-z0-9][A-Za-z0-9_-]*$");
  return re;
}

}  // namespace

std::string youtube_link_format_sentence() {
  return "That does not look like a YouTube link. Paste a link such as https://www.youtube.com/watch?v=… or "
         "https://youtu.be/….";
}

Result<std::string> parse_youtube_video_id(std::string_view text) {
  std::string_view link = trim(text);
  if (link.empty()) return fail("Enter a YouTube link.");
  if (bare_id().search(link)) return std::string(link);
  for (const Regex& form : link_forms()) {
    if (auto match = form.find(link)) return std::string(match->group(link, 1));
  }
  return fail(youtube_link_format_sentence());
}

Result<std::string> require_caption_choice(std::string_view lang) {
  std::string_view code = trim(lang);
  if (code.empty()) return fail("Choose a caption track first.");
  if (!caption_code().search(code)) return fail(fmt::format("'{}' is not a valid caption track.", code));
  return std::string(code);
}

std::string youtube_watch_url(std::string_view video_id) {
  return fmt::format("{}/watch?v={}", endpoints().youtube_watch, video_id);
}

}  // namespace quillora
