/*
 * Works out how records stand with Tally and takes a journal entry back out of it. The listing
 * goes through the references in order: parties are judged by matching names against the open
 * company's ledgers, documents and journal entries by the status and Tally facts of their cloud
 * record. A record that is gone becomes a blocked row, while any other read error ends the whole
 * call. The undo works from Tally outwards: the voucher goes first, then the waiting registration,
 * then the cloud link, so a refusal in Tally leaves the cloud link as it was.
 */
#include "application/agent/tally_states.hpp"

#include <algorithm>

#include "application/agent/agent_helpers.hpp"
#include "application/agent/company_guard.hpp"
#include "application/agent/journal_push.hpp"
#include "application/agent/party_ledgers.hpp"
#include "application/error_mappings.hpp"
#include "application/uploads/day_book_index.hpp"
#include "application/uploads/posting_commands.hpp"
#include "application/uploads/posting_gate.hpp"
#include "application/uploads/registration_outbox.hpp"
#include "common/text/white_space.hpp"

namespace qx::app::agent {

namespace {

constexpr std::string_view kStillHolds =
    "Tally still holds this voucher but would not delete it. Delete it in Tally (Day Book), then "
    "undo it here.";

// Gives the string at a JSON pointer, or nullopt when the path is missing or holds another type,
// so a null or a number reads the same as an absent field.
std::optional<std::string> pointer_string(const Json& v, const char* pointer) {
  const auto ptr = Json::json_pointer(pointer);
  // The contains check must come first, since at() throws on a path that does not resolve.
  if (!v.contains(ptr)) return std::nullopt;
  const Json& m = v.at(ptr);
  if (!m.is_string()) return std::nullopt;
  return m.get<std::string>();
}

// Looks in two places: a key such as "voucher_number" is read from /tally_snapshot/voucher_number
// first and from /tally_push/snapshot/voucher_number only when the first gives no string. An empty
// string in the first place still wins. The key goes into the pointer unescaped, so it must not
// contain "/" or "~".
std::optional<std::string> snapshot_string(const Json& v, const char* key) {
  if (!v.is_object()) return std::nullopt;
  if (auto s = pointer_string(v, (std::string("/tally_snapshot/") + key).c_str())) return s;
  return pointer_string(v, (std::string("/tally_push/snapshot/") + key).c_str());
}

// Nullopt means "not an invoice or note", not an error: agent_tally_states then tries the journal
// entry branch before it refuses the kind.
std::optional<ports::ReviewKind> document_kind(std::string_view kind) {
  if (kind == "sales_invoice") return ports::ReviewKind::Sales;
  if (kind == "purchase_invoice") return ports::ReviewKind::Purchase;
  if (kind == "credit_note") return ports::ReviewKind::CreditNote;
  if (kind == "debit_note") return ports::ReviewKind::DebitNote;
  return std::nullopt;
}

}  // namespace

RecordTallyState record_gone_state(RecordTallyState s) {
  s.state = "blocked";
  s.reason = "This record no longer exists in Quorvane.";
  return s;
}

// The record's own status is checked before its Tally facts, so a cancelled invoice comes back as
// "blocked" even if its tally_state says "in_tally". When no rule matches, s is returned as it
// came in, which for a fresh RecordTallyState means "not_sent".
RecordTallyState tally_state_from_record(RecordTallyState s, const Json& record) {
  const std::string status = journal_status(record);
  const bool invoice = s.kind == "sales_invoice" || s.kind == "purchase_invoice";
  const bool note = s.kind == "credit_note" || s.kind == "debit_note";
  // Journal entries work the other way round from documents: every status but "posted" blocks,
  // including one this code does not know.
  if (s.kind == "journal_entry" && status != "posted") {
    s.state = "blocked";
    s.reason = journal_refusal_text(status);
    // Only a draft gets a fix, because posting it is what lifts the block; other refused statuses
    // carry the reason alone.
    if (status == "draft") s.fix = "post_journal";
    return s;
  }
  if (invoice && status == "draft") {
    s.state = "blocked";
    s.reason =
        "This invoice is still a draft in Quorvane. Issue it there first, then send it to Tally.";
    return s;
  }
  // Draft invoices have already returned above, so an invoice reaches this branch only when
  // cancelled; notes reach it as draft or cancelled.
  if ((note && status == "draft") || ((invoice || note) && status == "cancelled")) {
    // The kind doubles as wording: "credit_note" with status "cancelled" gives "A cancelled credit
    // note can't go to Tally: ...".
    std::string words = s.kind;
    std::ranges::replace(words, '_', ' ');
    s.state = "blocked";
    s.reason =
        "A " + status + " " + words + " can't go to Tally: only an issued or settled one can.";
    return s;
  }
  const std::string tally_state = field_text(record, "tally_state").value_or("");
  // A voucher that has diverged or is out of date is still held by Tally, so all three values are
  // reported as "in_tally".
  if (tally_state == "in_tally" || tally_state == "tally_diverged" ||
      tally_state == "tally_out_of_date") {
    s.state = "in_tally";
    s.tally_voucher_number = snapshot_string(record, "voucher_number");
    s.pushed_at = field_text(record, "tally_pushed_at");
  } else if (tally_state == "push_failed") {
    s.state = "failed";
    auto message =
        record.is_object() ? pointer_string(record, "/tally_push_failure/message") : std::nullopt;
    // A message of blanks only counts as missing, so the user gets the general sentence instead of
    // an empty reason.
    if (message && text::trim(*message).empty()) message.reset();
    s.reason = message.value_or("Tally didn't take it last time. Try again.");
  }
  return s;
}

// The undo names this type when it asks Tally to delete, so the type stored with the push has to
// win over the default. It is trimmed first: " Journal " gives "Journal", and a blank value falls
// through to the default.
std::string journal_voucher_type_of(const Json& entry) {
  if (auto t = snapshot_string(entry, "voucher_type")) {
    std::string trimmed(text::trim(*t));
    if (!trimmed.empty()) return trimmed;
  }
  return "Journal";
}

Task<Result<std::vector<RecordTallyState>, AppError>> agent_tally_states(
    const AppState& state, std::int64_t company_id, std::vector<AgentRecordRef> records) {
  QX_CO_TRY(AgentCompany guard, co_await require_agent_company(state, company_id));
  std::vector<RecordTallyState> out;
  // The outer optional tells whether Tally was asked, the inner one whether it gave a list. A
  // failed attempt is thus remembered too and is not repeated for the next party.
  std::optional<std::optional<std::vector<std::string>>> tally_names;  // asked once
  for (auto& ref : records) {
    RecordTallyState initial;
    initial.kind = ref.kind;
    initial.resource_id = ref.resource_id;
    if (ref.kind == "vendor" || ref.kind == "client") {
      const PartyKind kind = ref.kind == "vendor" ? PartyKind::Vendor : PartyKind::Client;
      auto record = co_await fetch_party_record(state, guard, kind, ref.resource_id);
      if (!record) {
        // Only this code marks a single party as gone; another failure, such as a lost connection,
        // would affect the answer for the rest as well and ends the call.
        if (record.error().code() == "QX-UPLOAD-NOT-FOUND") {
          out.push_back(record_gone_state(std::move(initial)));
          continue;
        }
        co_return fail(std::move(record).error());
      }
      const auto draft = party_draft_from_record(kind, *record);
      if (!tally_names) tally_names = co_await open_company_ledger_names(state);
      // Without a ledger list the party keeps "not_sent": not being able to ask Tally is not
      // reported as an error here.
      if (*tally_names) {
        for (const auto& n : **tally_names)
          if (names_match(n, draft.name)) initial.state = "in_tally";
      }
      out.push_back(std::move(initial));
      continue;
    }
    // Starts with a placeholder value so that either branch below can assign its own result and
    // share the error handling.
    Result<Json, ports::CloudError> read = Json();
    if (auto doc = document_kind(ref.kind)) {
      read = co_await state.uploads->get_invoice(guard.token, company_id, *doc,
                                                 std::to_string(ref.resource_id));
    } else if (ref.kind == "journal_entry") {
      read = co_await state.agent->journal_entry_read(guard.token, company_id, ref.resource_id);
    } else {
      // An unknown kind fails the whole call, and the rows gathered so far are dropped with it.
      co_return fail(AppError::invalid_input_with("QX-AGENT-KIND",
                                                  "'" + ref.kind + "' can't be sent to Tally."));
    }
    if (!read) {
      if (read.error().kind() == ports::CloudError::Kind::NotFound) {
        out.push_back(record_gone_state(std::move(initial)));
        continue;
      }
      co_return fail(app_error_from_uploads(std::move(read).error()));
    }
    out.push_back(tally_state_from_record(std::move(initial), *read));
  }
  // On success there is exactly one row for each reference, in the order given, duplicates
  // included.
  co_return out;
}

// Returns false when Tally had no such voucher to delete; the outbox and cloud clean-up still runs
// then, so an entry whose voucher was already removed by hand can be undone too.
Task<Result<bool, AppError>> agent_remove_journal_from_tally(AppStatePtr state,
                                                             std::int64_t company_id,
                                                             std::int64_t id) {
  note_push_began(*state);
  QX_CO_TRY(AgentCompany guard, co_await require_agent_company(*state, company_id));
  QX_CO_TRY(Json entry, co_await fetch_journal_entry(*state, guard, id));
  QX_CO_TRY(std::string company, co_await uploads::ensure_tally_gate(*state));
  // The same marker names the voucher in the deletion, the Day Book search and the index removal,
  // so all three speak of one voucher.
  const std::string marker = journal_marker(id);
  // Tally's delete takes the ISO date; an entry without a readable one is looked for undated.
  const std::string date = journal_date_text(entry).value_or("");
  ports::VoucherDeletion deletion{
      .remote_id = marker, .voucher_type = journal_voucher_type_of(entry), .date = date};
  // An error here returns before anything is changed in the outbox or the cloud. A plain false is
  // not an error yet: it is looked into next.
  QX_CO_TRY(const bool deleted,
            co_await commands::delete_tally_voucher(*state, company, std::move(deletion)));
  if (!deleted) {
    // False alone does not tell "was never there" from "Tally kept it", so the Day Book is
    // searched for the marker. If it is found, the undo stops and the cloud keeps its link to a
    // voucher that still exists.
    QX_CO_TRY(auto still, co_await find_marker_in_day_book(*state, company, marker, date, true));
    if (still) co_return fail(AppError::invalid_input("QX-UPLOAD-TALLY-DELETE", kStillHolds));
  }
  if (deleted) uploads::remove_from_voucher_indexes(*state, company, marker);
  // Under the flush lock, so that no registration sweep sends the entry while it goes.
  auto flushing = co_await state->posting_locks->flush.lock();
  // The registration is dropped before the cloud is told to unlink; in the other order, a failed
  // removal would leave a registration waiting for an entry already unlinked.
  co_await uploads::remove_from_registration_outbox(*state, "journal_entry", std::to_string(id),
                                                    company_id);
  auto unlinked = co_await state->uploads->unlink_push(
      guard.token, company_id, "JournalEntry", std::to_string(id), "undone from VaspAuditor");
  { auto released = std::move(flushing); }
  // NotFound means the cloud has nothing left to unlink, which is the wanted end state, so the
  // undo counts as done. The flush lock has been released by now on both outcomes.
  if (!unlinked && unlinked.error().kind() != ports::CloudError::Kind::NotFound)
    co_return fail(app_error_from_uploads(std::move(unlinked).error()));
  co_return deleted;
}

}  // namespace qx::app::agent
