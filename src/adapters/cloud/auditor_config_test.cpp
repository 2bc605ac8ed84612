/*
 * Checks address clean-up, the https-or-loopback rule and the settings built from them, without
 * sending a request. Two tables drive the pure functions, and the second test follows the built-in
 * address through to AuditorHttp.
 */
#include "adapters/cloud/auditor_config.hpp"

#include <gtest/gtest.h>

namespace qx::adapters::cloud {
namespace {

TEST(AuditorConfig, NormalizeAndAllow) {
  struct Norm {
    const char* in;
    std::optional<std::string> out;
  };
  const Norm norms[] = {{"  https://a.in/x// ", "https://a.in/x"},
                        {"\u00A0http://127.0.0.1:9/\t", "http://127.0.0.1:9"},
                        {"ftp://a.in", std::nullopt},
                        {"HTTPS://a.in", std::nullopt},
                        {"/", std::nullopt},
                        {"", std::nullopt}};
  for (const auto& c : norms) EXPECT_EQ(normalize_base_url(c.in), c.out) << c.in;

  struct Allow {
    const char* url;
    bool allowed;
  };
  const Allow allows[] = {{"https://anything.example", true},
                          {"http://localhost:8080/api", true},
                          {"http://user:pw@127.0.0.1/x", true},
                          {"http://[::1]:9000", true},
                          {"http://localhost.evil.in", false},
                          {"http://localhostx", false},
                          {"http://10.0.0.1", false},
                          {"http://127.0.0.1@evil.in", false},
                          {"ws://localhost", false}};
  for (const auto& c : allows) EXPECT_EQ(is_allowed_auditor_url(c.url), c.allowed) << c.url;
}

TEST(AuditorConfig, BuiltInAndClients) {
  // This reads the process environment, so the test passes only where QUORVANE_AUDITOR_URL is
  // unset or names the built-in address.
  auto config = auditor_base_url();
  ASSERT_TRUE(config.base_url);
  EXPECT_EQ(*config.base_url, kBuiltinAuditorUrl);
  auto http = new_auditor_http(config);
  EXPECT_TRUE(http.https_only);
  EXPECT_EQ(http.request_timeout, std::chrono::seconds(30));
  EXPECT_EQ(http.stream_idle_limit, std::chrono::seconds(180));
  EXPECT_TRUE(http.http);

  // A zero timeout means the 30-second default, and without a base URL https_only stays false.
  auto none = new_auditor_http(
      AuditorConfig{.base_url = std::nullopt, .timeout = std::chrono::milliseconds(0)});
  EXPECT_FALSE(none.https_only);
  EXPECT_EQ(none.request_timeout, std::chrono::seconds(30));
}

}  // namespace
}  // namespace qx::adapters::cloud
