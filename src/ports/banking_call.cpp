/*
 * Holds the fixed table that maps a banking operation to its request, and the lookups over it. A
 * tag is resolved to an operation by scanning the table, and the operation then serves as a direct
 * index to its row, which gives the method, path, permitted query names and wait time. That
 * indexing is why the row order is checked at compile time. A second small table does the same for
 * record kinds. All the data is constant, so the spans and views handed out stay valid for the
 * whole program.
 */
#include "ports/banking_call.hpp"

#include <algorithm>

namespace qx::ports {
namespace {

using namespace std::string_view_literals;
using F = BankingFields;

// The query names each route lets through.
constexpr std::array<std::string_view, 0> kNoNames{};
// The sv suffix makes to_array deduce string_view elements and count them, so a name can be added
// without touching a size. These arrays must stay at namespace scope: the rows keep spans into
// them, and a constexpr span needs an array with static storage. This one serves StatementsList.
constexpr auto kListA = std::to_array(
    {"status"sv, "bank_detail_id"sv, "vasp_upload_id"sv, "term"sv, "page"sv, "per_page"sv});
// For StatementLines, the paged lines of one statement.
constexpr auto kListB = std::to_array({"page"sv, "per_page"sv, "filter"sv});
// For UploadsList. StatementsImport posts to the same path but lets no query name through.
constexpr auto kListC =
    std::to_array({"page"sv, "per_page"sv, "status"sv, "term"sv, "upload_type"sv});
// "entry_ids[]" is a name of its own, distinct from "entry_ids".
constexpr auto kListE = std::to_array({"bank_detail_id"sv,
                                       "run_id"sv,
                                       "bank_statement_id"sv,
                                       "entry_ids"sv,
                                       "entry_ids[]"sv,
                                       "candidate_type"sv,
                                       "account_id"sv,
                                       "rule_id"sv,
                                       "start_date"sv,
                                       "end_date"sv,
                                       "transaction_type"sv,
                                       "min_amount"sv,
                                       "max_amount"sv,
                                       "term"sv,
                                       "status"sv,
                                       "sort_column"sv,
                                       "sort_direction"sv,
                                       "page"sv,
                                       "per_page"sv,
                                       "kind"sv,
                                       "columns"sv});
// For RunsList. It has no "term", unlike most of the other paged lists here.
constexpr auto kListR = std::to_array({"bank_detail_id"sv, "status"sv, "page"sv, "per_page"sv});
// For RulesList, which lets no paging names through.
constexpr auto kListM = std::to_array({"term"sv, "status"sv});
// For BankAccountsList.
constexpr auto kListK =
    std::to_array({"status"sv, "bank_name"sv, "term"sv, "page"sv, "per_page"sv});
// For LedgersList. It filters on "is_active" where other lists use "status".
constexpr auto kListL = std::to_array({"page"sv, "per_page"sv, "is_active"sv, "term"sv});
// For StatementDelete. A DELETE route sends no body, so this option has to travel in the query.
constexpr auto kUndoPostings = std::to_array({"undo_postings"sv});
// For UploadShow.
constexpr auto kRef = std::to_array({"ref"sv});
// For EntrySearchCandidates.
constexpr auto kTerm = std::to_array({"term"sv});
// For Summary, which takes this one filter out of the many that EntriesList and Charts accept.
constexpr auto kBankDetail = std::to_array({"bank_detail_id"sv});
// For RuleDelete; like "undo_postings" it goes in the query because sends_body() is false for
// DELETE.
constexpr auto kExpectedUpdatedAt = std::to_array({"expected_updated_at"sv});
// An empty span for rows that let no query name through. It is built on a zero-length std::array
// because to_array cannot take an empty list.
constexpr std::span<const std::string_view> kNone{kNoNames};

// The route table: one row per operation, in the order of BankingOp.
constexpr std::array<BankingRoute, kBankingOpCount> kRoutes = {{
    {BankingOp::StatementsList, "StatementsList", "statements_list", F::None, "GET",
     "/bank_statements", kListA},
    {BankingOp::StatementShow, "StatementShow", "statement_show", F::Id, "GET",
     "/bank_statements/{}", kNone},
    {BankingOp::StatementUpdate, "StatementUpdate", "statement_update", F::Id, "PATCH",
     "/bank_statements/{}", kNone},
    {BankingOp::StatementLines, "StatementLines", "statement_lines", F::Id, "GET",
     "/bank_statements/{}/lines", kListB},
    {BankingOp::StatementLinesUpdate, "StatementLinesUpdate", "statement_lines_update", F::Id,
     "PATCH", "/bank_statements/{}/lines", kNone},
    {BankingOp::StatementLineAdd, "StatementLineAdd", "statement_line_add", F::Id, "POST",
     "/bank_statements/{}/lines", kNone},
    {BankingOp::StatementApprove, "StatementApprove", "statement_approve", F::Id, "POST",
     "/bank_statements/{}/approve", kNone},
    {BankingOp::StatementDiscard, "StatementDiscard", "statement_discard", F::Id, "POST",
     "/bank_statements/{}/discard", kNone},
    {BankingOp::StatementsReviewFile, "StatementsReviewFile", "statements_review_file", F::None,
     "POST", "/bank_statements/review_file", kNone},
    {BankingOp::StatementDownload, "StatementDownload", "statement_download", F::Id, "GET",
     "/bank_statements/{}/download", kNone},
    {BankingOp::StatementStartReconciliation, "StatementStartReconciliation",
     "statement_start_reconciliation", F::Id, "POST", "/bank_statements/{}/start_reconciliation",
     kNone},
    {BankingOp::StatementDeletionImpact, "StatementDeletionImpact", "statement_deletion_impact",
     F::Id, "GET", "/bank_statements/{}/deletion_impact", kNone},
    {BankingOp::StatementDelete, "StatementDelete", "statement_delete", F::Id, "DELETE",
     "/bank_statements/{}", kUndoPostings},
    {BankingOp::StatementUnlock, "StatementUnlock", "statement_unlock", F::Id, "POST",
     "/bank_statements/{}/unlock", kNone},
    {BankingOp::StatementCategories, "StatementCategories", "statement_categories", F::Id, "GET",
     "/bank_statements/{}/categories", kNone},
    {BankingOp::UploadsList, "UploadsList", "uploads_list", F::None, "GET", "/vasp_uploads",
     kListC},
    {BankingOp::StatementsImport, "StatementsImport", "", F::None, "POST", "/vasp_uploads", kNone},
    {BankingOp::UploadShow, "UploadShow", "upload_show", F::Id, "GET", "/vasp_uploads/{}", kRef},
    {BankingOp::UploadRetryParsing, "UploadRetryParsing", "upload_retry_parsing", F::Id, "POST",
     "/vasp_uploads/{}/retry_parsing", kNone},
    {BankingOp::EntriesList, "EntriesList", "entries_list", F::None, "GET", "/bank_reconciliations",
     kListE},
    {BankingOp::EntryShow, "EntryShow", "entry_show", F::Id, "GET", "/bank_reconciliations/{}",
     kNone},
    {BankingOp::EntryMatch, "EntryMatch", "entry_match", F::Id, "PATCH",
     "/bank_reconciliations/{}/match", kNone},
    {BankingOp::EntryUnmatch, "EntryUnmatch", "entry_unmatch", F::Id, "PATCH",
     "/bank_reconciliations/{}/unmatch", kNone},
    {BankingOp::EntryAssign, "EntryAssign", "entry_assign", F::Id, "PATCH",
     "/bank_reconciliations/{}/assign", kNone},
    {BankingOp::EntrySplit, "EntrySplit", "entry_split", F::Id, "PATCH",
     "/bank_reconciliations/{}/split", kNone},
    {BankingOp::EntryIgnore, "EntryIgnore", "entry_ignore", F::Id, "PATCH",
     "/bank_reconciliations/{}/ignore", kNone},
    {BankingOp::EntryRestore, "EntryRestore", "entry_restore", F::Id, "PATCH",
     "/bank_reconciliations/{}/restore", kNone},
    {BankingOp::EntryDifference, "EntryDifference", "entry_difference", F::Id, "PATCH",
     "/bank_reconciliations/{}/difference", kNone},
    {BankingOp::EntryUnpost, "EntryUnpost", "entry_unpost", F::Id, "POST",
     "/bank_reconciliations/{}/unpost", kNone},
    {BankingOp::EntrySetAsideReturned, "EntrySetAsideReturned", "entry_set_aside_returned", F::Id,
     "POST", "/bank_reconciliations/{}/set_aside_returned", kNone},
    {BankingOp::EntryDismissReturned, "EntryDismissReturned", "entry_dismiss_returned", F::Id,
     "POST", "/bank_reconciliations/{}/dismiss_returned", kNone},
    {BankingOp::EntryDelete, "EntryDelete", "entry_delete", F::Id, "DELETE",
     "/bank_reconciliations/{}", kNone},
    {BankingOp::EntrySearchCandidates, "EntrySearchCandidates", "entry_search_candidates", F::Id,
     "GET", "/bank_reconciliations/{}/search_candidates", kTerm},
    {BankingOp::EntryHistory, "EntryHistory", "entry_history", F::Id, "GET",
     "/bank_reconciliations/{}/history", kNone},
    {BankingOp::EntryRules, "EntryRules", "entry_rules", F::Id, "GET",
     "/bank_reconciliations/{}/rules", kNone},
    {BankingOp::EntryRuleDraft, "EntryRuleDraft", "entry_rule_draft", F::Id, "GET",
     "/bank_reconciliations/{}/rule_draft", kNone},
    {BankingOp::EntryDraft, "EntryDraft", "entry_draft", F::Id, "POST",
     "/bank_reconciliations/{}/draft", kNone},
    {BankingOp::EntriesBulk, "EntriesBulk", "entries_bulk", F::None, "POST",
     "/bank_reconciliations/bulk", kNone, true},
    {BankingOp::EntriesPost, "EntriesPost", "entries_post", F::None, "POST",
     "/bank_reconciliations/post", kNone, true},
    {BankingOp::Reconcile, "Reconcile", "reconcile", F::None, "POST",
     "/bank_reconciliations/reconcile", kNone, true},
    {BankingOp::Summary, "Summary", "summary", F::None, "GET", "/bank_reconciliations/summary",
     kBankDetail},
    {BankingOp::Charts, "Charts", "charts", F::None, "GET", "/bank_reconciliations/charts", kListE},
    {BankingOp::RunsList, "RunsList", "runs_list", F::None, "GET", "/bank_reconciliations/runs",
     kListR},
    {BankingOp::RunShow, "RunShow", "run_show", F::Id, "GET", "/bank_reconciliations/runs/{}",
     kNone},
    {BankingOp::SettingShow, "SettingShow", "setting_show", F::None, "GET",
     "/reconciliation_setting", kNone},
    {BankingOp::SettingUpdate, "SettingUpdate", "setting_update", F::None, "PATCH",
     "/reconciliation_setting", kNone},
    {BankingOp::RulesList, "RulesList", "rules_list", F::None, "GET", "/bank_matching_rules",
     kListM},
    {BankingOp::RuleShow, "RuleShow", "rule_show", F::Id, "GET", "/bank_matching_rules/{}", kNone},
    {BankingOp::RuleCreate, "RuleCreate", "rule_create", F::None, "POST", "/bank_matching_rules",
     kNone},
    {BankingOp::RuleUpdate, "RuleUpdate", "rule_update", F::Id, "PATCH", "/bank_matching_rules/{}",
     kNone},
    {BankingOp::RuleDelete, "RuleDelete", "rule_delete", F::Id, "DELETE", "/bank_matching_rules/{}",
     kExpectedUpdatedAt},
    {BankingOp::RuleRestore, "RuleRestore", "rule_restore", F::Id, "POST",
     "/bank_matching_rules/{}/restore", kNone},
    {BankingOp::RuleMove, "RuleMove", "rule_move", F::Id, "PATCH", "/bank_matching_rules/{}/move",
     kNone},
    {BankingOp::RuleTest, "RuleTest", "rule_test", F::Id, "POST", "/bank_matching_rules/{}/test",
     kNone},
    {BankingOp::RulesImpact, "RulesImpact", "rules_impact", F::None, "POST",
     "/bank_matching_rules/impact", kNone, true},
    {BankingOp::RulesPreview, "RulesPreview", "rules_preview", F::None, "POST",
     "/bank_matching_rules/preview", kNone},
    {BankingOp::RulesApply, "RulesApply", "rules_apply", F::None, "POST",
     "/bank_matching_rules/apply", kNone, true},
    {BankingOp::BankAccountsList, "BankAccountsList", "bank_accounts_list", F::None, "GET",
     "/bank_details", kListK},
    {BankingOp::BankAccountShow, "BankAccountShow", "bank_account_show", F::Key, "GET",
     "/bank_details/{}", kNone},
    {BankingOp::BankAccountCreate, "BankAccountCreate", "bank_account_create", F::None, "POST",
     "/bank_details", kNone},
    {BankingOp::BankAccountUpdate, "BankAccountUpdate", "bank_account_update", F::Id, "PATCH",
     "/bank_details/{}", kNone},
    {BankingOp::BankAccountDelete, "BankAccountDelete", "bank_account_delete", F::Id, "DELETE",
     "/bank_details/{}", kNone},
    {BankingOp::BankAccountArchive, "BankAccountArchive", "bank_account_archive", F::Id, "PATCH",
     "/bank_details/{}/archive", kNone},
    {BankingOp::BankAccountRestore, "BankAccountRestore", "bank_account_restore", F::Id, "PATCH",
     "/bank_details/{}/restore", kNone},
    {BankingOp::BankAccountStatementCoverage, "BankAccountStatementCoverage",
     "bank_account_statement_coverage", F::Id, "GET", "/bank_details/{}/statement_coverage", kNone},
    {BankingOp::BankAccountForgetStatementPassword, "BankAccountForgetStatementPassword",
     "bank_account_forget_statement_password", F::Id, "DELETE",
     "/bank_details/{}/statement_password", kNone},
    {BankingOp::LedgersList, "LedgersList", "ledgers_list", F::None, "GET", "/accounts", kListL},
    {BankingOp::LedgerCreate, "LedgerCreate", "ledger_create", F::None, "POST", "/accounts", kNone},
    // One ledger's figures in the books, for the bank account sheet.
    {BankingOp::LedgerShow, "LedgerShow", "ledger_show", F::Id, "GET", "/accounts/{}", kNone},
    {BankingOp::RecordShow, "RecordShow", "record_show", F::KindKey, "GET", "/{kind}/{}", kNone},
    {BankingOp::JournalEntryCreate, "JournalEntryCreate", "journal_entry_create", F::None, "POST",
     "/journal_entries", kNone},
    {BankingOp::PermissionsShow, "PermissionsShow", "permissions_show", F::None, "GET",
     "/permissions_and_roles", kNone},
    {BankingOp::CompanyShow, "CompanyShow", "company_show", F::None, "GET", "/companies/{}", kNone},
    {BankingOp::TallyLedgerLinks, "TallyLedgerLinks", "tally_ledger_links", F::None, "GET",
     "/tally/ledger_links", kNone},
}};

// Proves at compile time that row i describes the operation whose enum value is i. It also catches
// a row left out: with too few rows the array fills its tail with zeroed ones, whose op is
// StatementsList (0), and that differs from their index.
constexpr bool rows_in_order() {
  // For example, if the rows of StatementShow (1) and StatementUpdate (2) were swapped, i = 1
  // would find op 2 and the result would be false.
  for (std::size_t i = 0; i < kRoutes.size(); ++i)
    if (static_cast<std::size_t>(kRoutes[i].op) != i) return false;
  return true;
}
// banking_route() relies on this. When adding an operation, insert the enumerator and its row at
// the same position and raise kBankingOpCount; otherwise the build stops here or at the array's
// initializer.
static_assert(rows_in_order(), "the banking route table is out of the order of BankingOp");

// Collects the tags in table order at compile time, leaving out the row that has none. The size is
// the row count minus one, so it holds only while exactly one row has an empty tag. With no empty
// tag, the last write would run past the array and the constant would not compile; with two, the
// list would end in an empty entry.
constexpr auto kTags = [] {
  std::array<std::string_view, kBankingOpCount - 1> tags{};
  // Counts the tags written, not the rows read, so the output has no gap: StatementsImport is row
  // 16 and is skipped, which puts "upload_show" from row 17 at position 16.
  std::size_t n = 0;
  for (const auto& r : kRoutes)
    if (!r.tag.empty()) tags[n++] = r.tag;
  return tags;
}();

// Ties a record kind to the tag callers use and to the path segment. The segment is stored rather
// than derived, since adding an "s" would not turn "journal_entry" into "journal_entries".
struct KindRow {
  BankingRecordKind kind;
  std::string_view tag;
  std::string_view segment;
};
// The rows must follow the order of BankingRecordKind, because the two accessors below use the
// enum value as the index. Unlike kRoutes, no static_assert checks this, so keep the order by hand
// when changing either side.
constexpr std::array<KindRow, 6> kKinds = {{
    {BankingRecordKind::SalesInvoice, "sales_invoice", "sales_invoices"},
    {BankingRecordKind::PurchaseInvoice, "purchase_invoice", "purchase_invoices"},
    {BankingRecordKind::JournalEntry, "journal_entry", "journal_entries"},
    {BankingRecordKind::PaymentVoucher, "payment_voucher", "payment_vouchers"},
    {BankingRecordKind::Vendor, "vendor", "vendors"},
    {BankingRecordKind::Client, "client", "clients"},
}};

}  // namespace

// The rows that set long_wait are EntriesBulk, EntriesPost, Reconcile, RulesImpact and RulesApply.
// RulesPreview does not, so it gets the shorter limit.
std::chrono::seconds BankingRoute::timeout() const {
  return long_wait ? kBankingLongTimeout : kBankingTimeout;
}

std::span<const BankingRoute> banking_routes() { return kRoutes; }

// Finds the row without a search: StatementShow has value 1, so it reads kRoutes[1]. The index is
// not range-checked, so op must be a real enumerator and not a number cast to the type. The
// reference points into the constant table and does not expire.
const BankingRoute& banking_route(BankingOp op) { return kRoutes[static_cast<std::size_t>(op)]; }

// Shorter than the route table by one, so a position in this list is not always a BankingOp value:
// from "upload_show" on it is one lower.
std::span<const std::string_view> banking_tags() { return kTags; }

// Scans the rows in order and compares exactly. The empty-tag test is needed because "" would
// otherwise equal the blank tag of StatementsImport and let a caller select it. So
// "statement_show" gives StatementShow, while "Statement_Show" and "" both give nullopt.
std::optional<BankingOp> match_banking_tag(std::string_view tag) {
  // string_view equality compares the lengths first, so only same-length tags are read.
  for (const auto& r : kRoutes)
    if (!r.tag.empty() && r.tag == tag) return r.op;
  return std::nullopt;
}

// Indexes by enum value, so kind must be one of the listed enumerators; Vendor is 4 and reads the
// fifth row, "vendor".
std::string_view banking_record_kind_tag(BankingRecordKind kind) {
  return kKinds[static_cast<std::size_t>(kind)].tag;
}

// Gives the plural form for the "{kind}" part of the RecordShow path: PurchaseInvoice turns
// "/{kind}/{}" into "/purchase_invoices/{}".
std::string_view banking_record_kind_segment(BankingRecordKind kind) {
  return kKinds[static_cast<std::size_t>(kind)].segment;
}

// The reverse of banking_record_kind_tag. It compares with the singular tag only, so "vendors",
// which is a segment, gives nullopt.
std::optional<BankingRecordKind> match_banking_record_kind(std::string_view tag) {
  for (const auto& k : kKinds)
    if (k.tag == tag) return k.kind;
  return std::nullopt;
}

// Returns the very array that the EntriesList and Charts rows use, so a name added to kListE
// reaches all its users at once. Both "entry_ids" and "entry_ids[]" are in it.
std::span<const std::string_view> banking_entry_list_keys() { return kListE; }

// The route, not the call, decides which fields are printed. An id left set on a Summary call is
// therefore not shown, although operator== still compares it: two calls can display alike and be
// unequal.
std::string BankingCall::display() const {
  const BankingRoute& route = banking_route(op);
  std::string out(route.name);
  switch (route.fields) {
    // CompanyShow also ends here: its path has a "{}", but the call carries no field for it, so
    // the text is just the name.
    case F::None:
      break;
    case F::Id:
      out += " { id: " + std::to_string(id) + " }";
      break;
    case F::Key:
      out += " { key: \"" + key + "\" }";
      break;
    case F::KindKey:
      // The kind appears as its tag, not its path segment: RecordShow with kind Vendor and key 7
      // gives RecordShow { kind: vendor, key: "7" }.
      out += " { kind: " + std::string(banking_record_kind_tag(kind)) + ", key: \"" + key + "\" }";
      break;
  }
  return out;
}

}  // namespace qx::ports
