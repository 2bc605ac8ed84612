// The fake cloud's Tally push registrations: claims per document (one device at a time, for a
// while), registrations of posted vouchers, their withdrawal, and failure reports. Stateful;
// script(...) still wins for refusals and garbled replies.
//
//   FakeCloud cloud;
//   auto [access, refresh] = cloud.sign_in(user);
//   ... claim and register through the client ...
//   auto regs = fake_push_registrations(cloud);  // what the fake holds now
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "testing/fake_cloud.hpp"

namespace qx::testing {

// Claims last this long on the fake clock.
inline constexpr std::int64_t kFakeClaimSeconds = 600;

struct FakePushClaim {
  std::string device_id;
  std::int64_t expires_at = 0;
};

struct FakePushState {
  // (resource type, record id) to what the cloud holds.
  std::map<std::pair<std::string, std::string>, Json> registrations;
  // How many registrations of each record the cloud took, the first one included.
  std::map<std::pair<std::string, std::string>, int> times_registered;
  std::map<std::pair<std::string, std::string>, FakePushClaim> claims;
  std::vector<Json> failure_reports;
  std::vector<Json> unlinks;
  // The cloud company each Tally integration belongs to, where a test names it: a claim made
  // for a company through another company's integration is refused as "QX-TALLY-OTHER-COMPANY".
  std::map<std::int64_t, std::int64_t> integration_companies;
  // The import batches whose vouchers' Tally ids the cloud is too busy to take at the first
  // asking: the first request that links a GUID to a voucher one of them created is answered
  // 503 and saves nothing, as a cloud under load answers; every later request for it is taken,
  // however the vouchers were split between the requests.
  std::set<std::string> busy_first_link_batches;
  // The batches whose first GUID link was answered busy.
  std::set<std::string> busy_batches_answered;
};

// A copy of the push state as it stands.
FakePushState fake_push_state(FakeCloud& cloud);

// tally_push_of: what the cloud holds of a record's registration, by the type the registrations
// name ("journal_entry", "invoice_payment", "sales_invoice"), or null while it is not in Tally.
const Json* tally_push_of(FakeCloudState& st, const std::string& resource_type,
                          const std::string& record_id);
// with_tally_side: the record as the cloud writes it, its Tally side from its registration:
// "tally_state" "in_tally", "tally_pushed_at" and "tally_push" (the registration as held) while
// registered; the record as it is otherwise.
Json with_tally_side(FakeCloudState& st, Json record, const std::string& resource_type,
                     const std::string& record_id);

}  // namespace qx::testing
