/*
 * Pins down two guarded records shared by the application: the time window in which a posting
 * counts as recent, and the stream registry's handling of ids, replaced entries and release of
 * running flags.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "application/auditor/stream_registry.hpp"
#include "application/uploads/posting_state.hpp"

namespace qx::app {
namespace {

using std::chrono::seconds;

TEST(PostingState, PostedRecentlyMeansWithinTheLast45Seconds) {
  Guarded<PostingState> posting;
  const ports::UtcTime t0{seconds{1'765'000'000}};
  EXPECT_FALSE(posted_recently(posting, t0));  // nothing posted yet
  posting.with([&](PostingState& p) { p.push_started_at = t0; });
  // The window excludes its end: 44 seconds after the start is still recent, 45 is not.
  const std::vector<std::pair<seconds, bool>> cases = {
      {seconds{0}, true}, {seconds{44}, true}, {seconds{45}, false}, {seconds{300}, false}};
  for (const auto& [after, recent] : cases)
    EXPECT_EQ(posted_recently(posting, t0 + after), recent) << after.count();
}

TEST(StreamRegistry, RegisterFindRemoveAndTakeAll) {
  Guarded<StreamRegistry> registry;
  auto [a, flag_a] = register_stream(registry, 7);
  auto [b, flag_b] = register_stream(registry, std::nullopt);
  EXPECT_EQ(a.size(), 36u);
  EXPECT_NE(a, b);
  EXPECT_TRUE(flag_a->load());

  {
    // The found entry shares ownership of flag_a, so this block must close before the use count is
    // checked below.
    const auto found = registry.with([&](const StreamRegistry& r) { return r.find(a); });
    ASSERT_TRUE(found);
    EXPECT_EQ(found->running, flag_a);
    EXPECT_EQ(found->company_id, 7);
  }

  // Replacing an entry releases the old one.
  auto other = std::make_shared<std::atomic<bool>>(true);
  registry.with([&](StreamRegistry& r) { r.insert(a, {other, 8}); });
  // Only the test's own pointer is left, which shows that the replaced entry was dropped.
  EXPECT_EQ(flag_a.use_count(), 1);

  EXPECT_TRUE(registry.with([&](StreamRegistry& r) { return r.remove(b).has_value(); }));
  EXPECT_FALSE(registry.with([&](StreamRegistry& r) { return r.remove(b).has_value(); }));
  // Stream b is already removed and a was replaced rather than added twice, so one entry remains,
  // carrying the new flag.
  const auto all = registry.with([](StreamRegistry& r) { return r.take_all(); });
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].running, other);
  EXPECT_EQ(registry.with([](const StreamRegistry& r) { return r.size(); }), 0u);
}

}  // namespace
}  // namespace qx::app
