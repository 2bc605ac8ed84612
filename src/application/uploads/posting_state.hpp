// PostingState: the in-memory state of posting documents to Tally. The application state
// holds one behind one lock (Guarded<PostingState>), created empty: nothing in progress, no
// times recorded, empty caches. The posting commands own its fields and rules.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/async_mutex.hpp"
#include "common/guarded.hpp"
#include "common/json.hpp"
#include "ports/port_types.hpp"

namespace qx::app {

// CachedParty: the name and GSTIN of a vendor or client, fetched for the pushes of one run.
struct CachedParty {
  std::string name;
  std::optional<std::string> gstin;
};

namespace uploads {
struct DayBookIndex;
}

struct PostingState {
  // push_started_at: when "uploads_push_to_tally" last began; none until it does.
  std::optional<ports::UtcTime> push_started_at;
  // registration_flush_pending: a registration flush is waiting or running.
  bool registration_flush_pending = false;
  // scheme_verdicts: by verdict key ("{Tally company}|{company GUID}"), whether the company's
  // voucher GUIDs are its GUID, a hyphen and the MasterID in hex; kept for the program's life.
  std::map<std::string, bool> scheme_verdicts;
  // scheme_questions: the verdict keys Tally was already asked a voucher GUID for.
  std::set<std::string> scheme_questions;
  // posting_slots: the markers of the records whose push into Tally runs in this program now.
  std::set<std::string> posting_slots;
  // prefetched_invoices: cloud documents fetched ahead of their push, by "{kind}:{id}"; taken by
  // the push, all dropped when the next push run starts.
  std::map<std::string, Json> prefetched_invoices;
  // cached_parties: by "vendor:{id}" or "client:{id}".
  std::map<std::string, CachedParty> cached_parties;
  // link_sweep_pending: a Tally GUID link sweep is waiting or running.
  bool link_sweep_pending = false;
  // link_sweep_asked: a sweep was asked for while one waited or ran; that one runs again once
  // it ends, since it may have read the links or Tally before the asking. link_sweep_asked_now:
  // one of those askers would not wait for a recent push to settle ("Retry linking").
  bool link_sweep_asked = false;
  bool link_sweep_asked_now = false;
  // voucher_indexes: Day Book indexes by (Tally company, first year of the financial year),
  // with when each was read; fresh for 900 s. An index is never changed in place.
  struct KeptIndex {
    ports::UtcTime read_at;
    std::shared_ptr<const uploads::DayBookIndex> index;
  };
  std::map<std::pair<std::string, int>, KeptIndex> voucher_indexes;
  // markers_pushed_since_index: markers pushed after their Day Book index was read, so that
  // index must be read again before it can say a marker is not in Tally.
  std::set<std::string> markers_pushed_since_index;
  // gate_passed_at: when the Tally link was last confirmed with the server before a post;
  // trusted for 60 s.
  std::optional<ports::UtcTime> gate_passed_at;
  // gate_answer: the company open in Tally as the gate last read it; trusted for 2 s.
  std::optional<std::pair<ports::UtcTime, std::string>> gate_answer;
  // voucher_numbering: by Tally company, each voucher type's numbering method (type name
  // trimmed and lower-cased); read once per company and push session.
  std::map<std::string, std::shared_ptr<const std::map<std::string, std::string>>>
      voucher_numbering;
  // ledger_names: by Tally company, its ledger names trimmed and lower-cased; fresh for 900 s.
  struct KeptNames {
    ports::UtcTime read_at;
    std::shared_ptr<const std::set<std::string>> names;
  };
  std::map<std::string, KeptNames> ledger_names;
  // companies_read_back: the companies whose first import of the push session was read back.
  std::set<std::int64_t> companies_read_back;
  // unsaved_registrations: outbox entries (in their stored form) that the vault did not take,
  // kept here and sent from here until a write of the outbox takes them.
  std::vector<Json> unsaved_registrations;
  // unwritten_departures: ids of outbox entries that left the outbox (registered, or their
  // voucher taken out of Tally) while the write that drops them failed; never sent again, and
  // dropped by the next write that succeeds.
  std::set<std::string> unwritten_departures;
  // unsaved_links: the pending Tally GUID links (in their stored form) as this program holds
  // them after a write the vault did not take; every change of the list starts from here, and
  // the next write that succeeds stores it.
  std::optional<std::string> unsaved_links;
  // unsaved_pushed: by company, pushed-map changes the vault did not take (a value, or none for
  // a key forgotten), laid over the stored map until a write takes them.
  std::map<std::int64_t, std::map<std::string, std::optional<std::string>>> unsaved_pushed;
  // slot_wait: how long a post waits for another post of the same record in this program.
  std::chrono::milliseconds slot_wait{180'000};
};

// PostingLocks: the locks held across awaits while posting. Order: `flush` first, then
// `outbox` or `links`; `outbox` and `links` are never held together. `pushed` is the last: it
// may be taken under any of them and takes none. The posting state's own lock may be taken
// inside any of them, never the other way about.
struct PostingLocks {
  AsyncMutex flush;   // one registration sweep at a time; also taken by removals from Tally
  AsyncMutex outbox;  // every read-change-write of the registration outbox
  AsyncMutex links;   // every read-change-write of the pending Tally GUID links
  AsyncMutex pushed;  // every read-change-write of a company's pushed map
};

// note_first_push: adds the company to the push session's companies read back; true when it
// was not there yet.
inline bool note_first_push(Guarded<PostingState>& posting, std::int64_t company_id) {
  return posting.with(
      [&](PostingState& p) { return p.companies_read_back.insert(company_id).second; });
}

// try_flag_registration_flush: sets the pending flag; false when it was set already.
inline bool try_flag_registration_flush(Guarded<PostingState>& posting) {
  return posting.with(
      [](PostingState& p) { return !std::exchange(p.registration_flush_pending, true); });
}

inline void clear_registration_flush(Guarded<PostingState>& posting) {
  posting.with([](PostingState& p) { p.registration_flush_pending = false; });
}

// try_flag_link_sweep: sets the link-sweep flag; false when it was set already.
inline bool try_flag_link_sweep(Guarded<PostingState>& posting) {
  return posting.with([](PostingState& p) { return !std::exchange(p.link_sweep_pending, true); });
}

// flag_link_sweep_or_ask_again: sets the link-sweep flag and answers true; when a sweep already
// waits or runs, asks it to run once more after it ends (`now`: without waiting for a recent
// push to settle, and cutting short the wait it is in) and answers false.
inline bool flag_link_sweep_or_ask_again(Guarded<PostingState>& posting, bool now) {
  return posting.with([now](PostingState& p) {
    if (!std::exchange(p.link_sweep_pending, true)) return true;
    p.link_sweep_asked = true;
    p.link_sweep_asked_now = p.link_sweep_asked_now || now;
    return false;
  });
}

// link_sweep_asked_now: whether a sweep was asked for meanwhile by one who would not wait.
inline bool link_sweep_asked_now(const Guarded<PostingState>& posting) {
  return posting.with([](const PostingState& p) { return p.link_sweep_asked_now; });
}

// end_link_sweep_run: at the end of a run, either clears the flag (answers none) or, when a
// sweep was asked for meanwhile, keeps it for one more run and answers whether that run waits
// for a recent push to settle.
inline std::optional<bool> end_link_sweep_run(Guarded<PostingState>& posting) {
  return posting.with([](PostingState& p) -> std::optional<bool> {
    if (!std::exchange(p.link_sweep_asked, false)) {
      p.link_sweep_pending = false;
      p.link_sweep_asked_now = false;
      return std::nullopt;
    }
    return !std::exchange(p.link_sweep_asked_now, false);
  });
}

inline void clear_link_sweep(Guarded<PostingState>& posting) {
  posting.with([](PostingState& p) {
    p.link_sweep_pending = false;
    p.link_sweep_asked = false;
    p.link_sweep_asked_now = false;
  });
}

inline bool link_sweep_pending(const Guarded<PostingState>& posting) {
  return posting.with([](const PostingState& p) { return p.link_sweep_pending; });
}

// linking_under_way: whether the Tally GUID links still move on their own: a link sweep waits
// or runs, or a registration flush does, which hands over to a link sweep as it ends.
inline bool linking_under_way(const Guarded<PostingState>& posting) {
  return posting.with(
      [](const PostingState& p) { return p.link_sweep_pending || p.registration_flush_pending; });
}

// note_upload_push_began: the start of a command that writes an upload's voucher into Tally
// (or takes one out); the sweeps and auto-sync hold back for 45 s after it.
inline void note_upload_push_began(Guarded<PostingState>& posting, ports::UtcTime now) {
  posting.with([&](PostingState& p) { p.push_started_at = now; });
}

// posted_recently: whether a push of an upload into Tally began less than 45 s before `now`.
inline bool posted_recently(const Guarded<PostingState>& posting, ports::UtcTime now) {
  constexpr auto kWindow = std::chrono::seconds(45);
  return posting.with([&](const PostingState& p) {
    return p.push_started_at && now >= *p.push_started_at && now - *p.push_started_at < kWindow;
  });
}

// scheme_verdict: whether the voucher GUIDs of the verdict key's company follow the company GUID
// + MasterID scheme; none while not judged.
inline std::optional<bool> scheme_verdict(const Guarded<PostingState>& posting,
                                          const std::string& key) {
  return posting.with([&](const PostingState& p) -> std::optional<bool> {
    auto it = p.scheme_verdicts.find(key);
    if (it == p.scheme_verdicts.end()) return std::nullopt;
    return it->second;
  });
}

inline void store_scheme_verdict(Guarded<PostingState>& posting, const std::string& key,
                                 bool holds) {
  posting.with([&](PostingState& p) { p.scheme_verdicts[key] = holds; });
}

// first_scheme_question: true (and noted) when Tally was not yet asked to judge the key.
inline bool first_scheme_question(Guarded<PostingState>& posting, const std::string& key) {
  return posting.with([&](PostingState& p) { return p.scheme_questions.insert(key).second; });
}

// The prefetch caches; each call takes the lock once.
inline void store_prefetched_invoice(Guarded<PostingState>& posting, std::string key, Json record) {
  posting.with([&](PostingState& p) { p.prefetched_invoices[std::move(key)] = std::move(record); });
}

inline std::optional<Json> take_prefetched_invoice(Guarded<PostingState>& posting,
                                                   const std::string& key) {
  return posting.with([&](PostingState& p) -> std::optional<Json> {
    auto it = p.prefetched_invoices.find(key);
    if (it == p.prefetched_invoices.end()) return std::nullopt;
    Json record = std::move(it->second);
    p.prefetched_invoices.erase(it);
    return record;
  });
}

inline void cache_party(Guarded<PostingState>& posting, std::string key, CachedParty party) {
  posting.with([&](PostingState& p) { p.cached_parties[std::move(key)] = std::move(party); });
}

inline std::optional<CachedParty> cached_party(const Guarded<PostingState>& posting,
                                               const std::string& key) {
  return posting.with([&](const PostingState& p) -> std::optional<CachedParty> {
    auto it = p.cached_parties.find(key);
    if (it == p.cached_parties.end()) return std::nullopt;
    return it->second;
  });
}

}  // namespace qx::app
