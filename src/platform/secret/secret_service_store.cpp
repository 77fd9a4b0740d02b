// libsecret's synchronous calls: each runs its own main context, so they are
// safe on the GTK main thread and on worker threads alike.
#include "platform/secret/secret_service_store.h"

#include <libsecret/secret.h>

#include <memory>
#include <string>

namespace velloran {
namespace {

// One schema for every credential item: its three string attributes are the ones write stores, and
// the entry with a null name ends the attribute list.
const SecretSchema* credential_schema() {
  static const SecretSchema schema = {
      "com.vantiro.customer.Credential",
      SECRET_SCHEMA_NONE,
      {
          {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// Once a GError is wrapped in ErrorPtr, it is freed on every return path.
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// Failures of the bus or of reaching the service say that the store cannot be
// reached; errors the service itself returns (a dismissed unlock prompt, ...)
// are plain failures.
CredentialOutcome classify(const GError* error) {
  // A cancelled call is a plain failure; any other GIO error means the store is out of reach.
  if (error->domain == G_IO_ERROR) {
    return error->code == G_IO_ERROR_CANCELLED ? CredentialOutcome::kFailed : CredentialOutcome::kUnreachable;
  }
  if (error->domain == G_DBUS_ERROR) {
    switch (error->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_REPLY:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_TIMEOUT:
      case G_DBUS_ERROR_TIMED_OUT:
      case G_DBUS_ERROR_FILE_NOT_FOUND:
      case G_DBUS_ERROR_BAD_ADDRESS:
      case G_DBUS_ERROR_AUTH_FAILED:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_FORK_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
      case G_DBUS_ERROR_SPAWN_FILE_INVALID:
      case G_DBUS_ERROR_SPAWN_NO_MEMORY:
        return CredentialOutcome::kUnreachable;
      default:
        return CredentialOutcome::kFailed;
    }
  }
  // Errors from starting a process also count as unreachable; every other domain is a plain
  // failure.
  if (error->domain == G_SPAWN_ERROR) return CredentialOutcome::kUnreachable;
  return CredentialOutcome::kFailed;
}

}  // namespace

CredentialOutcome SecretServiceStore::connect() {
  GError* raw = nullptr;
  // Opens a session only to check that the service can be reached; the service object is released
  // at once and nothing is kept.
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
  ErrorPtr error(raw);
  if (!service) return CredentialOutcome::kUnreachable;
  g_object_unref(service);
  // An error reported together with a service still counts as unreachable.
  return error ? CredentialOutcome::kUnreachable : CredentialOutcome::kOk;
}

CredentialSecret SecretServiceStore::read(const CredentialEntry& entry) {
  const std::string target = entry.target_name();
  GError* raw = nullptr;
  SecretValue* value =
      secret_password_lookup_binary_sync(credential_schema(), nullptr, &raw, "target", target.c_str(), nullptr);
  ErrorPtr error(raw);
  // An error wins over any value that also came back; that value is released before classifying.
  if (error) {
    if (value) secret_value_unref(value);
    return {classify(error.get()), {}};
  }
  // No error and no value means no item has this target.
  if (!value) return {CredentialOutcome::kNotFound, {}};
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  // Copied together with its length, so zero bytes inside the secret are kept.
  CredentialSecret secret{CredentialOutcome::kOk, std::string(bytes, length)};
  secret_value_unref(value);
  return secret;
}

CredentialOutcome SecretServiceStore::write(const CredentialEntry& entry, std::string_view secret) {
  const std::string target = entry.target_name();
  // The secret goes in as raw bytes with a generic binary content type, and the target name also
  // serves as the item's label.
  SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "application/octet-stream");
  GError* raw = nullptr;
  // An item with the same attributes is replaced, not duplicated.
  gboolean stored = secret_password_store_binary_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, target.c_str(),
                                                      value, nullptr, &raw, "target", target.c_str(), "service",
                                                      entry.service.c_str(), "username", entry.user_name.c_str(),
                                                      nullptr);
  secret_value_unref(value);
  ErrorPtr error(raw);
  if (error) return classify(error.get());
  // A false result without an error is a plain failure.
  return stored ? CredentialOutcome::kOk : CredentialOutcome::kFailed;
}

CredentialOutcome SecretServiceStore::remove(const CredentialEntry& entry) {
  const std::string target = entry.target_name();
  GError* raw = nullptr;
  // Clears the items matching the target; FALSE with no error means none matched, which is
  // reported as kNotFound.
  gboolean removed = secret_password_clear_sync(credential_schema(), nullptr, &raw, "target", target.c_str(), nullptr);
  ErrorPtr error(raw);
  if (error) return classify(error.get());
  return removed ? CredentialOutcome::kOk : CredentialOutcome::kNotFound;
}

}  // namespace velloran
