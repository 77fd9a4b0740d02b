// CustomerModel: the test relay's built-in customer API for one customer.
//
// Account calls need "Bearer <access token>" (usage needs the API key) and get
// HTTP 401 otherwise; a refresh with the current refresh token hands out a new
// pair ("access-2", "refresh-2", ...) and retires the old one; activation,
// sign-in and binding hand out a new pair with the API key. Every other
// endpoint answers {"code":0,"data":...} with the data set for it.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "base/json.h"
#include "test_relay/test_relay.h"

namespace velloran::test_relay {

struct CustomerAccount {
  std::string access_token = "access-1";
  std::string refresh_token = "refresh-1";
  std::string api_key = "sk-test-0001";
  uint64_t expires_in = 3600;
  int64_t user_id = 1001;
  std::string email = "customer@qq.com";
  std::string password = "correct-horse-1";
};

class CustomerModel {
 public:
  CustomerModel();

  CustomerAccount account() const;
  void set_account(CustomerAccount account);

  // The current access token is refused with 401 until the client renews.
  void revoke_access_token();
  // Refresh answers wait this long before their head (to hold a renewal).
  void set_refresh_delay(std::chrono::milliseconds delay);
  // Replaces the data of the success envelope that `endpoint` answers with.
  void set_data(const std::string& endpoint, Json data);

  // Refresh requests answered with new tokens so far.
  int renewals() const;

  // The answer for a request no script or handler took.
  ScriptedResponse answer(const RecordedRequest& request);

  void reset();

 private:
  ScriptedResponse refresh(const RecordedRequest& request);
  ScriptedResponse issue_credentials();  // under mutex_
  void rotate();                         // under mutex_

  mutable std::mutex mutex_;
  CustomerAccount account_;
  bool access_revoked_ = false;
  int serial_ = 1;
  int renewals_ = 0;
  std::chrono::milliseconds refresh_delay_{0};
  std::map<std::string, Json> data_;
};

}  // namespace velloran::test_relay
