// The engine's line protocol: request and cancel lines out, message lines in, and the
// progress event that carries the engine's progress to the page.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/process.h"
#include "core/strict_json.h"
#include "core/text.h"
#include "dubbing_worker.h"

namespace quillora {

std::string format_worker_request(std::string_view id, std::string_view op, const Json& params) {
  Json line = Json::object();
  line["v"] = kWorkerProtocolVersion;
  line["type"] = "request";
  line["id"] = id;
  line["op"] = op;
  line["params"] = params;
  return json_text(line);
}

std::string format_worker_cancel(std::string_view id) {
  Json line = Json::object();
  line["v"] = kWorkerProtocolVersion;
  line["type"] = "cancel";
  line["id"] = id;
  return json_text(line);
}

// The text, then the line end as a second write; a pipe needs no flush.
Status write_worker_line(ChildProcess& engine, std::string_view line) {
  if (!engine.write_stdin(line) || !engine.write_stdin("\n")) {
    return fail("The dubbing engine no longer reads its input.");
  }
  return ok();
}

namespace {

std::unexpected<LineError> invalid(std::string text) { return std::unexpected(LineError{InvalidLine{std::move(text)}}); }

const Json* member(const Json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// An integer written without fraction or exponent, not below 0 ("-0" included).
bool is_whole_non_negative(const Json& value) {
  return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

std::optional<std::string> text_member(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<double> number_member(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

std::expected<WorkerMessage, LineError> read_ready(const Json& line) {
  auto info = read_worker_info(line);
  if (!info) return invalid("ready: " + info.error());
  return ReadyMessage{std::move(*info)};
}

std::expected<WorkerMessage, LineError> read_progress(const Json& line) {
  auto id = text_member(line, "id");
  if (!id) return invalid("no request id");
  ProgressMessage progress{std::move(*id), number_member(line, "fraction"), text_member(line, "stage")};
  if (progress.fraction && !std::isfinite(*progress.fraction)) progress.fraction.reset();
  if (progress.fraction) progress.fraction = std::clamp(*progress.fraction, 0.0, 1.0);
  return progress;
}

// `error_fault`: a key repeated inside the "error" object, which makes that object unreadable.
std::expected<WorkerMessage, LineError> read_result(const Json& line, const std::string* error_fault) {
  auto id = text_member(line, "id");
  if (!id) return invalid("no request id");
  const Json* ok_value = member(line, "ok");
  if (ok_value == nullptr || !ok_value->is_boolean()) return invalid("result without ok");
  ResultMessage result{std::move(*id), Json::object(), number_member(line, "elapsed_s")};
  if (ok_value->get<bool>()) {
    if (const Json* output = member(line, "output")) result.outcome = *output;
    return result;
  }
  const Json* error = member(line, "error");
  if (error == nullptr) return invalid("failed result without error");
  if (error_fault != nullptr) return invalid("error: " + *error_fault);
  auto failure = read_worker_failure(*error);
  if (!failure) return invalid("error: " + failure.error());
  result.outcome = std::unexpected(std::move(*failure));
  return result;
}

// The checks after the text has been read as JSON, in order; the first that fails decides.
std::expected<WorkerMessage, LineError> read_message(const Json& line, const std::string* error_fault) {
  const Json* version = line.is_object() ? member(line, "v") : nullptr;
  if (version == nullptr || !is_whole_non_negative(*version)) return invalid("no protocol version");
  if (version->get<std::uint64_t>() != kWorkerProtocolVersion) {
    return std::unexpected(LineError{WrongVersion{version->get<std::uint64_t>()}});
  }
  auto type = text_member(line, "type");
  if (!type) return invalid("no message type");
  if (*type == "ready") return read_ready(line);
  if (*type == "progress") return read_progress(line);
  if (*type == "result") return read_result(line, error_fault);
  return invalid(fmt::format("unknown message type '{}'", *type));
}

// A failed result, as far as the checks before its "error" object go.
bool is_failed_result(const Json& line) {
  if (!line.is_object()) return false;
  const Json* version = member(line, "v");
  const Json* ok_value = member(line, "ok");
  return version != nullptr && is_whole_non_negative(*version) &&
         version->get<std::uint64_t>() == kWorkerProtocolVersion && text_member(line, "type") == "result" &&
         text_member(line, "id") && ok_value != nullptr && ok_value->is_boolean() && !ok_value->get<bool>();
}

}  // namespace

std::expected<WorkerMessage, LineError> parse_worker_line(std::string_view line) {
  const std::string_view text = trim(line);
  auto parsed = parse_json_strict_placed(text);
  if (parsed) return read_message(*parsed, nullptr);
  // A key repeated inside the "error" object of a failed result is that object's fault,
  // reported where the object is read; anywhere else the line is no JSON the engine may send.
  const JsonFault& fault = parsed.error();
  if (fault.object && *fault.object == Json::json_pointer("/error")) {
    auto lenient = parse_json(text);
    if (lenient && is_failed_result(*lenient)) return read_message(*lenient, &fault.cause);
  }
  return invalid("not JSON: " + fault.text());
}

void emit_worker_progress(Host& host, std::string_view request_id, std::string_view op, std::optional<double> fraction,
                          std::optional<std::string_view> stage) {
  Json payload = Json::object();
  payload["requestId"] = request_id;
  payload["op"] = op;
  payload["fraction"] = fraction ? Json(*fraction) : Json(nullptr);
  payload["stage"] = stage ? Json(*stage) : Json(nullptr);
  host.emit("dubbing-worker-progress", payload);
}

}  // namespace quillora
