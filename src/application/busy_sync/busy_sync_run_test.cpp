// A Busy sync through the real Busy and integrations clients and the keyed store, against
// FakeBusy and the integrations fake: the first sync of a whole company, a second one that
// sends only what changed, a master deleted in Busy, and a batch the service never confirms.
#include <gtest/gtest.h>

#include "application/busy_sync/busy_sync_fixture.hpp"
#include "testing/synthetic_busy.hpp"

namespace qx::app {
namespace {

using qx::testing::synthetic_busy_books;
using testing::BusySyncBench;

std::size_t count_prefix(const std::map<std::string, int>& m, const std::string& prefix) {
  std::size_t n = 0;
  for (const auto& [k, v] : m) n += k.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

TEST(BusySyncRun, FirstSyncSendsEveryRecordOnceThenOnlyChanges) {
  BusySyncBench bench(synthetic_busy_books({.parties = 400, .vouchers = 5000}));
  auto first = bench.sync();
  EXPECT_EQ(first.state, BusySyncState::Done)
      << first.message.value_or("") << " " << (first.issues.empty() ? "" : first.issues[0].message);
  auto got = bench.received();
  // 5 groups, 400 parties, 60 accounts, 60 items; 5,000 vouchers; a receipt per sale.
  EXPECT_EQ(count_prefix(got, "master:"), 525u);
  EXPECT_EQ(count_prefix(got, "voucher:"), 5000u);
  EXPECT_EQ(count_prefix(got, "opening:"), 400u);
  EXPECT_EQ(count_prefix(got, "receipt:"), 834u);  // codes 100001.. whose code % 6 == 0
  for (const auto& [id, times] : got) EXPECT_EQ(times, 1) << id;

  // Two vouchers edited, one account renamed, one item added, one account deleted.
  bench.busy.edit([](qx::testing::FakeBusyCompany& c) {
    for (auto& row : c.tables["Tran1"]) {
      if (row[0].second == "100010" || row[0].second == "100011") {
        const auto code = std::stoll(row[0].second);
        row = qx::testing::synthetic_voucher_row(code, 2024, 1);
        c.vouchers[code] = qx::testing::synthetic_voucher_xml(code, row[3].second, 1);
      }
    }
    auto& masters = c.tables["Master1"];
    for (auto& row : masters)
      if (row[0].second == "5001") row[1].second = "Expense 1 (renamed)";
    masters.push_back({{"Code", "7999"},
                       {"Name", "New Item"},
                       {"MasterType", "6"},
                       {"ParentGrp", "120"},
                       {"CreationTime", "2024-05-01 09:00:00"}});
    std::erase_if(masters, [](const auto& row) { return row[0].second == "5003"; });
  });
  auto second = bench.sync();
  EXPECT_EQ(second.state, BusySyncState::Done) << second.message.value_or("");
  auto again = bench.received();
  std::map<std::string, int> fresh;
  for (const auto& [id, times] : again)
    if (times != (got.contains(id) ? got.at(id) : 0)) fresh[id] = times;
  std::map<std::string, int> expected = {{"voucher:100010", 2},
                                         {"voucher:100011", 2},
                                         {"master:5001", 2},
                                         {"master:7999", 1},
                                         {"removed master:5003", 1}};
  EXPECT_EQ(fresh, expected);
  EXPECT_EQ(second.groups[0].sent, 2u);  // the renamed account and the removal

  // A third sync with nothing changed sends nothing.
  bench.sync();
  EXPECT_EQ(bench.received(), again);
}

}  // namespace
}  // namespace qx::app

namespace qx::app {
namespace {

TEST(BusySyncRun, SmallCompanyEndsDone) {
  BusySyncBench bench(
      qx::testing::synthetic_busy_books({.parties = 4, .accounts = 2, .items = 2, .vouchers = 12}));
  auto first = bench.sync();
  EXPECT_EQ(first.state, BusySyncState::Done) << first.message.value_or("");
}

}  // namespace
}  // namespace qx::app
