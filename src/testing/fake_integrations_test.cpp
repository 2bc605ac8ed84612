/*
 * Sends the same three GETs, to the list, a scripted dispatch and a route with no script, under
 * four sets of headers, and compares each status with a table. The rows without a usable token
 * expect 401 throughout.
 */
#include "testing/fake_integrations.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

namespace qx::testing {
namespace {

// Without a bearer token the service answers 401 on every route, scripted or not, before it
// looks at anything else.
TEST(FakeIntegrations, NothingIsAnsweredWithoutABearerToken) {
  FakeIntegrations svc;
  svc.add_integrations({{1, "tally"}});
  svc.script_dispatch("tally", 5, 77, {"completed"});
  httplib::Client http("127.0.0.1", svc.server().port());
  const struct {
    const char* what;
    httplib::Headers headers;
    // The bearer row expects 404 for the unscripted route, which shows that the 401s there come
    // from the token check and not from routing.
    int list, dispatch, unscripted;
  } cases[] = {
      {"no Authorization", {{"X-Company-Id", "7"}}, 401, 401, 401},
      {"a blank token", {{"X-Company-Id", "7"}, {"Authorization", "Bearer  "}}, 401, 401, 401},
      {"not a bearer", {{"X-Company-Id", "7"}, {"Authorization", "Basic dTpw"}}, 401, 401, 401},
      {"a bearer", {{"X-Company-Id", "7"}, {"Authorization", "Bearer t-1"}}, 200, 200, 404},
  };
  for (const auto& c : cases) {
    auto list = http.Get("/api/integrations?skip=0&limit=10", c.headers);
    auto dispatch = http.Get("/api/tally/5/records/77", c.headers);
    auto unscripted = http.Get("/api/tally/5/config", c.headers);
    // A request that got no response has no status to read, so the test stops here before the
    // results are dereferenced.
    ASSERT_TRUE(list && dispatch && unscripted) << c.what;
    EXPECT_EQ(list->status, c.list) << c.what << ": " << list->body;
    EXPECT_EQ(dispatch->status, c.dispatch) << c.what << ": " << dispatch->body;
    EXPECT_EQ(unscripted->status, c.unscripted) << c.what << ": " << unscripted->body;
  }
}

}  // namespace
}  // namespace qx::testing
