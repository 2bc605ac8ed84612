#include "testing/fake_cloud.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include "http/http_client.hpp"
#include "testing/block_on.hpp"

namespace qx::testing {
namespace {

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
  EXPECT_EQ(Json::parse(other->body)["n"], 2);
  EXPECT_EQ(cloud.with_state([](FakeCloudState& st) { return st.area<Counter>().calls; }), 2);
}

TEST(FakeCloud, RefusalsOfAPathPrefixRunOutAndTheRouteAnswersAgain) {
  FakeCloud cloud(FakeCloud::Mode::Scripted);
  cloud.route("GET", "/api/v1/things/:id", [](FakeCall& c) {
    return json_reply(200, {{"id", c.params["id"]}});
  });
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
  cloud.advance_clock(std::chrono::seconds(3600));
  EXPECT_EQ(http.Get("/api/v1/authenticate_access_token", bearer)->status, 401);
  auto renewed = http.Post("/api/v1/refresh_token", Json{{"refresh_token", refresh}}.dump(),
                           "application/json");
  ASSERT_TRUE(renewed);
  EXPECT_EQ(renewed->status, 200);
  EXPECT_EQ(http.Post("/api/v1/refresh_token", Json{{"refresh_token", refresh}}.dump(),
                      "application/json")
                ->status,
            401);
}

}  // namespace
}  // namespace qx::testing
