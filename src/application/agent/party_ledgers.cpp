/*
 * Turns a cloud client or vendor record into a ledger draft, compares its name with the ledgers of
 * the company open in Tally, and imports it when no name matches. Preview and push share the same
 * opening path: company guard, then kind, then cloud record, each stopping the call on failure.
 * They part on Tally errors: the preview still answers when Tally cannot be read, while the push
 * needs an open company and its ledger names before it creates anything. No state is kept here
 * between calls, so a push reads the record and the names again instead of relying on an earlier
 * preview.
 */
#include "application/agent/party_ledgers.hpp"

#include "application/error_mappings.hpp"
#include "application/named_errors.hpp"
#include "application/push/voucher_classes.hpp"
#include "application/tally_link/gate.hpp"
#include "common/text/unicode_case.hpp"
#include "common/text/white_space.hpp"

namespace qx::app::agent {

namespace {

std::optional<std::string> upper(std::optional<std::string> v) {
  if (v) *v = text::unicode_upper(*v);
  return v;
}

std::string kind_word(PartyKind kind) { return std::string(party_kind_text(kind)); }

}  // namespace

// A client's name is the first one present of client_name, legal_name and trade_name; a vendor has
// only "name". With none present the name stays empty rather than failing, and the push refuses it
// later.
PartyLedgerDraft party_draft_from_record(PartyKind kind, const Json& record) {
  PartyLedgerDraft d;
  if (kind == PartyKind::Client) {
    auto name = field_text(record, "client_name");
    if (!name) name = field_text(record, "legal_name");
    if (!name) name = field_text(record, "trade_name");
    d.name = name.value_or("");
  } else {
    d.name = field_text(record, "name").value_or("");
  }
  d.group = std::string(party_group(kind));
  // The state, pincode and country also come from this object, so a record whose address is
  // missing or is not an object leaves all four fields unset.
  if (record.is_object() && record.contains("address") && record["address"].is_object()) {
    const Json& a = record["address"];
    std::string line;
    for (const char* key : {"address_1", "address_2", "city"}) {
      auto part = field_text(a, key);
      if (!part) continue;
      // The separator goes in only after an earlier part, so "12 Lake Road", no address_2 and
      // "Pune" give "12 Lake Road, Pune".
      if (!line.empty()) line += ", ";
      line += *part;
    }
    if (!line.empty()) d.address = std::move(line);
    d.state = field_text(a, "state");
    d.pincode = field_text(a, "postal_code");
    d.country = field_text(a, "country");
  }
  d.gstin = upper(field_text(record, "gst_number"));
  d.pan = upper(field_text(record, "pan"));
  d.phone = field_text(record, "phone_number");
  d.email = field_text(record, "email");
  return d;
}

std::vector<std::string> party_ledger_gaps(const PartyLedgerDraft& d) {
  std::vector<std::string> gaps;
  if (!d.address) gaps.emplace_back("address");
  if (!d.state) gaps.emplace_back("state");
  if (!d.gstin) gaps.emplace_back("gstin");
  if (!d.pan) gaps.emplace_back("pan");
  return gaps;
}

Task<Result<Json, AppError>> fetch_party_record(const AppState& state, const AgentCompany& guard,
                                                PartyKind kind, std::int64_t id) {
  // The empty Json only gives the variable a value to start from; one of the two branches always
  // replaces it.
  Result<Json, ports::CloudError> record = Json();
  if (kind == PartyKind::Client) {
    record = co_await state.uploads->get_client(guard.token, guard.company_id, std::to_string(id));
  } else {
    record = co_await state.uploads->get_vendor(guard.token, guard.company_id, std::to_string(id));
  }
  if (!record) co_return fail(app_error_from_uploads(std::move(record).error()));
  co_return std::move(*record);
}

Task<std::optional<std::vector<std::string>>> open_company_ledger_names(const AppState& state) {
  auto open = co_await state.tally->current_company();
  // Two different cases end here: the call to Tally failed, or it succeeded and no company is
  // open.
  if (!open || !*open) co_return std::nullopt;
  auto names = co_await state.tally->pull_ledger_names((*open)->name);
  if (!names) co_return std::nullopt;
  co_return std::move(*names);
}

Task<Result<PartyPreview, AppError>> agent_party_preview(const AppState& state,
                                                         std::int64_t company_id, std::string kind,
                                                         std::int64_t id) {
  QX_CO_TRY(AgentCompany guard, co_await require_agent_company(state, company_id));
  QX_CO_TRY(PartyKind party, party_kind_from_text(kind));
  QX_CO_TRY(Json record, co_await fetch_party_record(state, guard, party, id));
  PartyPreview p;
  p.kind = kind_word(party);
  p.id = id;
  p.draft = party_draft_from_record(party, record);
  auto names = co_await open_company_ledger_names(state);
  // Without a name list exists_in_tally keeps its false, so false means "not found" or "Tally
  // could not say".
  if (names) {
    for (const auto& n : *names)
      if (names_match(n, p.draft.name)) p.exists_in_tally = true;
  }
  p.gaps = party_ledger_gaps(p.draft);
  co_return p;
}

ports::NewPartyLedger new_party_ledger(const PartyLedgerDraft& draft) {
  return {.name = draft.name,
          .group = draft.group,
          .gstin = draft.gstin,
          .pan = draft.pan,
          .address = draft.address,
          .state = draft.state,
          .pincode = draft.pincode,
          .country = draft.country,
          .phone = draft.phone,
          .email = draft.email};
}

Task<Result<PartyPushResult, AppError>> agent_push_party(const AppState& state,
                                                         std::int64_t company_id, std::string kind,
                                                         std::int64_t id,
                                                         std::optional<PartyLedgerDraft> given) {
  QX_CO_TRY(AgentCompany guard, co_await require_agent_company(state, company_id));
  QX_CO_TRY(PartyKind party, party_kind_from_text(kind));
  QX_CO_TRY(Json record, co_await fetch_party_record(state, guard, party, id));
  // The record is fetched even when the caller gives a draft, because it supplies the name if the
  // given one is blank.
  PartyLedgerDraft draft = given ? std::move(*given) : party_draft_from_record(party, record);
  draft.name = std::string(text::trim(draft.name));
  if (draft.name.empty()) draft.name = party_draft_from_record(party, record).name;
  // Overwrites whatever group the caller's draft carries; the group check further down compares
  // against this value.
  draft.group = std::string(party_group(party));
  const std::string word = kind_word(party);
  if (draft.name.empty())
    co_return fail(
        AppError::invalid_input("QX-UPLOAD-VENDOR-NAME", "Enter the " + word + "'s name."));

  QX_CO_TRY(Done gate, co_await check_company_gate(state));
  (void)gate;
  auto open = co_await state.tally->current_company();
  if (!open || !*open) {
    co_return fail(AppError::invalid_input(
        "QX-UPLOAD-TALLY-GATE", "Open the company in Tally before creating a " + word + "."));
  }
  const std::string company = (*open)->name;
  auto names = co_await state.tally->pull_ledger_names(company);
  // A failed read must stop the push: without the list an existing ledger of this name would go
  // unnoticed.
  if (!names) co_return fail(tally_preflight_failed_error(names.error(), "the ledger list"));

  // Points into *names, so that list must stay alive and unchanged while the pointer is used.
  const std::string* matched = nullptr;
  for (const auto& n : *names) {
    if (names_match(n, draft.name)) {
      matched = &n;
      break;
    }
  }
  if (matched) {
    PartyPushResult there{"already_there", *matched, draft.group};
    auto masters = co_await state.tally->pull_masters_since(company, std::nullopt);
    // The name match alone already rules out creating a ledger. The group check is an extra, so a
    // failed read here or of the groups below still reports "already_there".
    if (!masters) co_return there;
    for (const auto& ledger : *masters) {
      if (ledger.guid.empty() || !names_match(ledger.name, *matched)) continue;
      // Used only in the refusal's wording; the direct parent stands in when the primary group is
      // absent or empty.
      const std::string group = ledger.primary_group && !ledger.primary_group->empty()
                                    ? *ledger.primary_group
                                    : ledger.parent;
      // Tally names the top-level group as the primary one ("Current Liabilities" for a
      // supplier under a sub-group of Sundry Creditors), so the kind's group is looked for
      // along the ledger's whole group chain.
      const auto is_kind_group = [&](std::string_view g) { return names_match(g, draft.group); };
      // Tried first without any group parents, so the group list is pulled from Tally only when
      // this does not settle it.
      if (push::under_group(ledger, {}, is_kind_group)) co_return there;
      auto groups = co_await state.tally->pull_groups(company);
      if (!groups) co_return there;
      if (push::under_group(ledger, push::group_parents(*groups), is_kind_group)) co_return there;
      co_return fail(AppError::invalid_input(
          "QX-AGENT-PARTY-GROUP", "Tally already has a ledger called \"" + *matched + "\" under " +
                                      group + ", not " + draft.group +
                                      ". Rename one of them in Tally, then send again."));
    }
    // Reached when no master with a GUID matches the name, so the group could not be compared.
    co_return there;
  }

  auto created = co_await state.tally->import_party_ledger(company, new_party_ledger(draft));
  if (!created) {
    co_return fail(AppError::invalid_input_with(
        "QX-UPLOAD-VENDOR-TALLY",
        "Tally rejected the " + word + " ledger: " + created.error().display()));
  }
  co_return PartyPushResult{"created", draft.name, draft.group};
}

}  // namespace qx::app::agent
