#include "adapters/integrations/integrations_client.hpp"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "adapters/integrations/error_reply.hpp"
#include "adapters/integrations/records_json.hpp"
#include "telemetry/capture.hpp"
#include "testing/block_on.hpp"
#include "testing/fake_integrations.hpp"

namespace qx::adapters::integrations {
namespace {

using ports::IntegrationsError;
using Kind = IntegrationsError::Kind;
using qx::testing::block_on;

// A vault holding entries in memory.
class MemoryVault final : public ports::CredentialVault {
 public:
  Task<Result<void, ports::VaultError>> set(std::string name, ports::SecretBytes value) override {
    std::lock_guard lk(mu_);
    entries_[name] = std::move(value);
    co_return Result<void, ports::VaultError>{};
  }
  Task<Result<ports::SecretBytes, ports::VaultError>> get(std::string name) override {
    std::lock_guard lk(mu_);
    auto it = entries_.find(name);
    if (it == entries_.end()) co_return fail(ports::VaultError::not_found());
    co_return it->second;
  }
  Task<Result<void, ports::VaultError>> remove(std::string name) override {
    std::lock_guard lk(mu_);
    entries_.erase(name);
    co_return Result<void, ports::VaultError>{};
  }
  Task<Result<bool, ports::VaultError>> contains(std::string name) override {
    std::lock_guard lk(mu_);
    co_return entries_.count(name) > 0;
  }
  void put(const std::string& name, std::string_view v) {
    entries_[name] = ports::SecretBytes(v.begin(), v.end());
  }

 private:
  std::mutex mu_;
  std::map<std::string, ports::SecretBytes> entries_;
};

struct Fixture {
  qx::testing::FakeIntegrations svc;
  std::shared_ptr<MemoryVault> vault = std::make_shared<MemoryVault>();
  IntegrationsClientPtr client;
  ports::IntegrationsGatewayPtr tally;
  ports::BusyIngestPtr busy;

  explicit Fixture(std::string suffix = "///", const char* token = "tok-1") {
    if (token) vault->put("auth.access_token", token);
    std::string url = svc.base_url() + suffix;
    client = *IntegrationsClient::create(IntegrationsConfig::from_url(url.c_str()), vault);
    tally = client->tally();
    busy = client->busy();
  }
};

TEST(IntegrationsConfig, BaseUrlPinsAndTrailingSlashes) {
  auto unset = IntegrationsConfig::from_url(nullptr);
  EXPECT_EQ(unset.base_url, kDefaultIntegrationsUrl);
  EXPECT_EQ(unset.spki_pins.size(), 1u);
  EXPECT_EQ(unset.timeout, std::chrono::seconds(30));
  EXPECT_EQ(IntegrationsConfig::from_url("\xff\xfe").base_url, kDefaultIntegrationsUrl);
  auto local = IntegrationsConfig::from_url("http://127.0.0.1:9///");
  EXPECT_EQ(local.base_url, "http://127.0.0.1:9///");
  EXPECT_TRUE(local.spki_pins.empty());
  auto client = IntegrationsClient::create(local, std::make_shared<MemoryVault>());
  ASSERT_TRUE(client);
  EXPECT_EQ((*client)->base_url(), "http://127.0.0.1:9");
  EXPECT_EQ((*client)->tally()->base_url(), "http://127.0.0.1:9");
}

TEST(IntegrationsSender, HeadersTokenAndLogEvents) {
  Fixture f("/", " tok with space");
  f.svc.server().on("GET", "/api/tally/5/config", {.body = R"({"integration_id":5})"});
  telemetry::LogCapture cap;
  auto r = block_on(f.tally->config(5, -42));
  ASSERT_TRUE(r) << r.error().display();
  auto reqs = f.svc.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("authorization"), "Bearer  tok with space");
  EXPECT_EQ(reqs[0].header("x-company-id"), "-42");
  EXPECT_EQ(reqs[0].header("user-agent"), "Quorvane-Desktop/0.23.1");
  auto recs = cap.records_for("qx_adapter_integrations");
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0]["fields"]["message"], "integrations API request");
  EXPECT_EQ(recs[0]["fields"]["status"], 200);
  EXPECT_EQ(recs[0]["fields"]["x_company_id"], "-42");
  EXPECT_EQ(recs[0]["fields"]["method"], "GET");
  EXPECT_TRUE(recs[0]["fields"]["elapsed_ms"].is_number_integer());
  const std::string line = recs[0].dump();
  EXPECT_NE(line.find("\"x_company_id\":\"-42\""), std::string::npos) << line;
  EXPECT_NE(line.find("\"status\":200"), std::string::npos) << line;
  EXPECT_NE(line.find("\"path\":\"/api/tally/5/config\""), std::string::npos) << line;
  EXPECT_EQ(line.find("tok with space"), std::string::npos) << "token logged";

  // The logged path never carries the query.
  f.svc.server().on("DELETE", "/api/integrations/5", {.status = 204});
  ASSERT_TRUE(block_on(f.tally->delete_integration(5, 1, "secret reason")));
  recs = cap.records_for("qx_adapter_integrations");
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[1]["fields"]["path"], "/api/integrations/5");
}

TEST(IntegrationsSender, NothingSentWithoutAUsableTokenOrOverPlainHttpToAnotherHost) {
  struct Case {
    const char* token;  // nullptr: no entry
    Kind kind;
  };
  const Case cases[] = {
      {nullptr, Kind::Unauthenticated},
      {"   ", Kind::Unauthenticated},
      {"\xC3\x28", Kind::Unauthenticated},  // not UTF-8
      {"a\nb", Kind::Network},              // cannot be a header value
  };
  for (const auto& c : cases) {
    Fixture f("", c.token);
    telemetry::LogCapture cap;
    auto r = block_on(f.busy->config(1, 1));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), c.kind) << (c.token ? c.token : "none");
    EXPECT_EQ(f.svc.requests().size(), 0u);
    EXPECT_TRUE(cap.records_for("qx_adapter_integrations").empty());
  }
  auto vault = std::make_shared<MemoryVault>();
  vault->put("auth.access_token", "secret");
  auto client = *IntegrationsClient::create(
      IntegrationsConfig::from_url("http://integrations.example.com"), vault);
  auto r = block_on(client->tally()->config(1, 1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), Kind::Network);
}

TEST(IntegrationsSender, TransportFailureIsNetworkAndWarns) {
  auto vault = std::make_shared<MemoryVault>();
  vault->put("auth.access_token", "t");
  std::string dead;
  {
    qx::testing::LoopbackHttpServer s;
    s.start();
    dead = s.base_url();
  }
  auto client = *IntegrationsClient::create(IntegrationsConfig::from_url(dead.c_str()), vault);
  telemetry::LogCapture cap;
  auto r = block_on(client->tally()->config(3, 9));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), Kind::Network);
  auto recs = cap.records_for("qx_adapter_integrations");
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0]["fields"]["message"], "integrations API request failed");
  EXPECT_TRUE(recs[0]["fields"].contains("error"));
  EXPECT_EQ(recs[0]["level"], "WARN");
}

TEST(ErrorReply, MappingTable) {
  struct Case {
    bool busy;
    long status;
    const char* body;
    Kind kind;
    const char* text;
  };
  const Case cases[] = {
      {false, 409, R"({"detail":{"code":"QX-INT-UNLINKED","detail":"gone"}})",
       Kind::IntegrationUnlinked, "gone"},
      {false, 200, R"({"code":"QX-LINK-NOT-ALLOWED","detail":"no"})", Kind::LinkChangeNotAllowed,
       "no"},
      {false, 401, "", Kind::Unauthenticated, ""},
      {false, 403, R"({"detail":"Company NOT FOUND"})", Kind::CompanyNotAccessible,
       "Company NOT FOUND"},
      {false, 403, R"({"detail":"no access to company"})", Kind::CompanyNotAccessible,
       "no access to company"},
      {false, 403, R"({"detail":"forbidden"})", Kind::Forbidden, "forbidden"},
      {false, 404, "{}", Kind::NotFound, ""},
      {false, 409, R"({"detail":"taken"})", Kind::Conflict, "taken"},
      {false, 413, "", Kind::PayloadTooLarge, ""},
      {false, 422, R"({"detail":[{"loc":["a"],"msg":"x"}]})", Kind::Validation,
       R"([{"loc":["a"],"msg":"x"}])"},
      {false, 422, R"({"detail":{"z":1,"a":2}})", Kind::Validation, R"({"a":2,"z":1})"},
      {false, 429, "slow down", Kind::Validation, "slow down"},
      {false, 502, "<html>bad</html>", Kind::Server, "<html>bad</html>"},
      {false, 302, "moved", Kind::Network, "HTTP 302: moved"},
      // A top-level "code" that is not a text hides the inner one; the status decides.
      {false, 409, R"({"code":5,"detail":{"code":"QX-INT-UNLINKED","detail":"d"}})", Kind::Conflict,
       "d"},
      {true, 429, R"({"detail":"later"})", Kind::Server, "later"},
      {true, 400, R"({"code":"QX-BUSY-YEAR-START"})", Kind::Conflict, "QX-BUSY-YEAR-START: "},
      {true, 400, R"({"code":"QX-INT-OTHER-BOOKS","detail":"other"})", Kind::Conflict,
       "QX-INT-OTHER-BOOKS: other"},
      {true, 400,
       R"({"detail":{"code":"QX-BUSY-OUT-OF-YEAR","detail":"out","busy_voucher_codes":[11,12,13,"x",14,1.5,15,16,17]}})",
       Kind::Conflict,
       "QX-BUSY-OUT-OF-YEAR: out Busy voucher codes: 11, 12, 13, 14, 15 and 2 more."},
      {true, 400, R"({"code":"QX-BUSY-OUT-OF-YEAR","busy_voucher_codes":[3,4],"vouchers":40})",
       Kind::Conflict, "QX-BUSY-OUT-OF-YEAR:  Busy voucher codes: 3, 4 and 38 more."},
      {true, 400, R"({"code":"QX-BUSY-OUT-OF-YEAR","busy_voucher_codes":[3],"vouchers":1})",
       Kind::Conflict, "QX-BUSY-OUT-OF-YEAR:  Busy voucher codes: 3."},
      {true, 400, R"({"code":"QX-BUSY-OUT-OF-YEAR","busy_voucher_codes":[],"vouchers":40})",
       Kind::Conflict, "QX-BUSY-OUT-OF-YEAR: "},
      {true, 409, R"({"detail":"dup"})", Kind::Conflict, "dup"},
  };
  for (const auto& c : cases) {
    const IntegrationsError e =
        c.busy ? map_busy_error_reply(c.status, c.body) : map_error_reply(c.status, c.body);
    EXPECT_EQ(e.kind(), c.kind) << c.body;
    EXPECT_EQ(e.text(), c.text) << c.body;
    if (c.kind == Kind::Server) {
      EXPECT_EQ(e.status(), c.status);
    }
  }
}

// Every operation's request: method, path (still encoded), query, and body bytes.
TEST(IntegrationsOperations, RequestsOfEveryOperation) {
  Fixture f;
  f.svc.server().fallback([](const qx::testing::RecordedRequest& req) {
    const std::string& p = req.path;
    if (p.find("/records") != std::string::npos && req.method != "DELETE")
      return qx::testing::ScriptedReply{
          .body = qx::testing::FakeIntegrations::dispatch_json(7, "queued")};
    if (p.ends_with("/sessions") || p.ends_with("/finish") || req.method == "DELETE")
      return qx::testing::ScriptedReply{.status = 201, .body = "ok", .content_type = "text/plain"};
    if (p == "/api/tally/file-holders")
      return qx::testing::ScriptedReply{.body = R"({"holders":[]})"};
    return qx::testing::ScriptedReply{.body = R"({"integration_id":3})"};
  });
  const Json rec = Json::parse(R"({"b":1,"a":"é/x"})");
  struct Op {
    std::function<bool()> run;
    const char* method;
    const char* target;
    const char* body;
  };
  auto ok = [](const auto& r) { return r.has_value(); };
  const Op ops[] = {
      {[&] { return ok(block_on(f.tally->create_integration("Books", 7))); }, "POST",
       "/api/integrations", R"({"company_id":7,"name":"Books","type":"tally"})"},
      {[&] { return ok(block_on(f.tally->list_integrations(7))); }, "GET",
       "/api/integrations?skip=0&limit=100", ""},
      {[&] { return ok(block_on(f.tally->delete_integration(3, 7, "user asked & left"))); },
       "DELETE", "/api/integrations/3?reason=user+asked+%26+left", ""},
      {[&] { return ok(block_on(f.tally->file_holders(7, "g 1&2"))); }, "GET",
       "/api/tally/file-holders?guid=g+1%262", ""},
      {[&] { return ok(block_on(f.tally->bind(3, 7, {.tally_company_guid = "G"}))); }, "POST",
       "/api/tally/3/bind", R"({"tally_company_guid":"G"})"},
      {[&] {
         return ok(block_on(f.tally->bind(3, 7, {"G", "Name", "v2"})));
       },
       "POST", "/api/tally/3/bind",
       R"({"tally_company_guid":"G","tally_company_name":"Name","mapping_bundle_version":"v2"})"},
      {[&] { return ok(block_on(f.tally->config(3, 7))); }, "GET", "/api/tally/3/config", ""},
      {[&] { return ok(block_on(f.tally->heartbeat(3, 7, "0.23.1", "m-1"))); }, "POST",
       "/api/tally/3/heartbeat",
       R"({"desktop_agent_version":"0.23.1","desktop_machine_id":"m-1"})"},
      {[&] {
         ports::RecordBatch b{.tally_company_guid = "G",
                              .resource_type = ports::ResourceType::SalesInvoice,
                              .batch_key = "k"};
         return ok(block_on(f.tally->send_records(3, 7, b)));
       },
       "POST", "/api/tally/3/records",
       R"({"tally_company_guid":"G","resource_type":"sales_invoice","batch_key":"k","records":[]})"},
      {[&] {
         ports::RecordBatch b{"G", ports::ResourceType::Account, "k", 1, 2, true, "s", {rec}};
         return ok(block_on(f.tally->send_records(3, 7, b)));
       },
       "POST", "/api/tally/3/records",
       R"({"tally_company_guid":"G","resource_type":"account","batch_key":"k","batch_number":1,"total_batches":2,"restore":true,"session_id":"s","records":[{"a":"é/x","b":1}]})"},
      {[&] {
         // As the push sends a stored batch: its records' own text, written as it stands.
         ports::RecordBatch b{.tally_company_guid = "G",
                              .resource_type = ports::ResourceType::JournalEntry,
                              .batch_key = "k",
                              .session_id = "s",
                              .records = ports::RecordList::from_array_text(
                                  R"([{"guid":"é-1","amount":"-1.50"},{"guid":"2"}])")};
         return ok(block_on(f.tally->send_records(3, 7, b)));
       },
       "POST", "/api/tally/3/records",
       R"({"tally_company_guid":"G","resource_type":"journal_entry","batch_key":"k","session_id":"s","records":[{"guid":"é-1","amount":"-1.50"},{"guid":"2"}]})"},
      {[&] { return ok(block_on(f.tally->dispatch(3, 7, "d/1 x"))); }, "GET",
       "/api/tally/3/records/d%2F1%20x", ""},
      {[&] { return ok(block_on(f.tally->delete_dispatch(3, 7, "d/1 x"))); }, "DELETE",
       "/api/tally/3/records/d%2F1%20x", ""},
      {[&] { return ok(block_on(f.tally->cancel_dispatch(3, 7, "9"))); }, "POST",
       "/api/tally/3/records/9/cancel", ""},
      {[&] {
         return ok(block_on(f.tally->start_session(3, 7,
                                                   {.tally_company_guid = "G",
                                                    .session_id = "s",
                                                    .trigger = "manual",
                                                    .started_at = "t0"})));
       },
       "POST", "/api/tally/3/sessions",
       R"({"tally_company_guid":"G","session_id":"s","trigger":"manual","restore":false,"started_at":"t0"})"},
      {[&] {
         ports::SessionFinish fin{"G", "done", "t1", Json::parse(R"({"n":1})"), std::nullopt};
         return ok(block_on(f.tally->finish_session(3, 7, "s/1", fin)));
       },
       "POST", "/api/tally/3/sessions/s%2F1/finish",
       R"({"tally_company_guid":"G","state":"done","finished_at":"t1","totals":{"n":1}})"},
      {[&] { return ok(block_on(f.tally->update_watermark(3, 7, "G", std::nullopt, 12))); },
       "PATCH", "/api/tally/3/watermark",
       R"({"tally_company_guid":"G","last_synced_alterid_voucher":12})"},
      {[&] {
         return ok(block_on(f.tally->update_watermark(3, 7, "G", std::nullopt, std::nullopt)));
       },
       "PATCH", "/api/tally/3/watermark", R"({"tally_company_guid":"G"})"},
      {[&] { return ok(block_on(f.busy->create_integration("B", 7))); }, "POST",
       "/api/integrations", R"({"name":"B","type":"busy","company_id":7})"},
      {[&] { return ok(block_on(f.busy->list_integrations(7))); }, "GET",
       "/api/integrations?skip=0&limit=100", ""},
      {[&] { return ok(block_on(f.busy->delete_integration(4, 7, "r"))); }, "DELETE",
       "/api/integrations/4?reason=r", ""},
      {[&] {
         return ok(block_on(
             f.busy->bind(4, 7, {.busy_company_key = "K", .financial_year_from = "2025-04-01"})));
       },
       "POST", "/api/busy/4/bind",
       R"({"busy_company_key":"K","financial_year_from":"2025-04-01"})"},
      {[&] { return ok(block_on(f.busy->config(4, 7))); }, "GET", "/api/busy/4/config", ""},
      {[&] { return ok(block_on(f.busy->heartbeat(4, 7, "v", "m"))); }, "POST",
       "/api/busy/4/heartbeat", R"({"desktop_agent_version":"v","desktop_machine_id":"m"})"},
      {[&] {
         ports::BusyRecordBatch b{.busy_company_key = "K",
                                  .financial_year_from = "2025-04-01",
                                  .resource_type = ports::ResourceType::Vendor,
                                  .batch_key = "k"};
         return ok(block_on(f.busy->send_records(4, 7, b)));
       },
       "POST", "/api/busy/4/records",
       R"({"busy_company_key":"K","financial_year_from":"2025-04-01","resource_type":"vendor","batch_key":"k","sends_follow_ups":false,"records":[]})"},
      {[&] { return ok(block_on(f.busy->dispatch(4, 7, "a b"))); }, "GET",
       "/api/busy/4/records/a%20b", ""},
      {[&] { return ok(block_on(f.busy->cancel_dispatch(4, 7, "5"))); }, "POST",
       "/api/busy/4/records/5/cancel", ""},
      {[&] {
         ports::BusySessionStart s{"K", "s", "auto", "periodic", true, "t0", Json::parse("[1]")};
         return ok(block_on(f.busy->start_session(4, 7, s)));
       },
       "POST", "/api/busy/4/sessions",
       R"({"busy_company_key":"K","session_id":"s","trigger":"auto","trigger_reason":"periodic","restore":true,"started_at":"t0","client":[1]})"},
      {[&] {
         return ok(block_on(f.busy->finish_session(
             4, 7, "s", {"K", "failed", "t1", std::nullopt, Json::parse("{}")})));
       },
       "POST", "/api/busy/4/sessions/s/finish",
       R"({"busy_company_key":"K","state":"failed","finished_at":"t1","skips":{}})"},
  };
  for (const auto& op : ops) {
    f.svc.server().clear_requests();
    EXPECT_TRUE(op.run()) << op.method << " " << op.target;
    auto reqs = f.svc.requests();
    ASSERT_EQ(reqs.size(), 1u) << op.target;
    EXPECT_EQ(reqs[0].method, op.method) << op.target;
    EXPECT_EQ(reqs[0].target, op.target);
    EXPECT_EQ(reqs[0].body, op.body) << op.target;
    EXPECT_EQ(reqs[0].header("x-company-id"), "7");
    if (!std::string(op.body).empty()) {
      EXPECT_EQ(reqs[0].header("content-type"), "application/json") << op.target;
    }
  }
}

TEST(IntegrationsOperations, ReplyRulesAndErrorKindsThroughTheWire) {
  Fixture f;
  auto& s = f.svc.server();
  // Record rule: a failure status is mapped even when its body looks like the record.
  s.on("POST", "/api/integrations", {.status = 500, .body = R"({"id":5})"});
  auto created = block_on(f.busy->create_integration("x", 1));
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().kind(), Kind::Server);
  s.on("POST", "/api/integrations", {.body = "{}"});
  created = block_on(f.tally->create_integration("x", 1));
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(), IntegrationsError::decode("missing field `id` at line 1 column 2"));
  s.on("POST", "/api/integrations", {.body = "[7]"});
  EXPECT_EQ(*block_on(f.tally->create_integration("x", 1)), 7);

  // 404 counts as deleted (an integration, or a dispatch the service no longer knows); 409 is a
  // conflict.
  s.on("DELETE", "/api/integrations/2", {.status = 404});
  EXPECT_TRUE(block_on(f.tally->delete_integration(2, 1, "r")));
  f.svc.fail("DELETE", "/api/tally/2/records/d-9", 404, "not_found", "no such dispatch");
  EXPECT_TRUE(block_on(f.tally->delete_dispatch(2, 1, "d-9")));
  f.svc.fail("DELETE", "/api/integrations/2", 409, "X", "busy elsewhere");
  EXPECT_EQ(block_on(f.busy->delete_integration(2, 1, "r")).error(),
            IntegrationsError::conflict("busy elsewhere"));

  // File holders: 405 is an empty list; company id texts are trimmed and checked.
  s.on("GET", "/api/tally/file-holders", {.status = 405, .body = "not json"});
  EXPECT_TRUE(block_on(f.tally->file_holders(1, "g"))->empty());
  s.on(
      "GET", "/api/tally/file-holders",
      {.body =
           R"({"holders":[{"integration_id":1,"company_id":" 123 "},{"integration_id":2,"company_id":"12a"},[3,"-4","T"]]})"});
  auto holders = *block_on(f.tally->file_holders(1, "g"));
  ASSERT_EQ(holders.size(), 3u);
  EXPECT_EQ(holders[0].company_id, 123);
  EXPECT_EQ(holders[1].company_id, std::nullopt);
  EXPECT_EQ(holders[2].company_id, -4);
  EXPECT_EQ(holders[2].tally_company_name, "T");

  // Sessions succeed on any 2xx without reading the body.
  s.on("POST", "/api/busy/4/sessions", {.status = 201, .body = "<<", .content_type = "text/plain"});
  EXPECT_TRUE(block_on(f.busy->start_session(4, 1, {})));

  // Each kind, from one operation.
  struct Case {
    int status;
    const char* body;
    Kind kind;
  };
  const Case kinds[] = {
      {401, "", Kind::Unauthenticated},
      {404, "", Kind::NotFound},
      {409, R"({"detail":"c"})", Kind::Conflict},
      {403, R"({"detail":"nope"})", Kind::Forbidden},
      {403, R"({"detail":"company access denied"})", Kind::CompanyNotAccessible},
      {400, R"({"code":"QX-INT-UNLINKED"})", Kind::IntegrationUnlinked},
      {400, R"({"code":"QX-LINK-NOT-ALLOWED"})", Kind::LinkChangeNotAllowed},
      {413, "", Kind::PayloadTooLarge},
      {422, R"({"detail":"bad"})", Kind::Validation},
      {503, "down", Kind::Server},
      {200, R"({"integration_id":"5"})", Kind::Decode},
  };
  for (const auto& c : kinds) {
    s.on("GET", "/api/tally/8/config", {.status = c.status, .body = c.body});
    auto r = block_on(f.tally->config(8, 1));
    ASSERT_FALSE(r) << c.status;
    EXPECT_EQ(r.error().kind(), c.kind) << c.status << " " << c.body;
  }
}

TEST(IntegrationsOperations, DispatchQueuedProcessingThenCompleted) {
  Fixture f;
  f.svc.script_dispatch("tally", 5, 77, {"queued", "processing", "completed"});
  std::vector<ports::DispatchStatus> seen;
  for (int i = 0; i < 3; ++i) {
    auto d = block_on(f.tally->dispatch(5, 1, "77"));
    ASSERT_TRUE(d) << d.error().display();
    EXPECT_EQ(d->dispatch_id, 77);
    seen.push_back(d->status);
    if (d->status == ports::DispatchStatus::Completed) {
      EXPECT_EQ(d->counts->created, 2u);
    }
  }
  EXPECT_EQ(seen, (std::vector<ports::DispatchStatus>{ports::DispatchStatus::Queued,
                                                      ports::DispatchStatus::Processing,
                                                      ports::DispatchStatus::Completed}));
  EXPECT_EQ(block_on(f.tally->cancel_dispatch(5, 1, "77"))->status,
            ports::DispatchStatus::Cancelled);
}

TEST(IntegrationsOperations, ListsAreReadPageByPage) {
  struct Case {
    int items;
    std::size_t requests;
  };
  for (const Case c : {Case{99, 1}, Case{100, 2}, Case{250, 3}, Case{2100, 20}}) {
    Fixture f;
    std::vector<std::pair<std::int64_t, std::string>> items;
    for (int i = 0; i < c.items; ++i) items.push_back({i, i % 2 ? "BUSY" : "Tally"});
    f.svc.add_integrations(items);
    auto ids = block_on(f.busy->list_integrations(1));
    ASSERT_TRUE(ids) << ids.error().display();
    EXPECT_EQ(f.svc.requests().size(), c.requests) << c.items;
    EXPECT_EQ(ids->size(), std::min(c.items, 2000) / 2) << c.items;
    EXPECT_EQ(f.svc.requests().back().query,
              "skip=" + std::to_string((c.requests - 1) * 100) + "&limit=100");
    auto tally = block_on(f.tally->list_integrations(1));
    ASSERT_TRUE(tally);
    EXPECT_EQ(tally->size(), (std::min(c.items, 2000) + 1) / 2);
  }
  Fixture f;
  f.svc.add_integrations({{1, "busy"}, {2, "busy2"}, {3, ""}, {4, "busy "}, {5, "tally"}});
  EXPECT_EQ(*block_on(f.busy->list_integrations(1)), (std::vector<std::int64_t>{1}));
}

TEST(IntegrationRecords, ConfigAndReferenceRules) {
  struct Case {
    const char* json;
    const char* error;
  };
  const Case refs[] = {
      {R"({"id":7,"x":[1,{"y":2}]})", nullptr},
      {"[7]", nullptr},
      {R"({"id":7,"id":8})", "duplicate field `id` at line 1 column 12"},
      {"{}", "missing field `id` at line 1 column 2"},
      {"[]", "invalid length 0, expected struct IntegrationRef with 1 element at line 1 column 2"},
      {R"({"id":"7"})", "invalid type: string \"7\", expected i64 at line 1 column 9"},
      {R"({"id":7} {"id":8})", "trailing characters at line 1 column 10"},
  };
  for (const auto& c : refs) {
    auto r = json::read_text<ports::IntegrationRef>(c.json);
    if (!c.error) {
      ASSERT_TRUE(r) << c.json << r.error().message;
      EXPECT_EQ(r->id, 7);
    } else {
      ASSERT_FALSE(r) << c.json;
      EXPECT_EQ(r.error().message, c.error);
    }
  }
  EXPECT_EQ(
      json::read_text<ports::IntegrationListItem>("[1]").error().message,
      "invalid length 1, expected struct IntegrationListItem with 2 elements at line 1 column 3");
  EXPECT_FALSE(json::read_text<ports::IntegrationListItem>(R"({"id":1,"type":null})"));

  auto busy =
      json::read_text<ports::BusyConfig>(R"({"integration_id":5,"busy_company_name":null})");
  ASSERT_TRUE(busy);
  EXPECT_FALSE(busy->busy_company_name);
  EXPECT_FALSE(busy->sync_enabled);
  EXPECT_EQ(json::read_text<ports::BusyConfig>(R"({"integration_id":5,"sync_enabled":null})")
                .error()
                .message,
            "invalid type: null, expected a boolean at line 1 column 39");
  auto arr = json::read_text<ports::BusyConfig>(R"([5,"key"])");
  ASSERT_TRUE(arr) << arr.error().message;
  EXPECT_EQ(arr->busy_company_key, "key");
  EXPECT_EQ(json::read_text<ports::BusyConfig>("3").error().message,
            "invalid type: integer `3`, expected struct BusyConfig at line 1 column 1");
  EXPECT_FALSE(json::read_text<ports::TallyConfig>(
      R"({"integration_id":1,"last_synced_alterid_master":12.0})"));
  EXPECT_TRUE(json::read_text<ports::TallyConfig>(
      R"({"integration_id":1,"last_synced_alterid_master":null})"));
  EXPECT_TRUE(json::read_text<ports::FileHoldersBody>("[]"));
  EXPECT_TRUE(json::read_text<ports::FileHoldersBody>("{}"));
  EXPECT_EQ(json::read_text<ports::FileHoldersBody>(R"({"holders":null})").error().message,
            "invalid type: null, expected a sequence at line 1 column 15");
  EXPECT_FALSE(json::read_text<ports::FileHolderItem>(R"({"integration_id":1,"company_id":5})"));
}

TEST(DispatchRecords, DefaultsNullsAndStatuses) {
  auto min = json::read_text<ports::Dispatch>(
      R"({"dispatch_id":1,"batch_key":"b","resource_type":"account","status":"queued"})");
  ASSERT_TRUE(min) << min.error().message;
  EXPECT_EQ(min->accepted_records, 0u);
  EXPECT_EQ(min->attempt_no, 1u);
  EXPECT_FALSE(min->replayed);
  EXPECT_FALSE(min->counts);
  EXPECT_TRUE(min->errors.empty() && min->warnings.empty() && min->attempts.empty());

  const std::string head =
      R"({"dispatch_id":1,"batch_key":"b","resource_type":"a","status":"queued",)";
  struct Case {
    const char* tail;
    const char* error;  // nullptr: reads
  };
  const Case cases[] = {
      {R"("errors":null,"warnings":null,"attempts":null,"counts":null,"ingest_batch_id":null})",
       nullptr},
      {R"("counts":{}})", nullptr},
      {R"("attempt_no":4294967295})", nullptr},
      {R"("attempt_no":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"("attempt_no":null})", "invalid type: null, expected u32"},
      {R"("replayed":null})", "invalid type: null, expected a boolean"},
      {R"("accepted_records":-1})", "invalid value: integer `-1`, expected u64"},
      {R"("accepted_records":2.0})", "invalid type: floating point `2.0`, expected u64"},
      {R"("errors":[null]})", "invalid type: null, expected struct RecordError"},
      {R"("errors":[{"kind":"held"}]})", "missing field `message`"},
      {R"("attempts":[{"attempt_no":1,"status":"x","zz":[1,{"q":[]}],"errors":[["e1","m"]]}]})",
       nullptr},
      {R"("batch_key":"c"})", "duplicate field `batch_key`"},
  };
  for (const auto& c : cases) {
    const std::string text = head + c.tail;
    auto r = json::read_text<ports::Dispatch>(text);
    if (!c.error) {
      EXPECT_TRUE(r) << text << " " << r.error().message;
    } else {
      ASSERT_FALSE(r) << text;
      EXPECT_TRUE(r.error().message.starts_with(c.error)) << r.error().message;
    }
  }
  auto zero = json::read_text<ports::Dispatch>(head + R"("counts":{}})");
  EXPECT_EQ(zero->counts, ports::Counts{});

  const std::pair<const char*, const char*> statuses[] = {
      {R"("done")",
       "unknown variant `done`, expected one of `queued`, `processing`, `completed`, `partial`, "
       "`failed`, `skipped`, `cancelled`"},
      {R"({"queued":null})", nullptr},
      {R"({"queued":1})", "invalid type"},
      {R"({"queued":null,"failed":null})", "invalid value: map, expected map with a single key"},
  };
  for (const auto& [status, error] : statuses) {
    const std::string text =
        std::string(R"({"dispatch_id":1,"batch_key":"b","resource_type":"a","status":)") + status +
        "}";
    auto r = json::read_text<ports::Dispatch>(text);
    if (!error) {
      ASSERT_TRUE(r) << text;
      EXPECT_EQ(r->status, ports::DispatchStatus::Queued);
    } else {
      ASSERT_FALSE(r) << text;
      EXPECT_TRUE(r.error().message.starts_with(error)) << r.error().message;
    }
  }
  EXPECT_TRUE(json::read_text<ports::Dispatch>(R"([1,"b","a","queued"])"));
  EXPECT_FALSE(json::read_text<ports::Dispatch>(
      R"([1,"b","a","queued",0,null,null,[],[],null,1,[],false,null,null,null,null,"x"])"));
}

TEST(DispatchRecords, BusyRepliesFillRecordIdsTallyRepliesDoNot) {
  const std::string body =
      R"({"dispatch_id":1,"batch_key":"b","resource_type":"a","status":"partial",
    "errors":[{"message":"m","external_id":"own","busy_kind":"voucher","busy_code":1234},
              {"message":"m","busy_kind":"ledger","busy_code":5,"ingest_external_id":"ing-1"},
              {"message":"m","external_id":"own","busy_kind":"ledger","ingest_external_id":"  "},
              {"message":"m","busy_kind":"master","busy_code":"17","ingest_external_id":"i2"}],
    "warnings":[{"message":"w","busy_kind":"master","busy_code":17}],
    "attempts":[{"attempt_no":1,"status":"x","errors":[{"message":"m","busy_kind":"voucher","busy_code":-3}],
                 "warnings":[{"message":"w","busy_kind":"voucher","busy_code":9}]}],
    "dispatch_id":2})";
  Fixture f;
  f.svc.server().on("GET", "/api/busy/4/records/1", {.body = body});
  f.svc.server().on("GET", "/api/tally/4/records/1", {.body = body});
  auto busy = block_on(f.busy->dispatch(4, 1, "1"));
  ASSERT_TRUE(busy) << busy.error().display();
  EXPECT_EQ(busy->dispatch_id, 2);  // parsed first: the later repeated key wins
  EXPECT_EQ(busy->errors[0].external_id, "voucher:1234");
  EXPECT_EQ(busy->errors[1].external_id, "ing-1");
  EXPECT_EQ(busy->errors[2].external_id, "own");
  EXPECT_EQ(busy->errors[3].external_id, "i2");
  EXPECT_EQ(busy->warnings[0].external_id, "master:17");
  EXPECT_EQ(busy->attempts[0].errors[0].external_id, "voucher:-3");

  auto tally = block_on(f.tally->dispatch(4, 1, "1"));
  ASSERT_FALSE(tally);
  EXPECT_EQ(tally.error().kind(), Kind::Decode);
  EXPECT_TRUE(tally.error().text().starts_with("duplicate field `dispatch_id` at line 9"))
      << tally.error().text();
}

}  // namespace
}  // namespace qx::adapters::integrations
