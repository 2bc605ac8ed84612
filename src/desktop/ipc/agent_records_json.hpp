// The JSON forms of the agent commands' records: the drafts, the approval answer, the lane, the
// party ledgers, the journal plan and push, and the Tally states of agent records. Results are
// written with snake_case keys (every key always present, null for an absent value); the
// arguments the UI sends are read by their camelCase keys, except the party ledger draft, whose
// keys are the result's. The approval answer's "itemWarnings" and its "draftId" are camel case,
// as the screens read them.
#pragma once

#include "application/agent/draft_commands.hpp"
#include "application/agent/journal_push.hpp"
#include "application/agent/party_ledgers.hpp"
#include "application/agent/tally_states.hpp"
#include "common/json/record.hpp"
#include "ports/agent_gateway.hpp"
#include "ports/agent_records_json.hpp"

namespace qx::ports {

// The parameter is unnamed and never read: its type alone picks the overload. Each overload sits
// in the namespace of its record, so that argument-dependent lookup on the pointer finds it; moved
// elsewhere, it could be missed. The other json_record functions here follow the same scheme.
inline auto json_record(const AgentDraftPage*) {
  using namespace qx::json;
  return record<AgentDraftPage>("AgentDraftPage", field("rows", &AgentDraftPage::rows),
                                field("page", &AgentDraftPage::page),
                                field("per_page", &AgentDraftPage::per_page),
                                field("total_count", &AgentDraftPage::total_count));
}

inline auto json_record(const ApproveFailure*) {
  using namespace qx::json;
  // The record name handed to the kit is "DraftFailure" while the C++ type is ApproveFailure; the
  // skip and item warning records below differ in the same way. Search for both names when tracing
  // one of them.
  return record<ApproveFailure>("DraftFailure", field("id", &ApproveFailure::id),
                                field("error", &ApproveFailure::error));
}

inline auto json_record(const ApproveSkip*) {
  using namespace qx::json;
  return record<ApproveSkip>("DraftSkip", field("id", &ApproveSkip::id),
                             field("status", &ApproveSkip::status));
}

inline auto json_record(const ApproveItemWarning*) {
  using namespace qx::json;
  return record<ApproveItemWarning>("DraftItemWarning",
                                    field("draftId", &ApproveItemWarning::draft_id),
                                    field("message", &ApproveItemWarning::message));
}

inline auto json_record(const ApproveResult*) {
  using namespace qx::json;
  // Two separate members carry warnings, "warnings" and "itemWarnings". Merging them or unifying
  // their key style would break the reader of one or the other.
  return record<ApproveResult>(
      "ApproveResult", field("approved", &ApproveResult::approved),
      field("failed", &ApproveResult::failed), field("queued", &ApproveResult::queued),
      field("total", &ApproveResult::total), field("warnings", &ApproveResult::warnings),
      field("skipped", &ApproveResult::skipped),
      field("itemWarnings", &ApproveResult::item_warnings));
}

inline auto json_record(const AgentStepRecord*) {
  using namespace qx::json;
  return record<AgentStepRecord>(
      "AgentStepRecord", field("resource_kind", &AgentStepRecord::resource_kind),
      field("resource_type", &AgentStepRecord::resource_type),
      field("resource_id", &AgentStepRecord::resource_id), field("slug", &AgentStepRecord::slug),
      field("number", &AgentStepRecord::number), field("title", &AgentStepRecord::title));
}

inline auto json_record(const AgentStep*) {
  using namespace qx::json;
  return record<AgentStep>("AgentStep", field("action", &AgentStep::action),
                           field("label", &AgentStep::label), field("record", &AgentStep::record));
}

inline auto json_record(const AgentLane*) {
  using namespace qx::json;
  return record<AgentLane>("AgentLane", field("next_steps", &AgentLane::next_steps),
                           field("can_use_auditor", &AgentLane::can_use_auditor));
}

// read_line_objects: a list of lines, each a JSON object of the line's keys (passed on as
// given); absent or null is unset, any other element fails.
inline bool read_line_objects(json::Cursor& c, std::optional<std::vector<Json>>& out) {
  // Null has to be consumed as well as recognised, or the cursor would still stand on it when the
  // next member is read. The reset drops whatever the caller's optional held before.
  if (c.at_null()) {
    out.reset();
    c.pass_null();
    return true;
  }
  if (!c.at_begin_array()) return c.invalid_type("a sequence");
  // The lines gather in a local vector and reach the output only after the whole array has been
  // read. A failure halfway therefore leaves the output as it was, with no partial list in it.
  std::vector<Json> lines;
  lines.reserve(c.elements());
  c.enter_array();
  while (!c.at_end_array()) {
    // Peeking leaves the opening brace in place, so read_json below can take the object whole.
    // With [{"qty":1}, 5] the first element is read, the 5 fails here, and the list is not handed
    // over.
    if (c.peek().kind != json::TokenKind::BeginObject) return c.invalid_type("a map");
    // The element is added first and then filled in place through the reference emplace_back
    // returns. That reference is used only within this statement, so later growth of the vector
    // cannot leave it dangling.
    if (!c.read_json(lines.emplace_back())) return false;
  }
  // Pairs with enter_array above. It must run before returning true, so that the caller's cursor
  // goes on after this list and not at its closing bracket.
  c.leave();
  // An empty array arrives here too and gives a set but empty list, which differs from the unset
  // value that null gives. Callers can tell "no lines" from "not mentioned".
  out = std::move(lines);
  return true;
}

// LineOps: read from the UI; a member absent or null is unset.
inline auto json_record(const LineOps*) {
  using namespace qx::json;
  // The "add" and "update" lines are free-form objects, so they need read_line_objects to keep
  // keys this code does not know. The members "remove" and "order" are read by the kit according
  // to their own types.
  return record<LineOps>("LineOps", field("add", &LineOps::add).read_with(&read_line_objects),
                         field("update", &LineOps::update).read_with(&read_line_objects),
                         field("remove", &LineOps::remove), field("order", &LineOps::order));
}

// draft_update_outcome_json: the save's outcome, tagged by its first key "outcome".
inline Json draft_update_outcome_json(const DraftUpdateOutcome& outcome) {
  // Turns a kit record into a Json value by writing it as text and parsing that again. The last
  // argument switches parse exceptions off, so text that did not parse would become a discarded
  // value instead of a throw.
  auto value = [](const auto& r) { return Json::parse(json::write(r), nullptr, false); };
  Json out = Json::object();
  // Each branch sets "outcome" before its other keys, which is what keeps the tag first. The keys
  // depend on the branch: "changed" and "warnings" exist only for a saved draft, and are not
  // written as null for the others.
  if (const auto* saved = std::get_if<DraftSaved>(&outcome)) {
    out["outcome"] = "saved";
    out["detail"] = value(saved->detail);
    out["changed"] = saved->changed;
    out["warnings"] = saved->warnings;
  } else if (const auto* conflict = std::get_if<DraftConflict>(&outcome)) {
    // A conflict carries a draft detail as a saved outcome does, plus a message, so the UI has a
    // record to show beside the explanation.
    out["outcome"] = "conflict";
    out["detail"] = value(conflict->detail);
    out["message"] = conflict->message;
  } else {
    // This branch takes whatever is neither saved nor conflict, and std::get throws if that is not
    // DraftRefused. A new alternative in DraftUpdateOutcome needs its own branch before this one.
    out["outcome"] = "refused";
    out["message"] = std::get<DraftRefused>(outcome).message;
  }
  return out;
}

}  // namespace qx::ports

namespace qx::app::agent {

inline auto json_record(const DraftFilter*) {
  using namespace qx::json;
  // The paging key is "perPage" here but "per_page" in AgentDraftPage, as one is read from the UI
  // and the other written to it. Copying a key from one record to the other would break paging.
  return record<DraftFilter>(
      "DraftFilter", field("vaspUploadId", &DraftFilter::vasp_upload_id),
      field("conversationId", &DraftFilter::conversation_id), field("status", &DraftFilter::status),
      field("groupKey", &DraftFilter::group_key), field("page", &DraftFilter::page),
      field("perPage", &DraftFilter::per_page));
}

// PartyLedgerDraft: only "name" is required when the UI sends it.
inline auto json_record(const PartyLedgerDraft*) {
  using namespace qx::json;
  // An absent "group" becomes an empty string, so later code has to test it for emptiness and not
  // for a missing value. Every key is a single word, so the same spelling serves when a draft is
  // sent out and when it is read back.
  return record<PartyLedgerDraft>(
      "PartyLedgerDraft", field("name", &PartyLedgerDraft::name),
      field("group", &PartyLedgerDraft::group).defaulted(std::string()),
      field("gstin", &PartyLedgerDraft::gstin), field("pan", &PartyLedgerDraft::pan),
      field("address", &PartyLedgerDraft::address), field("state", &PartyLedgerDraft::state),
      field("pincode", &PartyLedgerDraft::pincode), field("country", &PartyLedgerDraft::country),
      field("phone", &PartyLedgerDraft::phone), field("email", &PartyLedgerDraft::email));
}

inline auto json_record(const PartyPreview*) {
  using namespace qx::json;
  return record<PartyPreview>("PartyPreview", field("kind", &PartyPreview::kind),
                              field("id", &PartyPreview::id), field("draft", &PartyPreview::draft),
                              field("exists_in_tally", &PartyPreview::exists_in_tally),
                              field("gaps", &PartyPreview::gaps));
}

inline auto json_record(const PartyPushResult*) {
  using namespace qx::json;
  return record<PartyPushResult>("PartyPushResult", field("outcome", &PartyPushResult::outcome),
                                 field("ledger_name", &PartyPushResult::ledger_name),
                                 field("group", &PartyPushResult::group));
}

inline auto json_record(const JournalPlanParty*) {
  using namespace qx::json;
  return record<JournalPlanParty>("JournalPlanParty", field("kind", &JournalPlanParty::kind),
                                  field("id", &JournalPlanParty::id),
                                  field("name", &JournalPlanParty::name));
}

inline auto json_record(const JournalPlanLine*) {
  using namespace qx::json;
  // The "index", "side" and "amount_paise" written here have counterparts in JournalLedgerChoice,
  // which the UI sends back with a ledger for each line. Renaming or retyping one of them means
  // changing both records.
  return record<JournalPlanLine>(
      "JournalPlanLine", field("index", &JournalPlanLine::index),
      field("side", &JournalPlanLine::side), field("amount", &JournalPlanLine::amount),
      field("amount_paise", &JournalPlanLine::amount_paise),
      field("account_name", &JournalPlanLine::account_name),
      field("party", &JournalPlanLine::party), field("description", &JournalPlanLine::description),
      field("suggested_ledger", &JournalPlanLine::suggested_ledger),
      field("remembered", &JournalPlanLine::remembered),
      field("account_group", &JournalPlanLine::account_group),
      field("account_type", &JournalPlanLine::account_type),
      field("group_hint", &JournalPlanLine::group_hint));
}

inline auto json_record(const JournalPlan*) {
  using namespace qx::json;
  return record<JournalPlan>(
      "JournalPlan", field("journal_entry_id", &JournalPlan::journal_entry_id),
      field("number", &JournalPlan::number), field("date", &JournalPlan::date),
      field("narration", &JournalPlan::narration), field("status", &JournalPlan::status),
      field("postable", &JournalPlan::postable), field("refusal", &JournalPlan::refusal),
      field("lines", &JournalPlan::lines), field("total_debit", &JournalPlan::total_debit),
      field("total_credit", &JournalPlan::total_credit), field("balanced", &JournalPlan::balanced));
}

inline auto json_record(const JournalPostOutcome*) {
  using namespace qx::json;
  return record<JournalPostOutcome>("JournalPostOutcome",
                                    field("status", &JournalPostOutcome::status));
}

inline auto json_record(const JournalLedgerChoice*) {
  using namespace qx::json;
  // The amount is keyed "amountPaise" on the way in and "amount_paise" in the plan line on the way
  // out. The choice repeats side and amount beside the index, so a line is described by more than
  // its position.
  return record<JournalLedgerChoice>("JournalLedgerChoice",
                                     field("index", &JournalLedgerChoice::index),
                                     field("side", &JournalLedgerChoice::side),
                                     field("amountPaise", &JournalLedgerChoice::amount_paise),
                                     field("ledger", &JournalLedgerChoice::ledger));
}

inline auto json_record(const JournalPushRequest*) {
  using namespace qx::json;
  return record<JournalPushRequest>("JournalPushRequest",
                                    field("journalEntryId", &JournalPushRequest::journal_entry_id),
                                    field("lines", &JournalPushRequest::lines));
}

inline auto json_record(const JournalPushResult*) {
  using namespace qx::json;
  // The "notice" key is left out altogether when there is no notice, so a reader has to treat a
  // missing key as none and not wait for null.
  return record<JournalPushResult>("JournalPushResult",
                                   field("outcome", &JournalPushResult::outcome),
                                   field("notice", &JournalPushResult::notice).skip_none());
}

inline auto json_record(const AgentRecordRef*) {
  using namespace qx::json;
  // A reference names a record by kind and id together. RecordTallyState below repeats both, with
  // the id keyed "resource_id", so a state can be matched to its reference without relying on
  // position.
  return record<AgentRecordRef>("AgentRecordRef", field("kind", &AgentRecordRef::kind),
                                field("resourceId", &AgentRecordRef::resource_id));
}

inline auto json_record(const RecordTallyState*) {
  using namespace qx::json;
  return record<RecordTallyState>(
      "RecordTallyState", field("kind", &RecordTallyState::kind),
      field("resource_id", &RecordTallyState::resource_id),
      field("state", &RecordTallyState::state), field("reason", &RecordTallyState::reason),
      field("fix", &RecordTallyState::fix),
      field("tally_voucher_number", &RecordTallyState::tally_voucher_number),
      field("pushed_at", &RecordTallyState::pushed_at));
}

}  // namespace qx::app::agent
