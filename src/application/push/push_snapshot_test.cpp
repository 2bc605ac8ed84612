/*
 * Pins the exact keys, and their order, that the snapshot writes for one clean finished batch and
 * for no run at all. Both tests work without a store: the first calls build_push_snapshot on a
 * hand-made row, the second idle_snapshot. A member added, dropped or moved in either function
 * fails here.
 */
#include "application/push/push_snapshot.hpp"

#include <gtest/gtest.h>

namespace qx::app::push {
namespace {

using ports::BatchState;

// Lists keys as they are stored, so one comparison checks presence, absence and order together.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> out;
  for (const auto& [k, v] : object.items()) out.push_back(k);
  return out;
}

// A finished run with no failures, no origin record, no skips, no pause and no cancel.
TEST(PushSnapshotForm, ACleanRunWritesItsCountersAndLeavesTheRestOut) {
  const auto session = Uuid::parse("0193c1a2-7b3e-7f01-8a2c-5d9e0f112233");
  ASSERT_TRUE(session);
  ports::PushBatch b;
  b.session_id = *session;
  b.resource_type = "account";
  // The fourth dash-separated field, the second "account", becomes the group's subtype.
  b.batch_key = "tally-1a2b3c4d-account-account-001-10";
  b.state = BatchState::Done;
  b.dispatch_status = "completed";
  b.total_records = 3;
  b.c_created = 3;
  // The row has no sent_at, updated_at or replayed_at, so the keys drawn from them must be missing
  // below, while started_at stays because created_at is not optional.
  const Json snap = build_push_snapshot(*session, {b});

  EXPECT_EQ(keys_of(snap),
            (std::vector<std::string>{"session_id", "state", "groups", "summary", "total",
                                      "applied", "failed", "skipped", "in_progress", "started_at",
                                      "sent_batches", "sent_records", "unsent_records",
                                      "records_answered", "batches_answered"}));
  // Holds the counters to an unsigned type; a signed integer in the builder would fail here even
  // with the right value.
  for (const char* k :
       {"sent_batches", "sent_records", "unsent_records", "records_answered", "batches_answered"})
    EXPECT_TRUE(snap[k].is_number_unsigned()) << k;
  // A Done batch is neither under way nor waiting, so its 3 records appear in neither figure.
  EXPECT_EQ(snap["sent_batches"], 0);
  EXPECT_EQ(snap["unsent_records"], 0);

  ASSERT_EQ(snap["groups"].size(), 1u);
  const Json& g = snap["groups"][0];
  EXPECT_EQ(keys_of(g), (std::vector<std::string>{
                            "resource_type", "subtype", "label", "state", "total", "batches_total",
                            "batches_done", "counts", "errors", "held", "warnings", "unfinished",
                            "master", "batches_sending", "records_answered"}));
  // Empty lists must be [] and not null.
  for (const char* k : {"errors", "held", "warnings", "unfinished"})
    EXPECT_EQ(g[k], Json::array()) << k;
  EXPECT_EQ(keys_of(g["counts"]),
            (std::vector<std::string>{"created", "updated", "skipped", "failed", "deleted",
                                      "restored", "skipped_deleted", "held"}));
  EXPECT_EQ(g["counts"]["created"], 3);
  EXPECT_EQ(g["master"], true);
}

// No run yet: every counter present with 0, nothing optional written.
TEST(PushSnapshotForm, TheIdleSnapshot) {
  // There is no session_id among these keys: the AppState form of push_state relies on its
  // absence.
  const Json idle = idle_snapshot();
  EXPECT_EQ(keys_of(idle),
            (std::vector<std::string>{"state", "groups", "summary", "total", "applied", "failed",
                                      "skipped", "in_progress", "sent_batches", "sent_records",
                                      "unsent_records", "records_answered", "batches_answered"}));
  EXPECT_EQ(idle["state"], "idle");
  EXPECT_EQ(idle["groups"], Json::array());
}

}  // namespace
}  // namespace qx::app::push
