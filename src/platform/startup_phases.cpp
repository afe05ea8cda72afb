#include "platform/startup_phases.h"

#include <time.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>

#include "core/log.h"
#include "core/text.h"

namespace quillora {
namespace {

double boot_clock_ms() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// When the process was started, on the boot clock: field 22 of /proc/self/stat, in clock
// ticks. Nothing when it cannot be read; the phases are then counted from the first one.
double process_start_ms() {
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t name_end = stat.rfind(')');  // the program name may hold spaces
  if (name_end == std::string::npos) return boot_clock_ms();
  std::istringstream fields(stat.substr(name_end + 2));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i)
    if (i == 22)
      if (auto ticks = parse_real(field)) return *ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  return boot_clock_ms();
}

}  // namespace

void note_startup_phase(std::string_view phase) {
  static std::mutex mutex;
  static std::set<std::string, std::less<>> seen;
  static const double origin = process_start_ms();
  std::lock_guard lock(mutex);
  if (!seen.emplace(phase).second) return;
  logf("start-up", "{} at {:.0f} ms", phase, boot_clock_ms() - origin);
}

}  // namespace quillora
