// The record set of a push run: one bucket per row of the record-kind table, each holding its
// cloud records (the Tally row's alter id and the record's compact JSON text, keys in
// ascending byte order) already cut into chunks of at most 500.
//
// A run holds tens of thousands of records and the push store keeps each batch's records as
// one JSON array text, so records are written straight into their chunk's text: a chunk is
// the open array "[r1,r2,..." with the place of each record in it, and becomes a batch's
// `records_json` without being copied again.
//
//   RecordSet set = new_record_set();
//   add_record(set, {"account", "account"}, {alterid, ledger_to_record(row, groups)});
//   set[i].append(alterid, false, [&](std::string& out) { append_voucher_record(out, ...); });
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "application/push/voucher_classes.hpp"

namespace qx::app::push {

inline constexpr std::size_t kBatchRecords = 500;

// PushRecord: one cloud record on its own (before it joins a bucket). `reoffered` marks a
// voucher sent again from the held list, which gives its batch a hashed key.
struct PushRecord {
  std::int64_t alterid = 0;
  std::string json;
  bool reoffered = false;
};

// RecordSpan: where one record stands in its chunk's text.
struct RecordSpan {
  std::int64_t alterid = 0;
  std::size_t offset = 0;
  std::size_t size = 0;
  bool reoffered = false;
};

// RecordChunk: up to kBatchRecords records as the open array text "[r1,r2" (closed by
// `close`) and their places in it.
struct RecordChunk {
  std::string json = "[";
  std::vector<RecordSpan> records;

  std::string_view record(std::size_t i) const {
    return std::string_view(json).substr(records[i].offset, records[i].size);
  }
  std::int64_t max_alterid() const;
  bool any_reoffered() const;
};

struct RecordBucket {
  RecordKind kind;
  std::vector<RecordChunk> chunks;

  std::size_t size() const;
  // append: one record, written by `write(std::string& text)` at the end of the current
  // chunk's text (a new chunk once the current one holds kBatchRecords).
  template <class Write>
  void append(std::int64_t alterid, bool reoffered, Write&& write) {
    RecordChunk& c = open_chunk();
    if (!c.records.empty()) c.json.push_back(',');
    const std::size_t start = c.json.size();
    write(c.json);
    c.records.push_back({alterid, start, c.json.size() - start, reoffered});
    // The text's room is cold memory: asking for the lines the next record will write, a
    // record or so ahead, saves the stores waiting on them.
    const char* end = c.json.data() + c.json.size();
    const char* room_end = c.json.data() + c.json.capacity();
    for (const char* p = end + 1024; p < end + 2048 && p < room_end; p += 64)
      __builtin_prefetch(p, 1);
  }
  void append(const PushRecord& record) {
    append(record.alterid, record.reoffered, [&](std::string& out) { out.append(record.json); });
  }

 private:
  RecordChunk& open_chunk();
};

using RecordSet = std::array<RecordBucket, kRecordKinds.size()>;

// new_record_set: the 22 empty buckets in table order.
RecordSet new_record_set();

// bucket_of: the bucket of `kind`, or nullptr when the table has no such row.
RecordBucket* bucket_of(RecordSet& set, RecordKind kind);

// add_record: appends to the bucket of `kind`; a kind without a bucket drops the record.
// Returns whether it was kept.
bool add_record(RecordSet& set, RecordKind kind, const PushRecord& record);

}  // namespace qx::app::push
