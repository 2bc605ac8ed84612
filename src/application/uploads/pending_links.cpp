/*
 * Turns the list of pending links into JSON text and back, and moves it between the vault and the
 * posting state. links_in_view and links_for_change take the list waiting in memory first and go
 * to the vault when none waits. keep_links is the way back: a successful write clears the waiting
 * text, and a failed one can leave the list there for write_unsaved_links to try again. The
 * functions at the end are plain rules over links.
 */
#include "application/uploads/pending_links.hpp"

#include <algorithm>

#include "application/tally_link/settings.hpp"
#include "application/uploads/stored_json.hpp"
#include "application/uploads/stored_list.hpp"
#include "common/json.hpp"
#include "telemetry/log.hpp"

namespace qx::app::uploads {
namespace {

using namespace stored;

PendingLink link_of(const Value& o) {
  if (!o.is_object()) throw wrong_type(o, "struct PendingLink");
  PendingLink l;
  l.company_id = int64_of(required(o, "company_id"));
  l.resource_type = text_of(required(o, "resource_type"));
  l.record_id = text_of(required(o, "record_id"));
  l.remote_id = text_of(required(o, "remote_id"));
  l.tally_company = text_of(required(o, "tally_company"));
  l.date = text_of(required(o, "date"));
  l.last_vch_id = optional_int64(member(o, "last_vch_id"));
  // A missing key leaves the default, 0 here and false below, so text without these two members
  // still reads.
  if (const Value* v = member(o, "attempts")) l.attempts = uint32_of(*v);
  if (const Value* v = member(o, "needs_number")) l.needs_number = flag_of(*v);
  return l;
}

}  // namespace

std::string pending_links_text(const std::vector<PendingLink>& links) {
  Json all = Json::array();
  for (const auto& l : links) {
    Json j = Json::object();
    j["company_id"] = l.company_id;
    j["resource_type"] = l.resource_type;
    j["record_id"] = l.record_id;
    j["remote_id"] = l.remote_id;
    j["tally_company"] = l.tally_company;
    j["date"] = l.date;
    // null and 0 must stay apart: needs_push reads 0 as a voucher Tally did not save, while null
    // leaves the decision to the attempts.
    j["last_vch_id"] = l.last_vch_id ? Json(*l.last_vch_id) : Json(nullptr);
    j["attempts"] = l.attempts;
    j["needs_number"] = l.needs_number;
    all.push_back(std::move(j));
  }
  return all.dump();
}

Result<std::vector<PendingLink>, std::string> parse_pending_links(std::string_view text) {
  return read_array<PendingLink>(text, link_of);
}

// No entry and unreadable text look the same here, so a list from this function must not be
// changed and written back: it could replace links still stored.
Task<std::vector<PendingLink>> load_pending_links(ports::CredentialVault& vault) {
  auto text = co_await read_vault_text(vault, std::string(kPendingLinksKey));
  if (!text) co_return std::vector<PendingLink>{};
  co_return parse_pending_links(*text).value_or(std::vector<PendingLink>{});
}

Task<std::optional<std::vector<PendingLink>>> load_pending_links_for_update(
    ports::CredentialVault& vault) {
  co_return co_await load_for_update<std::vector<PendingLink>>(vault, std::string(kPendingLinksKey),
                                                               parse_pending_links);
}

Task<Result<void, std::string>> store_pending_links(ports::CredentialVault& vault,
                                                    std::vector<PendingLink> links) {
  const std::size_t count = links.size();
  Result<void, ports::VaultError> done;
  if (links.empty()) {
    done = co_await vault.remove(std::string(kPendingLinksKey));
  } else {
    const std::string text = pending_links_text(links);
    done = co_await vault.set(std::string(kPendingLinksKey),
                              ports::SecretBytes(text.begin(), text.end()));
  }
  if (done) co_return Result<void, std::string>{};
  QX_WARN("qx_push", "the Tally GUID links could not be saved — the saved list stays as it was",
          {"links", count}, {"error", done.error().display()});
  co_return fail(done.error().display());
}

Task<bool> save_pending_links(ports::CredentialVault& vault, std::vector<PendingLink> links) {
  co_return (co_await store_pending_links(vault, std::move(links))).has_value();
}

namespace {
// None means nothing waits. A waiting "[]" is different: it is a deletion the vault refused, and
// gives an empty list so that readers do not fall back to the older stored links.
std::optional<std::vector<PendingLink>> unsaved_links(const AppState& state) {
  auto text = state.posting->with([](const PostingState& p) { return p.unsaved_links; });
  if (!text) return std::nullopt;
  // Written here from a list, so it reads whole.
  return parse_pending_links(*text).value_or(std::vector<PendingLink>{});
}
}  // namespace

Task<std::vector<PendingLink>> links_in_view(const AppState& state) {
  if (auto held = unsaved_links(state)) co_return std::move(*held);
  co_return co_await load_pending_links(*state.vault);
}

Task<std::optional<std::vector<PendingLink>>> links_for_change(const AppState& state) {
  if (auto held = unsaved_links(state)) co_return held;
  co_return co_await load_pending_links_for_update(*state.vault);
}

Task<Result<void, std::string>> keep_links(const AppState& state, std::vector<PendingLink> links,
                                           bool hold) {
  // Made before the list is moved into the store call, as this text is what waits in memory if
  // that fails.
  std::string text = pending_links_text(links);
  auto stored = co_await store_pending_links(*state.vault, std::move(links));
  // A success clears the waiting text even when `hold` is false; a failure with `hold` false
  // leaves the posting state untouched.
  if (stored || hold)
    state.posting->with([&](PostingState& p) {
      if (stored)
        p.unsaved_links.reset();
      else
        p.unsaved_links = std::move(text);
    });
  co_return stored;
}

Task<bool> write_unsaved_links(const AppState& state) {
  auto waiting = [&] {
    return state.posting->with([](const PostingState& p) { return p.unsaved_links.has_value(); });
  };
  if (!waiting()) co_return true;
  auto held = co_await state.posting_locks->links.lock();
  // Read again under the lock, since another writer may have stored the list while this one waited
  // for its turn.
  auto links = unsaved_links(state);
  if (!links) co_return true;
  const std::size_t count = links->size();
  if (!co_await keep_links(state, std::move(*links))) co_return false;
  QX_INFO("qx_push", "the Tally GUID links kept in memory are saved", {"links", count});
  co_return true;
}

bool needs_push(const PendingLink& link) {
  if (link.resource_type == "journal_entry") return false;
  // An empty last_vch_id does not equal 0, so it waits for the attempts: none with 2 attempts
  // gives false, none with 3 gives true, and 0 gives true at once.
  return link.last_vch_id == 0 || link.attempts >= kLinkAttempts;
}

bool same_link(const PendingLink& a, const PendingLink& b) {
  return a.company_id == b.company_id && a.resource_type == b.resource_type &&
         a.record_id == b.record_id;
}

std::vector<PendingLink> merge_links(std::vector<PendingLink> stored,
                                     std::vector<PendingLink> fresh) {
  // Stored [A with 2 attempts, B] and fresh [A] give [B, A with 0 attempts], so a new post starts
  // the count over. Two equal links within `fresh` would both stay.
  std::erase_if(stored, [&](const PendingLink& s) {
    return std::ranges::any_of(fresh, [&](const PendingLink& f) { return same_link(s, f); });
  });
  for (auto& f : fresh) {
    f.attempts = 0;
    stored.push_back(std::move(f));
  }
  return stored;
}

bool in_id_filter(const std::string& record_id, const std::optional<std::set<std::string>>& ids) {
  return !ids || ids->contains(record_id);
}

}  // namespace qx::app::uploads
