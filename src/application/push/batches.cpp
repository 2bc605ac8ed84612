#include "application/push/batches.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "application/push/voucher_classes.hpp"

namespace qx::app::push {

std::uint32_t records_hash(const RecordChunk& chunk) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::size_t i = 0; i < chunk.records.size(); ++i) {
    for (unsigned char c : chunk.record(i)) {
      h ^= c;
      h *= 0x100000001b3ull;
    }
  }
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

std::string batch_key_for(std::string_view guid8, RecordKind kind, std::size_t chunk_index,
                          const RecordChunk& chunk, bool recheck) {
  char number[32];
  std::snprintf(number, sizeof number, "%03zu", chunk_index + 1);
  std::string key = "tally-";
  key.append(guid8).append("-").append(kind.resource_type).append("-").append(kind.kind);
  key.append("-").append(number).append("-").append(std::to_string(chunk.max_alterid()));
  const char* suffix = nullptr;
  if (recheck && !is_master_resource_type(kind.resource_type))
    suffix = "-r1-h";
  else if (chunk.any_reoffered())
    suffix = "-h";
  if (suffix) {
    char hash[16];
    std::snprintf(hash, sizeof hash, "%08x", records_hash(chunk));
    key.append(suffix).append(hash);
  }
  return key;
}

std::vector<ports::PushBatch> cut_batches(RecordSet& set, const BatchPlan& plan) {
  return BatchCutter(plan).take(set, true);
}

std::vector<ports::PushBatch> BatchCutter::take(RecordSet& set, bool all, double read_share) {
  std::vector<ports::PushBatch> rows;
  const double share = std::clamp(read_share, 1e-3, 1.0);
  double before = 0;  // the guessed final chunks of the buckets before this one
  for (std::size_t b = 0; b < set.size(); ++b) {
    RecordBucket& bucket = set[b];
    std::size_t n = bucket.chunks.size();
    // Only a bucket's last chunk can still take records, and only while it is not full.
    if (!all && n > 0 && bucket.chunks.back().records.size() < kBatchRecords) --n;
    for (std::size_t i = 0; i < n; ++i) {
      RecordChunk& chunk = bucket.chunks[i];
      if (chunk.records.empty()) continue;
      const std::size_t index = cut_[b]++;
      ports::PushBatch row;
      row.id = Uuid::new_v7();
      row.session_id = plan_.session_id;
      row.resource_type = std::string(bucket.kind.resource_type);
      row.batch_key = batch_key_for(plan_.guid8, bucket.kind, index, chunk, plan_.recheck);
      row.seq = std::llround(before) + static_cast<std::int64_t>(index);
      row.total_records = static_cast<std::uint32_t>(chunk.records.size());
      row.max_alterid = chunk.max_alterid();
      chunk.json.push_back(']');
      row.records_json = std::move(chunk.json);
      cuts_.push_back({row.id, b, index, row.max_alterid, row.batch_key});
      rows.push_back(std::move(row));
    }
    bucket.chunks.erase(bucket.chunks.begin(),
                        bucket.chunks.begin() + static_cast<std::ptrdiff_t>(n));
    // Master buckets are whole once cut; a voucher bucket grows with the read.
    const bool whole = is_master_resource_type(bucket.kind.resource_type);
    before += whole ? static_cast<double>(cut_[b]) : static_cast<double>(cut_[b]) / share;
  }
  return rows;
}

std::vector<std::size_t> BatchCutter::bucket_order() const {
  std::vector<std::size_t> at(cuts_.size());
  for (std::size_t i = 0; i < at.size(); ++i) at[i] = i;
  std::stable_sort(at.begin(), at.end(), [&](std::size_t a, std::size_t b) {
    return cuts_[a].bucket != cuts_[b].bucket ? cuts_[a].bucket < cuts_[b].bucket
                                              : cuts_[a].chunk < cuts_[b].chunk;
  });
  return at;
}

std::vector<std::string> BatchCutter::batch_keys() const {
  std::vector<std::string> keys;
  keys.reserve(cuts_.size());
  for (std::size_t i : bucket_order()) keys.push_back(cuts_[i].key);
  return keys;
}

}  // namespace qx::app::push
