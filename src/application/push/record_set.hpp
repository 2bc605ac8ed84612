// The record set of a push run: one bucket per row of the record-kind table, each a list of
// cloud records (the Tally row's alter id and the record's compact JSON text, keys in
// ascending byte order). Records are built straight into text: a run holds tens of thousands,
// and the batches store and send them as text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "application/push/voucher_classes.hpp"

namespace qx::app::push {

// PushRecord: one cloud record. `reoffered` marks a voucher sent again from the held list,
// which gives its batch a hashed key.
struct PushRecord {
  std::int64_t alterid = 0;
  std::string json;
  bool reoffered = false;
};

struct RecordBucket {
  RecordKind kind;
  std::vector<PushRecord> records;
};

using RecordSet = std::array<RecordBucket, kRecordKinds.size()>;

// new_record_set: the 22 empty buckets in table order.
RecordSet new_record_set();

// add_record: appends to the bucket of `kind`; a kind without a bucket drops the record.
// Returns whether it was kept.
bool add_record(RecordSet& set, RecordKind kind, PushRecord record);

}  // namespace qx::app::push
