#pragma once
// The one handler through which the page reaches the back end. A call names a command
// of the command table; the dispatcher matches the name exactly, answers the inline
// commands on the calling thread, and runs every other command as its own task (on a
// thread of the task pool, core/task_pool.h), where its arguments are read, its body runs
// and the call is answered exactly once. Job commands and their cancels start in the order
// of their calls (core/job_start.h). Bodies are bound by command name; a command without a body answers a
// refusal that names the part of the program that is missing.
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/arguments.h"
#include "core/command_call.h"
#include "core/command_table.h"
#include "core/host.h"
#include "core/job_start.h"
#include "core/json.h"
#include "core/result.h"
#include "core/task_pool.h"

namespace quillora {

struct AppState;

// One call as the host receives it.
struct CommandCall {
  std::string window = "main";  // the calling window
  std::string name;             // the command name, exactly as sent
  Json args;                    // normally an object of argument keys
  CallId call;                  // where the answer goes
};

// A body answers a Json value, or JSON text it wrote itself (Answer, core/host.h), or a
// failure: a Result's sentence (it ended as failed), or an Outcome's Failure, whose ending the
// hosts send beside the sentence.
using CommandHandler = std::function<Outcome<Answer>(const CommandInput& input)>;

// Command bodies by name.
class CommandBindings {
 public:
  // Binds the body of the table's command `Name`; the body is called with a Call<Name>
  // (core/command_call.h). This is how src/commands binds every body.
  template <TableName Name, class Body>
  void bind(Body body) {
    bind(Name.view(), CommandHandler([body = std::move(body)](const CommandInput& input) -> Outcome<Answer> {
      return body(Call<Name>(input));
    }));
  }
  // Binds a handler that reads its arguments itself (tests of the dispatcher).
  void bind(std::string_view name, CommandHandler handler);
  const CommandHandler* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::map<std::string, CommandHandler, std::less<>> handlers_;
};

// Counts running tasks so that a host can wait for them before it ends.
class TaskTracker {
 public:
  void started();
  void finished();
  std::size_t running() const;
  void wait_idle() const;
  // Called (from the task's thread) after each task ends.
  void on_finished(std::function<void()> callback);

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable idle_;
  std::size_t running_ = 0;
  std::function<void()> on_finished_;
};

// Everything the dispatcher needs; lives as long as the program (tasks refer to it).
struct CommandContext {
  AppState& state;
  Host& host;
  CommandBindings bindings;
  RecordReaders records;
  TaskTracker tasks;
  TaskPool pool{};  // the threads the tasks run on
  JobStartOrder job_order{};  // job starts and their cancels, in the order of their calls
};

// Answers every call exactly once: "command {name} not found" for an unknown name,
// the ArgumentError text for a bad argument, else the body's result or failure.
void dispatch_command(CommandContext& context, CommandCall call);

// The refusal of a command whose body is not part of this build, naming the feature it belongs to.
std::string not_available_sentence(std::string_view command, Subsystem subsystem);

}  // namespace quillora
