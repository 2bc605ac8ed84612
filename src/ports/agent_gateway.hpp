// AgentGateway: the port to the cloud's agent rails: the steps the agent suggests for an
// upload, the drafts it prepares and their review, journal entries, the pickers of the draft
// forms, the register of the books with its deletions, and the banking pass-through.
//
// Every operation takes the signed-in user's access token and the cloud company id first; the
// port keeps no session. Ids are values (numbers, or opaque text), never pre-built path
// fragments: the adapter percent-encodes each one as a single path segment.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/cloud_common.hpp"
#include "ports/cloud_error.hpp"

namespace qx::ports {

// BankingCall: one allowlisted banking operation (tagged by "op"); defined with the banking
// route table in ports/banking_call.hpp. Only `banking_call` below needs the full type.
struct BankingCall;

// AgentStepRecord: the record a suggested step made.
struct AgentStepRecord {
  std::string resource_kind;
  std::optional<std::string> resource_type;
  std::optional<std::int64_t> resource_id;
  std::optional<std::string> slug;
  std::optional<std::string> number;
  std::optional<std::string> title;
};

// AgentStep: one step the agent suggests for an upload.
struct AgentStep {
  std::string action;  // what the step makes: a sales invoice, a vendor, a journal entry ...
  std::string label;
  std::optional<AgentStepRecord> record;  // set once the step made its record
};

// AgentLane: what the agent offers for one upload.
struct AgentLane {
  std::vector<AgentStep> next_steps;
  bool can_use_auditor = false;
};

// StagedFilter: which drafts to list; only the fields given are passed on.
struct StagedFilter {
  std::optional<std::int64_t> vasp_upload_id;
  std::optional<std::string> conversation_id;
  std::optional<std::string> status;
  std::optional<std::string> resource_kind;
  std::optional<std::string> group_key;
  std::optional<std::uint32_t> page;
  std::optional<std::uint32_t> per_page;
};

// DraftParty: the party of a draft's document.
struct DraftParty {
  std::optional<std::int64_t> id;
  std::optional<std::string> name;
  std::optional<std::string> gstin;
  bool is_new = false;  // approving creates this party
};

// CreatedRef: a record that approving a draft made.
struct CreatedRef {
  std::optional<std::string> resource_type;
  std::int64_t id = 0;
  std::optional<std::string> slug;
  std::optional<std::string> number;
};

// ProposedCreate: one ledger or party that approving a draft would create beyond the draft.
struct ProposedCreate {
  std::string name;
  std::optional<std::string> kind;  // a ledger's account type, or "client" / "vendor"
  bool possible_duplicate = false;  // a record of this name exists: approval uses it
};

// DraftHints: what approving a draft would create or trip over.
struct DraftHints {
  std::vector<ProposedCreate> new_ledgers;
  std::vector<ProposedCreate> new_parties;
  bool document_number_taken = false;
  std::optional<std::int64_t> possible_duplicate_id;
  bool seller_state_missing = false;
};

// DraftRow: one draft as a card row shows it. Amounts are as the cloud writes them.
struct DraftRow {
  std::int64_t draft_id = 0;
  std::string kind;
  std::optional<std::int64_t> version;
  std::string status;  // pending, approving, approved, failed, discarded, or another
  std::optional<std::string> number;
  std::optional<std::string> document_date;
  std::optional<std::string> currency;
  std::optional<double> total_amount;
  std::optional<double> total_tax;
  std::optional<std::int64_t> line_item_count;
  std::optional<std::string> display_title;
  std::optional<DraftParty> party;
  std::optional<std::string> notice;
  std::optional<std::string> error;
  std::optional<CreatedRef> created;
  std::optional<CreatedRef> created_party;
  std::optional<std::string> conversation_id;
  std::optional<std::int64_t> vasp_upload_id;
  std::optional<std::string> group_key;
  std::optional<std::string> title;
  std::optional<std::string> voucher_type;
  std::optional<DraftHints> hints;
  std::vector<std::string> changes;  // empty on a read
};

// DraftDetail: one draft in full.
struct DraftDetail {
  DraftRow row;
  Json document = Json::object();  // the record the draft would become
  std::vector<std::string> still_needed;
  std::vector<std::string> defaulted_fields;
  Json user_edits = Json::object();
  std::optional<std::string> error_message;
  Json summary = Json::object();
  std::optional<std::int64_t> message_id;
};

// DraftGroup: the bulk group a card's drafts are a sample of.
struct DraftGroup {
  std::string group_key;
  std::uint32_t total = 0;  // the drafts of the whole group; may exceed the card's rows
};

// DraftBlock: the draft card of one chat turn, as the agent's stream and stored messages give it.
struct DraftBlock {
  std::string kind;
  std::string action = "created";  // "created", "updated", "discarded", "undo", or another
  std::optional<std::string> batch_id;
  std::uint32_t count = 0;
  std::optional<std::string> summary;
  std::optional<std::string> noun_one;
  std::optional<std::string> noun_many;
  std::vector<std::string> new_parties;  // the parties approving creates
  std::optional<DraftGroup> group;       // set on a bulk list
  std::vector<DraftRow> drafts;
};

// AgentDraftPage: one page of drafts.
struct AgentDraftPage {
  std::vector<DraftRow> rows;
  std::int64_t page = 0;
  std::int64_t per_page = 0;
  std::int64_t total_count = 0;
};

// ApproveResult: the answer to approving a group of drafts. Per-draft failures are answers.
struct ApproveFailure {
  std::int64_t id = 0;
  std::string error;  // "It could not be approved." when the cloud gave no text
};
struct ApproveSkip {
  std::int64_t id = 0;
  std::optional<std::string> status;
};
struct ApproveItemWarning {
  std::int64_t draft_id = 0;
  std::string message;
};
struct ApproveResult {
  std::vector<DraftRow> approved;
  std::vector<ApproveFailure> failed;
  bool queued = false;  // a large group runs in the background; nothing is approved yet
  std::optional<std::int64_t> total;
  std::vector<std::string> warnings;
  std::vector<ApproveSkip> skipped;
  std::vector<ApproveItemWarning> item_warnings;
};

// DraftUpdateOutcome: what saving a draft came to. Conflict and refusal are answers, not
// errors.
struct DraftSaved {
  DraftDetail detail;
  bool changed = false;  // false when the write only repeated what is stored
  std::vector<std::string> warnings;
};
struct DraftConflict {
  DraftDetail detail;  // the fresh draft
  std::string message;
};
struct DraftRefused {
  std::string message;
};
using DraftUpdateOutcome = std::variant<DraftSaved, DraftConflict, DraftRefused>;

// LineOps: line edits of a draft; a field left unset is not sent.
struct LineOps {
  std::optional<std::vector<Json>> add;
  std::optional<std::vector<Json>> update;  // each names its `line_id`
  std::optional<std::vector<std::string>> remove;
  std::optional<std::vector<std::string>> order;
};

// RefKind: which picker list `ref_data` reads.
enum class RefKind {
  Clients,
  Vendors,
  TdsSections,  // active only
  TdsProfiles,  // the company's TDS profile
  SalesLineAccounts,
  BillLineAccounts,
  SalesDiscountAccounts,
  Categories,
  Luts,
  SettlementAccounts,
  AdvanceReceivedAccounts,
  AdvanceMadeAccounts,
  ClientOpenDocuments,
  VendorOpenDocuments,
  PaymentVoucherById,
};

// BooksRead: which part of the books `books_read` reads.
struct BooksRead {
  enum class Kind {
    JournalVouchers,
    JournalVoucher,  // id
    Journals,        // the voucher books
    CostCentres,
    Accounts,
    JournalVoucherErasure,  // id: what erasing one journal voucher would take
  };
  Kind kind = Kind::JournalVouchers;
  std::int64_t id = 0;  // JournalVoucher and JournalVoucherErasure only
};

// BooksRecord: which record `books_delete` deletes, in the cloud's twelve kinds.
struct BooksRecord {
  enum class Kind {
    JournalEntry,
    SalesInvoice,
    PurchaseInvoice,
    SalesInvoicePayment,
    PurchaseInvoicePayment,
    SalesWriteOff,
    PaymentVoucher,
    CreditNote,
    DebitNote,
    CreditNotePayment,
    DebitNotePayment,
    Erase,  // a journal voucher erased, by the voucher's id
  };
  Kind kind = Kind::JournalEntry;
  std::int64_t id = 0;
  std::optional<std::int64_t> payment_id;  // the payment kinds only
};

// BankingReply: the cloud's answer to a banking call as it came.
struct BankingReply {
  std::uint16_t status = 0;  // 0 when no answer came
  Json body;                 // null for an empty or non-JSON body
  bool timed_out = false;    // the wait ended; a write may still have gone through
};

class AgentGateway {
 public:
  template <class T>
  using R = Task<Result<T, CloudError>>;

  virtual ~AgentGateway() = default;

  // 1.
  virtual R<AgentLane> lane_steps(std::string token, std::int64_t company_id,
                                  std::int64_t upload_id) = 0;
  // 2.
  virtual R<AgentDraftPage> staged_list(std::string token, std::int64_t company_id,
                                        StagedFilter filter) = 0;
  // 3.
  virtual R<DraftRow> staged_row(std::string token, std::int64_t company_id,
                                 std::int64_t draft_id) = 0;
  // 4.
  virtual R<ApproveResult> staged_approve_group(std::string token, std::int64_t company_id,
                                                std::vector<std::int64_t> ids) = 0;
  // 5. The drafts discarded.
  virtual R<std::vector<DraftRow>> staged_discard_group(std::string token, std::int64_t company_id,
                                                        std::vector<std::int64_t> ids) = 0;
  // 6. JSON data.
  virtual R<Json> journal_entry_read(std::string token, std::int64_t company_id,
                                     std::int64_t journal_entry_id) = 0;
  // 7. The entry's status afterwards: "posted", or "draft" when it is unbalanced.
  virtual R<std::string> journal_entry_post(std::string token, std::int64_t company_id,
                                            std::int64_t journal_entry_id) = 0;
  // 8.
  virtual R<DraftDetail> staged_detail(std::string token, std::int64_t company_id,
                                       std::int64_t draft_id);
  // 9. `version` is the version the user edited.
  virtual R<DraftUpdateOutcome> staged_update(std::string token, std::int64_t company_id,
                                              std::int64_t draft_id, Json patch,
                                              std::optional<LineOps> line_ops,
                                              std::optional<std::int64_t> version);
  // 10.
  virtual R<DraftRow> staged_undo(std::string token, std::int64_t company_id, std::int64_t draft_id,
                                  bool leave_in_tally);
  // 11. The account the cloud made or converted (id, name, account_type), as JSON.
  virtual R<Json> card_ledger(std::string token, std::int64_t company_id,
                              std::optional<std::int64_t> account_id,
                              std::optional<std::string> name, std::string card_name);
  // 12. `query`: amount, date, vendor, GSTIN.
  virtual R<Json> tds_estimate(std::string token, std::int64_t company_id, std::int64_t section_id,
                               QueryPairs query);
  // 13. A JSON object with a `data` list. `arg` is the search term, the party id or the
  // payment voucher id.
  virtual R<Json> ref_data(std::string token, std::int64_t company_id, RefKind kind,
                           std::string arg);
  // 14.
  virtual R<Json> books_read(std::string token, std::int64_t company_id, BooksRead what,
                             QueryPairs query);
  // 15. `note` goes only when not blank (the reason of a journal-voucher erasure).
  virtual R<Json> books_delete(std::string token, std::int64_t company_id, BooksRecord record,
                               std::optional<std::string> note);
  // 16. The call is read only while the operation runs; the caller keeps it alive.
  virtual R<BankingReply> banking_call(std::string token, std::int64_t company_id,
                                       const BankingCall& call, QueryPairs query, Json body);
  // 17. `format` is "xlsx" or "csv"; the exported file's bytes.
  virtual R<Bytes> banking_export(std::string token, std::int64_t company_id, std::string format,
                                  QueryPairs query);
};

using AgentGatewayPtr = std::shared_ptr<AgentGateway>;

// StubAgentGateway: the gateway of a program that could not build its cloud client: every
// operation fails with the port's unsupported error (never Unauthenticated, which would send
// the web UI into a session renewal and a sign-out).
class StubAgentGateway : public AgentGateway {
 public:
  R<AgentLane> lane_steps(std::string token, std::int64_t company_id,
                          std::int64_t upload_id) override;
  R<AgentDraftPage> staged_list(std::string token, std::int64_t company_id,
                                StagedFilter filter) override;
  R<DraftRow> staged_row(std::string token, std::int64_t company_id,
                         std::int64_t draft_id) override;
  R<ApproveResult> staged_approve_group(std::string token, std::int64_t company_id,
                                        std::vector<std::int64_t> ids) override;
  R<std::vector<DraftRow>> staged_discard_group(std::string token, std::int64_t company_id,
                                                std::vector<std::int64_t> ids) override;
  R<Json> journal_entry_read(std::string token, std::int64_t company_id,
                             std::int64_t journal_entry_id) override;
  R<std::string> journal_entry_post(std::string token, std::int64_t company_id,
                                    std::int64_t journal_entry_id) override;
};

}  // namespace qx::ports
