/*
 * Runs the page's credential requests against an exchangeable store. run_credential_service checks
 * the arguments, picks the operation by service name and hands the completion callback to the
 * store. The libsecret store answers later from its finish callbacks, while the memory store
 * answers before its method returns. A null answer means nothing stored for a get, and success for
 * a set or remove.
 */
#include "platform/credentials.h"

#include <libsecret/secret.h>

#include <map>
#include <mutex>

#include <fmt/format.h>


namespace quillora {

namespace {

// libsecret finds items by schema name and attributes, so changing either makes secrets stored
// earlier unreachable. The static object stays valid for operations still pending.
const SecretSchema* credential_schema() {
  static const SecretSchema schema = {
      "nl.ferrow.QuilloraApp",
      SECRET_SCHEMA_NONE,
      {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// Takes ownership of error; the sentence is built before the free because the message belongs to
// the error.
std::string store_failure(GError* error) {
  std::string sentence = fmt::format("The system's credential store could not be used: {}",
                                     error && error->message ? error->message : "unknown error");
  if (error) g_error_free(error);
  return sentence;
}

class SecretServiceStore final : public CredentialStore {
 public:
  void get(const std::string& name, CredentialDone done) override {
    // The callback moves to the heap because libsecret carries only a raw pointer through to
    // on_lookup. The attribute list must end in nullptr and use the attribute name declared in the
    // schema.
    secret_password_lookup(credential_schema(), nullptr, &SecretServiceStore::on_lookup,
                           new CredentialDone(std::move(done)), "name", name.c_str(), nullptr);
  }

  void set(const std::string& name, const std::string& secret, CredentialDone done) override {
    std::string label = fmt::format("Quillora: {}", name);
    secret_password_store(credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                          nullptr, &SecretServiceStore::on_stored, new CredentialDone(std::move(done)),
                          "name", name.c_str(), nullptr);
  }

  void remove(const std::string& name, CredentialDone done) override {
    secret_password_clear(credential_schema(), nullptr, &SecretServiceStore::on_cleared,
                          new CredentialDone(std::move(done)), "name", name.c_str(), nullptr);
  }

 private:
  static void on_lookup(GObject*, GAsyncResult* result, gpointer data) {
    // Taking ownership here frees the callback on both the error and the normal path.
    std::unique_ptr<CredentialDone> done(static_cast<CredentialDone*>(data));
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_finish(result, &error);
    if (error) {
      (*done)(fail(store_failure(error)));
      return;
    }
    // No error and no secret means nothing is stored under the name. The text is copied into the
    // answer before secret_password_free wipes and releases it.
    Json answer = secret ? Json(std::string(secret)) : Json();
    secret_password_free(secret);
    (*done)(std::move(answer));
  }

  static void on_stored(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<CredentialDone> done(static_cast<CredentialDone*>(data));
    GError* error = nullptr;
    if (!secret_password_store_finish(result, &error)) {
      (*done)(fail(store_failure(error)));
      return;
    }
    (*done)(Json());
  }

  static void on_cleared(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<CredentialDone> done(static_cast<CredentialDone*>(data));
    GError* error = nullptr;
    secret_password_clear_finish(result, &error);  // false without error: nothing was stored
    if (error) {
      (*done)(fail(store_failure(error)));
      return;
    }
    (*done)(Json());
  }
};

class MemoryStore final : public CredentialStore {
 public:
  void get(const std::string& name, CredentialDone done) override {
    std::unique_lock lock(mutex_);
    auto it = secrets_.find(name);
    Json answer = it == secrets_.end() ? Json() : Json(it->second);
    // Unlocked before the callback runs, because a callback that calls the store again would
    // deadlock on this non-recursive mutex.
    lock.unlock();
    done(std::move(answer));
  }
  void set(const std::string& name, const std::string& secret, CredentialDone done) override {
    {
      // The inner block ends the lock before done is called, for the same reason as in get.
      std::lock_guard lock(mutex_);
      secrets_[name] = secret;
    }
    done(Json());
  }
  void remove(const std::string& name, CredentialDone done) override {
    {
      std::lock_guard lock(mutex_);
      secrets_.erase(name);
    }
    done(Json());
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> secrets_;
};

}  // namespace

std::unique_ptr<CredentialStore> make_secret_service_store() { return std::make_unique<SecretServiceStore>(); }

std::unique_ptr<CredentialStore> make_memory_credential_store() { return std::make_unique<MemoryStore>(); }

void run_credential_service(CredentialStore& store, std::string_view service, const Json& args,
                            CredentialDone done) {
  auto name = json_string(args, "name");
  if (!name || name->empty()) {
    done(fail("The argument name must be a non-empty text."));
    return;
  }
  // Each branch either calls done or moves it into the store, never both. A set without a secret
  // is refused before the store is touched.
  if (service == "host:credential.get") {
    store.get(*name, std::move(done));
  } else if (service == "host:credential.delete") {
    store.remove(*name, std::move(done));
  } else if (service == "host:credential.set") {
    auto secret = json_string(args, "secret");
    if (!secret) {
      done(fail("The argument secret must be text."));
      return;
    }
    store.set(*name, *secret, std::move(done));
  } else {
    done(fail(fmt::format("The page service {} is not available in this build.", service)));
  }
}

}  // namespace quillora
