/*
 * Runs firm requests against a scripted fake cloud and compares each outcome as one line of text.
 * A table pairs a status and body with the expected line, the last recorded request is checked for
 * its headers, and a client with no server behind it covers the transport failure.
 */
#include "adapters/cloud/firm_request.hpp"

#include <gtest/gtest.h>

#include "testing/block_on.hpp"
#include "testing/fake_cloud.hpp"

namespace qx::adapters::cloud {
namespace {

using ports::FirmError;
using qx::testing::block_on;
using qx::testing::FakeCloud;

struct Payload {
  std::int64_t id = 0;
};
inline auto json_record(const Payload*) {
  using namespace qx::json;
  return record<Payload>("Payload", field("id", &Payload::id));
}

// Gives "ok 1" for a payload with id 1, else the kind's name followed by the text if there is any,
// so a 401 compares as plain "Unauthenticated" although its body held a message.
std::string describe(const Result<Payload, FirmError>& r) {
  if (r) return "ok " + std::to_string(r->id);
  std::string out(FirmError::kind_name(r.error().kind()));
  return r.error().text().empty() ? out : out + " " + r.error().text();
}

TEST(FirmRequests, EnvelopeAndStatusMapping) {
  struct Case {
    int status;
    const char* body;
    std::string expected;
  };
  // The 409 and 429 rows differ on purpose: a body without a message gets the default wording,
  // while an empty message is kept as it is and leaves only the kind's name.
  const Case cases[] = {
      {200, R"({"data":{"id":1},"guided_tour":{"id":2}})", "ok 1"},
      {200, R"({"data":null,"guided_tour":{"id":2},"code":"x"})", "ok 2"},
      {200, R"({"message":"saved"})", "Decode response missing `data`"},
      {200, R"({"data":{"id":1},"data":{"id":2}})", "Decode error decoding response body"},
      {200, "<html>", "Decode error decoding response body"},
      {200, R"({"data":{"id":"1"}})", "Decode error decoding response body"},
      {401, R"({"message":"x"})", "Unauthenticated"},
      {403, "", "Forbidden"},
      {404, R"({"message":"gone"})", "NotOffered"},
      {422, R"({"message":"Bad","code":"c"})", "Rejected Bad"},
      {409, "", "Rejected Request was rejected."},
      {429, R"({"message":""})", "Rejected"},
      {500, R"({"message":"down"})", "Network down"},
      {503, "<html>", "Network server returned status 503"},
      {500, R"({"message":7})", "Network server returned status 500"},
  };
  FakeCloud cloud(FakeCloud::Mode::Scripted);
  auto client = *new_firm_client(CloudConfig{.base_url = cloud.base_url()});
  for (const auto& c : cases) {
    // The reply must be scripted before the call, since every row asks for the same method and
    // path.
    cloud.script("GET", "/api/v1/ca_firm/me", {.status = c.status, .body = c.body});
    auto r = block_on(
        request_firm_data<Payload>(*client, firm_request(*client, "GET", "/me", "tok", -12)));
    EXPECT_EQ(describe(r), c.expected) << c.status << " " << c.body;
  }
  auto last = cloud.requests().back();
  // The negative id shows that it is written as a signed decimal, without a range check.
  EXPECT_EQ(last.header("x-ca-firm-id"), "-12");
  EXPECT_EQ(last.header("authorization"), "Bearer tok");

  // This case needs port 1 of the local machine to have no listener, so that the connection itself
  // fails and no status is ever seen.
  auto down = *new_firm_client(CloudConfig{.base_url = "http://127.0.0.1:1"});
  auto r = block_on(request_firm_data<Payload>(*down, firm_request(*down, "GET", "/me", "t", 1)));
  EXPECT_TRUE(describe(r).starts_with("Network connection failed")) << describe(r);
}

}  // namespace
}  // namespace qx::adapters::cloud
