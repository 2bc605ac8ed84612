// Record issues of a run: per record kind, the records that failed and the records the
// integrations service held back (with enough identity to find them in Tally), the
// advisories on imported records, the batches that failed as a whole without a record-level
// answer, and one message for the kind. Read from the kind's stored batch rows, in run order.
//
//   push::KindIssues issues = push::collect_kind_issues(kind_batches);
//
// At most 100 entries in `errors` and `held` together and 100 in `warnings`: a batch's
// error text is not even parsed once the lists are full. Unreadable stored texts are passed
// over for that batch only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "application/push/stored_records.hpp"
#include "common/json/record.hpp"
#include "ports/push_store.hpp"

namespace qx::app::push {

inline constexpr std::size_t kMaxRecordIssues = 100;

// UnfinishedBatch: one batch of the kind that failed as a whole.
struct UnfinishedBatch {
  std::string batch_key;
  std::uint64_t number = 0;  // its place among the kind's batches, from 1
  std::uint64_t records = 0;
  std::uint64_t imported = 0;
  std::optional<std::string> message;

  bool operator==(const UnfinishedBatch&) const = default;
};

struct KindIssues {
  std::vector<RecordErr> errors;
  std::vector<RecordErr> held;
  std::vector<RecordWarning> warnings;
  std::vector<UnfinishedBatch> unfinished;
  std::optional<std::string> message;
};

// collect_kind_issues: the issues of one kind from its batches, in run order.
KindIssues collect_kind_issues(const std::vector<const ports::PushBatch*>& batches);

// needs_stored_records: whether naming the issues of these batches reads their records: some
// record error carries only the record's id, so its name and voucher are looked up in the
// batch's records. Without one, the batches can be read without their records.
bool needs_stored_records(const std::vector<ports::PushBatch>& batches);

inline auto json_record(const UnfinishedBatch*) {
  using namespace qx::json;
  using R = UnfinishedBatch;
  return record<R>("UnfinishedBatch", field("batch_key", &R::batch_key),
                   field("number", &R::number), field("records", &R::records),
                   field("imported", &R::imported), field("message", &R::message).skip_none());
}

}  // namespace qx::app::push
