/*
 * Pins down the outward forms of AppError and the properties of its correlation ids. A table
 * compares the exact IPC text and display sentence for each kind, with the changing id masked. The
 * id tests then check the UUID layout and timestamp, the order within one thread and across
 * threads that share a lock, and uniqueness when threads run without one.
 */
#include "application/app_error.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qx::app {
namespace {

// The IPC text with the correlation id written as CID, so rows can be compared exactly.
std::string ipc_text(AppError e) {
  // The id is copied out before the error is moved into the conversion, as it is needed afterwards
  // to find its place in the text.
  const std::string id = e.correlation_id();
  std::string text = to_compact(app_error_into_invoke_error(std::move(e)));
  const auto at = text.find(id);
  // Without the guard, a missing id would make replace throw; with it, the unmasked text simply
  // fails the comparison.
  if (at != std::string::npos) text.replace(at, id.size(), "CID");
  return text;
}

struct Row {
  AppError error;
  std::string ipc;
  std::string display;
};

// Comparing whole strings also checks key order and the absence of extra keys, which a lookup key
// by key would miss.
TEST(AppError, IpcObjectAndDisplayOfEveryKind) {
  std::vector<Row> rows = {
      {AppError::tally_unreachable("QX-TALLY-NET-001"),
       R"({"code":"QX-TALLY-NET-001","correlation_id":"CID","type":"tally_unreachable"})",
       "Tally is not reachable. Open Tally and ensure 'Send from Tally' on port 9000 is enabled."},
      {AppError::tally_protocol("QX-TALLY-PROTO", "XML parse error: eof"),
       R"({"code":"QX-TALLY-PROTO","correlation_id":"CID","detail":"XML parse error: eof","type":"tally_protocol"})",
       "Tally returned an unexpected response."},
      {AppError::unauthenticated("QX-AUTH-401"),
       R"({"code":"QX-AUTH-401","correlation_id":"CID","type":"unauthenticated"})",
       "Please sign in to Quorvane to continue."},
      {AppError::cloud_unavailable("QX-INT-NET"),
       R"({"code":"QX-INT-NET","correlation_id":"CID","type":"cloud_unavailable"})",
       "Quorvane is temporarily unavailable. We'll retry automatically."},
      {AppError::cloud_failed("QX-INT-5XX", "down"),
       R"({"code":"QX-INT-5XX","correlation_id":"CID","detail":"down","type":"cloud_error"})",
       "Quorvane services failed: down"},
      {AppError::invalid_input("QX-UPLOAD-REJECTED", "No file."),
       R"({"code":"QX-UPLOAD-REJECTED","correlation_id":"CID","detail":"No file.","type":"invalid_input"})",
       "Invalid input: No file."},
      // An empty detail is still carried.
      {AppError::invalid_input_with("QX-UPLOAD-REJECTED", ""),
       R"({"code":"QX-UPLOAD-REJECTED","correlation_id":"CID","detail":"","type":"invalid_input"})",
       "Invalid input: "},
      {AppError::link_occupied("QX-INT-OCCUPIED", "Held elsewhere.", "Acme Traders", 42),
       R"({"code":"QX-INT-OCCUPIED","correlation_id":"CID","detail":"Held elsewhere.","integration_id":42,"tally_company_name":"Acme Traders","type":"link_occupied"})",
       "Held elsewhere."},
      // An unknown holder name is null, never omitted; the id stays a number.
      {AppError::link_occupied("QX-INT-OCCUPIED", "Held.", std::nullopt, -7),
       R"({"code":"QX-INT-OCCUPIED","correlation_id":"CID","detail":"Held.","integration_id":-7,"tally_company_name":null,"type":"link_occupied"})",
       "Held."},
      {AppError::internal("QX-INT-DECODE"),
       R"({"code":"QX-INT-DECODE","correlation_id":"CID","type":"internal"})",
       "Something went wrong. Code: QX-INT-DECODE"},
  };
  // The loop takes rows by non-const reference because the error is moved out of its row. The
  // display check must therefore come first, while the error is still whole.
  for (auto& row : rows) {
    EXPECT_EQ(row.error.display(), row.display);
    EXPECT_EQ(ipc_text(std::move(row.error)), row.ipc);
  }
}

// CloudFailed is used because its tag differs from its name, so a tag derived from the enumerator
// would be noticed.
TEST(AppError, CodeReadableWithoutKnowingTheKind) {
  const auto e = AppError::cloud_failed("QX-INT-5XX", "x");
  EXPECT_EQ(e.code(), "QX-INT-5XX");
  EXPECT_EQ(e.tag(), "cloud_error");
}

TEST(CorrelationId, LowerCaseVersion7InTheHyphenatedForm) {
  // "QX-X" is the shortest code QxCode accepts: four characters and the terminator make N = 5. The
  // id is copied by auto, so it outlives the temporary error.
  const auto id = AppError::internal("QX-X").correlation_id();
  ASSERT_EQ(id.size(), 36u) << id;
  for (std::size_t i = 0; i < id.size(); ++i) {
    // The groups have 8, 4, 4, 4 and 12 digits, which puts the hyphens at 8, 13, 18 and 23 and
    // gives 36 characters in all.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ(id[i], '-') << id;
    } else {
      EXPECT_TRUE((id[i] >= '0' && id[i] <= '9') || (id[i] >= 'a' && id[i] <= 'f')) << id;
    }
  }
  // Index 14 opens the third group and holds the version digit; index 19 opens the fourth, where
  // the top two bits are 10, leaving 8, 9, a or b.
  EXPECT_EQ(id[14], '7') << id;
  EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;  // RFC 9562 variant
  // Its leading 48 bits are the current Unix time in milliseconds.
  const auto ms = std::stoull(id.substr(0, 8) + id.substr(9, 4), nullptr, 16);
  // The clock is read after the id was made, so the id's time may not lie ahead of it. The 5000 ms
  // below leave room for a slow machine.
  const auto now =
      static_cast<unsigned long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
  EXPECT_LE(ms, now);
  EXPECT_GT(ms + 5000, now);
}

TEST(CorrelationId, IdsSortInTheOrderMadeWithinOneMillisecond) {
  std::vector<std::string> ids;
  for (int i = 0; i < 20000; ++i) ids.push_back(new_correlation_id());
  // Thousands of ids fall in each millisecond here; each must still sort after the last.
  for (std::size_t i = 1; i < ids.size(); ++i) ASSERT_LT(ids[i - 1], ids[i]) << i;
  // Counts neighbours with an equal timestamp. The first 13 characters are 8 digits, a hyphen and
  // 4 digits, which is the whole 48-bit millisecond part.
  std::size_t same_ms = 0;
  for (std::size_t i = 1; i < ids.size(); ++i)
    if (ids[i - 1].substr(0, 13) == ids[i].substr(0, 13)) ++same_ms;
  // If no two ids shared a millisecond, the order check above would have tested only the clock, so
  // at least one such pair is required.
  EXPECT_GT(same_ms, 0u);
}

TEST(CorrelationId, IdsFromSeveralThreadsSortAsMade) {
  // Each thread takes the same lock around making an id and appending it, so the vector holds
  // the ids in the order they were made across all threads.
  std::mutex mu;
  std::vector<std::string> made;
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 3000; ++i) {
        // The lock has to cover both making and appending; otherwise another thread could append a
        // later id in between and the vector would not show the order made.
        std::lock_guard lk(mu);
        made.push_back(new_correlation_id());
      }
    });
  for (auto& t : threads) t.join();
  // 6 threads with 3000 ids each.
  ASSERT_EQ(made.size(), 18000u);
  EXPECT_TRUE(std::is_sorted(made.begin(), made.end()));
  // is_sorted also accepts equal neighbours, so duplicates need this separate check.
  EXPECT_EQ(std::adjacent_find(made.begin(), made.end()), made.end());
}

TEST(CorrelationId, UnsynchronisedThreadsNeverShareAnId) {
  // Sized before the threads start and not resized later, so the reference each thread holds to
  // its own vector stays valid and no lock is needed.
  std::vector<std::vector<std::string>> per(6);
  std::vector<std::thread> threads;
  for (auto& v : per)
    threads.emplace_back([&v] {
      for (int i = 0; i < 4000; ++i) v.push_back(new_correlation_id());
    });
  for (auto& t : threads) t.join();
  std::vector<std::string> all;
  for (auto& v : per) {
    // Order can be checked only within a thread here, as nothing records how the threads
    // interleaved.
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
    all.insert(all.end(), v.begin(), v.end());
  }
  // Sorting brings equal ids side by side, so adjacent_find sees a duplicate between any two of
  // the 24000 ids.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

}  // namespace
}  // namespace qx::app
