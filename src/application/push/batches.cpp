#include "application/push/batches.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "application/push/voucher_classes.hpp"

namespace qx::app::push {

namespace {

constexpr std::uint64_t kFnvBasis = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

std::uint32_t folded(std::uint64_t h) { return static_cast<std::uint32_t>(h ^ (h >> 32)); }

// Lane: one stream's place while it is hashed beside others: its current record's bytes not
// hashed yet, and the records after it.
struct Lane {
  std::size_t stream = 0;
  const unsigned char* at = nullptr;
  std::size_t left = 0;  // of the current record
  const RecordSpan* next = nullptr;
  const RecordSpan* end = nullptr;
  std::string_view text;
  std::uint64_t h = kFnvBasis;

  // to_bytes: on the next record with bytes; false once the stream has none left.
  bool to_bytes() {
    while (left == 0) {
      if (next == end) return false;
      const auto part = text.substr(next->offset, next->size);
      at = reinterpret_cast<const unsigned char*>(part.data());
      left = part.size();
      ++next;
    }
    return true;
  }
  void serial(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      h ^= at[i];
      h *= kFnvPrime;
    }
    at += n;
    left -= n;
  }
};

// side_by_side: the first K lanes stepped together over the bytes all of them have left in
// their current records; how many bytes that was.
template <std::size_t K, std::size_t N>
std::size_t side_by_side(std::array<Lane, N>& lanes) {
  std::size_t n = lanes[0].left;
  for (std::size_t k = 1; k < K; ++k) n = std::min(n, lanes[k].left);
  std::array<std::uint64_t, K> h;
  std::array<const unsigned char*, K> p;
  for (std::size_t k = 0; k < K; ++k) {
    h[k] = lanes[k].h;
    p[k] = lanes[k].at;
  }
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t k = 0; k < K; ++k) h[k] = (h[k] ^ p[k][i]) * kFnvPrime;
  for (std::size_t k = 0; k < K; ++k) lanes[k].h = h[k];
  return n;
}

}  // namespace

std::uint32_t records_hash(std::string_view text, const std::vector<RecordSpan>& spans) {
  std::uint64_t h = kFnvBasis;
  for (const auto& r : spans) {
    for (unsigned char c : text.substr(r.offset, r.size)) {
      h ^= c;
      h *= kFnvPrime;
    }
  }
  return folded(h);
}

std::vector<std::uint32_t> records_hashes(const std::vector<RecordsText>& streams) {
  std::vector<std::uint32_t> out(streams.size());
  // Each byte's step waits for the one before it (a multiply's latency), so one stream keeps a
  // core mostly idle; four streams stepped side by side take about the time of one. A lane
  // whose stream ends takes the next stream; once none is left the rest go on in fewer lanes,
  // and the last one by itself.
  constexpr std::size_t kLanes = 4;
  std::array<Lane, kLanes> lanes;
  std::size_t taken = 0, active = 0;
  auto start = [&](Lane& lane) {
    while (taken < streams.size()) {
      const RecordsText& s = streams[taken];
      lane = Lane{.stream = taken++,
                  .next = s.spans->data(),
                  .end = s.spans->data() + s.spans->size(),
                  .text = s.text};
      if (lane.to_bytes()) return true;
      out[lane.stream] = folded(lane.h);
    }
    return false;
  };
  while (active < kLanes && start(lanes[active])) ++active;
  while (active >= 2) {
    const std::size_t n = active == 4   ? side_by_side<4>(lanes)
                          : active == 3 ? side_by_side<3>(lanes)
                                        : side_by_side<2>(lanes);
    for (std::size_t k = 0; k < active;) {
      Lane& lane = lanes[k];
      lane.at += n;
      lane.left -= n;
      if (lane.to_bytes()) {
        ++k;
        continue;
      }
      out[lane.stream] = folded(lane.h);
      if (start(lane)) {
        ++k;
        continue;
      }
      // No stream left to take: the lane goes, the last one moving into its place.
      lane = lanes[--active];
    }
  }
  for (std::size_t k = 0; k < active; ++k) {
    Lane& lane = lanes[k];
    do {
      lane.serial(lane.left);
    } while (lane.to_bytes());
    out[lane.stream] = folded(lane.h);
  }
  return out;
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
  std::vector<RecordsText> streams;
  streams.reserve(rows.size());
  for (const auto& r : rows) streams.push_back({taken[r.row].records_json, &r.records});
  const std::vector<std::uint32_t> hashes = records_hashes(streams);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto& row = taken[rows[i].row];
    append_hash(row.batch_key, rows[i].suffix, hashes[i]);
    keys.emplace_back(rows[i].cut, row.batch_key);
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
