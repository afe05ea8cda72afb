#pragma once
// The page's credential store ("host:credential.*"): one secret per name. The program
// keeps them in the Secret Service through libsecret, under the application's
// identifier; tests use a store in memory. There is no file fallback.
#include <functional>
#include <memory>
#include <string>

#include "core/json.h"
#include "core/result.h"

namespace quillora {

using CredentialDone = std::function<void(Result<Json>)>;

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // Answers the secret, or null when none is stored under the name.
  virtual void get(const std::string& name, CredentialDone done) = 0;
  virtual void set(const std::string& name, const std::string& secret, CredentialDone done) = 0;
  // Answers null; a name with nothing stored is no failure.
  virtual void remove(const std::string& name, CredentialDone done) = 0;
};

// The Secret Service (asynchronous, on the main loop). Needs the GLib main loop running.
std::unique_ptr<CredentialStore> make_secret_service_store();

// Secrets kept in this process only, for tests and automation.
std::unique_ptr<CredentialStore> make_memory_credential_store();

// Runs "host:credential.get|set|delete" on a store.
void run_credential_service(CredentialStore& store, std::string_view service, const Json& args,
                            CredentialDone done);

}  // namespace quillora
