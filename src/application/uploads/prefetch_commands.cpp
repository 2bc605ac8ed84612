/*
 * Fills the posting state with documents ahead of a run of pushes, and reads or creates the party
 * ledgers those pushes need. The prefetch stores the documents first, collecting the parties whose
 * names are missing, then lets a few coroutines fetch those parties side by side and caches the
 * results. The ledger map starts from the cloud's answer and takes in what an older vault entry
 * still holds. Creating a ledger passes the company gate and needs a company open in Tally.
 * Failures of the main calls go back to the caller, while a lost party fetch or an unmoved old
 * ledger does not fail the command.
 */
#include "application/uploads/prefetch_commands.hpp"

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <set>

#include "application/error_mappings.hpp"
#include "application/tally_link/gate.hpp"
#include "common/side_by_side.hpp"
#include "common/text/ascii.hpp"
#include "ports/text_helpers.hpp"
#include "telemetry/log.hpp"

namespace qx::app::commands {
namespace {

using ports::ReviewKind;

// id_text: a number in decimal, a text as it is; none for anything else.
std::optional<std::string> id_text(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return v.dump();
  if (v.is_number()) return v.dump();
  return std::nullopt;
}

std::optional<std::string> member_text(const Json& record, const char* key) {
  if (!record.is_object()) return std::nullopt;
  auto it = record.find(key);
  if (it == record.end()) return std::nullopt;
  return id_text(*it);
}

// The parties one prefetch fetches, each slot filled by whichever fetcher took it.
struct PartyFetches {
  // Same length as found, with matching indexes. Neither vector may grow or shrink while fetchers
  // run, since they read and write by index across suspensions.
  std::vector<std::string> ids;
  std::vector<std::optional<CachedParty>> found;
  // Hands each index out once, so no two fetchers write the same slot.
  std::atomic<std::size_t> next{0};
};

// A worker that takes the next free index until none is left. With 8 parties and 6 workers,
// indexes 0 to 5 go out first, whoever finishes first takes 6, the next takes 7, and a later draw
// of 8 or more ends the loop.
Task<void> fetch_parties(const AppState& state, const UploadAccess& access, bool vendors,
                         PartyFetches& fetches) {
  for (std::size_t i = fetches.next++; i < fetches.ids.size(); i = fetches.next++) {
    Result<Json, ports::CloudError> record = Json(nullptr);
    if (vendors)
      record = co_await state.uploads->get_vendor(access.token, access.company_id, fetches.ids[i]);
    else
      record = co_await state.uploads->get_client(access.token, access.company_id, fetches.ids[i]);
    if (!record) continue;  // a party that does not come is fetched by its push
    auto name = member_text(*record, vendors ? "name" : "client_name");
    // The slot stays empty, so no blank name reaches the cache.
    if (!name || ports::is_blank(*name)) continue;
    fetches.found[i] = CachedParty{*name, member_text(*record, "gst_number")};
  }
}

}  // namespace

Outcome<std::uint64_t> uploads_prefetch_invoices(const AppState& state, std::string kind,
                                                 std::vector<std::string> ids) {
  auto review_kind = require_document_kind(kind);
  if (!review_kind) co_return fail(std::move(review_kind).error());
  // Tested after the kind, so an unknown kind is an error even with an empty list.
  if (ids.empty() || *review_kind == ReviewKind::CreditNote ||
      *review_kind == ReviewKind::DebitNote)
    co_return std::uint64_t{0};
  const auto now = state.clock->now();
  state.posting->with([&](PostingState& p) { p.push_started_at = now; });
  QX_UPLOAD_GUARDS(g);
  // Counted here because ids is moved into the call below.
  const std::size_t requested = ids.size();
  auto records = co_await state.uploads->prefetch_invoices(g.token, g.company_id, *review_kind,
                                                           std::move(ids));
  if (!records) co_return fail(app_error_from_uploads(std::move(records).error()));

  const bool vendors = *review_kind == ReviewKind::Purchase;
  const bool has_party = vendors || *review_kind == ReviewKind::Sales;
  const std::string party_word = vendors ? "vendor" : "client";
  PartyFetches parties;
  std::set<std::string> queued;
  std::uint64_t stored = 0;
  for (auto& record : *records) {
    if (!record.is_object()) continue;
    auto id = record.find("id");
    // Only a number or text id passes, which is why id_text further down can be dereferenced
    // unchecked.
    if (id == record.end() || !(id->is_number() || id->is_string())) continue;
    if (has_party && ports::is_blank(member_text(record, "party_name").value_or(""))) {
      auto party = member_text(record, vendors ? "vendor_id" : "client_id");
      // Two invoices of vendor 7 without a party name queue "7" once, and not at all if "vendor:7"
      // is already cached.
      if (party && !ports::is_blank(*party) && !queued.contains(*party) &&
          !cached_party(*state.posting, party_word + ":" + *party)) {
        queued.insert(*party);
        parties.ids.push_back(*party);
      }
    }
    // Built before the record is moved away, because id points into it. Kind "sales" with id 11
    // gives "sales:11", whether the id came as a number or as text.
    std::string key = kind + ":" + *id_text(*id);
    store_prefetched_invoice(*state.posting, std::move(key), std::move(record));
    ++stored;
  }
  QX_INFO("qx_push", "prefetched invoices for the push", {"requested", requested},
          {"stored", stored}, {"parties", parties.ids.size()});

  if (!parties.ids.empty()) {
    // Sized before the first fetcher starts, so every index in ids has a slot.
    parties.found.resize(parties.ids.size());
    std::vector<Task<void>> fetchers;
    // 2 parties start 2 fetchers, 20 start 6.
    const std::size_t count = std::min(kPartyFetchesInFlight, parties.ids.size());
    // The fetchers work on parties and g in this coroutine's frame, so they have to finish before
    // it ends.
    for (std::size_t i = 0; i < count; ++i)
      fetchers.push_back(fetch_parties(state, g, vendors, parties));
    auto errors = co_await side_by_side(std::move(fetchers));
    (void)errors;  // a fetch that failed is dropped without a word
    for (std::size_t i = 0; i < parties.ids.size(); ++i)
      if (parties.found[i])
        cache_party(*state.posting, party_word + ":" + parties.ids[i],
                    std::move(*parties.found[i]));
  }
  co_return stored;
}

Outcome<Json> uploads_vendor_ledgers(const AppState& state) {
  auto company = co_await require_upload_company(state);
  if (!company) co_return fail(std::move(company).error());
  auto token = co_await require_upload_token(state);
  if (!token) co_return fail(std::move(token).error());
  auto cloud = co_await state.uploads->party_ledgers(*token, *company);
  if (!cloud) co_return fail(app_error_from_uploads(std::move(cloud).error()));
  std::map<std::string, std::string> answer = std::move(*cloud);

  const std::string entry = "uploads.vendor_ledger." + std::to_string(*company);
  // A missing entry or a failed read skips the move, and the cloud's map is returned as it is.
  auto old = co_await state.vault->get(entry);
  if (old) {
    const std::string text(old->begin(), old->end());
    // With exceptions off, unreadable text gives a discarded value, which is not an object:
    // nothing is moved, and the entry is still removed below.
    const Json parsed = Json::parse(text, nullptr, false);
    bool one_failed = false;
    if (parsed.is_object()) {
      // Key order; a value that is not a text makes the whole memory count as empty.
      bool all_texts = true;
      for (const auto& [k, v] : parsed.items()) all_texts = all_texts && v.is_string();
      std::map<std::string, std::string> pairs;
      if (all_texts)
        for (const auto& [k, v] : parsed.items()) pairs[k] = v.get<std::string>();
      for (const auto& [key, value] : pairs) {
        // Keys are compared trimmed and in upper case, so " 27ab " is looked up and saved as
        // "27AB".
        std::string gstin(ports::trim(key));
        for (char& ch : gstin) ch = text::ascii_upper(ch);
        const std::string ledger(ports::trim(value));
        if (ledger.empty() || answer.contains(gstin)) continue;  // the cloud's entry wins
        auto saved = co_await state.uploads->save_party_ledger(*token, *company, gstin, ledger);
        if (saved) {
          // Also makes a later old key with the same normalized form skip, so the first in key
          // order wins.
          answer[gstin] = ledger;
        } else {
          QX_WARN("qx_push", "an old party ledger was not moved",
                  {"error", saved.error().display()});
          one_failed = true;
        }
      }
    }
    // Kept whole after a failed save; the next call skips what the cloud then holds.
    if (!one_failed) {
      if (auto removed = co_await state.vault->remove(entry); !removed)
        QX_WARN("qx_push", "saved party ledgers could not be cleared — the next call skips them",
                {"error", removed.error().display()});
    }
  }
  // Starts as an object so that an empty map comes back as {} and not null.
  Json out = Json::object();
  for (const auto& [gstin, ledger] : answer) out[gstin] = ledger;
  co_return out;
}

Outcome<std::monostate> uploads_create_vendor_ledger(const AppState& state,
                                                     agent::PartyLedgerDraft draft,
                                                     std::optional<std::string> party) {
  const bool client = party && *party == "client";
  const std::string word = client ? "client" : "vendor";
  // Trimmed before the check, so a name of spaces is refused before Tally is asked anything.
  draft.name = std::string(ports::trim(draft.name));
  draft.group = client ? "Sundry Debtors" : "Sundry Creditors";
  if (draft.name.empty())
    co_return fail(
        AppError::invalid_input("QX-UPLOAD-VENDOR-NAME", "Enter the " + word + "'s name."));
  auto gate = co_await check_company_gate(state);
  if (!gate) co_return fail(std::move(gate).error());
  auto open = co_await state.tally->current_company();
  // A failed question and an answer of no open company give the same message.
  if (!open || !*open)
    co_return fail(AppError::invalid_input(
        "QX-UPLOAD-TALLY-GATE", "Open the company in Tally before creating a " + word + "."));
  auto created =
      co_await state.tally->import_party_ledger((*open)->name, agent::new_party_ledger(draft));
  if (!created)
    co_return fail(AppError::invalid_input_with(
        "QX-UPLOAD-VENDOR-TALLY",
        "Tally rejected the " + word + " ledger: " + created.error().display()));
  co_return std::monostate{};
}

}  // namespace qx::app::commands
