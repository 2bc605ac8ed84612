// The fake cloud's reconciliation: run manifests (a header, then numbered chunks, a chunk sent
// twice taken once), the reconciliation run each complete manifest becomes, matched against
// what the fake holds for the company (its seeded vouchers), the actions on its differences,
// and the push requests those actions queue for a desktop (list, claim, result). Stateful;
// script(...) still wins for refusals and garbled replies.
//
//   FakeCloud cloud;
//   seed_recon_holdings(cloud, company, {{.external_id = "guid-1", .number = "S/1", .total =
//   1180}});
//   ... a manifest arrives through the client ...
//   auto st = fake_recon_state(cloud);   // st.runs.back().status == "matched"
//
// Matching: a voucher in both with the same total is matched; with another total it is a
// difference "in_both_different" / "edited_in_quorvane"; one only in the manifest is
// "only_in_tally" / "never_delivered"; a held voucher the manifest lacks is "only_in_quorvane"
// / "ready_to_push". A company with no seeded holdings holds exactly what Tally sent.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "testing/fake_cloud.hpp"

namespace qx::testing {

// FakeHeldVoucher: a voucher the cloud holds for a company.
struct FakeHeldVoucher {
  std::string external_id;
  std::string number;
  std::string date = "2026-04-01";
  double total = 0;  // rupees
  std::string document_type = "sales_invoice";
  std::string document_id;  // the cloud's record id; the external id when empty
};

struct FakeReconItem {
  std::int64_t id = 0;
  std::int64_t run_id = 0;
  std::string bucket;
  std::string reason_code;
  std::string state = "open";
  bool waiting_for_desktop = false;
  bool accepted_with_reason = false;
  std::string external_id;
  Json tally_side;  // null when Tally has no side
  Json qx_side;
  double amount = 0;
  std::optional<std::string> reason;
  std::optional<std::string> note;
  std::optional<std::string> document_type;
  std::optional<std::string> document_id;
};

struct FakeReconRun {
  std::int64_t id = 0;
  std::int64_t company_id = 0;
  std::string run_key;
  Json header;
  std::string status = "receiving";
  std::map<std::uint32_t, Json> chunks;  // by chunk number
  int chunk_posts = 0;                   // every chunk POST, repeats included
  std::int64_t created_at = 0;
  std::optional<std::int64_t> completed_at;
  std::size_t tally_vouchers = 0;
  std::size_t quorvane_holds = 0;
  std::size_t in_both = 0;
  double in_both_amount = 0;  // the vouchers in both with the same total, added up
  std::vector<Json> balances;
  // proofs: "ledgers", "stock" or "cost_centres" that stand in the run page instead of its own.
  Json proofs = Json::object();
};

struct FakePushRequest {
  std::int64_t id = 0;
  std::int64_t company_id = 0;
  std::string integration_id;  // decimal text
  std::string action;          // "push", "re_push", "reimport", "create_master"
  std::string state = "queued";
  std::optional<std::string> document_type;
  std::optional<std::string> document_id;
  std::optional<std::string> external_id;
  std::optional<std::string> date;
  Json options = Json::object();
  std::optional<std::int64_t> item_id;
  std::string claimed_by;
  std::int64_t claim_expires = 0;
  Json result;  // the reported result body, null until reported
};

struct FakeReconState {
  std::map<std::int64_t, std::vector<FakeHeldVoucher>> holdings;  // by company
  std::vector<Json> headers;  // every manifest header POST, in order
  std::vector<FakeReconRun> runs;
  std::vector<FakeReconItem> items;
  std::vector<FakePushRequest> push_requests;
  // fail_chunk: chunk number to how many of its next posts answer 503.
  std::map<std::uint32_t, int> fail_chunk;
};

// Push-request claims last this long on the fake clock.
inline constexpr std::int64_t kFakeRequestClaimSeconds = 300;

FakeReconState fake_recon_state(FakeCloud& cloud);
void seed_recon_holdings(FakeCloud& cloud, std::int64_t company_id,
                         std::vector<FakeHeldVoucher> vouchers);
// add_matched_run: a run of the company's link as if its manifest of `vouchers` (the chunk
// body's voucher objects) had arrived whole, matched at once; answers its id.
std::int64_t add_matched_run(FakeCloud& cloud, std::int64_t company_id,
                             const std::string& integration_id, std::vector<Json> vouchers,
                             Json proofs = Json::object());
// add_push_request: a queued request; answers its id.
std::int64_t add_push_request(FakeCloud& cloud, FakePushRequest request);

}  // namespace qx::testing
