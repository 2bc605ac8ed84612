// The claim renewal while Tally imports and the failure reports, against the fake cloud: the
// claim is sent again while the renewal runs and never after it is stopped; a report carries the
// error's detail or its display text and this computer's id, and a cloud that is down only
// leaves a warning.
#include "application/uploads/claim_renewal.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "adapters/cloud/cloud_client.hpp"
#include "adapters/cloud/uploads_client.hpp"
#include "common/runtime.hpp"
#include "telemetry/capture.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_cloud_push.hpp"
#include "testing/memory_vault.hpp"

namespace qx::app::uploads {
namespace {

using namespace std::chrono_literals;

// Runs the real uploads gateway against a fake cloud, with the background tasks on the fixture's
// own runtime. The tests watch the effects from their own thread, through the cloud's recorded
// requests or the captured log.
class Claims : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto user = cloud_.add_user({.email = "asha@acme.in", .password = "pw"});
    company_ = cloud_.add_company(user, {.name = "Acme Traders", .company_seo = "acme"}, true);
    token_ = cloud_.sign_in(user).first;
    // Stored in advance so that the device id in a report is a known value the tests can compare
    // with.
    vault_->put("app.machine_id", "dev-1");
    AppState::Adapters a;
    a.vault = vault_;
    a.uploads =
        std::make_shared<adapters::cloud::CloudUploadsGateway>(*adapters::cloud::new_cloud_client(
            adapters::cloud::CloudConfig{.base_url = cloud_.base_url()}));
    state_ = AppState::create(std::move(a));
  }
  // Counts by path alone, over the requests recorded since the last clear. Each comparison adds 0
  // or 1.
  std::size_t claims() const {
    std::size_t n = 0;
    for (const auto& r : cloud_.requests()) n += r.path == "/api/v1/tally/push_registrations/claim";
    return n;
  }
  // Polls every 10 ms and gives up after 60 s. The long limit costs nothing when the condition
  // comes true early and spares slow machines a false failure; the final call reports the state at
  // the end.
  template <class F>
  bool eventually(F done) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    return done();
  }

  qx::testing::FakeCloud cloud_;
  std::shared_ptr<qx::testing::MemoryVault> vault_ = std::make_shared<qx::testing::MemoryVault>();
  std::int64_t company_ = 0;
  std::string token_;
  AppStatePtr state_;
  // Declared last and so destroyed first, while the state and the fake cloud its tasks use still
  // exist.
  Runtime runtime_{1};
};

TEST_F(Claims, TheClaimIsSentAgainWhileTheRenewalRunsAndNeverOnceStopped) {
  const ports::PushClaimRequest claim{.integration_id = 17,
                                      .resource_type = "PurchaseInvoice",
                                      .record_id = "981",
                                      .device_id = "dev-1"};
  {
    // 20 ms stands in for the default 120 s, so several renewals fit into a short test.
    auto renewal = spawn_claim_renewal(state_, token_, company_, claim, runtime_.executor(), 20ms);
    // Two sends are needed: one would not show that the task goes round its loop.
    ASSERT_TRUE(eventually([&] { return claims() >= 2; }));
  }  // dropped: stopped
  const auto sent = claims();
  std::this_thread::sleep_for(100ms);
  // A send may already have passed its stop check when the handle was dropped, hence the one
  // extra. The 100 ms pause spans five intervals, so a task that was still running would normally
  // go over the limit.
  EXPECT_LE(claims(), sent + 1) << "at most the one already on its way";
  const auto body =
      Json::parse(cloud_.last_request("POST", "/api/v1/tally/push_registrations/claim").body);
  EXPECT_EQ(body["record_id"], "981");
  EXPECT_EQ(body["device_id"], "dev-1");

  // Stopped before its first wait ends: nothing is sent.
  cloud_.server().clear_requests();
  // With a wait of one hour the timer cannot run out during the test, so only `stop` can wake the
  // task.
  auto quick = spawn_claim_renewal(state_, token_, company_, claim, runtime_.executor(), 1h);
  quick.stop();
  EXPECT_EQ(claims(), 0u);
}

TEST_F(Claims, ARenewalTheCloudRefusesIsOnlyLoggedAndSentAgainAtTheNextTurn) {
  const ports::PushClaimRequest claim{.integration_id = 17,
                                      .resource_type = "SalesInvoice",
                                      .record_id = "52",
                                      .device_id = "dev-1"};
  // `cloud_holds` puts the fake cloud into the state that causes the refusal, and `other` is the
  // start of the text expected in the warning.
  struct Case {
    const char* name;
    std::function<void(qx::testing::FakePushState&)> cloud_holds;
    std::string other;  // how the warning names the answer
  };
  const Case cases[] = {
      {"another computer holds the claim",
       [](qx::testing::FakePushState& push) {
         // The claim's device is dev-2 while the renewal sends dev-1, so the record counts as
         // taken elsewhere.
         push.claims[{"SalesInvoice", "52"}] = {.device_id = "dev-2", .expires_at = 1'900'000'000};
       },
       "ClaimedElsewhere"},
      {"the Tally link is another company's",
       [&](qx::testing::FakePushState& push) {
         // Removes the claim left by the first case, so that the company mismatch is the only
         // reason to refuse.
         push.claims.clear();
         // Any id other than `company_` would do; the offset guarantees a different one.
         push.integration_companies["17"] = company_ + 1000;
       },
       "OtherCompany"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cloud_.with_state([&](qx::testing::FakeCloudState& st) {
      c.cloud_holds(st.area<qx::testing::FakePushState>());
    });
    cloud_.server().clear_requests();
    // A new capture for each case keeps the first case's warnings out of the second's count. It is
    // set up before the renewal starts so that no warning is missed.
    telemetry::LogCapture logs;
    auto renewal = spawn_claim_renewal(state_, token_, company_, claim, runtime_.executor(), 20ms);
    auto warnings = [&] {
      std::vector<Json> out;
      for (const auto& r : logs.records_for("qx_push"))
        if (r["fields"]["message"] == "could not renew the claim while Tally imports")
          out.push_back(r);
      return out;
    };
    // A second warning proves that a refusal did not end the task.
    ASSERT_TRUE(eventually([&] { return warnings().size() >= 2; })) << "it tries again";
    renewal.stop();
    const auto w = warnings();
    EXPECT_EQ(w[0]["level"], "WARN");
    EXPECT_EQ(w[0]["fields"]["record_id"], "52");
    // Only the beginning is compared, because ClaimedElsewhere is followed by its fields in
    // braces.
    EXPECT_TRUE(w[0]["fields"]["other"].get<std::string>().starts_with(c.other))
        << w[0]["fields"]["other"];
  }
}

TEST_F(Claims, AReportCarriesTheDetailOrTheDisplayTextAndAFailedOneIsOnlyLogged) {
  // The two errors take the two branches of `failure_message`: invalid input sends its detail,
  // unreachable Tally its display text.
  const AppError refused = AppError::invalid_input("QX-UPLOAD-TALLY-PUSH", "Tally refused it.");
  const AppError away = AppError::tally_unreachable("QX-TALLY-UNREACHABLE");
  spawn_push_failure_report(state_, token_, company_, PostingKind::CreditNote, "41", refused,
                            runtime_.executor());
  spawn_payment_failure_report(state_, token_, company_, "77", away, runtime_.executor());
  // The spawners return at once, so both reports have to be waited for before they are read.
  ASSERT_TRUE(
      eventually([&] { return qx::testing::fake_push_state(cloud_).failure_reports.size() == 2; }));
  auto reports = qx::testing::fake_push_state(cloud_).failure_reports;
  // The two tasks may arrive in either order. Sorting by record id puts "41" at index 0 and "77"
  // at index 1.
  std::ranges::sort(reports, {}, [](const Json& r) { return r["record_id"].get<std::string>(); });
  EXPECT_EQ(reports[0]["resource_type"], "CreditNote");
  EXPECT_EQ(reports[0]["message"], "Tally refused it.");
  EXPECT_EQ(reports[0]["code"], "QX-UPLOAD-TALLY-PUSH");
  EXPECT_EQ(reports[0]["device_id"], "dev-1");
  EXPECT_EQ(reports[1]["resource_type"], "InvoicePayment");
  EXPECT_EQ(reports[1]["message"], away.display());

  // Scripted only now, after both earlier reports have arrived, so the 503 meets the third one.
  cloud_.script("POST", "/api/v1/tally/push_registrations/failure", {.status = 503, .body = ""});
  telemetry::LogCapture logs;
  spawn_payment_failure_report(state_, token_, company_, "78", refused, runtime_.executor());
  // Nothing is returned to the caller on failure, so the warning with payment "78" is the only
  // sign to wait for.
  ASSERT_TRUE(eventually([&] {
    for (const auto& r : logs.records_for("qx_push"))
      if (r["fields"]["message"] == "could not record the payment push failure with Quorvane")
        return r["fields"]["payment"] == "78";
    return false;
  }));
}

}  // namespace
}  // namespace qx::app::uploads
