// Cutting a run's record set into keyed batches of at most 500 records, in bucket order, as
// the push queue's rows.
//
//   std::vector<ports::PushBatch> rows =
//       push::cut_batches(set, {.session_id = id, .guid8 = push::guid8(guid), .recheck = false});
//
// A batch key names the company, the kind, the chunk and its highest alter id, so two runs over
// unchanged books give the same keys; chunks whose content must not be taken for an earlier
// answer (every voucher re-checked, or vouchers sent again from the held list) add a hash of
// their records.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "application/push/record_set.hpp"
#include "common/uuid.hpp"
#include "ports/push_store.hpp"

namespace qx::app::push {

// records_hash: FNV-1a (64 bits) over the chunk's record texts as one stream (the commas
// between them not included), folded to 32 bits (h ^ (h >> 32)); likewise over the records at
// `spans` of a text.
std::uint32_t records_hash(const RecordChunk& chunk);
std::uint32_t records_hash(std::string_view text, const std::vector<RecordSpan>& spans);

// records_hashes: records_hash of each text's records, in their order.
struct RecordsText {
  std::string_view text;
  const std::vector<RecordSpan>* spans = nullptr;
};
std::vector<std::uint32_t> records_hashes(const std::vector<RecordsText>& streams);

// batch_key_for: "tally-" guid8 "-" resource type "-" kind "-" chunk number (from 1, at
// least three digits) "-" highest alter id; then "-r1-h" and the hash for a non-master chunk
// of a run that re-checks every voucher, else "-h" and the hash when the chunk carries a
// voucher sent again from the held list.
std::string batch_key_for(std::string_view guid8, RecordKind kind, std::size_t chunk_index,
                          const RecordChunk& chunk, bool recheck);

struct BatchPlan {
  Uuid session_id;
  std::string guid8;
  bool recheck = false;  // the run re-checks every voucher
};

// cut_batches: one pending row per chunk, `seq` from 0 across all buckets, a new id each;
// each chunk's text becomes its row's `records_json` (the set is left empty).
std::vector<ports::PushBatch> cut_batches(RecordSet& set, const BatchPlan& plan);

// BatchCutter: cuts a set into rows while records are still being added to it, so a run can
// store its batches as it reads. A chunk is cut once no record can join it any more; the
// keys are those cut_batches gives the whole set cut at once, and `order` gives every row cut
// so far the seq it would have had there.
//
//   BatchCutter cutter(plan);
//   store(cutter.take(set, false));     // after each window: the full chunks
//   store(cutter.take(set, true));      // at the end: the rest
//   auto order = cutter.order([](std::string_view resource_type) { return cap; });
class BatchCutter {
 public:
  explicit BatchCutter(BatchPlan plan) : plan_(std::move(plan)) {}

  // Unhashed: rows taken whose keys still lack the hash of their records, and where each
  // record stands in its row's text; `finish` hashes them (anywhere: it reads only the rows).
  struct Unhashed {
    struct Row {
      std::size_t row = 0;  // in the rows taken
      std::size_t cut = 0;  // in the rows cut so far
      std::vector<RecordSpan> records;
      const char* suffix = "";
    };
    std::vector<Row> rows;
    // finish: each row's key made whole; the keys, by the cut they belong to, for `keyed`.
    std::vector<std::pair<std::size_t, std::string>> finish(std::vector<ports::PushBatch>& taken);
  };

  // take: rows for the set's full chunks (every chunk with `all`), removed from the set. A
  // row's `seq` is a guess of its final one, from the chunks cut so far and `read_share`, the
  // part of the book read so far (0 to 1): of the same stored size, the final seq then
  // overwrites the row in place instead of rewriting its records. With `all` and a share of 1
  // the guess is exact (a whole set cut at once gives each row its place in bucket order).
  // With `unhashed`, a key that carries the hash of its row's records is left without it, and
  // the row noted there: hashing reads every byte of the records, which a run does beside its
  // next read. Such keys are whole once `keyed` has been given them.
  std::vector<ports::PushBatch> take(RecordSet& set, bool all, double read_share = 1.0,
                                     Unhashed* unhashed = nullptr);
  // keyed: the keys `Unhashed::finish` made whole, for the rows cut so far.
  void keyed(std::vector<std::pair<std::size_t, std::string>> keys);

  // order: each row cut so far with its seq in bucket order and its max_alterid no higher
  // than `cap(resource_type)`.
  template <class Cap>
  std::vector<ports::HeldBatchOrder> order(Cap&& cap) const {
    std::vector<ports::HeldBatchOrder> out;
    out.reserve(cuts_.size());
    for (std::size_t i : bucket_order()) {
      const Cut& c = cuts_[i];
      out.push_back(
          {c.id, static_cast<std::int64_t>(out.size()),
           std::min<std::int64_t>(c.max_alterid, cap(kRecordKinds[c.bucket].resource_type))});
    }
    return out;
  }

  // The keys of the rows cut so far, in bucket order.
  std::vector<std::string> batch_keys() const;
  bool empty() const { return cuts_.empty(); }

 private:
  struct Cut {
    Uuid id;
    std::size_t bucket = 0;
    std::size_t chunk = 0;
    std::int64_t max_alterid = 0;
    std::string key;
  };
  std::vector<std::size_t> bucket_order() const;

  BatchPlan plan_;
  std::array<std::size_t, kRecordKinds.size()> cut_{};  // chunks cut so far, per bucket
  std::vector<Cut> cuts_;
};

}  // namespace qx::app::push
