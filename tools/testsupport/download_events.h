#pragma once
// Reading the "download-progress" events a RecordingHost saw for one download key.
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "testsupport/recording_host.h"

namespace quillora::testing {

// The payloads of the key's "download-progress" events, in order.
std::vector<Json> download_progress(const RecordingHost& host, std::string_view dependency);

// How a stage event is written by download_stages().
enum class StageLine {
  StatusMessage,            // "downloading: Connecting ..."
  StatusPercentageMessage,  // "downloading 0: Connecting ..."
};

// The key's stage events (byte-progress events left out) as lines; "<none>" for a missing message.
std::vector<std::string> download_stages(const RecordingHost& host, std::string_view dependency, StageLine form);

}  // namespace quillora::testing
