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
    auto r = http.Post("/api/busy/" + std::to_string(id) + "/records", {{"X-Company-Id", "7"}},
                       body.dump(), "application/json");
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

}  // namespace
}  // namespace qx::testing
