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

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "application/push/record_set.hpp"
#include "common/uuid.hpp"
#include "ports/push_store.hpp"

namespace qx::app::push {

// records_hash: FNV-1a (64 bits) over the chunk's record texts as one stream (the commas
// between them not included), folded to 32 bits (h ^ (h >> 32)).
std::uint32_t records_hash(const RecordChunk& chunk);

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

}  // namespace qx::app::push
