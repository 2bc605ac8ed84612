// The fake cloud's uploads and books: VaspUploads documents that move through their states on
// the fake clock (processing for a few seconds after they are registered, then read), the
// review and booking of a document into an invoice with its journal, undo and corrections,
// bulk operations, parties, the upload setting, masters (party aliases, accounts, cost centres,
// items) and spreadsheet import batches that are processed a row per read. Stateful; script()
// still wins for refusals and garbled replies.
//
//   FakeCloud cloud;
//   FakeStorage storage;                      // the presigned-form target and file server
//   use_fake_storage(cloud, storage.url());
//   auto ids = add_fake_import_batch(cloud, {"Invoice No", "Date", "Party", "Amount"}, rows);
//   cloud.advance_clock(std::chrono::seconds(kFakeReadSeconds));  // uploads are read
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "testing/fake_cloud.hpp"

namespace qx::testing {

// A registered upload is read this many seconds (fake clock) after it was registered.
inline constexpr std::int64_t kFakeReadSeconds = 5;
// The password that unlocks a protected document (one whose name holds "locked").
inline constexpr const char* kFakeDocumentPassword = "secret";

struct FakeUpload {
  std::int64_t id = 0;
  Json item;                          // the registered VaspUploadItem, "source" included
  std::string status = "processing";  // processing, locked, parsed, failed, with_auditor, ...
  std::string review_status = "pending";
  std::string upload_type = "purchase_invoices";
  std::string vendor;
  std::string uploader;
  double amount = 0;
  std::int64_t ready_at = 0;
  int version = 1;
  Json document = Json::object();  // the fields read from the file
  Json lines = Json::array();      // the custom journal, empty when none
  Json overrides = Json::object();
  std::optional<std::int64_t> record_id;  // the invoice booked from it
  std::optional<std::string> read_level;
  std::optional<std::string> note;  // the last undo or re-read note
  bool in_tally = false;
  std::int64_t changed = 0;  // when it last changed, as the fake counts (a later change is more)
  // duplicate_of: the upload it looks like a copy of, until the reviewer decides.
  std::optional<std::int64_t> duplicate_of;
  // classification_state: "asked" while the reader could not tell whether the company issued
  // or received the document, until the reviewer answers.
  std::string classification_state;
  // listed_in_tally: how many more reads of Ready for Tally still list it now that its voucher
  // is registered in Tally (the cloud's lag; see ready_list_lag).
  int listed_in_tally = 0;
};

// FileReading: what reading an upload's file found: the party whose document it is and its
// total, or nothing legible (the upload fails).
struct FileReading {
  std::string party;
  double amount = 0;
};

struct FakeImportSheet {
  std::string id;  // digits: the UI passes the sheet's integer id in decimal
  std::string batch_id;
  std::string name = "Sheet1";
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  Json mapping = Json::object();  // column -> field
  bool model_ok = false;
  bool skipped = false;
  Json edits = Json::object();  // the saved Step 2 overlays ("field_overrides", "skipped_groups")
  // confirmed_type: "sales" or "purchase" as the user confirmed it; empty until then, when the
  // sheet is of the type the cloud reads it as (its rows' parties and invoice numbers).
  std::string confirmed_type;
};

struct FakeImportBatch {
  std::string id;
  std::string file_name = "invoices.xlsx";
  // awaiting_mapping, ready, processing, paused, completed, partially_completed, cancelled,
  // undone: the cloud's statuses
  std::string status = "awaiting_mapping";
  std::vector<std::string> sheet_ids;
  std::size_t processed_rows = 0;
  std::size_t skipped_rows = 0;
  std::size_t expected_count = 0;
  std::string posting_mode = "review_queue";
  std::vector<Json> created;  // the invoices made so far
  std::vector<Json> failed;   // {"row", "error"}
};

struct FakeUploadsState {
  std::string storage_url;  // where presigned forms are posted
  std::map<std::int64_t, FakeUpload> uploads;
  std::map<std::string, std::map<std::int64_t, Json>> records;  // collection -> id -> record
  std::map<std::int64_t, Json> vendors;
  std::map<std::int64_t, Json> clients;
  std::map<std::int64_t, Json> journal_vouchers;
  std::map<std::int64_t, Json> journals;  // voucher books
  std::string stock_from_bills = "suggest";
  std::vector<Json> party_aliases;
  std::vector<Json> accounts;
  std::vector<Json> inventories;
  std::vector<Json> cost_centres;
  std::map<std::string, FakeImportBatch> batches;
  std::map<std::string, FakeImportSheet> sheets;
  std::vector<std::string> presigned_keys;  // every key a form was asked for
  std::int64_t changes = 0;                 // the count `FakeUpload::changed` is taken from
  // read_file: how an uploaded file is read; unset, every file reads as a bill of Acme
  // Traders' but a "blank" one, which fails.
  std::function<std::optional<FileReading>(const FakeUpload&)> read_file;
  bool seeded = false;
  // ready_list_lag: how many reads of Ready for Tally still list an upload after its voucher was
  // registered in Tally, as a cloud that takes a moment to move it does; 0 for none.
  int ready_list_lag = 0;
  // live_events: the uploads channel's frames not yet taken, oldest first.
  std::vector<Json> live_events;
};

// use_fake_storage: presigned forms point at this object store.
void use_fake_storage(FakeCloud& cloud, const std::string& storage_url);
// add_fake_import_batch: a parsed spreadsheet with one sheet; answers (batch id, sheet id). The
// fields a mapping can name are "invoice_number", "date", "party" and "amount", all required.
std::pair<std::string, std::string> add_fake_import_batch(
    FakeCloud& cloud, std::vector<std::string> columns, std::vector<std::vector<std::string>> rows);
// seeded_uploads: the uploads state of a cloud, with its parties, books and masters seeded.
FakeUploadsState& seeded_uploads(FakeCloudState& state);
// add_fake_record: a booked document of a collection ("sales_invoices" ...) under its "id".
void add_fake_record(FakeCloud& cloud, const std::string& collection, Json record);
// A copy of the uploads state as it stands (uploads read on the fake clock first).
FakeUploadsState fake_uploads_state(FakeCloud& cloud);
// take_upload_live_events: reads the uploads whose time has come (on the wall clock when the
// cloud keeps one) and answers the uploads channel's frames since the last call, oldest first:
// "parsing_completed", "parsing_failed" or "parsing_locked" as each read ends, with
// "vasp_upload_id", "name" and "parser_status".
std::vector<Json> take_upload_live_events(FakeCloud& cloud);

}  // namespace qx::testing
