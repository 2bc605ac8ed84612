#include "application/push/batches.hpp"

#include <cstdio>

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
  std::vector<ports::PushBatch> rows;
  std::int64_t seq = 0;
  for (RecordBucket& bucket : set) {
    for (std::size_t index = 0; index < bucket.chunks.size(); ++index) {
      RecordChunk& chunk = bucket.chunks[index];
      ports::PushBatch b;
      b.id = Uuid::new_v7();
      b.session_id = plan.session_id;
      b.resource_type = std::string(bucket.kind.resource_type);
      b.batch_key = batch_key_for(plan.guid8, bucket.kind, index, chunk, plan.recheck);
      b.seq = seq++;
      b.total_records = static_cast<std::uint32_t>(chunk.records.size());
      b.max_alterid = chunk.max_alterid();
      chunk.json.push_back(']');
      b.records_json = std::move(chunk.json);
      rows.push_back(std::move(b));
    }
    bucket.chunks.clear();
  }
  return rows;
}

}  // namespace qx::app::push
