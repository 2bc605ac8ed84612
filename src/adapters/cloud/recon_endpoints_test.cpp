// The reconciliation endpoints: the manifest bodies as the cloud reads them, the push-request
// replies of every shape, and the paths and queries on the wire (scripted fake cloud).
#include "adapters/cloud/recon_endpoints.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "adapters/cloud/company_request.hpp"
#include "adapters/cloud/uploads_client.hpp"
#include "testing/block_on.hpp"
#include "testing/fake_cloud.hpp"

namespace qx::adapters::cloud {
namespace {

using ports::CloudError;
using qx::testing::block_on;
using qx::testing::FakeCloud;

TEST(ManifestBodies, ChunkWritesRupeesLedgerRefsAndOptionalMembersAsTheCloudReadsThem) {
  ports::ManifestChunk c;
  c.run_key = "run 1";
  c.integration_id = 77;
  c.tally_company_guid = "g-1";
  c.chunk_no = 2;
  c.vouchers.push_back(
      {.external_id = "v1",
       .voucher_type = "Sales",
       .date = "2026-04-01",
       .alter_id = 9,
       .total_paise = 12345,
       .legs = {{.ledger_guid = "l-1", .ledger_name = std::nullopt, .amount_paise = -50},
                {.ledger_guid = std::nullopt, .ledger_name = "  Sales  ", .amount_paise = 0},
                {.ledger_guid = std::nullopt, .ledger_name = std::nullopt, .amount_paise = 1}}});
  c.vouchers.push_back(
      {.external_id = "v2",
       .voucher_type = "Journal",
       .date = "2026-04-02",
       .cost_allocations = {{.ledger_name = "Rent", .cost_centre = "Pune", .amount_paise = 100}}});
  c.stock_items.push_back({.item_guid = "s1",
                           .name = "Bolt",
                           .closing_qty = std::numeric_limits<double>::quiet_NaN(),
                           .closing_value_paise = 250,
                           .closing_rate = INFINITY});
  Json body = manifest_chunk_body(c);
  EXPECT_EQ(body["integration_id"], "77");
  EXPECT_EQ(body["chunk_no"], 2);
  EXPECT_FALSE(body.contains("cost_centres"));
  EXPECT_EQ(
      body["vouchers"][0].dump(),
      R"({"external_id":"v1","voucher_type":"Sales","reserved_type":null,"date":"2026-04-01","number":null,)"
      R"("alter_id":9,"total":123.45,"legs":[{"ledger_guid":"l-1","amount":-0.5},)"
      R"({"ledger_guid":"unresolved:Sales","amount":0.0},{"ledger_guid":"unresolved:","amount":0.01}],)"
      R"("future_dated":false,"marker":null})");
  EXPECT_EQ(body["vouchers"][1]["cost_allocations"].dump(),
            R"([{"ledger_guid":"unresolved:Rent","cost_centre":"Pune","amount":1.0}])");
  EXPECT_EQ(body["stock_items"][0].dump(),
            R"({"item_guid":"s1","name":"Bolt","closing_value":2.5})");
  c.cost_centres = std::vector<ports::ManifestCostCentre>{};
  EXPECT_EQ(manifest_chunk_body(c)["cost_centres"], Json::array());

  ports::ManifestHeader h{.run_key = "run 1", .integration_id = 77, .chunks_expected = 3};
  Json head = manifest_header_body(h);
  EXPECT_EQ(head["run_key"], "run 1");
  EXPECT_EQ(head["integration_id"], "77");
  EXPECT_TRUE(head["trigger_reason"].is_null());
  EXPECT_TRUE(head["balances_as_on"].is_null());
  EXPECT_EQ(head["w0"], (Json{{"master", 0}, {"voucher", 0}}));
}

// Every member of the header, and the balance, stock-item and cost-centre objects with and
// without their optional members, exactly as written.
TEST(ManifestBodies, HeaderAndRecordObjectsCarryEveryMemberTheyHave) {
  ports::ManifestHeader h{.run_key = "r/1 x",
                          .integration_id = -3,
                          .tally_company_guid = "g",
                          .device_id = "d",
                          .trigger = "sync",
                          .trigger_reason = "after push",
                          .w0 = {.master = 1, .voucher = 2},
                          .w1 = {.master = 10, .voucher = 20},
                          .pinned = true,
                          .rewound = false,
                          .complete = true,
                          .batch_keys = {"b2", "b1"},
                          .skip_summary = Json{{"vouchers", {{"optional", 2}}}},
                          .held_summary = nullptr,
                          .balances_as_on = "2026-12-31",
                          .chunks_expected = 4};
  EXPECT_EQ(
      manifest_header_body(h).dump(),
      R"({"run_key":"r/1 x","integration_id":"-3","tally_company_guid":"g","device_id":"d",)"
      R"("trigger":"sync","trigger_reason":"after push","w0":{"master":1,"voucher":2},)"
      R"("w1":{"master":10,"voucher":20},"pinned":true,"rewound":false,"complete":true,)"
      R"("batch_keys":["b2","b1"],"skip_summary":{"vouchers":{"optional":2}},"held_summary":null,)"
      R"("balances_as_on":"2026-12-31","chunks_expected":4})");

  ports::ManifestChunk c{.run_key = "r", .integration_id = 77, .tally_company_guid = "g"};
  c.balances = {{.ledger_guid = "l1",
                 .ledger_name = "Cash",
                 .opening_paise = -100,
                 .closing_paise = 12345,
                 .parent = "Cash-in-Hand"},
                {.ledger_guid = "l2", .ledger_name = "Bank"}};
  c.stock_items = {{.item_guid = "s1",
                    .name = "Bolt",
                    .unit = "nos",
                    .closing_qty = 2.5,
                    .closing_value_paise = 0,
                    .closing_rate = 1.25,
                    .costing_method = "FIFO"},
                   {.item_guid = "s2", .name = "Nut", .closing_qty = -INFINITY}};
  c.cost_centres = std::vector<ports::ManifestCostCentre>{
      {.guid = "c1", .name = "Pune", .parent = "West", .category = "Primary"},
      {.guid = "c2", .name = "Goa"}};
  c.vouchers.push_back({.external_id = "v",
                        .voucher_type = "Journal",
                        .reserved_type = "Journal",
                        .date = "2026-04-01",
                        .number = "7",
                        .alter_id = 5,
                        .future_dated = true,
                        .marker = "m",
                        .cost_allocations = {{.ledger_guid = "l1",
                                              .ledger_name = "Rent",
                                              .cost_centre = "Pune",
                                              .category = "Primary",
                                              .amount_paise = -1}}});
  Json body = manifest_chunk_body(c);
  EXPECT_EQ(body["balances"].dump(),
            R"([{"ledger_guid":"l1","ledger_name":"Cash","opening":-1.0,"closing":123.45,)"
            R"("parent":"Cash-in-Hand"},{"ledger_guid":"l2","ledger_name":"Bank","opening":0.0,)"
            R"("closing":0.0}])");
  EXPECT_EQ(body["stock_items"].dump(),
            R"([{"item_guid":"s1","name":"Bolt","unit":"nos","closing_qty":2.5,)"
            R"("closing_value":0.0,"closing_rate":1.25,"costing_method":"FIFO"},)"
            R"({"item_guid":"s2","name":"Nut"}])");
  EXPECT_EQ(body["cost_centres"].dump(),
            R"([{"guid":"c1","name":"Pune","parent":"West","category":"Primary"},)"
            R"({"guid":"c2","name":"Goa"}])");
  EXPECT_EQ(body["vouchers"][0].dump(),
            R"({"external_id":"v","voucher_type":"Journal","reserved_type":"Journal",)"
            R"("date":"2026-04-01","number":"7","alter_id":5,"total":0.0,"legs":[],)"
            R"("future_dated":true,"marker":"m","cost_allocations":[{"ledger_guid":"l1",)"
            R"("cost_centre":"Pune","amount":-0.01,"category":"Primary"}]})");
}

TEST(PushRequestReplies, ClaimOutcomesByStatusAndBody) {
  struct Case {
    long status;
    std::string body;
    std::string want;  // "claimed <expiry>", "refused <code>|<message>" or the error's kind
  };
  const std::vector<Case> cases = {
      {200, "", "claimed -"},
      {201, R"({"data":{"claim":{"expires_at":" 2026-12-15T10:00:00Z "}}})",
       "claimed 2026-12-15T10:00:00Z"},
      {200, R"({"expires_at":"soon"})", "claimed soon"},
      {410, R"({"code":"QX-GONE","error":"settled"})", "refused QX-GONE|settled"},
      {409, R"({"code":"QX-HELD","message":" another desk "})", "refused QX-HELD|another desk"},
      {422, R"({"code":"QX-BAD"})", "refused QX-BAD|"},
      {409, R"({"code":"  "})", "Rejected"},
      {403, R"({"code":"QX-NO"})", "Rejected"},
      {404, "", "NotFound"},
  };
  for (const auto& c : cases) {
    auto got = push_request_claim_outcome(c.status, c.body);
    std::string text;
    if (!got) {
      text = std::string(CloudError::kind_name(got.error().kind()));
    } else if (auto* claimed = std::get_if<ports::PushRequestClaimed>(&*got)) {
      text = "claimed " + claimed->expires_at.value_or("-");
    } else {
      const auto& r = std::get<ports::PushRequestRefused>(*got);
      text = "refused " + r.code + "|" + r.message;
    }
    EXPECT_EQ(text, c.want) << c.status << " " << c.body;
  }
}

TEST(PushRequestReplies, QueuedListKeepsOnlyRecordsWithAnIdInOrder) {
  EXPECT_TRUE(queued_request_elements(Json::parse(R"({"other":[1]})")).empty());
  EXPECT_TRUE(queued_request_elements(Json("x")).empty());
  EXPECT_TRUE(queued_request_elements(Json(nullptr)).empty());
  auto list = push_requests_from_json(queued_request_elements(Json::parse(
      R"({"push_requests":[{"id":" 7 ","action":"reimport","external_id":"g","options":{"date":"2026-04-01"}},)"
      R"({"id":"  "},{"action":"push"},{"id":8,"document_type":" sales_invoice ","document_id":"","date":"2026-05-01"}]})")));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, "7");
  EXPECT_EQ(list[0].date, "2026-04-01");
  EXPECT_EQ(list[0].state, "");
  EXPECT_EQ(list[1].id, "8");
  EXPECT_EQ(list[1].document_type, "sales_invoice");
  EXPECT_FALSE(list[1].document_id);
  EXPECT_EQ(list[1].date, "2026-05-01");
  EXPECT_EQ(list[1].raw["id"], 8);
}

TEST(PushRequestReplies, ResultAndActionBodies) {
  EXPECT_EQ(
      push_request_result_body({.done = false}, 9, "dev").dump(),
      R"({"outcome":"failed","status":"failed","integration_id":"9","device_id":"dev","code":"failed"})");
  EXPECT_EQ(
      push_request_result_body({.done = true, .registration_id = "QX-SI-4"}, 9, "dev").dump(),
      R"({"outcome":"done","status":"done","integration_id":"9","device_id":"dev","registration_id":"QX-SI-4"})");
  EXPECT_EQ(
      recon_action_body("exclude", "   ",
                        Json::parse(R"({"n":5,"gone":null,"action":"x","target":1})"))
          .dump(),
      R"({"action_name":"exclude","action":"exclude","n":5,"target":{"n":5,"gone":null,"action":"x","target":1}})");
  EXPECT_EQ(recon_action_body("note", " why ", Json("text")).dump(),
            R"({"action_name":"note","action":"note","reason":"why","target":"text"})");
  EXPECT_EQ(recon_action_body("wait", std::nullopt, std::nullopt).dump(),
            R"({"action_name":"wait","action":"wait"})");
}

TEST(ReconEndpoints, PathsAndQueriesOnTheWire) {
  FakeCloud cloud{FakeCloud::Mode::Scripted};
  auto client = *new_cloud_client(CloudConfig{.base_url = cloud.base_url()});
  CloudUploadsGateway gw(client);
  cloud.script("POST", "/api/v1/tally/reconciliation/manifest/ab-c1_1/chunks",
               {.status = 201, .body = "ok"});
  cloud.script("GET", "/api/v1/tally/reconciliation/runs", {.body = R"({"data":[]})"});
  cloud.script("POST", "/api/v1/tally/push_requests/12/result", {.status = 204});
  cloud.script("POST", "/api/v1/tally/reconciliation/manifest", {.status = 500, .body = "boom"});

  ports::ManifestChunk chunk{.run_key = "ab/-c 1?_1", .chunk_no = 1};
  // A 2xx reply that is not JSON is still a sent chunk.
  EXPECT_TRUE(block_on(gw.send_recon_chunk("tok", 5, chunk)));
  auto runs = block_on(gw.recon_runs(
      "tok", 5, 9, {{"connection", "1"}, {"state", "open"}, {"integration_id", "2"}}));
  ASSERT_TRUE(runs);
  EXPECT_EQ(*runs, Json::parse(R"({"data":[]})"));
  EXPECT_TRUE(block_on(gw.push_request_result("tok", 5, 9, "1/2?", "dev", {.done = true})));
  auto header = block_on(gw.send_recon_manifest("tok", 5, {}));
  ASSERT_FALSE(header);
  EXPECT_EQ(header.error().kind(), CloudError::Kind::Network);

  auto reqs = cloud.requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[0].path, "/api/v1/tally/reconciliation/manifest/ab-c1_1/chunks");
  EXPECT_EQ(reqs[1].target,
            "/api/v1/tally/reconciliation/runs?integration_id=9&connection=9&state=open");
  EXPECT_EQ(reqs[2].path, "/api/v1/tally/push_requests/12/result");
  EXPECT_EQ(reqs[3].header("x-company-id"), "5");
}

// The queued list's query, the claim's path and body, a run's filters as given, and the item
// action's path, with the ids cut to the characters a path segment keeps.
TEST(ReconEndpoints, PushRequestsRunsAndItemsOnTheWire) {
  FakeCloud cloud{FakeCloud::Mode::Scripted};
  auto client = *new_cloud_client(CloudConfig{.base_url = cloud.base_url()});
  CloudUploadsGateway gw(client);
  cloud.script("GET", "/api/v1/tally/push_requests",
               {.body = R"({"data":[{"id":3},{"state":"queued"},{"id":"4"}]})"});
  cloud.script("POST", "/api/v1/tally/push_requests/ab12/claim", {.status = 200, .body = ""});
  cloud.script("GET", "/api/v1/tally/reconciliation/runs/r-9", {.status = 200, .body = ""});
  cloud.script("POST", "/api/v1/tally/reconciliation/items/i_1/actions",
               {.body = R"({"data":{"ok":true}})"});

  auto queued = block_on(gw.queued_push_requests("tok", 5, -9));
  ASSERT_TRUE(queued);
  ASSERT_EQ(queued->size(), 2u);
  EXPECT_EQ(queued->at(1).id, "4");
  auto claim = block_on(gw.claim_push_request("tok", 5, 9, "a/b?1 2", "dev"));
  ASSERT_TRUE(claim);
  EXPECT_TRUE(std::holds_alternative<ports::PushRequestClaimed>(*claim));
  auto run = block_on(gw.recon_run("tok", 5, "r-9?", {{"connection", "1"}, {"page", "2"}}));
  ASSERT_TRUE(run);
  EXPECT_TRUE(run->is_null());
  auto acted = block_on(gw.recon_item_action("tok", 5, "i/_1", "accept", std::nullopt, Json(5)));
  ASSERT_TRUE(acted);
  EXPECT_EQ(*acted, Json::parse(R"({"data":{"ok":true}})"));  // handed on whole

  auto reqs = cloud.requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[0].target, "/api/v1/tally/push_requests?state=queued&integration_id=-9");
  EXPECT_EQ(reqs[1].path, "/api/v1/tally/push_requests/ab12/claim");
  EXPECT_EQ(reqs[1].body, R"({"device_id":"dev","integration_id":"9"})");
  EXPECT_EQ(reqs[2].target, "/api/v1/tally/reconciliation/runs/r-9?connection=1&page=2");
  EXPECT_EQ(reqs[3].path, "/api/v1/tally/reconciliation/items/i_1/actions");
  EXPECT_EQ(reqs[3].body, R"({"action_name":"accept","action":"accept","target":5})");
}

}  // namespace
}  // namespace qx::adapters::cloud
