#pragma once
// A dispatcher over a recording host and a fresh AppState, for the bridge tests.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "core/dispatcher.h"
#include "testsupport/recording_host.h"
#include "types.h"

namespace quillora::testing {

class Bridge {
 public:
  explicit Bridge(CommandBindings bindings = {}, RecordReaders records = {})
      : context_{state, host, std::move(bindings), std::move(records), {}} {}
  ~Bridge() { context_.tasks.wait_idle(); }

  CommandContext& context() { return context_; }

  // Dispatches a call and returns its id at once.
  CallId send(std::string name, Json args) {
    CallId id{next_id_++};
    dispatch_command(context_, CommandCall{"main", std::move(name), std::move(args), id});
    return id;
  }
  // Dispatches a call and waits for its answer.
  Result<Json> call(std::string name, Json args = Json::object()) {
    CallId id = send(std::move(name), std::move(args));
    auto answer = host.wait_answer(id);
    if (!answer) return fail("<no answer>");
    return *answer;
  }

  AppState state;
  RecordingHost host;

 private:
  CommandContext context_;
  std::uint64_t next_id_ = 1;
};

// Bindings that answer every command with the arguments they were given.
inline CommandBindings echo_bindings() {
  CommandBindings bindings;
  for (const CommandSpec& spec : command_table()) {
    bindings.bind(spec.name, [](const CommandInput& in) -> Result<Json> { return in.args; });
  }
  return bindings;
}

}  // namespace quillora::testing
