#pragma once
// Errors travel as values: a Result holds the value or the finished sentence the user sees.
//
// Work that can be cancelled or can run out of time answers an Outcome instead: its
// Failure says how it ended (failed, cancelled, timed out) beside the sentence. A
// cancellation carries no sentence; the command that ran the work turns it into that
// command's fixed sentence at its edge (src/commands/answer.h), so no layer below ever
// compares sentences to learn that a job was cancelled.
#include <expected>
#include <string>
#include <system_error>
#include <utility>

namespace quillora {

template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string sentence) {
  return std::unexpected<std::string>(std::move(sentence));
}

inline Status ok() { return {}; }

// How work that gave no value ended.
enum class Ending {
  Failed,     // `sentence` says why, for the user
  Cancelled,  // the user (or the program, on quit) asked it to stop: not an error
  TimedOut,   // a time limit of the work passed: a failure, with its own `sentence`
};

struct Failure {
  Ending ending = Ending::Failed;
  std::string sentence;  // empty for Cancelled

  // A failure sentence (what every Result error is) becomes a Failure where an Outcome
  // is answered, so `return fail("...")` reads the same in both.
  Failure(std::string failed_sentence) : sentence(std::move(failed_sentence)) {}  // NOLINT: implicit on purpose
  Failure(Ending how, std::string text) : ending(how), sentence(std::move(text)) {}

  bool cancelled() const { return ending == Ending::Cancelled; }
};

template <class T>
using Outcome = std::expected<T, Failure>;

using OutcomeStatus = std::expected<void, Failure>;

inline std::unexpected<Failure> fail(Failure failure) { return std::unexpected<Failure>(std::move(failure)); }

// The ending of cancelled work.
inline std::unexpected<Failure> cancelled() { return std::unexpected<Failure>(Failure(Ending::Cancelled, {})); }

// The ending of work whose time limit passed, with the sentence the user sees.
inline std::unexpected<Failure> timed_out(std::string sentence) {
  return std::unexpected<Failure>(Failure(Ending::TimedOut, std::move(sentence)));
}

// The system's description of an errno value ("No such file or directory"), safe to call
// from any thread.
inline std::string system_error_text(int error_number) { return std::system_category().message(error_number); }

}  // namespace quillora
