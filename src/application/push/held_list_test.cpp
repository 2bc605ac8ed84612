/*
 * Checks the held list's three steps on small hand-made sets: which rows count as live, which
 * stored entries survive a run, and how the rest is counted. One stored list is built so that each
 * entry meets a different rule, and the cases vary the sync mode and the sets around it.
 */
#include "application/push/held_list.hpp"

#include <gtest/gtest.h>

namespace qx::app::push {
namespace {

HeldVoucher held(std::string kind, std::string type, std::int64_t alterid = 1) {
  return {.kind = std::move(kind),
          .voucher_type = std::move(type),
          .alterid = alterid,
          .date = "2026-11-20"};
}

// Sets only the fields collect_record_names reads; the others keep their defaults.
ports::TallyVoucher row(std::string guid, bool cancelled = false, bool optional = false) {
  ports::TallyVoucher v;
  v.guid = std::move(guid);
  v.is_cancelled = cancelled;
  v.is_optional = optional;
  return v;
}

TEST(HeldList, LiveGuidsLeaveOutCancelledAndOptionalRowsAndCompareExactly) {
  const std::vector<ports::TallyVoucher> rows = {
      row("a"),  row("b", true), row("c", false, true), row("d", true, true), row("a"), row("A"),
      row("a "), row("")};
  // Rows b, c and d drop out for either flag or both, and the second a merges with the first. The
  // differing case, the trailing space and the empty GUID each stay as their own entry.
  EXPECT_EQ(collect_record_names(rows), (TextSet{"a", "A", "a ", ""}));
  EXPECT_TRUE(collect_record_names({}).empty());
}

TEST(HeldList, MergeKeepsLiveOrReleasedEntriesDropsSentOnesAndTakesNewlyHeld) {
  using Map = std::map<std::string, HeldVoucher>;
  // Each key names the rule it meets; LIVE differs from live only in case, so it counts as not
  // live and falls out in every case below.
  const Map stored = {{"live", held("order", "Sales Order", 1)},
                      {"gone", held("stock", "Stock Journal", 2)},
                      {"sent", held("unknown_type", "Odd", 3)},
                      {"released", held("awaiting_number", "Sales", 4)},
                      {"released-gone", held("order", "Sales Order", 5)},
                      {"LIVE", held("order", "Sales Order", 6)}};
  const TextSet live = {"live", "sent", "released", "new", "again"};
  const TextSet sent = {"sent", "released", "released-gone"};
  // Both released GUIDs are also in sent, and released-gone is missing from live, so they survive
  // only if release outranks the other two sets.
  const TextSet released = {"released", "released-gone"};
  // new has no stored entry and is added; live has one of kind order, which must turn into
  // awaiting_number.
  const Map newly = {{"new", held("stock", "Material In", 7)},
                     {"live", held("awaiting_number", "Sales", 8)}};
  struct Case {
    const char* what;
    Map stored;
    bool full_resync;
    Map newly;
    TextSet sent, released, live;
    std::vector<std::string> guids;  // of the answer, in key order
    std::string live_kind;           // the kind under "live" when it is in the answer
  };
  // In the first case gone and LIVE fall out as not live and sent as sent, the two released
  // entries stay, and the newly held pair goes in on top. In the cases with an empty stored list
  // the released GUIDs bring nothing back: release protects an entry but does not create one.
  const Case cases[] = {
      {"a run keeps live unsent and released entries; newly held replace",
       stored,
       false,
       newly,
       sent,
       released,
       live,
       {"live", "new", "released", "released-gone"},
       "awaiting_number"},
      {"a full re-sync keeps only the released entries",
       stored,
       true,
       {},
       sent,
       released,
       live,
       {"released", "released-gone"},
       ""},
      {"a full re-sync without released or newly held keeps nothing",
       stored,
       true,
       {},
       sent,
       {},
       live,
       {},
       ""},
      {"nothing sent takes nothing out",
       stored,
       false,
       {},
       {},
       {},
       live,
       {"live", "released", "sent"},
       "order"},
      {"no released: a sent entry goes", stored, false, {}, sent, {}, live, {"live"}, "order"},
      {"nothing live or released: the answer is newly held",
       stored,
       false,
       newly,
       sent,
       {},
       {},
       {"live", "new"},
       "awaiting_number"},
      {"an empty stored list gives newly held",
       {},
       false,
       newly,
       sent,
       released,
       live,
       {"live", "new"},
       "awaiting_number"},
      {"an empty stored list on a full re-sync gives newly held",
       {},
       true,
       newly,
       sent,
       released,
       live,
       {"live", "new"},
       "awaiting_number"},
  };
  for (const auto& c : cases) {
    // The case is const, so the maps are copied into the call and the shared stored and newly stay
    // whole for the next case.
    auto out =
        take_records_by_key_sets(c.stored, c.full_resync, c.newly, c.sent, c.released, c.live);
    std::vector<std::string> guids;
    // A std::map walks its keys in byte order, so the expected lists have to be written sorted.
    for (const auto& [g, v] : out) guids.push_back(g);
    EXPECT_EQ(guids, c.guids) << c.what;
    // The kind is checked only when live survived, so cases that drop it leave live_kind empty.
    if (auto it = out.find("live"); it != out.end()) {
      EXPECT_EQ(it->second.kind, c.live_kind) << c.what;
    }
  }
}

TEST(HeldList, RemainingSummaryCountsUnreleasedEntriesByKindAndType) {
  HeldVouchers list;
  // Entry 7 has a kind that is no hold reason. It must show up in no count, neither beside the
  // others nor when it is the only one left.
  list.vouchers = {{"1", held("order", "Sales Order")},     {"2", held("order", "Sales Order")},
                   {"3", held("stock", "Material In")},     {"4", held("unknown_type", "Odd")},
                   {"5", held("awaiting_number", "Sales")}, {"6", held("awaiting_number", "Sales")},
                   {"7", held("parked", "Sales")}};
  HeldSummary want;
  want.order = {{"Sales Order", 1}};
  want.stock = {{"Material In", 1}};
  want.unknown_type = {{"Odd", 1}};
  want.awaiting_number = {{"Sales", 1}};
  // Releasing 2 and 6 takes one of two Sales Order entries and one of two awaiting Sales entries,
  // leaving 1 in each count.
  EXPECT_EQ(remaining_held_summary(list, {"2", "6"}), want);
  EXPECT_EQ(remaining_held_summary(list, {"1", "2", "3", "4", "5", "6"}), HeldSummary{});
}

}  // namespace
}  // namespace qx::app::push
