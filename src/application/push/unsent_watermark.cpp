/*
 * Sends a company's master and voucher watermarks to the cloud, and keeps what was not taken in
 * two places: a map in the link runtime, keyed by guid8, and a vault entry that outlives the
 * process. Both send_watermark and resend_watermark take the one send lock and then go through
 * send_held, which fills in missing sides, sends, and either forgets or keeps the value. load_kept
 * must run under that lock before the map is consulted, since it brings in the vault's copy once
 * per process. unsent_watermark_notice only looks at the map.
 */
#include "application/push/unsent_watermark.hpp"

#include <algorithm>
#include <chrono>

#include "application/push/push_keys.hpp"
#include "common/async_mutex.hpp"
#include "common/text/time_text.hpp"
#include "telemetry/log.hpp"

namespace qx::app::push {
namespace {

constexpr const char* kTarget = "qx_application::push";
constexpr std::chrono::seconds kLongestWait{60};

// One send at a time in the process: a resend of an older value and the send of a newer one
// never cross on the wire.
AsyncMutex& send_lock() {
  // Shared by all companies, so one company's slow send holds up the others. send_held runs with
  // it already held and must not take it again.
  static AsyncMutex lock;
  return lock;
}

// wait_after: 2^refusals seconds, at most a minute.
std::chrono::seconds wait_after(std::uint32_t refusals) {
  // The cap keeps the shift far below 64 bits however many refusals there were: 1 gives 2 s, 5
  // gives 32 s, and 6 or more give 64 s, cut to 60.
  const auto shift = std::min<std::uint32_t>(refusals, 6);
  return std::min(std::chrono::seconds(std::int64_t{1} << shift), kLongestWait);
}

std::string side_text(const std::optional<std::int64_t>& v) {
  return v ? std::to_string(*v) : std::string("none");
}

std::optional<UnsentWatermark> kept_of(const AppState& state, const std::string& g8) {
  // Returns a copy, so callers can keep it across a co_await while the map changes.
  return state.link->unsent_watermarks.with(
      [&](const std::map<std::string, UnsentWatermark>& all) -> std::optional<UnsentWatermark> {
        auto it = all.find(g8);
        if (it == all.end()) return std::nullopt;
        return it->second;
      });
}

void keep(const AppState& state, const std::string& g8, std::optional<UnsentWatermark> u) {
  state.link->unsent_watermarks.with([&](std::map<std::string, UnsentWatermark>& all) {
    if (u)
      all[g8] = std::move(*u);
    else
      all.erase(g8);
  });
}

// The vault's copy: {"integration_id", "session_id", "master", "voucher", "error", "since"},
// each side only when kept.
std::string entry_text(const UnsentWatermark& u) {
  // `attempts` and `next_try` are left out: a steady clock's time means nothing to another
  // process. `taken` is left out too, as it only marks a removal still owed.
  Json j = Json::object();
  j["integration_id"] = u.integration_id;
  j["session_id"] = u.session_id;
  if (u.master) j["master"] = *u.master;
  if (u.voucher) j["voucher"] = *u.voucher;
  j["error"] = u.error;
  j["since"] = text::rfc3339_utc(u.since);
  return j.dump();
}

std::optional<UnsentWatermark> read_entry(std::string_view text) {
  // With exceptions off, a broken text parses to a discarded value, which is no object and so
  // fails the next test.
  auto j = Json::parse(text, nullptr, false);
  // Without its integration_id an entry could not be matched to a link, so it counts as nothing
  // kept.
  if (!j.is_object() || !j.contains("integration_id") || !j["integration_id"].is_number_integer())
    return std::nullopt;
  UnsentWatermark u;
  u.integration_id = j["integration_id"].get<std::int64_t>();
  if (j.contains("session_id") && j["session_id"].is_string())
    u.session_id = j["session_id"].get<std::string>();
  if (j.contains("master") && j["master"].is_number_integer())
    u.master = j["master"].get<std::int64_t>();
  if (j.contains("voucher") && j["voucher"].is_number_integer())
    u.voucher = j["voucher"].get<std::int64_t>();
  if (!u.master && !u.voucher) return std::nullopt;
  if (j.contains("error") && j["error"].is_string()) u.error = j["error"].get<std::string>();
  if (j.contains("since") && j["since"].is_string())
    if (auto t = text::parse_rfc3339(j["since"].get<std::string>())) u.since = *t;
  // It came from the vault, so a waiting resend need not write it there again.
  u.saved = true;
  return u;
}

// load_kept: the vault's copy of the company's kept watermark, read once per process (a send
// since then is the newer word).
Task<void> load_kept(const AppState& state, const std::string& guid, const std::string& g8) {
  // The guid is marked before the vault answers, so a get that yields nothing is not repeated in
  // this process.
  const bool first = state.link->unsent_watermarks_read.with(
      [&](std::set<std::string>& read) { return read.insert(g8).second; });
  if (!first) co_return;
  auto value = co_await state.vault->get(unsent_watermark_key(guid));
  if (!value) co_return;
  auto u = read_entry(std::string(value->begin(), value->end()));
  if (!u) co_return;
  // try_emplace leaves a value already in memory alone; the vault's copy only fills a gap.
  state.link->unsent_watermarks.with(
      [&](std::map<std::string, UnsentWatermark>& all) { all.try_emplace(g8, std::move(*u)); });
}

// save: the vault's copy written; whether the vault took it (a refusal is logged, and the
// worker writes it again with its next try).
Task<bool> save(const AppState& state, const std::string& guid, const UnsentWatermark& u) {
  const std::string text = entry_text(u);
  auto written = co_await state.vault->set(unsent_watermark_key(guid),
                                           ports::SecretBytes(text.begin(), text.end()));
  if (!written)
    QX_WARN(kTarget, "the watermark kept to send again could not be saved — kept in memory",
            {"error", written.error().display()});
  co_return bool(written);
}

// forget: nothing kept any more; while the vault refuses to remove its copy, that removal is
// what is left (a restart would otherwise send a value the cloud already took).
Task<void> forget(const AppState& state, const std::string& guid, const std::string& g8,
                  UnsentWatermark u) {
  // The vault goes first: only once its copy is gone may the map forget, otherwise nothing would
  // remember to try the removal again.
  auto removed = co_await state.vault->remove(unsent_watermark_key(guid));
  if (removed) {
    keep(state, g8, std::nullopt);
    co_return;
  }
  QX_WARN(kTarget, "the watermark the cloud took could not be dropped from the vault — tried again",
          {"error", removed.error().display()});
  // A taken entry is a marker only: send_held does not merge it, the notice hides it, and each
  // resend pass tries the removal again without waiting.
  u.taken = true;
  keep(state, g8, std::move(u));
}

// send_held: sends under the lock and keeps what the cloud did not take.
Task<bool> send_held(const AppState& state, const WatermarkTarget& t, std::string session_id,
                     std::optional<std::int64_t> master, std::optional<std::int64_t> voucher) {
  const std::string g8 = guid8(t.tally_company_guid);
  co_await load_kept(state, t.tally_company_guid, g8);
  std::optional<UnsentWatermark> kept = kept_of(state, g8);
  // Drops the local copy only, so a value already taken or belonging to another link is not
  // merged; the map entry stays until forget.
  if (kept && (kept->taken || kept->integration_id != t.integration_id)) kept.reset();
  if (kept) {
    // A given side wins over the kept one: with 120/300 kept, a call with no master and voucher
    // 340 sends 120/340.
    if (!master) master = kept->master;
    if (!voucher) voucher = kept->voucher;
  }
  // Nothing to send counts as taken.
  if (!master && !voucher) co_return true;
  auto sent = co_await state.integrations->update_watermark(t.integration_id, t.company_id,
                                                            t.tally_company_guid, master, voucher);
  if (sent) {
    // Asks the map again because `kept` may have been reset above while its entry still stands.
    // The blank value is used only if the removal fails, and then only its `taken` mark matters.
    if (kept_of(state, g8)) co_await forget(state, t.tally_company_guid, g8, UnsentWatermark{});
    co_return true;
  }
  // Starting from the kept value preserves `since`, the first refusal, and the count of attempts
  // over later refusals.
  UnsentWatermark u = kept.value_or(UnsentWatermark{.since = state.clock->now()});
  u.integration_id = t.integration_id;
  u.session_id = std::move(session_id);
  u.master = master;
  u.voucher = voucher;
  u.error = sent.error().display();
  u.taken = false;
  // Counted before the wait is worked out, so the first refusal waits 2 seconds.
  ++u.attempts;
  u.next_try = std::chrono::steady_clock::now() + wait_after(u.attempts);
  QX_WARN(kTarget, "watermark not taken by the cloud — kept to send again",
          {"session_id", u.session_id}, {"master", side_text(master)},
          {"voucher", side_text(voucher)}, {"error", u.error});
  // Set before the map takes the value, so a later pass knows whether the vault copy still has to
  // be written.
  u.saved = co_await save(state, t.tally_company_guid, u);
  keep(state, g8, std::move(u));
  co_return false;
}

}  // namespace

Task<bool> send_watermark(const AppState& state, WatermarkTarget target, std::string session_id,
                          std::optional<std::int64_t> master, std::optional<std::int64_t> voucher) {
  // The lock lasts until `held` goes out of scope, so it covers the send and the bookkeeping after
  // it.
  auto held = co_await send_lock().lock();
  co_return co_await send_held(state, target, std::move(session_id), master, voucher);
}

Task<void> resend_watermark(const AppState& state, WatermarkTarget target, bool now) {
  const std::string g8 = guid8(target.tally_company_guid);
  // Most passes have nothing kept: only the first of a process reads the vault.
  const bool read = state.link->unsent_watermarks_read.with(
      [&](const std::set<std::string>& r) { return r.contains(g8); });
  if (read && !kept_of(state, g8)) co_return;
  auto held = co_await send_lock().lock();
  co_await load_kept(state, target.tally_company_guid, g8);
  // Read again under the lock: a send that was ahead in the queue may have replaced or cleared it.
  auto kept = kept_of(state, g8);
  if (!kept) co_return;
  // Must come before the link test, since a marker left by send_held carries no real
  // integration_id.
  if (kept->taken) {
    co_await forget(state, target.tally_company_guid, g8, *kept);
    co_return;
  }
  if (kept->integration_id != target.integration_id) {
    QX_INFO(kTarget, "a watermark kept for an earlier link of these books dropped",
            {"integration_id", kept->integration_id});
    // If the vault refuses, the value stays marked as taken, so it is not sent over the new link
    // either.
    co_await forget(state, target.tally_company_guid, g8, *kept);
    co_return;
  }
  // While the wait runs nothing is sent, but a copy the vault refused earlier is offered to it
  // again.
  if (!now && std::chrono::steady_clock::now() < kept->next_try) {
    if (!kept->saved && co_await save(state, target.tally_company_guid, *kept))
      state.link->unsent_watermarks.with([&](std::map<std::string, UnsentWatermark>& all) {
        if (auto it = all.find(g8); it != all.end()) it->second.saved = true;
      });
    co_return;
  }
  // With no sides given, send_held takes both from the kept value. The log uses the local copy, as
  // the map entry may be gone by then.
  if (co_await send_held(state, target, kept->session_id, std::nullopt, std::nullopt))
    QX_INFO(kTarget, "advanced watermark", {"session_id", kept->session_id},
            {"master", side_text(kept->master)}, {"voucher", side_text(kept->voucher)});
}

std::optional<Json> unsent_watermark_notice(const AppState& state,
                                            std::string_view tally_company_guid) {
  // Looks in memory only, so after a start it says nothing until a send or resend has loaded the
  // vault's copy.
  const auto kept = kept_of(state, guid8(tally_company_guid));
  if (!kept || kept->taken) return std::nullopt;
  Json n = Json::object();
  n["message"] =
      "The cloud has not taken the note of how far this computer has synced, so a sync now would "
      "send these records again. Quorvane keeps sending the note by itself until the cloud takes "
      "it; nothing is lost.";
  n["error"] = kept->error;
  n["since"] = text::rfc3339_utc(kept->since);
  return n;
}

}  // namespace qx::app::push
