#include "testing/fake_cable_server.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

namespace qx::testing {
namespace {

// The cable-ticket route is the cloud API's: it gives a ticket only to a signed-in caller, and
// answers 401 to a request without a bearer token, or with a blank one.
TEST(FakeCableServer, TheTicketRouteWantsABearerToken) {
  FakeCableServer cable;
  const std::string base = cable.base_url();
  httplib::Client http("127.0.0.1", std::stoi(base.substr(base.rfind(':') + 1)));
  const struct {
    const char* authorization;  // nullptr: no header
    int status;
  } cases[] = {{"Bearer t-1", 200}, {nullptr, 401}, {"Bearer   ", 401}, {"Basic dTpw", 401}};
  for (const auto& c : cases) {
    httplib::Headers headers{{"X-Company-Id", "7"}};
    if (c.authorization) headers.emplace("Authorization", c.authorization);
    auto r = http.Post("/api/v1/cable_tickets", headers, "", "application/json");
    ASSERT_TRUE(r) << (c.authorization ? c.authorization : "none");
    EXPECT_EQ(r->status, c.status) << (c.authorization ? c.authorization : "none");
    if (c.status == 200) EXPECT_NE(r->body.find("\"ticket\""), std::string::npos) << r->body;
    if (c.status == 401) EXPECT_EQ(r->body.find("\"ticket\""), std::string::npos) << r->body;
  }
}

}  // namespace
}  // namespace qx::testing
