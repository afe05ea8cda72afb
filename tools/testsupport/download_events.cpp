/*
 * Filters recorded host events down to one download key; download_stages() builds its text lines
 * from the payloads that download_progress() returns.
 */
#include "testsupport/download_events.h"

namespace quillora::testing {

std::vector<Json> download_progress(const RecordingHost& host, std::string_view dependency) {
  std::vector<Json> payloads;
  for (const HostRecord& record : host.events()) {
    if (record.event == "download-progress" && record.payload.value("dependency", "") == dependency) {
      payloads.push_back(record.payload);
    }
  }
  return payloads;
}

std::vector<std::string> download_stages(const RecordingHost& host, std::string_view dependency, StageLine form) {
  std::vector<std::string> lines;
  for (const Json& payload : download_progress(host, dependency)) {
    // The `downloaded` key marks a byte-progress event, which is not a stage.
    if (payload.contains("downloaded")) continue;
    std::string line = payload.value("status", "");
    // A missing percentage shows as -1.
    if (form == StageLine::StatusPercentageMessage) line += " " + std::to_string(payload.value("percentage", -1));
    lines.push_back(line + ": " + payload.value("message", "<none>"));
  }
  return lines;
}

}  // namespace quillora::testing
