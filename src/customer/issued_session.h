// The session kept for credentials the relay service has just issued (by an
// activation, a sign-in or a binding).
#pragma once

#include <string>

#include "relay/credential_records.h"
#include "relay/customer_session.h"

namespace velloran {

// `base_url` as given and the credentials' texts untouched; an absent refresh
// token, lifetime or expiry stays absent. The credentials' user is not kept.
CustomerSession issued_session(std::string base_url, const ActivationCredentials& credentials);

}  // namespace velloran
