// BankingCall: one banking operation of the closed list the banking screens may send, and the
// banking route table: for each operation its "op" tag, the fields it carries, and the one
// cloud request it stands for (method, path under "/api/v1", the query names it lets through,
// its time-out). Anything not in the table cannot be sent.
//
//   BankingCall call{.op = BankingOp::StatementShow, .id = 12};
//   const BankingRoute& route = banking_route(call.op);   // GET /bank_statements/{}
//   std::optional<std::size_t> at = match_banking_tag("statement_show");   // 1 (of the tags)
//
// The table holds 73 operations. `StatementsImport` has no tag: the UI cannot send it; only the
// statement import command builds it. The other 72 tags are matched byte for byte, no aliases.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qx::ports {

// BankingOp: the operations in their fixed order (the order of the route table).
enum class BankingOp : std::uint8_t {
  StatementsList,
  StatementShow,
  StatementUpdate,
  StatementLines,
  StatementLinesUpdate,
  StatementLineAdd,
  StatementApprove,
  StatementDiscard,
  StatementsReviewFile,
  StatementDownload,
  StatementStartReconciliation,
  StatementDeletionImpact,
  StatementDelete,
  StatementUnlock,
  StatementCategories,
  UploadsList,
  StatementsImport,  // no tag: built only by the statement import
  UploadShow,
  UploadRetryParsing,
  EntriesList,
  EntryShow,
  EntryMatch,
  EntryUnmatch,
  EntryAssign,
  EntrySplit,
  EntryIgnore,
  EntryRestore,
  EntryDifference,
  EntryUnpost,
  EntrySetAsideReturned,
  EntryDismissReturned,
  EntryDelete,
  EntrySearchCandidates,
  EntryHistory,
  EntryRules,
  EntryRuleDraft,
  EntryDraft,
  EntriesBulk,
  EntriesPost,
  Reconcile,
  Summary,
  Charts,
  RunsList,
  RunShow,
  SettingShow,
  SettingUpdate,
  RulesList,
  RuleShow,
  RuleCreate,
  RuleUpdate,
  RuleDelete,
  RuleRestore,
  RuleMove,
  RuleTest,
  RulesImpact,
  RulesPreview,
  RulesApply,
  BankAccountsList,
  BankAccountShow,
  BankAccountCreate,
  BankAccountUpdate,
  BankAccountDelete,
  BankAccountArchive,
  BankAccountRestore,
  BankAccountStatementCoverage,
  BankAccountForgetStatementPassword,
  LedgersList,
  LedgerCreate,
  LedgerShow,
  RecordShow,
  JournalEntryCreate,
  PermissionsShow,
  CompanyShow,
  TallyLedgerLinks,
};

inline constexpr std::size_t kBankingOpCount = 74;

// BankingRecordKind: the kind of books record `record_show` reads.
enum class BankingRecordKind : std::uint8_t {
  SalesInvoice,
  PurchaseInvoice,
  JournalEntry,
  PaymentVoucher,
  Vendor,
  Client,
};

// BankingFields: what an operation carries besides its tag.
enum class BankingFields : std::uint8_t { None, Id, Key, KindKey };

// BankingCall: one operation with its fields; `id`, `key` and `kind` are read only when the
// operation carries them.
struct BankingCall {
  BankingOp op = BankingOp::StatementsList;
  std::int64_t id = 0;
  std::string key;
  BankingRecordKind kind = BankingRecordKind::SalesInvoice;

  // display: the operation's name and its fields, as logs show a call
  // ("StatementShow { id: 12 }", "Summary").
  std::string display() const;
  friend bool operator==(const BankingCall&, const BankingCall&) = default;
};

// BankingRoute: one row of the table. `path` holds "{}" where the id goes (the key for
// bank_account_show, the company for company_show); record_show's path is "/{kind}/{}".
// POST and PATCH routes send the caller's JSON body; GET and DELETE never do.
struct BankingRoute {
  BankingOp op;
  std::string_view name;  // "StatementShow"
  std::string_view tag;   // "statement_show"; empty for StatementsImport
  BankingFields fields;
  std::string_view method;
  std::string_view path;
  std::span<const std::string_view> query;  // the names let through, in order
  bool long_wait = false;                   // 180 s instead of 60 s

  bool sends_body() const { return method == "POST" || method == "PATCH"; }
  std::chrono::seconds timeout() const;
};

inline constexpr std::chrono::seconds kBankingTimeout{60};
inline constexpr std::chrono::seconds kBankingLongTimeout{180};

// banking_routes: the 73 rows, in the order of BankingOp.
std::span<const BankingRoute> banking_routes();
const BankingRoute& banking_route(BankingOp op);

// banking_tags: the 72 accepted tags in table order (what an unknown-tag error lists).
std::span<const std::string_view> banking_tags();
// match_banking_tag: the operation of an exact tag; none for anything else (case, blanks ...).
// Allocates nothing.
std::optional<BankingOp> match_banking_tag(std::string_view tag);

// The record kinds: tag and the path segment record_show reads from.
std::string_view banking_record_kind_tag(BankingRecordKind kind);
std::string_view banking_record_kind_segment(BankingRecordKind kind);
std::optional<BankingRecordKind> match_banking_record_kind(std::string_view tag);

// The query names of the reconciliation-entries list (entries_list, charts); the export takes
// its filters from the same list.
std::span<const std::string_view> banking_entry_list_keys();

}  // namespace qx::ports
