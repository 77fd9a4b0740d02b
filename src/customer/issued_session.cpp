/*
 * Builds a stored session from newly issued credentials: the given base URL plus each token, key
 * and lifetime field copied as it is.
 */
#include "customer/issued_session.h"

namespace velloran {

CustomerSession issued_session(std::string base_url, const ActivationCredentials& credentials) {
  CustomerSession session;
  session.base_url = std::move(base_url);
  session.access_token = credentials.access_token;
  session.refresh_token = credentials.refresh_token;
  session.api_key = credentials.api_key;
  session.expires_in = credentials.expires_in;
  session.expires_at = credentials.expires_at;
  return session;
}

}  // namespace velloran
