/*
 * Drives the fake cloud over HTTP on the loopback address and checks its routing, scripted
 * replies, token clock and a few of its endpoints. Each test builds its own FakeCloud, so users,
 * records and counters do not carry over from one to another. Scripted mode is used where a test
 * supplies its own routes; the others use the default mode with its built-in endpoints and sign in
 * for a bearer token first. Within a test the order of requests matters, since they use up
 * refusals, renew tokens and delete accounts.
 */
#include "testing/fake_cloud.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <set>

#include "http/http_client.hpp"
#include "testing/block_on.hpp"
#include "testing/fake_cloud_agent.hpp"

namespace qx::testing {
namespace {

// Kept by the cloud under its type through area<Counter>(), so the count survives from one call of
// the route to the next and can be read from outside with with_state.
struct Counter {
  int calls = 0;
};

TEST(FakeCloud, RoutesDecodeSegmentsAndQueriesAndScriptsWin) {
  FakeCloud cloud(FakeCloud::Mode::Scripted);
  cloud.route("GET", "/api/v1/things/:id", [](FakeCall& c) {
    int n = ++c.state.area<Counter>().calls;
    return json_reply(200, {{"id", c.params["id"]}, {"q", c.query_value("q")}, {"n", n}});
  });
  // Sent as written (httplib's client would re-encode the "+").
  auto curl = http::HttpClient::create();
  // The %2F has to stay inside the one ":id" segment and decode to "/", while in the query "+"
  // becomes a space and %40 becomes "@". Decoding the path before splitting it would give two
  // segments and miss the route.
  http::Request req{.url = cloud.base_url() + "/api/v1/things/a%2Fb?q=x+y%40z"};
  auto a = block_on(curl->send(std::move(req)));
  ASSERT_TRUE(a);
  EXPECT_EQ(Json::parse(a->body), (Json{{"id", "a/b"}, {"q", "x y@z"}, {"n", 1}}));
  httplib::Client http("127.0.0.1", cloud.server().port());
  auto deeper = http.Get("/api/v1/things/a/b");  // two segments: no such route
  ASSERT_TRUE(deeper);
  EXPECT_EQ(deeper->status, 404);

  cloud.script("GET", "/api/v1/things/7", {.status = 503, .body = ""});
  auto scripted = http.Get("/api/v1/things/7");
  ASSERT_TRUE(scripted);
  EXPECT_EQ(scripted->status, 503);
  auto other = http.Get("/api/v1/things/8");
  ASSERT_TRUE(other);
  // The scripted 503 answered in place of the handler, so the counter went from 1 for "a/b"
  // straight to 2 here; a 3 would mean the route had also run for the scripted path.
  EXPECT_EQ(Json::parse(other->body)["n"], 2);
  EXPECT_EQ(cloud.with_state([](FakeCloudState& st) { return st.area<Counter>().calls; }), 2);
}

// The firm of a seat and of the profile update is the firm record alone: the seat's role rides on
// the seat, not on its firm (only the sign-in's firm list joins the two).
TEST(FakeCloud, FirmRecordsCarryOnlyTheirMembers) {
  FakeCloud cloud;
  const auto user = cloud.add_user({.email = "o@firm.in", .password = "pw"});
  const auto firm = cloud.add_firm(user, {.name = "Rao & Co", .slug = "rao"});
  const std::string bearer = "Bearer " + cloud.sign_in(user).first;
  httplib::Client http("127.0.0.1", cloud.server().port());
  const httplib::Headers headers = {{"Authorization", bearer}};
  auto seats = http.Get("/api/v1/ca_firm/memberships", headers);
  auto patched = http.Patch("/api/v1/onboarding/ca_firms/" + std::to_string(firm), headers,
                            R"({"phone_number":"+91 98"})", "application/json");
  ASSERT_TRUE(seats && patched);
  ASSERT_EQ(seats->status, 200);
  ASSERT_EQ(patched->status, 200) << patched->body;
  const std::set<std::string> firm_info = {
      "id",    "name",         "slug",          "logo_url",
      "email", "phone_number", "billing_email", "client_companies_count"};
  const Json seat_firm = Json::parse(seats->body)["data"].at(0)["ca_firm"];
  const Json updated = Json::parse(patched->body)["data"];
  EXPECT_EQ(updated["phone_number"], "+91 98");
  // Each key has to be among the firm's own, so a role leaking in from the membership fails here
  // with its name. The check is one way: a member of the set may be absent from the reply.
  for (const Json* record : {&seat_firm, &updated})
    for (const auto& [key, value] : record->items())
      EXPECT_TRUE(firm_info.contains(key)) << key << " in " << record->dump();
}

TEST(FakeCloud, RefusalsOfAPathPrefixRunOutAndTheRouteAnswersAgain) {
  FakeCloud cloud(FakeCloud::Mode::Scripted);
  cloud.route("GET", "/api/v1/things/:id", [](FakeCall& c) {
    return json_reply(200, {{"id", c.params["id"]}});
  });
  // Two refusals are armed for paths that start with this prefix. They go to things/1 and
  // things/2, so things/3 reaches the route and gets its 200.
  cloud.refuse_next("GET", "/api/v1/things/", 2, message_reply(500, "Store is down"));
  httplib::Client http("127.0.0.1", cloud.server().port());
  std::vector<int> statuses;
  for (const char* path :
       {"/api/v1/things/1", "/api/v1/other", "/api/v1/things/2", "/api/v1/things/3"}) {
    auto r = http.Get(path);
    ASSERT_TRUE(r);
    statuses.push_back(r->status);
  }
  // The other path is not refused and does not use one up.
  EXPECT_EQ(statuses, (std::vector<int>{500, 404, 500, 200}));
}

TEST(FakeCloud, TokensExpireOnTheFakeClock) {
  FakeCloud cloud;
  const auto user = cloud.add_user({.email = "a@b.in", .password = "pw"});
  auto [access, refresh] = cloud.sign_in(user);
  httplib::Client http("127.0.0.1", cloud.server().port());
  httplib::Headers bearer = {{"Authorization", "Bearer " + access}};
  EXPECT_EQ(http.Get("/api/v1/authenticate_access_token", bearer)->status, 200);
  // One hour on the fake clock is enough to end the access token; the refresh token still works
  // after it.
  cloud.advance_clock(std::chrono::seconds(3600));
  EXPECT_EQ(http.Get("/api/v1/authenticate_access_token", bearer)->status, 401);
  auto renewed = http.Post("/api/v1/refresh_token", Json{{"refresh_token", refresh}}.dump(),
                           "application/json");
  ASSERT_TRUE(renewed);
  EXPECT_EQ(renewed->status, 200);
  // A refresh token is good for one renewal: presented a second time it gets 401.
  EXPECT_EQ(http.Post("/api/v1/refresh_token", Json{{"refresh_token", refresh}}.dump(),
                      "application/json")
                ->status,
            401);
}

// A bank account's own paths answer before the uploads' review records of the same
// collection: one account read and deleted; an account with statements is kept.
TEST(FakeCloud, ABankAccountIsReadAndDeletedByItsOwnPaths) {
  FakeCloud cloud;
  const auto user = cloud.add_user({.email = "asha@acme.in", .password = "pw"});
  const auto company =
      cloud.add_company(user, {.name = "Acme Traders", .company_seo = "acme"}, true);
  const httplib::Headers auth = {{"Authorization", "Bearer " + cloud.sign_in(user).first},
                                 {"X-Company-Id", std::to_string(company)}};
  httplib::Client http("127.0.0.1", cloud.server().port());
  auto list = http.Get("/api/v1/bank_details?status=all", auth);
  ASSERT_TRUE(list && list->status == 200);
  std::string icici, hdfc;
  for (const auto& a : Json::parse(list->body)["data"]) {
    if (a["bank_name"] == "ICICI Bank") icici = a["id"].dump();
    if (a["bank_name"] == "HDFC Bank") hdfc = a["id"].dump();
  }
  ASSERT_FALSE(icici.empty() || hdfc.empty()) << list->body;
  // The summary counts the approved statements the rows count, never the ones waiting for review.
  const Json listed = Json::parse(list->body);
  int approved = 0;
  for (const auto& a : listed["data"]) approved += a["statements_count"].get<int>();
  EXPECT_GT(approved, 0);
  EXPECT_EQ(listed["summary"].value("statements_count", -1), approved) << listed["summary"].dump();
  EXPECT_GT(listed["summary"].value("statements_awaiting_review_count", 0), 0);
  // The steps run in order and build on each other. The HDFC account is refused with 422 because
  // it holds statements, and can still be read afterwards; the ICICI one is deleted in the third
  // step, so the GET that gave 200 at first gives 404 in the fourth. An id written with the
  // "acct-" prefix is answered like the bare one.
  const struct {
    std::string method, id;
    int status;
  } steps[] = {{"GET", icici, 200}, {"DELETE", hdfc, 422}, {"DELETE", icici, 200},
               {"GET", icici, 404}, {"GET", hdfc, 200},    {"GET", "acct-" + hdfc, 200}};
  for (const auto& s : steps) {
    auto r = s.method == "GET" ? http.Get("/api/v1/bank_details/" + s.id, auth)
                               : http.Delete("/api/v1/bank_details/" + s.id, auth);
    ASSERT_TRUE(r) << s.method << " " << s.id;
    EXPECT_EQ(r->status, s.status) << s.method << " " << s.id << " " << r->body;
    if (s.method == "GET" && s.status == 200)
      EXPECT_FALSE(Json::parse(r->body)["data"]["account_number"].get<std::string>().empty());
  }
}

// The draft list filters by the query names the service reads: the draft's kind is asked for
// under "resource_kind".
TEST(FakeCloud, DraftsAreListedByTheirResourceKind) {
  FakeCloud cloud;
  const auto user = cloud.add_user({.email = "asha@acme.in", .password = "pw"});
  const auto company = cloud.add_company(user, {.name = "Acme Traders"}, true);
  const httplib::Headers auth = {{"Authorization", "Bearer " + cloud.sign_in(user).first},
                                 {"X-Company-Id", std::to_string(company)}};
  // Both drafts share upload 9, so the kind filter is what separates them: one row with it, two
  // without.
  const auto vendor = add_agent_draft(cloud, {{"kind", "vendor"}, {"vasp_upload_id", 9}});
  add_agent_draft(cloud, {{"kind", "client"}, {"vasp_upload_id", 9}});
  httplib::Client http("127.0.0.1", cloud.server().port());
  auto listed = http.Get("/api/v1/staged_resources?vasp_upload_id=9&resource_kind=vendor", auth);
  ASSERT_TRUE(listed && listed->status == 200);
  const Json rows = Json::parse(listed->body)["staged_resources"];
  ASSERT_EQ(rows.size(), 1u) << rows;
  EXPECT_EQ(rows[0]["id"], vendor);
  auto all = http.Get("/api/v1/staged_resources?vasp_upload_id=9", auth);
  ASSERT_TRUE(all && all->status == 200);
  EXPECT_EQ(Json::parse(all->body)["total_count"], 2);
}

}  // namespace
}  // namespace qx::testing
