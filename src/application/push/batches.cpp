#include "application/push/batches.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "application/push/voucher_classes.hpp"

namespace qx::app::push {

std::uint32_t records_hash(std::string_view text, const std::vector<RecordSpan>& spans) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const auto& r : spans) {
    for (unsigned char c : text.substr(r.offset, r.size)) {
      h ^= c;
      h *= 0x100000001b3ull;
    }
  }
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

std::uint32_t records_hash(const RecordChunk& chunk) {
  return records_hash(chunk.json, chunk.records);
}

namespace {

// key_prefix: the key without its hash; `suffix` what goes before the hash, none without one.
std::string key_prefix(std::string_view guid8, RecordKind kind, std::size_t chunk_index,
                       const RecordChunk& chunk, bool recheck, const char*& suffix) {
  char number[32];
  std::snprintf(number, sizeof number, "%03zu", chunk_index + 1);
  std::string key = "tally-";
  key.append(guid8).append("-").append(kind.resource_type).append("-").append(kind.kind);
  key.append("-").append(number).append("-").append(std::to_string(chunk.max_alterid()));
  suffix = nullptr;
  if (recheck && !is_master_resource_type(kind.resource_type))
    suffix = "-r1-h";
  else if (chunk.any_reoffered())
    suffix = "-h";
  return key;
}

void append_hash(std::string& key, const char* suffix, std::uint32_t hash) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", hash);
  key.append(suffix).append(text);
}

}  // namespace

std::string batch_key_for(std::string_view guid8, RecordKind kind, std::size_t chunk_index,
                          const RecordChunk& chunk, bool recheck) {
  const char* suffix = nullptr;
  std::string key = key_prefix(guid8, kind, chunk_index, chunk, recheck, suffix);
  if (suffix) append_hash(key, suffix, records_hash(chunk));
  return key;
}

std::vector<std::pair<std::size_t, std::string>> BatchCutter::Unhashed::finish(
    std::vector<ports::PushBatch>& taken) {
  std::vector<std::pair<std::size_t, std::string>> keys;
  keys.reserve(rows.size());
  for (auto& r : rows) {
    auto& row = taken[r.row];
    append_hash(row.batch_key, r.suffix, records_hash(row.records_json, r.records));
    keys.emplace_back(r.cut, row.batch_key);
  }
  rows.clear();
  return keys;
}

void BatchCutter::keyed(std::vector<std::pair<std::size_t, std::string>> keys) {
  for (auto& [cut, key] : keys) cuts_[cut].key = std::move(key);
}

std::vector<ports::PushBatch> cut_batches(RecordSet& set, const BatchPlan& plan) {
  return BatchCutter(plan).take(set, true);
}

std::vector<ports::PushBatch> BatchCutter::take(RecordSet& set, bool all, double read_share,
                                                Unhashed* unhashed) {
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
      const char* suffix = nullptr;
      row.batch_key = key_prefix(plan_.guid8, bucket.kind, index, chunk, plan_.recheck, suffix);
      row.seq = std::llround(before) + static_cast<std::int64_t>(index);
      row.total_records = static_cast<std::uint32_t>(chunk.records.size());
      row.max_alterid = chunk.max_alterid();
      if (suffix && unhashed) {
        unhashed->rows.push_back({rows.size(), cuts_.size(), std::move(chunk.records), suffix});
      } else if (suffix) {
        append_hash(row.batch_key, suffix, records_hash(chunk));
      }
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
