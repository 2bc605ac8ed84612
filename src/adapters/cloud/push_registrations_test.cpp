/*
 * Checks the push registration calls at two levels: body building and reply reading on literal
 * JSON, and the coroutines run to completion with block_on against a FakeCloud. In scripted mode
 * the fake gives fixed replies and records what was sent, which pins the wire format and the
 * chunking. In its default mode it keeps registrations of its own, so one document can be followed
 * from claim to takeover, registration and unlink. The describe overloads flatten errors and
 * outcomes to short strings, so that expectations can be compared as text.
 */
#include "adapters/cloud/push_registrations.hpp"

#include <gtest/gtest.h>

#include "adapters/cloud/company_request.hpp"
#include "common/json/record.hpp"
#include "testing/block_on.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_cloud_push.hpp"

namespace qx::adapters::cloud {
namespace {

using ports::CloudError;
using ports::PushRegistration;
using qx::testing::block_on;
using qx::testing::FakeCloud;

// A conflict shows its code, which is what tells one conflict from another. Other kinds show their
// name and then the text, with no trailing space when the text is empty.
std::string describe(const CloudError& e) {
  if (e.kind() == CloudError::Kind::Conflict) return "Conflict " + e.code();
  return std::string(CloudError::kind_name(e.kind())) + (e.text().empty() ? "" : " " + e.text());
}

// An unset optional prints as "-" and an empty one as nothing, so "Claimed  c" with two spaces
// means expires_at was "" and not missing.
std::string describe(const Result<ports::PushClaimOutcome, CloudError>& r) {
  if (!r) return describe(r.error());
  // One overload for each outcome and no catch-all, so a new alternative needs a string here
  // before std::visit compiles.
  struct V {
    std::string operator()(const ports::PushClaimed& c) const {
      return "Claimed " + c.expires_at.value_or("-") + " " + c.claimed_at.value_or("-") +
             (c.taken_over ? " taken_over" : "");
    }
    std::string operator()(const ports::PushClaimedElsewhere& c) const {
      return "Elsewhere " + c.device_id.value_or("-") + " " + c.expires_at.value_or("-");
    }
    std::string operator()(const ports::PushOtherCompany&) const { return "OtherCompany"; }
    std::string operator()(const ports::PushAlreadyInTally& c) const {
      return "AlreadyIn " + to_compact(c.tally_push);
    }
  };
  return std::visit(V{}, *r);
}

// The record id is the index, which lets a test check order by counting up; regs(0) is empty.
std::vector<PushRegistration> regs(std::size_t n) {
  std::vector<PushRegistration> out;
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back({.resource_type = "sales_invoice",
                   .record_id = std::to_string(i),
                   .remote_id = "QX-" + std::to_string(i)});
  }
  return out;
}

// The member order matters: cloud is built first because client needs its base_url, and it is
// destroyed last, after the client that talks to it.
struct Scripted {
  FakeCloud cloud{FakeCloud::Mode::Scripted};
  CloudClientPtr client = *new_cloud_client(CloudConfig{.base_url = cloud.base_url()});
};

TEST(PushRegistrations, ChunksOfTwoHundredInOrder) {
  // The sizes sit on the edges of the chunk limit: nothing, exactly one chunk, one record over,
  // and two full chunks plus one. They make 0, 1, 2 and 3 requests.
  for (std::size_t n : {0u, 200u, 201u, 401u}) {
    Scripted f;
    f.cloud.script("POST", "/api/v1/tally/push_registrations", {.body = R"({"results":[]})"});
    auto r = block_on(create_push_registrations(*f.client, "tok", 9, -5, regs(n)));
    ASSERT_TRUE(r) << n;
    EXPECT_TRUE(r->empty());
    auto sent = f.cloud.requests();
    // Integer division rounded up: (200 + 199) / 200 is 1 and (201 + 199) / 200 is 2.
    ASSERT_EQ(sent.size(), (n + 199) / 200) << n;
    // The counter runs on across the requests, so a record lost, repeated or swapped at a chunk
    // boundary breaks the comparison. The check after the loop catches records missing at the end.
    std::size_t next = 0;
    for (const auto& req : sent) {
      auto body = *json::parse(req.body);
      EXPECT_EQ(body["integration_id"], "-5");  // a string of digits, never a number
      EXPECT_EQ(req.header("x-company-id"), "9");
      for (const auto& one : body["registrations"])
        EXPECT_EQ(one["record_id"], std::to_string(next++));
    }
    EXPECT_EQ(next, n);
  }
}

TEST(PushRegistrations, RegistrationMembers) {
  PushRegistration bare = regs(1)[0];
  PushRegistration full = bare;
  // Set but empty, so the key has to appear in the body as "" and not be dropped.
  full.tally_guid = "";
  full.pushed_at = "2026-12-15T10:00:00Z";
  full.tally_voucher_number = "7";
  // Filled in with tally_company_name first, while the expected text has device_id first; the
  // difference shows that the snapshot's keys are sorted.
  full.snapshot = ports::TallyPushSnapshot{.tally_company_name = "Acme",
                                           .master_id = 12,
                                           .voucher_type = "Sales",
                                           .voucher_date = "20261215",
                                           .ledger_name = "Cash",
                                           .device_id = "dev"};
  auto body = registrations_body(3, {bare, full});
  // Comparing the compact text checks the order of the members as well as their values, and that
  // unset optionals leave no key behind.
  EXPECT_EQ(to_compact(body["registrations"][0]),
            R"({"resource_type":"sales_invoice","record_id":"0","remote_id":"QX-0"})");
  EXPECT_EQ(
      to_compact(body["registrations"][1]),
      R"({"resource_type":"sales_invoice","record_id":"0","remote_id":"QX-0","tally_guid":"",)"
      R"("snapshot":{"device_id":"dev","ledger_name":"Cash","master_id":12,)"
      R"("tally_company_name":"Acme","voucher_date":"20261215","voucher_type":"Sales"},)"
      R"("pushed_at":"2026-12-15T10:00:00Z","tally_voucher_number":"7"})");
}

TEST(PushRegistrations, RefusalsReadFromResults) {
  struct Case {
    const char* reply;
    const char* expected;  // "type/id/error;" per refusal
  };
  // The first two rows check the exact match on "error" and the number 42 read as text. The third
  // checks that a stray 7 and an "ok" entry do not hide the refusal after them, and that missing
  // members read as empty. In the last four there is no results array at the top level, so nothing
  // is refused.
  const Case cases[] = {
      {R"({"results":[{"status":"Error","error":"x"},{"status":"failed","error":"y"},{"error":"z"}]})",
       ""},
      {R"({"results":[{"status":"error","resource_type":"sales_invoice","record_id":42,"error":"dup"}]})",
       "sales_invoice/42/dup;"},
      {R"({"results":[{"status":"error","record_id":"a"},7,{"status":"ok"},{"status":"error","error":"b"}]})",
       "/a/;//b;"},
      {"null", ""},
      {"[1]", ""},
      {R"({"data":{"results":[{"status":"error"}]}})", ""},
      {R"({"results":{"status":"error"}})", ""},
  };
  for (const auto& c : cases) {
    std::string got;
    for (const auto& r : read_registration_refusals(*json::parse(c.reply))) {
      got += r.resource_type + "/" + r.record_id + "/" + r.error + ";";
    }
    EXPECT_EQ(got, c.expected) << c.reply;
  }
}

TEST(PushRegistrations, FailedLaterChunkEndsTheCall) {
  Scripted f;
  // 201 registrations make two requests. The first reply carries a refusal and the second is a
  // 404, so the call has to end in the error although a refusal was already collected.
  f.cloud.script_sequence("POST", "/api/v1/tally/push_registrations",
                          {{.body = R"({"results":[{"status":"error","error":"first"}]})"},
                           {.status = 404, .body = R"({"message":"gone"})"}});
  auto r = block_on(create_push_registrations(*f.client, "tok", 9, 5, regs(201)));
  ASSERT_FALSE(r);
  EXPECT_EQ(describe(r.error()), "NotFound");
  // One request for each chunk: the 404 is not sent again.
  EXPECT_EQ(f.cloud.requests().size(), 2u);

  // A success reply cut off inside its JSON is a Decode error here, unlike in the claim and unlink
  // calls, because the refusals have to be read from it.
  Scripted garbled;
  garbled.cloud.script("POST", "/api/v1/tally/push_registrations", {.body = R"({"results":[)"});
  auto cut = block_on(create_push_registrations(*garbled.client, "tok", 9, 5, regs(1)));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind(), CloudError::Kind::Decode);
}

TEST(PushRegistrations, ClaimReplies) {
  struct Case {
    long status;
    const char* body;
    const char* expected;
  };
  // Wrongly typed members count as absent: taken_over as the text "true" is ignored and an
  // expires_at of 5 prints as "-". A claimed_at inside data is not found, since only the top level
  // is read. A 409 code has to match in full, so QX-TALLY-ALREADY stays a plain conflict, while a
  // numeric code or a body that is not JSON ends as Rejected with the default text.
  const Case cases[] = {
      {201, "", "Claimed - -"},
      {200, R"({"expires_at":"","claimed_at":"c","taken_over":"true"})", "Claimed  c"},
      {200, R"({"expires_at":"e","taken_over":true,"data":{"claimed_at":"x"}})",
       "Claimed e - taken_over"},
      {200, "[1]", "Claimed - -"},
      {409, R"({"code":"QX-TALLY-CLAIMED","expires_at":"e"})", "Elsewhere - e"},
      {409, R"({"code":"QX-TALLY-CLAIMED","device_id":"pc2","expires_at":5})", "Elsewhere pc2 -"},
      {409, R"({"code":"QX-TALLY-OTHER-COMPANY"})", "OtherCompany"},
      {409, R"({"code":"QX-TALLY-ALREADY-IN"})", "AlreadyIn null"},
      {409, R"({"code":"QX-TALLY-ALREADY-IN","tally_push":[1]})", "AlreadyIn [1]"},
      {409, R"({"code":"QX-TALLY-ALREADY"})", "Conflict QX-TALLY-ALREADY"},
      {409, R"({"code":3})", "Rejected Request was rejected."},
      {409, "not json", "Rejected Request was rejected."},
      {404, "", "NotFound"},
      {500, "", "Network server returned status 500"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(describe(claim_outcome(c.status, c.body)), c.expected) << c.body;
}

// Against the fake's own registrations: two computers, one document.
TEST(PushRegistrations, ClaimRegisterUnlinkAgainstTheCloud) {
  FakeCloud cloud;
  const auto user = cloud.add_user({.email = "a@example.com"});
  const auto company = cloud.add_company(user, {.name = "Acme"});
  const auto token = cloud.sign_in(user).first;
  auto client = *new_cloud_client(CloudConfig{.base_url = cloud.base_url()});
  // Claims the same document each time, so that only the computer and the integration vary.
  auto claim = [&](std::string device, std::optional<std::int64_t> integration) {
    return describe(block_on(claim_push_registration(*client, token, company,
                                                     {.integration_id = integration,
                                                      .resource_type = "sales_invoice",
                                                      .record_id = "9",
                                                      .device_id = device})));
  };

  // The fake's clock reads 1760000000 and the claim runs for 600 seconds, hence the expiry at
  // 1760000600.
  EXPECT_EQ(claim("pc1", std::nullopt), "Claimed t+1760000600 t+1760000000");
  EXPECT_FALSE(json::parse(cloud.requests().back().body)->contains("integration_id"));
  EXPECT_EQ(claim("pc2", 17), "Elsewhere pc1 t+1760000600");
  EXPECT_EQ((*json::parse(cloud.requests().back().body))["integration_id"], "17");
  // One second past the 600 second expiry: pc2 now gets the claim at 1760000601, valid until
  // 1760001201, and is told that it took over from pc1.
  cloud.advance_clock(std::chrono::seconds(601));
  EXPECT_EQ(claim("pc2", 17), "Claimed t+1760001201 t+1760000601 taken_over");

  PushRegistration reg{
      .resource_type = "sales_invoice", .record_id = "9", .remote_id = "QX-9", .tally_guid = "g-1"};
  auto taken = block_on(create_push_registrations(*client, token, company, 17, {reg}));
  ASSERT_TRUE(taken);
  EXPECT_TRUE(taken->empty());
  // Once the document is registered a claim no longer succeeds; the answer carries the stored
  // registration with the guid sent above.
  EXPECT_EQ(
      claim("pc1", 17),
      R"(AlreadyIn {"record_id":"9","remote_id":"QX-9","resource_type":"sales_invoice","tally_guid":"g-1"})");

  // The same document under a second remote id: the call itself succeeds and the refusal comes
  // back as data.
  reg.remote_id = "QX-other";
  auto refused = block_on(create_push_registrations(*client, token, company, 17, {reg}));
  ASSERT_TRUE(refused);
  ASSERT_EQ(refused->size(), 1u);
  EXPECT_EQ(refused->at(0).error, "already registered under another remote id");

  EXPECT_TRUE(block_on(
      unlink_push_registration(*client, token, company, "sales_invoice", "9", "deleted in Tally")));
  // The registration is already gone, so the repeated unlink is NotFound and not a quiet success.
  auto again = block_on(
      unlink_push_registration(*client, token, company, "sales_invoice", "9", "deleted in Tally"));
  ASSERT_FALSE(again);
  EXPECT_EQ(describe(again.error()), "NotFound");

  EXPECT_TRUE(block_on(report_push_failure(*client, token, company,
                                           {.resource_type = "sales_invoice",
                                            .record_id = "9",
                                            .code = "QX-TALLY-PROTO",
                                            .message = "Tally refused the voucher",
                                            .device_id = "pc2"})));
  auto state = qx::testing::fake_push_state(cloud);
  ASSERT_EQ(state.failure_reports.size(), 1u);
  EXPECT_EQ(to_compact(state.failure_reports[0]),
            R"({"resource_type":"sales_invoice","record_id":"9","code":"QX-TALLY-PROTO",)"
            R"("message":"Tally refused the voucher","device_id":"pc2"})");
  EXPECT_EQ(state.unlinks.at(0)["reason"], "deleted in Tally");

  // Another company's id, or no live token, is refused by the frame.
  auto foreign =
      block_on(unlink_push_registration(*client, token, company + 1000, "sales_invoice", "9", "x"));
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().kind(), CloudError::Kind::Unauthenticated);
}

TEST(PushRegistrations, TwoHundredStatusWithAnyBodyIsDone) {
  Scripted f;
  // The body is deliberately not JSON, since an unlink goes by its status alone. The 422 scripted
  // next shows that an error body is read, as its message becomes the error text.
  f.cloud.script("POST", "/api/v1/tally/push_registrations/unlink",
                 {.status = 200, .body = "<ok/>"});
  f.cloud.script("POST", "/api/v1/tally/push_registrations/failure",
                 {.status = 422, .body = R"({"message":"bad code"})"});
  EXPECT_TRUE(block_on(unlink_push_registration(*f.client, "t", 1, "a", "b", "c")));
  auto r = block_on(report_push_failure(*f.client, "t", 1, {}));
  ASSERT_FALSE(r);
  EXPECT_EQ(describe(r.error()), "Rejected bad code");
}

}  // namespace
}  // namespace qx::adapters::cloud
