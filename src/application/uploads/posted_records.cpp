/*
 * Keeps, per company, a map from a posted document's key to its ledger name, and serves the
 * commands that count, retry, forget and release pending links. Changes to the map go through
 * change_pushed, which lays them over the stored map and leaves them in the posting state when
 * they cannot be written; load_pushed_map with the state lays those over what it reads. Releasing
 * a link tells the cloud first and then drops the link and its key, so the document can be pushed
 * again. The flush lock comes before the links lock, which is not held during cloud calls.
 */
#include "application/uploads/posted_records.hpp"

#include <algorithm>

#include "application/error_mappings.hpp"
#include "application/tally_link/settings.hpp"
#include "application/uploads/day_book_index.hpp"
#include "application/uploads/link_sweep.hpp"
#include "application/uploads/pending_links.hpp"
#include "application/uploads/registration_outbox.hpp"
#include "application/uploads/stored_list.hpp"
#include "common/text/white_space.hpp"
#include "telemetry/log.hpp"

namespace qx::app::commands {
namespace {

constexpr std::string_view kTarget = "qx_push";
constexpr std::string_view kNeverSaved = "Tally never saved this voucher";

std::string pushed_key(std::int64_t company_id) {
  return "uploads.pushed." + std::to_string(company_id);
}

std::optional<PushedMap> read_pushed(std::string_view text) {
  // Bad text does not throw: it parses to a discarded value, neither object nor array, and ends in
  // the last return. A single value that is not a string also rejects the whole map, rather than
  // giving part of it.
  const Json top = Json::parse(text, nullptr, false);
  if (top.is_object()) {
    PushedMap map;
    for (auto it = top.begin(); it != top.end(); ++it) {
      if (!it.value().is_string()) return std::nullopt;
      map[it.key()] = it.value().get<std::string>();
    }
    return map;
  }
  if (top.is_array()) {  // the older form: the keys only
    PushedMap map;
    for (const auto& key : top) {
      if (!key.is_string()) return std::nullopt;
      // This form carries no ledger names, so its keys get an empty value; ["a", "a"] gives one
      // entry.
      map.try_emplace(key.get<std::string>(), std::string());
    }
    return map;
  }
  return std::nullopt;
}

Task<Result<void, std::string>> write_pushed(ports::CredentialVault& vault, std::int64_t company_id,
                                             const PushedMap& map) {
  Json j = Json::object();
  for (const auto& [k, v] : map) j[k] = v;
  const std::string text = j.dump();
  auto done =
      co_await vault.set(pushed_key(company_id), ports::SecretBytes(text.begin(), text.end()));
  if (!done) co_return fail(done.error().display());
  co_return Result<void, std::string>{};
}

using PushedChanges = std::map<std::string, std::optional<std::string>>;

// In these changes a value sets its key and none removes it. Removals have to be kept as entries:
// without them, a key still in the vault would come back at the next read.
PushedChanges unsaved_pushed(const AppState& state, std::int64_t company_id) {
  return state.posting->with([&](const PostingState& p) {
    auto it = p.unsaved_pushed.find(company_id);
    return it == p.unsaved_pushed.end() ? PushedChanges{} : it->second;
  });
}

// Changes win over the map: {a: X, b: Y} with {a: none, c: Z} becomes {b: Y, c: Z}. Removing a
// missing key does nothing, so laying the same changes over twice gives the same map.
void lay_over(PushedMap& map, const PushedChanges& changes) {
  for (const auto& [k, v] : changes) {
    if (v)
      map[k] = *v;
    else
      map.erase(k);
  }
}

// change_pushed: the changes laid over the stored map, with those that still wait in memory,
// and written; what the vault did not take waits in memory, laid over every read of the map,
// until a later write takes it. Holds the `pushed` lock.
Task<Result<void, std::string>> change_pushed(const AppState& state, std::int64_t company_id,
                                              PushedChanges changes) {
  // Held to the end, so that two callers cannot both read the old map and the later write lose the
  // earlier one's change.
  auto held = co_await state.posting_locks->pushed.lock();
  auto map = co_await uploads::load_for_update<PushedMap>(*state.vault, pushed_key(company_id),
                                                          read_pushed);
  PushedChanges all = unsaved_pushed(state, company_id);
  // A new change replaces a waiting one for the same key; those waiting for other keys are written
  // along with it.
  for (auto& [k, v] : changes) all[k] = std::move(v);
  // This failure stands when the map could not be read: nothing is written then, and the changes
  // go to memory like those the vault refused.
  Result<void, std::string> written = fail(std::string("the stored map could not be read"));
  if (map) {
    lay_over(*map, all);
    written = co_await write_pushed(*state.vault, company_id, *map);
  }
  // On failure `all` is kept and not just `changes`, since the assignment replaces what waited
  // before. With a change to a waiting and one to b new, both wait afterwards.
  state.posting->with([&](PostingState& p) {
    if (written)
      p.unsaved_pushed.erase(company_id);
    else
      p.unsaved_pushed[company_id] = all;
  });
  if (!written)
    QX_ERROR(kTarget,
             "the record of pushed invoices could not be saved — kept in memory until it is",
             {"company_id", company_id}, {"waiting", all.size()}, {"error", written.error()});
  co_return written;
}

// A type without a line of its own, such as "journal_entry" or "invoice_payment", also comes out
// as Sales, so a caller that must tell them apart tests the type first.
PostingKind kind_of_resource(std::string_view resource_type) {
  if (resource_type == "purchase_invoice") return PostingKind::Purchase;
  if (resource_type == "credit_note") return PostingKind::CreditNote;
  if (resource_type == "debit_note") return PostingKind::DebitNote;
  return PostingKind::Sales;
}

std::string_view released_kind(PostingKind kind) {
  switch (kind) {
    case PostingKind::Purchase:
      return "purchase";
    case PostingKind::CreditNote:
      return "credit_note";
    case PostingKind::DebitNote:
      return "debit_note";
    case PostingKind::Sales:
      break;
  }
  return "sales";
}

// An empty list must not turn into none: in_id_filter would then pass every record instead of none
// of them.
std::optional<std::set<std::string>> id_filter(
    const std::optional<std::vector<std::string>>& record_ids) {
  if (!record_ids) return std::nullopt;
  return std::set<std::string>(record_ids->begin(), record_ids->end());
}

// A payment's link names its record as a payment, never as the sales invoice of the same id.
constexpr std::string_view kPaymentType = "invoice_payment";

// RecordTypes: the record's resource type in the outbox and its class at the cloud.
struct RecordTypes {
  std::string outbox;
  std::string cloud;
};

RecordTypes types_of(PostingKind kind) {
  return {std::string(outbox_resource_type(kind)), std::string(posting_failure_type(kind))};
}

RecordTypes types_of_link(const uploads::PendingLink& link) {
  // Tested before kind_of_resource, which would answer Sales: releasing payment 41 would then take
  // sales invoice 41 out of the outbox and unlink it at the cloud.
  if (link.resource_type == kPaymentType) return {std::string(kPaymentType), "InvoicePayment"};
  return types_of(kind_of_resource(link.resource_type));
}

// tell_out_of_tally: the outbox entry out and the cloud told; the caller holds the flush lock.
Outcome<std::monostate> tell_out_of_tally(const AppState& state, const std::string& token,
                                          std::int64_t company_id, const std::string& record_id,
                                          const std::string& reason, RecordTypes types) {
  // The outbox entry goes before the cloud call, so that a later flush does not find it and
  // register a voucher that was just unlinked.
  co_await uploads::remove_from_registration_outbox(state, types.outbox, record_id, company_id);
  QX_INFO(kTarget, "telling Quorvane the voucher is out of Tally", {"invoice", record_id},
          {"company_id", company_id}, {"reason", reason});
  auto unlinked =
      co_await state.uploads->unlink_push(token, company_id, types.cloud, record_id, reason);
  // NotFound counts as done, since the cloud then has no link to drop; a call can so be repeated
  // after an earlier one got through.
  if (!unlinked && unlinked.error().kind() != ports::CloudError::Kind::NotFound)
    co_return fail(app_error_from_uploads(std::move(unlinked).error()));
  co_return std::monostate{};
}

}  // namespace

Task<PushedMap> load_pushed_map(ports::CredentialVault& vault, std::int64_t company_id) {
  auto text = co_await read_vault_text(vault, pushed_key(company_id));
  if (!text) co_return PushedMap{};
  co_return read_pushed(*text).value_or(PushedMap{});
}

Task<PushedMap> load_pushed_map(const AppState& state, std::int64_t company_id) {
  PushedMap map = co_await load_pushed_map(*state.vault, company_id);
  // Without this step, a post the vault did not take would look as if it had not been made, and a
  // forgotten key as if it were still there.
  lay_over(map, unsaved_pushed(state, company_id));
  co_return map;
}

Task<Result<void, std::string>> remember_pushed(const AppState& state, std::string key,
                                                std::string value, std::int64_t company_id) {
  PushedChanges change;
  change[std::move(key)] = std::move(value);
  co_return co_await change_pushed(state, company_id, std::move(change));
}

Task<Result<void, std::string>> forget_pushed(const AppState& state, std::int64_t company_id,
                                              std::vector<std::string> keys) {
  // Keys not in the map are left out, so a call that would change nothing ends without a write.
  // This look is taken without the lock; change_pushed reads the map again under it.
  const PushedMap now = co_await load_pushed_map(state, company_id);
  PushedChanges change;
  for (auto& k : keys)
    if (now.contains(k)) change[std::move(k)] = std::nullopt;
  if (change.empty()) co_return Result<void, std::string>{};
  co_return co_await change_pushed(state, company_id, std::move(change));
}

Task<bool> write_unsaved_pushed(const AppState& state) {
  // The ids are copied out first, because change_pushed edits the same map while the loop below
  // runs.
  const auto companies = state.posting->with([](const PostingState& p) {
    std::vector<std::int64_t> ids;
    for (const auto& [id, changes] : p.unsaved_pushed) ids.push_back(id);
    return ids;
  });
  bool all = true;
  // The empty change set makes change_pushed write what already waits. The call stands left of
  // `&&`, so a failure for one company does not skip the companies after it.
  for (const auto id : companies) all = (co_await change_pushed(state, id, {})).has_value() && all;
  co_return all;
}

// Blank values, a missing token and a failed save end without an error for the caller, at most
// with a warning in the log, so a post does not fail over its party's ledger.
Task<void> save_party_ledger(const AppState& state, std::string gstin, std::string ledger_name,
                             std::int64_t company_id) {
  const std::string g(text::trim(gstin));
  const std::string l(text::trim(ledger_name));
  if (g.empty() || l.empty()) co_return;
  auto token = co_await require_upload_token(state);
  if (!token) co_return;
  auto saved = co_await state.uploads->save_party_ledger(std::move(*token), company_id, g, l);
  if (!saved)
    QX_WARN(kTarget, "the party's ledger was not saved", {"error", saved.error().display()});
}

namespace {

// why_unsaved: "because this computer's disk is full", or the vault's own words.
std::string why_unsaved(std::string_view error) {
  return uploads::disk_full_error(error)
             ? "because this computer's disk is full"
             : "because it could not be saved on this computer (" + std::string(error) + ")";
}

}  // namespace

std::optional<std::string> unsaved_post_notice(const Result<void, std::string>& registration,
                                               const Result<void, std::string>& pushed) {
  if (registration && pushed) return std::nullopt;
  // When both failed, the registration decides the wording, as its notice carries the warning not
  // to post again. If the registration succeeded, `pushed` must be the failed one, so its error
  // can be read.
  const std::string why = why_unsaved(!registration ? registration.error() : pushed.error());
  if (!registration)
    return "The voucher is in Tally, but its registration with Quorvane waits " + why +
           ". Quorvane sends it and saves it as soon as it can; do not post this document "
           "again.";
  return "The voucher is in Tally and Quorvane was told, but this computer's record of the post "
         "waits " +
         why + ". It is saved as soon as it can be.";
}

// Both wordings say that nothing was sent, so this answer fits just the time before the import
// goes out; after it, unsaved_post_notice has the right words.
AppError unnoted_post_error(std::string_view vault_error) {
  const std::string words =
      uploads::disk_full_error(vault_error)
          ? "Nothing was sent to Tally, because this computer's disk is full and Quorvane notes "
            "every post on this computer before Tally takes it. Free some space, then send it "
            "again."
          : "Nothing was sent to Tally, because Quorvane could not note the post on this "
            "computer before Tally takes it (" +
                std::string(vault_error) +
                "). Check that the disk is not full, then send it again.";
  return AppError::invalid_input_with("QX-UPLOAD-TALLY-SAVE", words);
}

// Does the bookkeeping of a post without an import. A failed step does not stop the next one, and
// the returned notice tells the user when the registration or the pushed record could not be
// saved.
Task<std::optional<std::string>> record_already_in_tally(AppStatePtr state, AlreadyInTally found) {
  // Queued first, before any call that may wait, as after an import.
  uploads::PendingRegistration e;
  e.company_id = found.company_id;
  e.resource_type = found.resource_type;
  e.record_id = found.record_id;
  e.remote_id = found.remote_id;
  e.tally_company = found.tally_company;
  e.date = found.date;
  // An empty GUID is treated as unknown, so known_guid stays unset instead of holding an empty
  // text.
  if (found.known_guid && !found.known_guid->empty()) e.known_guid = found.known_guid;
  const auto queued = co_await uploads::enqueue_registration(*state, std::move(e));
  co_await uploads::schedule_registration_flush(state);
  const auto remembered = co_await remember_pushed(
      *state, uploads::tally_voucher_number(found.resource_type, found.record_id),
      found.ledger_name, found.company_id);
  if (found.kind == PostingKind::Purchase || found.kind == PostingKind::Sales)
    co_await save_party_ledger(*state, found.gstin, found.ledger_name, found.company_id);
  QX_INFO(kTarget, "document already in Tally \u2014 linked, not pushed again",
          {"invoice", found.record_id}, {"company_id", found.company_id},
          {"remote_id", found.remote_id}, {"via", found.via});
  co_return unsaved_post_notice(queued, remembered);
}

std::string_view outbox_resource_type(PostingKind kind) {
  switch (kind) {
    case PostingKind::Purchase:
      return "purchase_invoice";
    case PostingKind::CreditNote:
      return "credit_note";
    case PostingKind::DebitNote:
      return "debit_note";
    case PostingKind::Sales:
      break;
  }
  return "sales_invoice";
}

Outcome<std::monostate> report_voucher_out_of_tally(const AppState& state, const std::string& token,
                                                    std::int64_t company_id, std::string record_id,
                                                    std::string reason, PostingKind kind) {
  // Taken here because tell_out_of_tally expects it held. uploads_release_unsaved already holds it
  // for its whole batch and calls that function directly.
  auto flushing = co_await state.posting_locks->flush.lock();
  co_return co_await tell_out_of_tally(state, token, company_id, record_id, reason, types_of(kind));
}

Outcome<Json> uploads_link_status(const AppState& state,
                                  std::optional<std::vector<std::string>> record_ids) {
  auto company = co_await require_upload_company(state);
  if (!company) co_return fail(std::move(company).error());
  const auto filter = id_filter(record_ids);
  std::uint64_t counted = 0;
  std::uint64_t needing = 0;
  for (const auto& link : co_await uploads::links_in_view(state)) {
    if (link.company_id != *company || !uploads::in_id_filter(link.record_id, filter)) continue;
    // `needing` is a part of `counted`: 5 matching links, 2 of which need a push, are answered as
    // pending 3 and needs_push 2.
    ++counted;
    needing += uploads::needs_push(link);
  }
  std::uint64_t unregistered = 0;
  for (const auto& e : co_await uploads::registrations_in_view(state))
    unregistered += e.company_id == *company && uploads::in_id_filter(e.record_id, filter);
  Json out = Json::object();
  out["pending"] = counted - needing;
  out["resolving"] = linking_under_way(*state.posting);
  out["needs_push"] = needing;
  out["unregistered"] = unregistered;
  co_return out;
}

Outcome<Json> uploads_link_retry(AppStatePtr state) {
  co_await uploads::schedule_link_sweep(state, /*wait_for_quiet=*/false);
  co_return co_await uploads_link_status(*state, std::nullopt);
}

Outcome<Json> uploads_forget_links(const AppState& state, std::vector<std::string> record_ids) {
  auto company = co_await require_upload_company(state);
  if (!company) co_return fail(std::move(company).error());
  const std::set<std::string> ids(record_ids.begin(), record_ids.end());
  auto held = co_await state.posting_locks->links.lock();
  auto links = co_await uploads::links_for_change(state);
  // None means the stored list could not be read; answering 0 without a write leaves it as it is.
  if (!links) co_return Json(0);
  const auto dropped = std::erase_if(*links, [&](const uploads::PendingLink& l) {
    return l.company_id == *company && ids.contains(l.record_id);
  });
  if (dropped == 0) co_return Json(0);
  // The answer does not depend on this write: a list the vault refuses waits in memory, and
  // readers already see it without the dropped links.
  co_await uploads::keep_links(state, std::move(*links));
  QX_INFO(kTarget, "forgot links of invoices that no longer exist", {"dropped", dropped});
  co_return Json(static_cast<std::uint64_t>(dropped));
}

Outcome<Json> uploads_release_unsaved(const AppState& state,
                                      std::optional<std::vector<std::string>> record_ids) {
  auto company = co_await require_upload_company(state);
  if (!company) co_return fail(std::move(company).error());
  auto token = co_await require_upload_token(state);
  if (!token) co_return fail(std::move(token).error());
  const auto filter = id_filter(record_ids);

  // Lock order: the flush lock first, then the links lock or the outbox lock, never those two
  // together. The links lock is let go while the cloud is told and taken again to write: a
  // registration sweep cannot add links meanwhile, as it runs under the flush lock.
  auto flushing = co_await state.posting_locks->flush.lock();
  std::vector<uploads::PendingLink> candidates;
  {
    auto held = co_await state.posting_locks->links.lock();
    auto links = co_await uploads::links_for_change(state);
    if (!links) co_return Json::array();
    // Copied and not taken out, so the list still holds these links while the cloud is told, and a
    // run that stops halfway leaves them for the next.
    for (const auto& l : *links)
      if (l.company_id == *company && uploads::needs_push(l) &&
          uploads::in_id_filter(l.record_id, filter))
        candidates.push_back(l);
  }
  if (candidates.empty()) co_return Json::array();

  std::vector<uploads::PendingLink> released;
  std::vector<uploads::PendingLink> failed;
  const std::string reason(kNeverSaved);
  for (auto& link : candidates) {
    auto told = co_await tell_out_of_tally(state, *token, *company, link.record_id, reason,
                                           types_of_link(link));
    if (told) {
      released.push_back(std::move(link));
    } else {
      QX_WARN(kTarget, "could not unlink a voucher Tally never saved \u2014 kept for the next try",
              {"record_id", link.record_id}, {"code", std::string(told.error().code())});
      failed.push_back(std::move(link));
    }
  }
  {
    auto held = co_await state.posting_locks->links.lock();
    // Read again because the links lock was let go in between, so links are matched by same_link
    // and not by position. If the list cannot be read now, the released links stay in it and a
    // later run tells the cloud again.
    if (auto links = co_await uploads::links_for_change(state)) {
      auto done = [&](const uploads::PendingLink& l) {
        auto same = [&](const uploads::PendingLink& c) { return uploads::same_link(l, c); };
        return std::ranges::any_of(released, same) || std::ranges::any_of(failed, same);
      };
      // [A, B, C] with A failed and B released becomes [C, A]. Candidates are taken in list order,
      // so a link that keeps failing comes after the others next time.
      std::erase_if(*links, done);
      // The failed ones go after the others, with the attempts they had.
      links->insert(links->end(), failed.begin(), failed.end());
      co_await uploads::keep_links(state, std::move(*links));
    }
  }
  { auto released_lock = std::move(flushing); }
  if (released.empty()) co_return Json::array();

  std::vector<std::string> keys;
  for (const auto& l : released)
    if (l.resource_type != kPaymentType)  // a payment has no key there: "41" is a document's
      keys.push_back(uploads::tally_voucher_number(l.resource_type, l.record_id));
  // Keys go for released links alone, once the cloud has been told; a failed link keeps its key,
  // so its document still stands as pushed.
  co_await forget_pushed(state, *company, std::move(keys));
  QX_INFO(kTarget, "released vouchers Tally never saved \u2014 they can be pushed again",
          {"count", released.size()});
  Json out = Json::array();
  // Failed links are not named in the answer; with their attempts unchanged, they still count
  // under needs_push in uploads_link_status.
  for (const auto& l : released) {
    Json item = Json::object();
    item["kind"] = released_kind(kind_of_resource(l.resource_type));
    item["id"] = l.record_id;
    out.push_back(std::move(item));
  }
  co_return out;
}

}  // namespace qx::app::commands
