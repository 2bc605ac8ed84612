// The written forms of agent drafts, declared with the JSON record kit: a draft row and its
// party, created records and hints, a draft in full, a settled draft of a conversation and the
// draft card of a chat turn. Every key is written, an absent value as null; a total that is not
// a finite number is written as null. The program writes these forms and never reads them back.
//
//   std::string text = qx::json::write(block);   // {"kind":"bill","action":"created",...}
#pragma once

#include "common/json/record.hpp"
#include "ports/agent_gateway.hpp"
#include "ports/auditor_records.hpp"

namespace qx::ports {

inline auto json_record(const DraftParty*) {
  using namespace qx::json;
  return record<DraftParty>("DraftParty", field("id", &DraftParty::id),
                            field("name", &DraftParty::name), field("gstin", &DraftParty::gstin),
                            field("is_new", &DraftParty::is_new));
}

inline auto json_record(const CreatedRef*) {
  using namespace qx::json;
  return record<CreatedRef>("CreatedRef", field("resource_type", &CreatedRef::resource_type),
                            field("id", &CreatedRef::id), field("slug", &CreatedRef::slug),
                            field("number", &CreatedRef::number));
}

inline auto json_record(const ProposedCreate*) {
  using namespace qx::json;
  return record<ProposedCreate>("ProposedCreate", field("name", &ProposedCreate::name),
                                field("kind", &ProposedCreate::kind),
                                field("possible_duplicate", &ProposedCreate::possible_duplicate));
}

inline auto json_record(const DraftHints*) {
  using namespace qx::json;
  return record<DraftHints>("DraftHints", field("new_ledgers", &DraftHints::new_ledgers),
                            field("new_parties", &DraftHints::new_parties),
                            field("document_number_taken", &DraftHints::document_number_taken),
                            field("possible_duplicate_id", &DraftHints::possible_duplicate_id),
                            field("seller_state_missing", &DraftHints::seller_state_missing));
}

inline auto json_record(const DraftRow*) {
  using namespace qx::json;
  return record<DraftRow>(
      "DraftRow", field("draft_id", &DraftRow::draft_id), field("kind", &DraftRow::kind),
      field("version", &DraftRow::version), field("status", &DraftRow::status),
      field("number", &DraftRow::number), field("document_date", &DraftRow::document_date),
      field("currency", &DraftRow::currency), field("total_amount", &DraftRow::total_amount),
      field("total_tax", &DraftRow::total_tax),
      field("line_item_count", &DraftRow::line_item_count),
      field("display_title", &DraftRow::display_title), field("party", &DraftRow::party),
      field("notice", &DraftRow::notice), field("error", &DraftRow::error),
      field("created", &DraftRow::created), field("created_party", &DraftRow::created_party),
      field("conversation_id", &DraftRow::conversation_id),
      field("vasp_upload_id", &DraftRow::vasp_upload_id), field("group_key", &DraftRow::group_key),
      field("title", &DraftRow::title), field("voucher_type", &DraftRow::voucher_type),
      field("hints", &DraftRow::hints), field("changes", &DraftRow::changes));
}

inline auto json_record(const DraftDetail*) {
  using namespace qx::json;
  return record<DraftDetail>(
      "DraftDetail", field("row", &DraftDetail::row), field("document", &DraftDetail::document),
      field("still_needed", &DraftDetail::still_needed),
      field("defaulted_fields", &DraftDetail::defaulted_fields),
      field("user_edits", &DraftDetail::user_edits),
      field("error_message", &DraftDetail::error_message), field("summary", &DraftDetail::summary),
      field("message_id", &DraftDetail::message_id));
}

inline auto json_record(const DraftOutcome*) {
  using namespace qx::json;
  using O = DraftOutcome;
  return record<O>("DraftOutcome", field("draft_id", &O::draft_id), field("status", &O::status),
                   field("resource_type", &O::resource_type), field("resource_id", &O::resource_id),
                   field("document_number", &O::document_number), field("slug", &O::slug),
                   field("party_name", &O::party_name), field("total_amount", &O::total_amount));
}

inline auto json_record(const DraftGroup*) {
  using namespace qx::json;
  return record<DraftGroup>("DraftGroup", field("group_key", &DraftGroup::group_key),
                            field("total", &DraftGroup::total));
}

inline auto json_record(const DraftBlock*) {
  using namespace qx::json;
  using B = DraftBlock;
  return record<B>("DraftBlock", field("kind", &B::kind), field("action", &B::action),
                   field("batch_id", &B::batch_id), field("count", &B::count),
                   field("summary", &B::summary), field("noun_one", &B::noun_one),
                   field("noun_many", &B::noun_many), field("new_parties", &B::new_parties),
                   field("group", &B::group), field("drafts", &B::drafts));
}

}  // namespace qx::ports
