// The fake cloud's banking side: bank accounts (bank_details), statements in every status,
// bank lines (reconciliation entries) in every status, matching rules and their runs, the
// reconciliation setting, and the statement files: a presigned storage target that takes a
// multipart form and a download link per stored file. Every banking route answers; the
// routes the uploads and books areas also serve (/vasp_uploads, /accounts, the books records)
// are installed after them, so those areas' answers win where they exist.
//
//   FakeCloud cloud;
//   seed_banking(cloud, company);          // the sample set (also made on first use)
//   auto st = fake_banking_state(cloud);   // a copy, for assertions
//   EXPECT_EQ(st.stored_files.size(), 1u);
//
// A company's sample set: two active accounts and an archived one; one statement in each
// status; lines New, unmatched, suggested, matched, posted and ignored; two rules and a run.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "testing/fake_cloud.hpp"

namespace qx::testing {

// The statement statuses, in the order a file moves through them.
inline const std::vector<std::string> kFakeStatementStatuses = {
    "processing", "locked",      "failed",          "pending_review", "duplicate", "importing",
    "ready",      "reconciling", "matching_failed", "reconciled",     "deleting"};

// A statement file registered through the uploads area is read this many seconds later.
inline constexpr std::int64_t kFakeStatementReadSeconds = 2;

struct FakeStoredFile {
  std::string key;
  std::string file_name;
  std::string content_type;
  std::string bytes;
};

struct FakeBankingCompany {
  bool seeded = false;
  std::vector<Json> accounts;    // bank_details
  std::vector<Json> statements;  // bank_statements
  std::vector<Json> lines;       // bank_reconciliations
  std::vector<Json> rules;       // bank_matching_rules
  std::vector<Json> runs;
  std::vector<Json> uploads;  // vasp_uploads registered as statements
  std::vector<Json> ledgers;  // accounts
  Json setting = Json::object();
  Json last_rule_pass;            // the newest rules pass, or null
  std::vector<Json> live_events;  // reconciliation events not yet sent on the live channel
  // book: the documents the matcher finds lines in (candidate objects: "record_type",
  // "record_id", "record_number", "party_name", "amount", "document_date", "side" "in" or
  // "out"); empty: the matcher makes up a sales invoice for each credit line, as before.
  std::vector<Json> book;
};

struct FakeBankingState {
  std::map<std::int64_t, FakeBankingCompany> companies;
  std::map<std::string, FakeStoredFile> stored_files;  // by storage key
  std::vector<std::string> presigned_keys;             // every key a form was asked for
  std::set<std::int64_t> absorbed;  // uploads of the uploads area made statements
  std::int64_t next_id = 5000;
  // The statement password of the sample locked statement.
  std::string locked_password = "open-sesame";
  // Where the reader finds an imported file's bytes by its storage key when the uploads area
  // stored it in an outside object store (see read_statement_files_from).
  std::function<std::optional<std::string>(const std::string&)> object_store;
};

// A bank account made of given lines instead of the sample set: one approved statement holding
// every line, New (awaiting matching), and the documents of the company's book that matching
// looks in. A company seeded this way gets no sample data.
struct FakeBankLineSeed {
  std::string date;  // "YYYY-MM-DD"
  std::string description;
  std::string reference;
  double amount = 0;
  bool credit = false;  // money in
};
struct FakeBankAccountSeed {
  std::string bank_name;
  std::string account_number;
  std::string holder;
  std::string ledger_name;  // the bank ledger of the books
  std::string file_name;    // the statement's file
  double opening_balance = 0;
  std::vector<FakeBankLineSeed> lines;  // oldest first
  std::vector<Json> book;               // as FakeBankingCompany::book
};
// seed_bank_account: the account and its statement; answers the account's id.
std::int64_t seed_bank_account(FakeCloud& cloud, std::int64_t company_id, FakeBankAccountSeed seed);
// read_statement_files_from: imported statement files are read from this object store (the
// one the uploads area's presigned forms post to). A file is read as a statement sheet when it
// is one (see read_statement_sheet), else as the sample read of six lines.
void read_statement_files_from(
    FakeCloud& cloud, std::function<std::optional<std::string>(const std::string&)> object_store);
// A statement sheet, as the reader takes it: CSV, optional leading rows "Account number,<n>"
// and "Opening balance,<amount>", then the header "Date,Description,Reference,Debit,Credit"
// and one row per line (days "YYYY-MM-DD", one of Debit and Credit filled). Answers nothing
// when the bytes are no such sheet.
struct FakeStatementSheet {
  std::string account_number;
  std::optional<double> opening_balance;
  std::vector<FakeBankLineSeed> lines;
};
std::optional<FakeStatementSheet> read_statement_sheet(const std::string& bytes);
// no_banking_samples: the company starts with no bank accounts at all.
void no_banking_samples(FakeCloud& cloud, std::int64_t company_id);

FakeBankingState fake_banking_state(FakeCloud& cloud);
// seed_banking: the sample set for the company (once; a second call does nothing).
void seed_banking(FakeCloud& cloud, std::int64_t company_id);
// store_statement_file: a file in the fake storage, and a statement of the company whose
// download link serves it; answers the statement's id.
std::int64_t add_statement_with_file(FakeCloud& cloud, std::int64_t company_id,
                                     FakeStoredFile file);
// take_live_events: the company's reconciliation events since the last call, oldest first,
// each the frame's data with its "event" name (as the live channel sends them).
std::vector<Json> take_live_events(FakeCloud& cloud, std::int64_t company_id);
// run_matching_elsewhere: a matching run that someone else started on the company's first
// account: its New and open lines are matched, and the run's events wait for the live channel.
void run_matching_elsewhere(FakeCloud& cloud, std::int64_t company_id);
// rename_rule_elsewhere: someone else renames the company's rule named `name` to `to`, so an
// edit still holding the old stamp is refused as stale.
void rename_rule_elsewhere(FakeCloud& cloud, std::int64_t company_id, const std::string& name,
                           const std::string& to);

}  // namespace qx::testing
