/*
 * Runs the text built by event_script in a JavaScriptCore context and checks what reaches
 * window.__quilloraEvent. Comparing the values that arrive, not the script's text, shows that
 * quoting holds for payloads full of characters special to JavaScript. Each run makes its own
 * context, so nothing carries over between cases.
 */
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include "platform/desktop_host.h"

namespace quillora {
namespace {

// Runs the event script in a bare JavaScript context whose window records the call.
Json delivered(std::string_view event, const Json& payload) {
  JSCContext* context = jsc_context_new();
  // Every evaluation returns a reference the caller owns, even when its value is of no interest,
  // hence the unref around it.
  g_object_unref(jsc_context_evaluate(context,
      "var window = {}; var got = null;"
      "window.__quilloraEvent = function (n, p) { got = JSON.stringify([n, p]); };", -1));
  std::string script = event_script(event, payload);
  g_object_unref(jsc_context_evaluate(context, script.c_str(), static_cast<gssize>(script.size())));
  JSCValue* got = jsc_context_evaluate(context, "got", -1);
  char* text = jsc_value_to_string(got);
  // "got" stays null if the handler was never called, and the null result then fails the
  // comparison. Otherwise the text comes from JSON.stringify, so the parse can be dereferenced
  // unchecked.
  Json result = jsc_value_is_null(got) ? Json() : *parse_json(text);
  g_free(text);
  g_object_unref(got);
  g_object_unref(context);
  return result;
}

struct EventCase {
  const char* name;
  const char* event;
  Json payload;
};

class EventScript : public ::testing::TestWithParam<EventCase> {};

TEST_P(EventScript, DeliversNameAndPayloadUnchanged) {
  const EventCase& c = GetParam();
  EXPECT_EQ(delivered(c.event, c.payload), Json::array({c.event, c.payload}));
}

// U+2028 and U+2029 may stand raw in JSON, yet older JavaScript engines treat them as line ends
// that break a string literal. The payload with a quote and a closing parenthesis would end the
// call early if it were pasted in unescaped.
INSTANTIATE_TEST_SUITE_P(
    Payloads, EventScript,
    ::testing::Values(
        EventCase{"NullPayload", "quit-requested", Json()},
        EventCase{"MenuItem", "menu-action", Json("about")},
        EventCase{"QuotesAndBackslashes", "transcribe-progress",
                  Json{{"video", "C:\\clips\\\"a\".mp4"}, {"percentage", 42}}},
        EventCase{"ScriptBreakers", "ocr-progress",
                  Json{{"message", "</script><script>alert(1)</script>'); x = ('"}}},
        EventCase{"LineSeparators", "sync-progress", Json{{"message", "a\u2028b\u2029c\nd"}}},
        EventCase{"NestedAndUnicode", "dubbing-worker-progress",
                  Json{{"stage", "g\u00e9n\u00e9ration \U0001F3A4"}, {"list", {1, 2.5, true}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EventScript, PageWithoutListenerIsLeftAlone) {
  JSCContext* context = jsc_context_new();
  g_object_unref(jsc_context_evaluate(context, "var window = {};", -1));
  std::string script = event_script("menu-action", Json("docs"));
  g_object_unref(jsc_context_evaluate(context, script.c_str(), -1));
  // An exception does not stop the C caller; it stays on the context and has to be asked for. The
  // returned pointer is borrowed, so it is not released.
  EXPECT_EQ(jsc_context_get_exception(context), nullptr);
  g_object_unref(context);
}

TEST(EventScript, InvalidUtf8InPayloadIsReplaced) {
  Json payload = {{"file", std::string("clip\xff.mp4")}};
  // Index 1 is the payload, after the name. The byte FF cannot occur in UTF-8 and arrives as
  // U+FFFD, encoded as EF BF BD.
  EXPECT_EQ(delivered("scan-progress", payload)[1]["file"], "clip\xEF\xBF\xBD.mp4");
}

}  // namespace
}  // namespace quillora
