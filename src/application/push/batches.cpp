#include "application/push/batches.hpp"

#include <algorithm>
#include <cstdio>

namespace qx::app::push {

std::uint32_t records_hash(std::span<const PushRecord> records) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const PushRecord& r : records) {
    for (unsigned char c : r.json) {
      h ^= c;
      h *= 0x100000001b3ull;
    }
  }
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

std::string batch_key_for(std::string_view guid8, RecordKind kind, std::size_t chunk_index,
                          std::span<const PushRecord> chunk, bool recheck) {
  std::int64_t max_alterid = 0;
  bool reoffered = false;
  for (std::size_t i = 0; i < chunk.size(); ++i) {
    max_alterid = i == 0 ? chunk[i].alterid : std::max(max_alterid, chunk[i].alterid);
    reoffered = reoffered || chunk[i].reoffered;
  }
  char number[32];
  std::snprintf(number, sizeof number, "%03zu", chunk_index + 1);
  std::string key = "tally-";
  key.append(guid8).append("-").append(kind.resource_type).append("-").append(kind.kind);
  key.append("-").append(number).append("-").append(std::to_string(max_alterid));
  const char* suffix = nullptr;
  if (recheck && !is_master_resource_type(kind.resource_type)) suffix = "-r1-h";
  else if (reoffered) suffix = "-h";
  if (suffix) {
    char hash[16];
    std::snprintf(hash, sizeof hash, "%08x", records_hash(chunk));
    key.append(suffix).append(hash);
  }
  return key;
}

std::string records_json(std::span<const PushRecord> chunk) {
  std::size_t size = 2;
  for (const auto& r : chunk) size += r.json.size() + 1;
  std::string out;
  out.reserve(size);
  out.push_back('[');
  for (std::size_t i = 0; i < chunk.size(); ++i) {
    if (i) out.push_back(',');
    out.append(chunk[i].json);
  }
  out.push_back(']');
  return out;
}

std::vector<ports::PushBatch> cut_batches(RecordSet& set, const BatchPlan& plan) {
  std::vector<ports::PushBatch> rows;
  std::int64_t seq = 0;
  for (RecordBucket& bucket : set) {
    const std::span<const PushRecord> all(bucket.records);
    for (std::size_t start = 0, index = 0; start < all.size(); start += kBatchRecords, ++index) {
      const auto chunk = all.subspan(start, std::min(kBatchRecords, all.size() - start));
      ports::PushBatch b;
      b.id = Uuid::new_v7();
      b.session_id = plan.session_id;
      b.resource_type = std::string(bucket.kind.resource_type);
      b.batch_key = batch_key_for(plan.guid8, bucket.kind, index, chunk, plan.recheck);
      b.seq = seq++;
      b.total_records = static_cast<std::uint32_t>(chunk.size());
      b.max_alterid = chunk.front().alterid;
      for (const auto& r : chunk) b.max_alterid = std::max(b.max_alterid, r.alterid);
      b.records_json = records_json(chunk);
      rows.push_back(std::move(b));
    }
    bucket.records.clear();
    bucket.records.shrink_to_fit();
  }
  return rows;
}

}  // namespace qx::app::push
