#include "testing/fake_cloud_push.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include "testing/fake_cloud_uploads.hpp"

namespace qx::testing {
namespace {

// A batch the cloud is too busy for at the first asking: its vouchers are registered as usual,
// the first request that links any of their Tally ids is answered 503 and saves nothing, and
// every later one is taken, a voucher of the batch that was not in the first request included;
// a voucher of no such batch is linked at the first asking.
TEST(FakeCloudPush, TheFirstGuidLinkOfABusyBatchIsAnsweredBusyAndTheNextTaken) {
  FakeCloud cloud;
  const auto user = cloud.add_user({.email = "o@x.test", .password = "pw", .full_name = "O"});
  cloud.add_company(user, {.id = 1, .name = "Acme", .gst = "27AAPFU0939F1ZV"}, true);
  const std::string token = cloud.sign_in(user).first;
  const std::string batch =
      add_fake_import_batch(cloud, {"Invoice No", "Amount"}, {{"DT-1", "100"}}).first;
  cloud.with_state([&](FakeCloudState& st) {
    st.area<FakeUploadsState>().batches[batch].created.push_back({{"id", 41}});
    st.area<FakeUploadsState>().batches[batch].created.push_back({{"id", 43}});
    st.area<FakePushState>().busy_first_link_batches.insert(batch);
  });

  httplib::Client http("127.0.0.1", cloud.server().port());
  const httplib::Headers headers = {{"Authorization", "Bearer " + token}, {"X-Company-Id", "1"}};
  auto reg = [](const char* record, const char* guid) {
    Json r = {{"resource_type", "sales_invoice"},
              {"record_id", record},
              {"remote_id", std::string("QX-SI-") + record}};
    if (guid) r["tally_guid"] = guid;
    return r;
  };
  auto post = [&](Json regs) {
    auto r = http.Post("/api/v1/tally/push_registrations", headers,
                       Json{{"integration_id", "17"}, {"registrations", std::move(regs)}}.dump(),
                       "application/json");
    return r ? r->status : -1;
  };
  auto held_guid = [&](const char* record) {
    const auto state = fake_push_state(cloud);
    auto it = state.registrations.find({"sales_invoice", record});
    return it == state.registrations.end() ? std::string("(none)")
                                           : it->second.value("tally_guid", std::string());
  };

  struct Step {
    const char* what;
    Json regs;
    int status;
    const char* guid_41;  // what the cloud then holds of voucher 41's GUID
    const char* guid_42;
    const char* guid_43;
  };
  const std::vector<Step> steps = {
      {"registered", Json::array({reg("41", nullptr), reg("42", nullptr), reg("43", nullptr)}), 200,
       "", "", ""},
      {"the first link, of one of the batch's vouchers and another",
       Json::array({reg("41", "g-41"), reg("42", "g-42")}), 503, "", "", ""},
      {"the other voucher's link again", Json::array({reg("42", "g-42")}), 200, "", "g-42", ""},
      {"the batch's vouchers, one never asked before",
       Json::array({reg("41", "g-41"), reg("43", "g-43")}), 200, "g-41", "g-42", "g-43"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(post(s.regs), s.status);
    EXPECT_EQ(held_guid("41"), s.guid_41);
    EXPECT_EQ(held_guid("42"), s.guid_42);
    EXPECT_EQ(held_guid("43"), s.guid_43);
  }
}

}  // namespace
}  // namespace qx::testing
