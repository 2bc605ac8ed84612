// The pure rules of reconciliation: the retry policy of a failed manifest send, the chunking of
// a manifest, the filters passed to the cloud, the re-import's day and run outcome.
#include <gtest/gtest.h>

#include "application/recon/manifest_sender.hpp"
#include "application/recon/recon_commands.hpp"

namespace qx::app::recon {
namespace {

using ports::CloudError;

// Each case gives the failure, the failures counted before it, and the exact decision expected,
// including whether the attempt counts.
TEST(ManifestRetryPolicy, BacksOffCountsAndRefusesByKind) {
  struct Case {
    CloudError error;
    std::uint32_t attempts;
    ManifestDecision want;
  };
  // The pairs sit on the limits: 6 and 7 attempts lie either side of the 3600 s cap (1920, then
  // 3840 cut), 40 checks the limited shift, and a rejection turns from a 240 s retry at 3 into a
  // refusal at 4. The throttles cover the lower bound, a plain value, one too big for a signed
  // integer and one above the 30-day cap.
  const std::vector<Case> cases = {
      {CloudError::network("down"), 0, ManifestRetry{30, true}},
      {CloudError::network("down"), 2, ManifestRetry{120, true}},
      {CloudError::decode("bad"), 6, ManifestRetry{1920, true}},
      {CloudError::not_found(), 7, ManifestRetry{3600, true}},
      {CloudError::network("down"), 40, ManifestRetry{3600, true}},
      {CloudError::unauthenticated(), 9, ManifestRetry{300, false}},
      {CloudError::throttled(0), 3, ManifestRetry{1, false}},
      {CloudError::throttled(45), 3, ManifestRetry{45, false}},
      {CloudError::throttled(~0ull), 3, ManifestRetry{30, false}},
      // A throttle too far off to add to the clock is capped, never dropped.
      {CloudError::throttled(1ull << 62), 0, ManifestRetry{30ull * 24 * 3600, false}},
      {CloudError::rejected("no such link"), 3, ManifestRetry{240, true}},
      {CloudError::rejected("no such link"), 4, ManifestRefused{"no such link"}},
      {CloudError::conflict("QX-X", "run already closed"), 5,
       ManifestRefused{"run already closed"}},
      {CloudError::conflict("QX-X", "run already closed"), 1, ManifestRetry{60, true}},
  };
  // EXPECT lets the remaining cases run after a mismatch, and the message names the one that
  // failed.
  for (const auto& c : cases)
    EXPECT_EQ(manifest_retry_policy(c.error, c.attempts), c.want)
        << c.error.debug() << " after " << c.attempts;
}

// Ids carry their index, so a test can tell where a slice starts and not just how long it is.
// Without `centres` the optional stays unset, which differs from an empty list.
push::RunManifest manifest_of(std::size_t vouchers, std::size_t balances, bool centres) {
  push::RunManifest m;
  m.header.run_key = "run-1";
  m.header.tally_company_guid = "guid-abc";
  m.header.integration_id = 77;
  for (std::size_t i = 0; i < vouchers; ++i)
    m.vouchers.push_back({.external_id = "v" + std::to_string(i)});
  for (std::size_t i = 0; i < balances; ++i)
    m.balances.push_back({.ledger_guid = "l" + std::to_string(i)});
  if (centres)
    m.cost_centres = std::vector<ports::ManifestCostCentre>{{.guid = "c1", .name = "Pune"}};
  return m;
}

TEST(ManifestChunk, SlicesEachListByFiveHundredAndSendsCostCentresOnce) {
  // 1001 is the smallest count that needs a third chunk (500, 500, 1), while 20 balances run out
  // within the first.
  const auto m = manifest_of(1001, 20, true);
  const auto c1 = manifest_chunk(m, 1), c2 = manifest_chunk(m, 2), c3 = manifest_chunk(m, 3);
  EXPECT_EQ(c1.run_key, "run-1");
  EXPECT_EQ(c2.integration_id, 77);
  EXPECT_EQ(c3.chunk_no, 3u);
  EXPECT_EQ(c1.vouchers.size(), 500u);
  // Chunk 2 starts at 500 * (2 - 1), so "v500" shows that no entry is repeated or skipped at the
  // boundary.
  EXPECT_EQ(c2.vouchers.front().external_id, "v500");
  EXPECT_EQ(c3.vouchers.size(), 1u);
  EXPECT_EQ(c1.balances.size(), 20u);
  EXPECT_TRUE(c2.balances.empty());
  // ASSERT, because the next lines dereference both optionals.
  ASSERT_TRUE(c1.cost_centres && c2.cost_centres);
  EXPECT_EQ(c1.cost_centres->size(), 1u);
  EXPECT_TRUE(c2.cost_centres->empty());
  EXPECT_FALSE(manifest_chunk(manifest_of(3, 0, false), 1).cost_centres);
}

TEST(ReconFilterPairs, DropsBlankKeysAndValuesAndKeepsTheRestAsGiven) {
  EXPECT_TRUE(recon_filter_pairs(std::nullopt).empty());
  // One pair has a blank value and one an empty key; " a " shows that surviving values are not
  // trimmed.
  Filters f = std::map<std::string, std::string>{
      {"state", "  "}, {"", "x"}, {"bucket", " a "}, {"per_page", "20"}};
  EXPECT_EQ(recon_filter_pairs(f), (ports::QueryPairs{{"bucket", " a "}, {"per_page", "20"}}));
}

TEST(ReimportDay, ReadsTheFirstTenBytesAsADay) {
  using std::chrono::year, std::chrono::month, std::chrono::day;
  EXPECT_EQ(reimport_day("2024-04-01T00:00:00Z"),
            std::chrono::year_month_day(year(2024), month(4), day(1)));
  EXPECT_EQ(reimport_day("2026-11-07"), std::chrono::year_month_day(year(2026), month(11), day(7)));
  EXPECT_FALSE(reimport_day("07/11/2026"));
  // Has the right shape but names no real calendar day, so the form alone is not enough.
  EXPECT_FALSE(reimport_day("2026-02-30"));
  EXPECT_FALSE(reimport_day(std::nullopt));
  // The 10th byte does not end a character: the whole text is read, and does not parse.
  EXPECT_FALSE(reimport_day("2026-11-0\xc3\xa9"));
}

TEST(ReconRunStatus, RunningUntilTheRunSettlesThenItsCounts) {
  const auto id = Uuid::new_v4();
  // Every count that goes into `applied` is non-zero, so leaving one out would change the 11.
  push::RunSummary s{
      .new_records = 3, .restored = 1, .updated = 2, .unchanged = 4, .held = 1, .failed = 2};
  s.state = push::RunState::DoneWithErrors;
  EXPECT_EQ(recon_run_status(id, s), (ReimportOutcome{id.to_string(), "done_with_errors", 11, 2}));
  // Only the state changes; the zeros expected next show that counts already present are withheld
  // while the run is going.
  s.state = push::RunState::Running;
  EXPECT_EQ(recon_run_status(id, s), (ReimportOutcome{id.to_string(), "running", 0, 0}));
}

}  // namespace
}  // namespace qx::app::recon
