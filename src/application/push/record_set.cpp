/*
 * Cuts each kind's records into chunks as they arrive and finds the bucket a record belongs to. A
 * record passes from add_record through bucket_of to the bucket's append, which asks open_chunk
 * for the chunk to write in.
 */
#include "application/push/record_set.hpp"

#include <algorithm>

namespace qx::app::push {

std::int64_t RecordChunk::max_alterid() const {
  // Starting from the first record rather than 0 keeps the answer right when all ids are negative:
  // -5 and -2 give -2.
  std::int64_t most = records.empty() ? 0 : records.front().alterid;
  for (const auto& r : records) most = std::max(most, r.alterid);
  return most;
}

bool RecordChunk::any_reoffered() const {
  return std::any_of(records.begin(), records.end(),
                     [](const RecordSpan& r) { return r.reoffered; });
}

std::size_t RecordBucket::size() const {
  std::size_t n = 0;
  for (const auto& c : chunks) n += c.records.size();
  return n;
}

RecordChunk& RecordBucket::open_chunk() {
  // A chunk is opened only for a record about to be written: the 501st opens the second.
  if (chunks.empty() || chunks.back().records.size() == kBatchRecords) {
    // A bucket's chunks are alike: the previous one's size saves the new one's regrowth.
    const std::size_t guess =
        chunks.empty() ? 0 : chunks.back().json.size() + chunks.back().json.size() / 8;
    chunks.emplace_back();
    chunks.back().json.reserve(guess);
    chunks.back().records.reserve(kBatchRecords);
  }
  return chunks.back();
}

RecordSet new_record_set() {
  RecordSet set;
  for (std::size_t i = 0; i < set.size(); ++i) set[i].kind = kRecordKinds[i];
  return set;
}

RecordBucket* bucket_of(RecordSet& set, RecordKind kind) {
  auto i = record_kind_index(kind);
  return i ? &set[*i] : nullptr;
}

bool add_record(RecordSet& set, RecordKind kind, const PushRecord& record) {
  RecordBucket* b = bucket_of(set, kind);
  if (!b) return false;
  b->append(record);
  return true;
}

}  // namespace qx::app::push
