/*
 * Pulls times and percentages out of progress lines and turns them into the percent shown for a
 * running job. The clock readers share one splitter and one base-60 sum, while the
 * machine-readable lines already carry a count of microseconds. A line that does not fit gives an
 * empty answer, so a caller can pass in every line a program prints.
 */
#include "utils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "core/text.h"

namespace quillora {
namespace {

// A whole decimal floating-point number: an optional sign, digits with an optional point
// and exponent, or inf/nan; nothing may be left over.
std::optional<double> parse_f64(std::string_view text) { return parse_real(text, true); }

// Always gives at least one part, and keeps empty ones: "1::2" gives three, the middle one empty,
// which the number parser then has to judge.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// "m:s" or "h:m:s" as seconds; each part read by `read`.
template <class ReadPart>
std::optional<double> clock_seconds(std::string_view value, ReadPart read) {
  auto parts = split(value, ':');
  if (parts.size() != 2 && parts.size() != 3) return std::nullopt;
  double total = 0;
  for (auto part : parts) {
    auto number = read(part);
    if (!number) return std::nullopt;
    // Each step moves the sum up one place in base 60: "00:01:02.50" runs 0, 1, 62.5. The parts
    // are not held below 60, so "1:90" gives 150.
    total = total * 60 + *number;
  }
  return total;
}

}  // namespace

std::optional<double> parse_ffmpeg_time_seconds(std::string_view line) {
  auto at = line.find("time=");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view value = line.substr(at + 5);
  // The value must follow the equals sign directly; a blank there leaves an empty value, which has
  // too few parts. With no blank after it, the value runs to the end of the line.
  value = value.substr(0, value.find_first_of(" \t\r\n"));
  if (value == "N/A") return std::nullopt;
  auto total = clock_seconds(value, [](std::string_view part) { return parse_f64(part); });
  if (!total || *total < 0) return std::nullopt;
  return total;
}

std::optional<double> parse_arrow_end_seconds(std::string_view line) {
  auto at = line.find("-->");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(at + 3);
  std::size_t keep = 0;
  // Stops at the closing bracket: " 00:00:04.500]  text" keeps " 00:00:04.500", which gives 4.5.
  // No sign is let through, so the total cannot be negative.
  while (keep < rest.size() && (is_ascii_digit(rest[keep]) || rest[keep] == '.' || rest[keep] == ':' || rest[keep] == ' ')) {
    ++keep;
  }
  std::string_view value = trim(rest.substr(0, keep));
  if (value.empty()) return std::nullopt;
  return clock_seconds(value, [](std::string_view part) { return parse_f64(trim(part)); });
}

std::optional<std::int32_t> parse_whisper_progress_percent(std::string_view line) {
  if (line.find("progress") == std::string_view::npos) return std::nullopt;
  auto equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  std::string_view value = trim(line.substr(equals + 1));
  while (!value.empty() && value.back() == '%') value.remove_suffix(1);
  // Trimmed a second time because "45 %" still ends in a blank once the percent sign is gone.
  auto percent = parse_integer<std::int32_t>(trim(value), SignRule::PlusOrMinus);
  if (!percent || *percent < 0 || *percent > 100) return std::nullopt;
  return percent;
}

std::optional<std::uint64_t> parse_ffmpeg_out_time(std::string_view line) {
  if (line.size() < 12) return std::nullopt;
  if (!line.starts_with("out_time_us=") && !line.starts_with("out_time_ms=")) return std::nullopt;
  // Both prefixes are 12 characters long, so one offset serves both. A minus sign is refused, as
  // the result is unsigned.
  return parse_integer<std::uint64_t>(trim(line.substr(12)), SignRule::Plus);
}

std::optional<std::int32_t> ffmpeg_progress_percent(std::uint64_t out_time_us, double duration) {
  // Written as a negated comparison so that a NaN duration is refused along with zero and negative
  // ones.
  if (!(duration > 0)) return std::nullopt;
  // 15,000,000 microseconds of a 60-second file give a share of 0.25, so 25. Output running past
  // the duration stays at 100.
  const double share = std::min(static_cast<double>(out_time_us) / 1'000'000.0 / duration, 1.0);
  return static_cast<std::int32_t>(std::lround(share * 100));
}

std::function<void(std::string_view)> ffmpeg_progress_reader(ProgressEvents events, std::shared_ptr<ProgressGate> gate,
                                                             double duration, std::string status, std::string message) {
  return [events = std::move(events), gate = std::move(gate), duration, status = std::move(status),
          message = std::move(message)](std::string_view line) {
    auto time = parse_ffmpeg_out_time(line);
    if (!time) return;
    auto percentage = ffmpeg_progress_percent(*time, duration);
    if (!percentage) return;
    // The inner lambda borrows this call's captures by reference, so it may only be called before
    // raise returns.
    gate->raise(*percentage, [&](std::int32_t value) { events.emit(status, value, message); });
  };
}

std::int32_t capped_percent(double seconds, double duration) {
  constexpr double kMaxRunningPercent = 99;
  // The order of the arguments matters: std::min returns its first one when the comparison with
  // NaN is false, so 0/0 reaches the NaN test instead of turning into 99.
  double p = std::min(seconds / duration * 100.0, kMaxRunningPercent);
  if (std::isnan(p)) return 0;
  // Converting a double outside the range of the integer type is undefined, so very low values
  // stop here. The cast below cuts the fraction off: 50 of 60 seconds gives 83.
  if (p <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(p);
}

}  // namespace quillora
