#include "application/uploads/registration_outbox.hpp"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <set>

#include "application/tally_link/settings.hpp"
#include "application/uploads/link_sweep.hpp"
#include "application/uploads/pending_links.hpp"
#include "application/uploads/posted_records.hpp"
#include "application/uploads/stored_json.hpp"
#include "application/uploads/stored_list.hpp"
#include "common/text/ascii.hpp"
#include "common/text/white_space.hpp"
#include "common/uuid.hpp"
#include "ports/push_snapshot_json.hpp"
#include "telemetry/log.hpp"

namespace qx::app::uploads {
namespace {

constexpr std::string_view kTarget = "qx_push";

// Reading -------------------------------------------------------------------------------------
using namespace stored;

std::optional<ports::TallyPushSnapshot> snapshot_of(const Value* v) {
  if (v == nullptr || v->is_null()) return std::nullopt;
  ports::TallyPushSnapshot s;
  if (v->is_array()) {
    // The values in field order; the last is required, so all eight must be there.
    const Value& a = *v;
    if (a.size() != 8) throw Unreadable{};
    s.tally_company_name = text_of(a[0]);
    s.tally_company_guid = optional_text(&a[1]);
    s.master_id = optional_int64(&a[2]);
    s.voucher_type = text_of(a[3]);
    s.voucher_date = text_of(a[4]);
    s.voucher_number = optional_text(&a[5]);
    s.ledger_name = text_of(a[6]);
    s.device_id = text_of(a[7]);
    return s;
  }
  if (!v->is_object()) throw wrong_type(*v, "struct TallyPushSnapshot");
  s.tally_company_name = text_of(required(*v, "tally_company_name"));
  s.tally_company_guid = optional_text(member(*v, "tally_company_guid"));
  s.master_id = optional_int64(member(*v, "master_id"));
  s.voucher_type = text_of(required(*v, "voucher_type"));
  s.voucher_date = text_of(required(*v, "voucher_date"));
  s.voucher_number = optional_text(member(*v, "voucher_number"));
  s.ledger_name = text_of(required(*v, "ledger_name"));
  s.device_id = text_of(required(*v, "device_id"));
  return s;
}

PendingRegistration entry_from_object(const Value& o) {
  PendingRegistration e;
  // The id tells entries apart when a sweep writes its outcome back: one stored without it
  // cannot be told from another, so the outbox does not read (and is kept aside before a write).
  e.entry_id = text_of(required(o, "entry_id"));
  e.company_id = int64_of(required(o, "company_id"));
  e.resource_type = text_of(required(o, "resource_type"));
  e.record_id = text_of(required(o, "record_id"));
  e.remote_id = text_of(required(o, "remote_id"));
  e.tally_company = text_of(required(o, "tally_company"));
  e.date = text_of(required(o, "date"));
  e.last_vch_id = optional_int64(member(o, "last_vch_id"));
  e.known_guid = optional_text(member(o, "known_guid"));
  e.snapshot = snapshot_of(member(o, "snapshot"));
  if (const Value* v = member(o, "attempts")) e.attempts = uint32_of(*v);
  e.pushed_at = optional_text(member(o, "pushed_at"));
  if (const Value* v = member(o, "refusals")) e.refusals = uint32_of(*v);
  e.refused = optional_text(member(o, "refused"));
  if (const Value* v = member(o, "needs_number")) e.needs_number = flag_of(*v);
  return e;
}

// entry_from_array: the values in field order; the first nine must be there.
PendingRegistration entry_from_array(const Value& a) {
  if (a.size() < 9 || a.size() > 15) throw Unreadable{};
  auto at = [&](std::size_t i) -> const Value* { return i < a.size() ? &a[i] : nullptr; };
  PendingRegistration e;
  e.entry_id = text_of(a[0]);
  e.company_id = int64_of(a[1]);
  e.resource_type = text_of(a[2]);
  e.record_id = text_of(a[3]);
  e.remote_id = text_of(a[4]);
  e.tally_company = text_of(a[5]);
  e.date = text_of(a[6]);
  e.last_vch_id = optional_int64(at(7));
  e.known_guid = optional_text(at(8));
  e.snapshot = snapshot_of(at(9));
  if (const Value* v = at(10)) e.attempts = uint32_of(*v);
  e.pushed_at = optional_text(at(11));
  if (const Value* v = at(12)) e.refusals = uint32_of(*v);
  e.refused = optional_text(at(13));
  if (const Value* v = at(14)) e.needs_number = flag_of(*v);
  return e;
}

PendingRegistration entry_of(const Value& element) {
  if (element.is_object()) return entry_from_object(element);
  if (element.is_array()) return entry_from_array(element);
  throw wrong_type(element, "struct PendingRegistration");
}

// Writing -------------------------------------------------------------------------------------

template <class T>
Json or_null(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

Json entry_json(const PendingRegistration& e) {
  Json j = Json::object();
  j["entry_id"] = e.entry_id;
  j["company_id"] = e.company_id;
  j["resource_type"] = e.resource_type;
  j["record_id"] = e.record_id;
  j["remote_id"] = e.remote_id;
  j["tally_company"] = e.tally_company;
  j["date"] = e.date;
  j["last_vch_id"] = or_null(e.last_vch_id);
  j["known_guid"] = or_null(e.known_guid);
  j["snapshot"] = e.snapshot ? ports::tally_push_snapshot_json(*e.snapshot) : Json(nullptr);
  j["attempts"] = e.attempts;
  j["pushed_at"] = or_null(e.pushed_at);
  j["refusals"] = e.refusals;
  j["refused"] = or_null(e.refused);
  j["needs_number"] = e.needs_number;
  return j;
}

bool same_record(const PendingRegistration& a, const std::string& type, const std::string& id) {
  return a.resource_type == type && a.record_id == id;
}

Task<void> sleep_for(std::chrono::milliseconds wait) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, wait);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

std::vector<PendingRegistration> next_batch(const std::vector<PendingRegistration>& outbox) {
  std::vector<PendingRegistration> batch;
  for (const auto& e : outbox) {
    if (batch.size() == kFlushBatch) break;
    if (sendable(e)) batch.push_back(e);
  }
  return batch;
}

bool same_entry_record(const PendingRegistration& a, const PendingRegistration& b) {
  return a.company_id == b.company_id && same_record(a, b.resource_type, b.record_id);
}

std::vector<PendingRegistration> unsaved_entries(const PostingState& p) {
  std::vector<PendingRegistration> out;
  for (const auto& j : p.unsaved_registrations) out.push_back(entry_of(j));
  return out;
}

// Held: what waits in memory, as one write of the outbox will take it.
struct Held {
  std::vector<PendingRegistration> entries;
  std::set<std::string> departed;
};

Held held_now(const AppState& state) {
  return state.posting->with([](const PostingState& p) {
    return Held{unsaved_entries(p), p.unwritten_departures};
  });
}

// laid_over: the stored outbox less the departed entries, each unsaved entry in place of the
// entries of its record, at the end.
std::vector<PendingRegistration> laid_over(std::vector<PendingRegistration> stored,
                                           const Held& held) {
  std::erase_if(stored, [&](const PendingRegistration& e) {
    if (held.departed.contains(e.entry_id)) return true;
    return std::ranges::any_of(
        held.entries, [&](const PendingRegistration& h) { return same_entry_record(h, e); });
  });
  stored.insert(stored.end(), held.entries.begin(), held.entries.end());
  return stored;
}

// hold: entries the vault did not take, each in place of any held entry of its record.
void hold(const AppState& state, const std::vector<PendingRegistration>& entries) {
  state.posting->with([&](PostingState& p) {
    for (const auto& e : entries) {
      std::erase_if(p.unsaved_registrations,
                    [&](const Json& j) { return same_entry_record(entry_of(j), e); });
      p.unsaved_registrations.push_back(entry_json(e));
    }
  });
}

// drop_held: what a successful write took, or what left for good, no longer waits.
void drop_held(const AppState& state, const std::function<bool(const PendingRegistration&)>& gone,
               const std::set<std::string>& departed_written = {}) {
  state.posting->with([&](PostingState& p) {
    std::erase_if(p.unsaved_registrations, [&](const Json& j) { return gone(entry_of(j)); });
    for (const auto& id : departed_written) p.unwritten_departures.erase(id);
  });
}

// write_outbox: saves the changed outbox with what waits in memory laid over it; on success
// that no longer waits. Called under the outbox lock.
Task<Result<void, std::string>> write_outbox(const AppState& state,
                                             std::vector<PendingRegistration> outbox) {
  const Held held = held_now(state);
  auto saved = co_await save_registration_outbox(*state.vault, laid_over(std::move(outbox), held));
  if (saved) {
    drop_held(
        state,
        [&](const PendingRegistration& e) {
          return std::ranges::any_of(
              held.entries, [&](const PendingRegistration& h) { return h.entry_id == e.entry_id; });
        },
        held.departed);
  }
  co_return saved;
}

// report_refusal: the third refusal, told to the cloud once; a failure is logged and dropped.
Task<void> report_refusal(AppStatePtr state, std::string token, PendingRegistration entry) {
  ports::PushFailureReport report;
  report.resource_type = entry.resource_type;
  report.record_id = entry.record_id;
  report.code = "QX-TALLY-NOT-RECORDED";
  report.message = "This invoice's voucher is in Tally, but Quorvane did not record it (" +
                   entry.refused.value_or("") +
                   "). Remove the voucher from Tally and post it again, or ask support.";
  report.device_id = co_await ensure_machine_id(*state);
  auto sent = co_await state->uploads->report_push_failure(std::move(token), entry.company_id,
                                                           std::move(report));
  if (!sent) {
    QX_WARN(kTarget, "could not record the refused registration with Quorvane",
            {"error", sent.error().display()}, {"invoice", entry.record_id});
  }
}

// fill_guid_by_scheme: the entry's GUID worked out from the company GUID and its MasterID, once
// the scheme is known to hold for its company; Tally is asked at most once per company to judge
// it. True when the GUID was filled in.
Task<bool> fill_guid_by_scheme(const AppState& state, PendingRegistration& entry,
                               const std::string& company_guid) {
  if (!entry.last_vch_id) co_return false;
  const auto derived = derived_voucher_guid(company_guid, *entry.last_vch_id);
  if (!derived) co_return false;
  const std::string key = entry.tally_company + "|" + company_guid;
  if (const auto verdict = scheme_verdict(*state.posting, key)) {
    if (*verdict) entry.known_guid = *derived;
    co_return *verdict;
  }
  if (!first_scheme_question(*state.posting, key)) co_return false;
  auto read =
      co_await state.tally->voucher_guid_by_master_id(entry.tally_company, *entry.last_vch_id);
  if (!read) {
    QX_INFO(kTarget,
            "Tally did not answer the GUID check \u2014 not asking again this run; the link sweep "
            "will read them",
            {"error", read.error().display()});
    co_return false;
  }
  if (!*read) {
    QX_INFO(kTarget,
            "voucher not shown by Tally yet \u2014 not asking again this run; the link sweep will "
            "read them",
            {"company", entry.tally_company}, {"master_id", *entry.last_vch_id});
    co_return false;
  }
  const std::string& real = **read;
  const bool holds =
      real.size() == derived->size() && text::equals_ignore_ascii_case(real, *derived);
  store_scheme_verdict(*state.posting, key, holds);
  if (!holds) {
    QX_WARN(
        kTarget,
        "voucher GUIDs do not follow the MasterID scheme here \u2014 the link sweep will read them",
        {"company", entry.tally_company}, {"real", real}, {"derived", *derived});
    co_return false;
  }
  QX_INFO(kTarget,
          "voucher GUIDs follow the company GUID + MasterID scheme \u2014 derived from now on",
          {"company", entry.tally_company}, {"guid", real});
  entry.known_guid = *derived;
  co_return true;
}

Task<void> flush_task(AppStatePtr state, FlushTiming timing) {
  for (;;) {
    co_await sleep_for(timing.pause);
    auto flushing = co_await state->posting_locks->flush.lock();
    auto batch = next_batch(co_await registrations_in_view(*state));
    if (!batch.empty()) {
      const bool all_registered = co_await run_registration_sweep(state, std::move(batch));
      { auto released = std::move(flushing); }
      if (all_registered) continue;
      clear_registration_flush(*state->posting);
      co_return;
    }
    { auto released = std::move(flushing); }
    // The link sweep is asked for before the flush's own flag goes, so that the linking never
    // reads as over between the two: a voucher told to wait for the user is one the sweep has
    // had its go at, and a retry pressed meanwhile merges into that sweep.
    co_await schedule_link_sweep(state, /*wait_for_quiet=*/true, timing.links);
    clear_registration_flush(*state->posting);
    // An entry added while the flag was still set found no flush to start: this one goes on.
    const auto again = co_await registrations_in_view(*state);
    if (std::ranges::any_of(again, sendable) && try_flag_registration_flush(*state->posting))
      continue;
    co_return;
  }
}

}  // namespace

Result<std::vector<PendingRegistration>, std::string> parse_outbox(std::string_view text) {
  return stored::read_array<PendingRegistration>(text, entry_of);
}

std::string outbox_text(const std::vector<PendingRegistration>& outbox) {
  Json all = Json::array();
  for (const auto& e : outbox) all.push_back(entry_json(e));
  return all.dump();
}

Task<std::vector<PendingRegistration>> load_registration_outbox(ports::CredentialVault& vault) {
  auto text = co_await read_vault_text(vault, std::string(kOutboxKey));
  if (!text) co_return std::vector<PendingRegistration>{};
  co_return parse_outbox(*text).value_or(std::vector<PendingRegistration>{});
}

Task<std::optional<std::vector<PendingRegistration>>> load_outbox_for_update(
    ports::CredentialVault& vault) {
  co_return co_await load_for_update<std::vector<PendingRegistration>>(
      vault, std::string(kOutboxKey), parse_outbox);
}

Task<Result<void, std::string>> enqueue_registration(const AppState& state,
                                                     PendingRegistration entry) {
  if (entry.entry_id.empty()) entry.entry_id = Uuid::new_v4().to_string();
  auto held = co_await state.posting_locks->outbox.lock();
  // A new post of the record replaces what waits of it in memory too.
  drop_held(state, [&](const PendingRegistration& e) { return same_entry_record(e, entry); });
  auto outbox = co_await load_outbox_for_update(*state.vault);
  Result<void, std::string> written = fail(std::string("the outbox could not be read"));
  if (outbox) {
    std::erase_if(*outbox,
                  [&](const PendingRegistration& e) { return same_entry_record(e, entry); });
    outbox->push_back(entry);
    written = co_await write_outbox(state, std::move(*outbox));
  }
  if (!written) {
    QX_ERROR(kTarget,
             "a posted voucher's registration could not be saved — kept in memory and sent "
             "from there until it is",
             {"invoice", entry.record_id}, {"company_id", entry.company_id},
             {"error", written.error()});
    hold(state, {entry});
  }
  co_return written;
}

Task<void> remove_from_registration_outbox(const AppState& state, std::string resource_type,
                                           std::string record_id, std::int64_t company_id) {
  auto held = co_await state.posting_locks->outbox.lock();
  auto of_record = [&](const PendingRegistration& e) {
    return e.company_id == company_id && same_record(e, resource_type, record_id);
  };
  drop_held(state, of_record);
  auto outbox = co_await load_registration_outbox(*state.vault);
  std::set<std::string> leaving;
  for (const auto& e : outbox)
    if (of_record(e)) leaving.insert(e.entry_id);
  if (leaving.empty()) co_return;
  // Not sent again whatever the write does; the next write that succeeds drops them.
  state.posting->with(
      [&](PostingState& p) { p.unwritten_departures.insert(leaving.begin(), leaving.end()); });
  auto stored = co_await load_outbox_for_update(*state.vault);
  if (!stored) co_return;
  std::erase_if(*stored, of_record);
  if (auto written = co_await write_outbox(state, std::move(*stored)); !written)
    QX_WARN(kTarget,
            "a voucher taken out of Tally could not be dropped from the saved outbox — it is "
            "not sent, and dropped by the next save",
            {"invoice", record_id}, {"error", written.error()});
}

Task<Result<void, std::string>> save_registration_outbox(ports::CredentialVault& vault,
                                                         std::vector<PendingRegistration> outbox) {
  const std::string text = outbox.empty() ? std::string() : outbox_text(outbox);
  Result<void, ports::VaultError> done;
  if (outbox.empty())
    done = co_await vault.remove(std::string(kOutboxKey));
  else
    done =
        co_await vault.set(std::string(kOutboxKey), ports::SecretBytes(text.begin(), text.end()));
  if (!done && done.error().kind() != ports::VaultError::Kind::NotFound)
    co_return fail(done.error().display());
  co_return Result<void, std::string>{};
}

Task<Result<void, std::string>> note_posting_intent(const AppState& state, PendingLink link) {
  auto held = co_await state.posting_locks->links.lock();
  auto stored = co_await links_for_change(state);
  Result<void, std::string> saved =
      fail(std::string("the saved Tally GUID links could not be read"));
  if (stored) {
    link.attempts = 0;
    // A note the vault did not take is not kept in memory either: the post then stops here.
    saved = co_await keep_links(state, merge_links(std::move(*stored), {link}), /*hold=*/false);
  }
  if (!saved)
    QX_ERROR(kTarget, "the note of a post could not be saved — nothing is sent to Tally",
             {"invoice", link.record_id}, {"remote_id", link.remote_id}, {"error", saved.error()});
  co_return saved;
}

Task<void> drop_posting_intent(const AppState& state, PendingLink link) {
  auto held = co_await state.posting_locks->links.lock();
  auto stored = co_await links_for_change(state);
  if (!stored) co_return;
  const auto dropped = std::erase_if(*stored, [&](const PendingLink& l) {
    return same_link(l, link) && l.remote_id == link.remote_id && l.last_vch_id == std::nullopt &&
           l.attempts == 0;
  });
  if (dropped > 0) co_await keep_links(state, std::move(*stored));
}

Task<std::vector<PendingRegistration>> registrations_in_view(const AppState& state) {
  co_return laid_over(co_await load_registration_outbox(*state.vault), held_now(state));
}

Task<bool> write_unsaved_registrations(const AppState& state) {
  auto waiting = [&] {
    return state.posting->with([](const PostingState& p) {
      return !p.unsaved_registrations.empty() || !p.unwritten_departures.empty();
    });
  };
  if (!waiting()) co_return true;
  auto held = co_await state.posting_locks->outbox.lock();
  auto stored = co_await load_outbox_for_update(*state.vault);
  if (!stored) co_return false;
  const std::size_t entries = unsaved_registration_count(state);
  auto written = co_await write_outbox(state, std::move(*stored));
  if (!written) {
    QX_WARN(kTarget, "registrations kept in memory could still not be saved", {"waiting", entries},
            {"error", written.error()});
    co_return false;
  }
  QX_INFO(kTarget, "registrations kept in memory are saved", {"saved", entries});
  co_return !waiting();
}

std::size_t unsaved_registration_count(const AppState& state) {
  return state.posting->with([](const PostingState& p) { return p.unsaved_registrations.size(); });
}

bool disk_full_error(std::string_view error) {
  return error.find(std::strerror(ENOSPC)) != std::string_view::npos;
}

std::optional<std::string> derived_voucher_guid(std::string_view company_guid,
                                                std::int64_t master_id) {
  const std::string_view guid = text::trim(company_guid);
  if (guid.empty() || master_id <= 0) return std::nullopt;
  char hex[24];
  std::snprintf(hex, sizeof hex, "%08llx", static_cast<unsigned long long>(master_id));
  return std::string(guid) + "-" + hex;
}

ports::PushRegistration registration_for_entry(const PendingRegistration& entry) {
  ports::PushRegistration r;
  r.resource_type = entry.resource_type;
  r.record_id = entry.record_id;
  r.remote_id = entry.remote_id;
  r.tally_guid = entry.known_guid;
  r.snapshot = entry.snapshot;
  r.pushed_at = entry.pushed_at;
  return r;
}

Task<PendingRegistration> record_refusal(AppStatePtr state, std::string token,
                                         PendingRegistration entry, std::string reason) {
  ++entry.refusals;
  entry.refused = reason;
  QX_WARN(kTarget, "Quorvane refused the push registration", {"invoice", entry.record_id},
          {"company_id", entry.company_id}, {"remote_id", entry.remote_id},
          {"refusals", entry.refusals}, {"reason", reason});
  if (entry.refusals >= kRefusalLimit) {
    // Not awaited: the sweep goes on while the report is sent.
    boost::asio::co_spawn(co_await boost::asio::this_coro::executor,
                          report_refusal(std::move(state), std::move(token), entry),
                          boost::asio::detached);
  }
  co_return entry;
}

Task<bool> run_registration_sweep(AppStatePtr state, std::vector<PendingRegistration> batch) {
  auto& vault = *state->vault;
  const auto token = co_await read_vault_text(vault, "auth.access_token");
  if (!token) {
    QX_WARN(kTarget, "push registration waits \u2014 not signed in", {"count", batch.size()});
    co_return false;
  }
  const auto integration = co_await bound_integration_id(vault);
  if (!integration) {
    QX_WARN(kTarget, "push registration waits \u2014 no bound Tally integration",
            {"count", batch.size()});
    co_return false;
  }

  const auto company_guid = co_await read_company_setting(vault, "company_guid");
  std::size_t derived = 0;
  std::map<std::int64_t, std::vector<PendingRegistration>> groups;
  for (auto& e : batch) {
    if (!e.known_guid && company_guid) {
      const bool filled = co_await fill_guid_by_scheme(*state, e, *company_guid);
      derived += filled;
    }
    groups[e.company_id].push_back(std::move(e));
  }
  std::set<std::string> done;
  std::vector<PendingRegistration> kept;
  std::vector<PendingLink> new_links;
  std::vector<PendingLink> registered_records;  // their record only
  for (auto& [company, entries] : groups) {
    std::vector<ports::PushRegistration> regs;
    regs.reserve(entries.size());
    for (const auto& e : entries) regs.push_back(registration_for_entry(e));
    auto refusals =
        co_await state->uploads->register_pushes(*token, company, *integration, std::move(regs));
    if (!refusals) {
      QX_WARN(kTarget, "push registration failed \u2014 kept in the outbox for the next try",
              {"error", refusals.error().display()}, {"count", entries.size()});
      for (auto& e : entries) kept.push_back(std::move(e));
      continue;
    }
    QX_INFO(kTarget, "registered pushed vouchers",
            {"count", entries.size() - std::min(entries.size(), refusals->size())},
            {"derived", derived});
    for (auto& e : entries) {
      auto refusal = std::ranges::find_if(*refusals, [&](const ports::RegistrationRefusal& r) {
        return same_record(e, r.resource_type, r.record_id);
      });
      if (refusal != refusals->end()) {
        std::string reason = refusal->error;
        auto refused = co_await record_refusal(state, *token, std::move(e), std::move(reason));
        kept.push_back(std::move(refused));
      } else {
        if (!e.known_guid || e.needs_number)
          new_links.push_back({.company_id = e.company_id,
                               .resource_type = e.resource_type,
                               .record_id = e.record_id,
                               .remote_id = e.remote_id,
                               .tally_company = e.tally_company,
                               .date = e.date,
                               .last_vch_id = e.last_vch_id,
                               .attempts = 0,
                               .needs_number = e.needs_number});
        done.insert(e.entry_id);
        registered_records.push_back({.company_id = e.company_id,
                                      .resource_type = e.resource_type,
                                      .record_id = e.record_id});
      }
    }
  }
  const bool all_registered = kept.empty();

  // Written back onto the outbox as it stands now: an entry added meanwhile stays. Whatever
  // the write does, a registered entry is not sent again from memory nor from the stored
  // outbox, and a kept one waits in memory when the vault does not take it.
  {
    auto held = co_await state->posting_locks->outbox.lock();
    std::set<std::string> leaving = done;
    for (const auto& e : kept) leaving.insert(e.entry_id);
    for (auto& e : kept)
      if (e.attempts < std::numeric_limits<std::uint32_t>::max()) ++e.attempts;
    drop_held(*state, [&](const PendingRegistration& e) { return leaving.contains(e.entry_id); });
    state->posting->with(
        [&](PostingState& p) { p.unwritten_departures.insert(done.begin(), done.end()); });
    Result<void, std::string> written = fail(std::string("the outbox could not be read"));
    if (auto stored = co_await load_outbox_for_update(vault)) {
      std::vector<PendingRegistration> outbox;
      for (auto& e : *stored)
        if (!leaving.contains(e.entry_id)) outbox.push_back(std::move(e));
      for (const auto& e : kept) outbox.push_back(e);
      written = co_await write_outbox(*state, std::move(outbox));
    }
    if (!written) {
      QX_WARN(kTarget, "the outbox could not be saved after a sweep — kept in memory",
              {"registered", done.size()}, {"kept", kept.size()}, {"error", written.error()});
      hold(*state, kept);
    }
  }
  // The registered vouchers whose GUID or number is still to be read, for the link sweep; taken
  // only once the outbox lock is released. A link left for a registered record (the note of a
  // post whose registration was not saved) goes: the record is registered now.
  if (!new_links.empty() || !registered_records.empty()) {
    auto held = co_await state->posting_locks->links.lock();
    if (auto stored = co_await links_for_change(*state)) {
      const std::size_t before = stored->size();
      std::erase_if(*stored, [&](const PendingLink& l) {
        return std::ranges::any_of(registered_records,
                                   [&](const PendingLink& r) { return same_link(l, r); });
      });
      if (!new_links.empty() || stored->size() != before) {
        const bool announce = !new_links.empty();
        auto merged = merge_links(std::move(*stored), std::move(new_links));
        const std::size_t pending = merged.size();
        // Not taken by the vault, the list waits in memory: the link sweep of this run does not
        // find the note of a record registered now, and the next write that succeeds drops it.
        if (co_await keep_links(*state, std::move(merged)) && announce)
          QX_INFO(kTarget, "vouchers awaiting their Tally GUID link", {"pending", pending});
      }
    }
  }
  co_return all_registered;
}

Task<void> schedule_registration_flush(AppStatePtr state, FlushTiming timing) {
  if (!try_flag_registration_flush(*state->posting)) co_return;
  boost::asio::co_spawn(co_await boost::asio::this_coro::executor,
                        flush_task(std::move(state), timing), boost::asio::detached);
}

Task<void> outbox_registration_task(AppStatePtr state, OutboxTiming timing, FlushTiming flush) {
  co_await sleep_for(timing.start_delay);
  // Links left by an earlier run (a post whose registration was never saved among them) are
  // looked for once at start, whatever the outbox holds.
  if (!(co_await links_in_view(*state)).empty())
    co_await schedule_link_sweep(state, /*wait_for_quiet=*/true, flush.links);
  for (;;) {
    // What the vault did not take is written once it does (each says so itself when not).
    co_await write_unsaved_registrations(*state);
    co_await write_unsaved_links(*state);
    co_await commands::write_unsaved_pushed(*state);
    const auto outbox = co_await registrations_in_view(*state);
    const auto waiting = static_cast<std::size_t>(std::ranges::count_if(outbox, sendable));
    if (waiting > 0) {
      QX_INFO(kTarget, "registering pushed vouchers left in the outbox", {"waiting", waiting});
      co_await schedule_registration_flush(state, flush);
    }
    co_await sleep_for(timing.interval);
  }
}

}  // namespace qx::app::uploads
