/*
 * Calls the credential services by name with JSON arguments, as run_credential_service takes them,
 * and checks the Result handed to its callback. The memory store answers before the call returns,
 * so its tests read the result directly. The Secret Service store is called on the GLib main
 * context instead, and its answer comes back to the test through a promise.
 */
#include "platform/credentials.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <future>

#include "loopback_http.h"

namespace quillora {
namespace {

// Usable only with a store that answers before the call returns: the callback writes to a local by
// reference, and that local is gone afterwards. If no callback has run by then, the "no answer"
// failure is returned.
Result<Json> run_now(CredentialStore& store, std::string_view service, const Json& args) {
  Result<Json> answer = fail("no answer");
  run_credential_service(store, service, args, [&](Result<Json> result) { answer = std::move(result); });
  return answer;
}

TEST(MemoryCredentials, StoreReadAndDeleteByName) {
  auto store = make_memory_credential_store();
  const Json key{{"name", "ai_provider_deepseek_api_key"}};
  // An unknown name reads as null and counts as success, so a caller can tell "not stored" from a
  // failure.
  EXPECT_EQ(run_now(*store, "host:credential.get", key), Json());
  ASSERT_TRUE(run_now(*store, "host:credential.set", {{"name", "ai_provider_deepseek_api_key"}, {"secret", "sk-1"}}));
  ASSERT_TRUE(run_now(*store, "host:credential.set", {{"name", "other"}, {"secret", "x"}}));
  EXPECT_EQ(run_now(*store, "host:credential.get", key), Json("sk-1"));
  EXPECT_EQ(run_now(*store, "host:credential.delete", key), Json());
  EXPECT_EQ(run_now(*store, "host:credential.delete", key), Json()) << "deleting nothing is no failure";
  EXPECT_EQ(run_now(*store, "host:credential.get", key), Json());
  EXPECT_EQ(run_now(*store, "host:credential.get", {{"name", "other"}}), Json("x"));
}

TEST(MemoryCredentials, ArgumentsAreChecked) {
  auto store = make_memory_credential_store();
  // A missing, an empty and a non-text name all get the same sentence.
  for (const Json& args : {Json::object(), Json{{"name", ""}}, Json{{"name", 3}}}) {
    auto answer = run_now(*store, "host:credential.get", args);
    ASSERT_FALSE(answer) << json_text(args);
    EXPECT_EQ(answer.error(), "The argument name must be a non-empty text.");
  }
  auto no_secret = run_now(*store, "host:credential.set", {{"name", "k"}});
  ASSERT_FALSE(no_secret);
  EXPECT_EQ(no_secret.error(), "The argument secret must be text.");
}

// Without a reachable Secret Service the store fails with a sentence: nothing is written
// anywhere else.
TEST(SecretServiceCredentials, AnUnreachableServiceIsAFailureNotAFallback) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillora-test-bus", 1);
  // The bus address is set before the loop and the store exist, so neither can start out with the
  // session's real one.
  testing::MainLoopThread loop;
  auto store = make_secret_service_store();
  std::promise<Result<Json>> answer;
  // A C callback cannot capture, so the store and the promise travel as pointers in a heap pair,
  // which the callback deletes. The inner lambda copies the promise pointer out first and thus
  // never touches the pair when the answer comes later.
  g_main_context_invoke(nullptr, +[](gpointer data) -> gboolean {
    auto* pair = static_cast<std::pair<CredentialStore*, std::promise<Result<Json>>*>*>(data);
    run_credential_service(*pair->first, "host:credential.set", {{"name", "k"}, {"secret", "s"}},
                           [promise = pair->second](Result<Json> result) { promise->set_value(std::move(result)); });
    delete pair;
    return G_SOURCE_REMOVE;
  }, new std::pair<CredentialStore*, std::promise<Result<Json>>*>(store.get(), &answer));
  auto future = answer.get_future();
  // Bounds the wait, as get() alone would hang the test if no answer ever came.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  Result<Json> result = future.get();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("The system's credential store could not be used: ")) << result.error();
}

}  // namespace
}  // namespace quillora
