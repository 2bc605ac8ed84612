#include "testing/fake_cloud_link.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

namespace qx::testing {
namespace {

// A removal is answered as the service answers it: deleted, not created; a record brought in
// again after it is created anew.
TEST(FakeCloudLink, ARemovalCountsAsDeleted) {
  FakeCloudLink links;
  const auto id = links.add_integration(7, "busy", "ct-1", "Shah Traders");
  httplib::Client http("127.0.0.1",
                       std::stoi(links.base_url().substr(links.base_url().rfind(':') + 1)));
  auto post = [&](const std::string& key, bool deleted) {
    const nlohmann::json body = {
        {"batch_key", key},
        {"session_id", "s-1"},
        {"resource_type", "sales_invoice"},
        {"records", {{{"kind", "voucher"}, {"code", 5001}, {"is_deleted", deleted}}}}};
    auto r = http.Post("/api/busy/" + std::to_string(id) + "/records",
                       {{"X-Company-Id", "7"}, {"Authorization", "Bearer t-1"}}, body.dump(),
                       "application/json");
    EXPECT_TRUE(r && r->status == 200) << (r ? r->body : "no reply");
    return r ? nlohmann::json::parse(r->body)["counts"] : nlohmann::json();
  };
  const struct {
    const char* key;
    bool deleted;
    int created, deleted_count;
  } steps[] = {{"k-1", false, 1, 0}, {"k-2", true, 0, 1}, {"k-3", false, 1, 0}};
  for (const auto& s : steps) {
    const auto counts = post(s.key, s.deleted);
    EXPECT_EQ(counts["created"], s.created) << s.key << counts.dump();
    EXPECT_EQ(counts["deleted"], s.deleted_count) << s.key << counts.dump();
    EXPECT_EQ(counts["updated"], 0) << s.key << counts.dump();
  }
}

// A batch key sent again from another session is answered with the stored result of the
// dispatch that imported it (its status, counts and errors), marked as a replay of that session.
TEST(FakeCloudLink, AReplayAnswersTheEarlierResult) {
  FakeCloudLink links;
  const auto id = links.add_integration(7, "busy", "ct-1", "Shah Traders");
  links.refuse_records({"voucher:5002"});
  httplib::Client http("127.0.0.1",
                       std::stoi(links.base_url().substr(links.base_url().rfind(':') + 1)));
  auto post = [&](const std::string& session) {
    const nlohmann::json body = {{"batch_key", "k-1"},
                                 {"session_id", session},
                                 {"resource_type", "sales_invoice"},
                                 {"records",
                                  {{{"kind", "voucher"}, {"code", 5001}},
                                   {{"kind", "voucher"}, {"code", 5002}},
                                   {{"kind", "voucher"}, {"code", 5003}}}}};
    auto r = http.Post("/api/busy/" + std::to_string(id) + "/records",
                       {{"X-Company-Id", "7"}, {"Authorization", "Bearer t-1"}}, body.dump(),
                       "application/json");
    EXPECT_TRUE(r && r->status == 200) << (r ? r->body : "no reply");
    return r ? nlohmann::json::parse(r->body) : nlohmann::json::object();
  };
  const auto first = post("s-1");
  const auto again = post("s-2");
  EXPECT_EQ(first["status"], "partial") << first.dump();
  EXPECT_EQ(first["replayed"], false);
  for (const char* key : {"status", "counts", "errors", "accepted_records"})
    EXPECT_EQ(again[key], first[key]) << key << ": " << again.dump();
  EXPECT_EQ(again["replayed"], true);
  EXPECT_EQ(again["replayed_from_session_id"], "s-1");
  EXPECT_TRUE(again["replayed_at"].is_string()) << again.dump();
}

// The integrations list is paged as the service pages it: `limit` items after the first `skip`,
// so a company with more than a page of integrations is read page after page, each item once.
TEST(FakeCloudLink, TheIntegrationsListIsPaged) {
  FakeCloudLink links;
  for (int i = 0; i < 150; ++i) links.add_integration(7, "busy", "ct-" + std::to_string(i), "B");
  const auto tally = links.add_integration(7, "tally", "guid-1", "Shah Traders");
  links.add_integration(9, "tally", "guid-2", "Other");
  httplib::Client http("127.0.0.1",
                       std::stoi(links.base_url().substr(links.base_url().rfind(':') + 1)));
  auto page = [&](int skip, int limit) {
    auto r = http.Get(
        "/api/integrations?skip=" + std::to_string(skip) + "&limit=" + std::to_string(limit),
        {{"X-Company-Id", "7"}, {"Authorization", "Bearer t-1"}});
    EXPECT_TRUE(r && r->status == 200);
    return r ? nlohmann::json::parse(r->body) : nlohmann::json::array();
  };
  const struct {
    int skip, limit;
    std::size_t size;
  } pages[] = {{0, 100, 100}, {100, 100, 51}, {200, 100, 0}, {149, 2, 2}};
  for (const auto& p : pages) EXPECT_EQ(page(p.skip, p.limit).size(), p.size) << p.skip;
  EXPECT_EQ(page(149, 2)[1]["id"], tally);
  EXPECT_EQ(page(149, 2)[1]["type"], "tally");
}

// The service keeps one Tally integration per company: a second create is refused with 409
// until the first is deleted; another company, or a Busy integration, is not held back.
TEST(FakeCloudLink, ACompanyHoldsOneTallyIntegration) {
  FakeCloudLink links;
  const auto first = links.add_integration(7, "tally", "guid-1", "Shah Traders");
  httplib::Client http("127.0.0.1",
                       std::stoi(links.base_url().substr(links.base_url().rfind(':') + 1)));
  auto create = [&](std::int64_t company, const char* type) {
    const nlohmann::json body = {{"company_id", company}, {"name", "Shah Traders"}, {"type", type}};
    auto r = http.Post("/api/integrations",
                       {{"X-Company-Id", std::to_string(company)}, {"Authorization", "Bearer t-1"}},
                       body.dump(), "application/json");
    return r ? r->status : 0;
  };
  EXPECT_EQ(create(7, "tally"), 409);
  EXPECT_EQ(create(9, "tally"), 201);
  EXPECT_EQ(create(7, "busy"), 201);
  auto removed = http.Delete("/api/integrations/" + std::to_string(first) + "?reason=r",
                             {{"X-Company-Id", "7"}, {"Authorization", "Bearer t-1"}});
  ASSERT_TRUE(removed && removed->status == 204);
  EXPECT_EQ(create(7, "tally"), 201);
  EXPECT_EQ(links.integrations_of(7).size(), 2u);  // the new Tally one and the Busy one
}

// Without a bearer token the service answers 401 on every route, before it looks at anything.
TEST(FakeCloudLink, NothingIsAnsweredWithoutABearerToken) {
  FakeCloudLink links;
  const auto id = links.add_integration(7, "tally", "guid-1", "Shah Traders");
  httplib::Client http("127.0.0.1",
                       std::stoi(links.base_url().substr(links.base_url().rfind(':') + 1)));
  const std::string config = "/api/tally/" + std::to_string(id) + "/config";
  const struct {
    const char* what;
    httplib::Headers headers;
    int status;
  } cases[] = {
      {"no Authorization", {{"X-Company-Id", "7"}}, 401},
      {"a blank token", {{"X-Company-Id", "7"}, {"Authorization", "Bearer  "}}, 401},
      {"not a bearer", {{"X-Company-Id", "7"}, {"Authorization", "Basic dTpw"}}, 401},
      {"a bearer", {{"X-Company-Id", "7"}, {"Authorization", "Bearer t-1"}}, 200},
  };
  for (const auto& c : cases) {
    auto r = http.Get(config, c.headers);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, c.status) << c.what << ": " << r->body;
  }
}

}  // namespace
// A record post is read alike whichever reader takes it: texts the quick reader reads and texts
// it leaves to the streaming one (a code written as a float, an integer beyond 64 bits, bytes
// that are not UTF-8, an exponent past 308) give the same batch and records, and a text that
// is not JSON, or lacks a string key or a records array, is not well formed.
TEST(FakeCloudLink, ARecordPostIsReadAsTheStreamingReaderReadsIt) {
  using Post = FakeCloudLink::RecordsPost;
  const std::string head =
      R"({"batch_key":"k-1","session_id":"s-1","resource_type":"sales_invoice",)";
  const struct {
    std::string body;
    bool well_formed;
    std::size_t records;
    std::optional<std::int64_t> first_code;
  } cases[] = {
      {head + R"("records":[{"guid":"g-1","amount":12.5},{"kind":"voucher","code":7}]})", true, 2,
       std::nullopt},
      // Keys given twice keep their last value; a later "records" replaces the earlier one.
      {head + R"("records":[{"guid":"a"}],"records":[{"kind":"v","code":3,"code":4}]})", true, 1,
       4},
      {head + R"("records":[{"kind":"v","code":5,"code":-0}]})", true, 1, 0},
      {head + R"("records":[{"kind":"v","code":5,"code":1.5}]})", true, 1, 5},
      {head + R"("records":[{"kind":"v","code":5,"code":18446744073709551615}]})", true, 1, 5},
      {head + R"("records":[{"kind":"v","code":6,"n":123456789012345678901234567890}]})", true, 1,
       6},
      {head + "\"records\":[{\"kind\":\"v\\u00e9\xff\",\"code\":8}]}", true, 1, 8},
      {head + R"("records":[{"kind":"v","code":9,"x":0e400}]})", false, 0, std::nullopt},
      {head + R"("records":{}})", false, 0, std::nullopt},
      {head + R"("records":[{"guid":"a"}],"records":3})", false, 0, std::nullopt},
      {R"({"batch_key":1,"records":[]})", false, 0, std::nullopt},
      {R"([{"batch_key":"k","records":[]}])", false, 0, std::nullopt},
      {head + R"("records":[]} x)", false, 0, std::nullopt},
      {head + R"("records":[{"guid":"a"},]})", false, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const Post p = FakeCloudLink::read_records_post(c.body);
    EXPECT_EQ(p.well_formed, c.well_formed);
    EXPECT_EQ(p.records.size(), c.records);
    if (c.well_formed) {
      EXPECT_EQ(p.batch_key, "k-1");
      EXPECT_EQ(p.resource_type, "sales_invoice");
    }
    if (!p.records.empty()) EXPECT_EQ(p.records.front().code, c.first_code);
  }
}

}  // namespace qx::testing
