/*
 * Empties the stored list of pending links by finding the GUID Tally gave each voucher and
 * registering it with the cloud. schedule_link_sweep starts one detached task, which repeats
 * run_link_sweep while the shared posting state records a further asking. A run splits the list in
 * three: links the outbox covers are carried unchanged, parked ones pass through
 * check_parked_links, and the rest go window by window through the marker indexes, the MasterID
 * question and register_resolved. What must stay is gathered in `carry`; each save writes `carry`
 * plus the windows not yet read, so the order of register, then save, matters.
 */
#include "application/uploads/link_sweep.hpp"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <tuple>

#include "application/tally_link/link_status.hpp"
#include "application/tally_link/settings.hpp"
#include "application/uploads/day_book_index.hpp"
#include "application/uploads/record_marker.hpp"
#include "application/uploads/registration_outbox.hpp"
#include "common/json.hpp"
#include "common/text/ascii.hpp"
#include "common/text/white_space.hpp"
#include "telemetry/log.hpp"

namespace qx::app::uploads {
namespace {

// The log target of this sweep; the tests pick its records out of the log by this name.
constexpr std::string_view kTarget = "qx_push";
// The most record ids put in one question to the cloud: 250 parked links of one kind are asked
// about as 100, 100 and 50.
constexpr std::size_t kParkedChunk = 100;

// Remote ids are raised to upper case before they are looked up among the markers, so a link
// stored as "qx-si-981" still finds the voucher marked QX-SI-981. Only ASCII letters change.
std::string upper(std::string_view t) {
  std::string out(t);
  for (char& c : out) c = text::ascii_upper(c);
  return out;
}

// Strict on purpose: the caller puts today's date in place of none, so a half-read date would send
// the link to a wrong month. "2025-4-03" fails on its length and "03/04/2025" on its dashes.
std::optional<ports::Date> iso_date(std::string_view t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  int y = 0;
  unsigned m = 0;
  unsigned d = 0;
  auto num = [](std::string_view s, auto& v) {
    // The digits are checked first because from_chars takes a minus sign for the signed year, and
    // "-123" would pass as one.
    if (s.empty() || !std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && end == s.data() + s.size();
  };
  if (!num(t.substr(0, 4), y) || !num(t.substr(5, 2), m) || !num(t.substr(8, 2), d))
    return std::nullopt;
  ports::Date date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
  // Three good numbers can still name no day: 2025-02-30 stops here.
  if (!date.ok()) return std::nullopt;
  return date;
}

std::string iso_text(ports::Date d) {
  char buf[16];
  // A four-digit year gives ten characters and the closing null, well within the sixteen.
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()),
                static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
  return buf;
}

Task<void> sleep_for(std::chrono::milliseconds wait) {
  // The timer runs on the awaiting coroutine's own executor, so the wait suspends the coroutine
  // and leaves the thread free for other work.
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, wait);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

// The parked link's document kind: its label, and the kind the cloud files it under.
std::pair<std::string, ports::ReviewKind> parked_kind(std::string_view resource_type) {
  if (resource_type == "purchase_invoice") return {"purchase", ports::ReviewKind::Purchase};
  if (resource_type == "credit_note") return {"credit_note", ports::ReviewKind::CreditNote};
  if (resource_type == "debit_note") return {"debit_note", ports::ReviewKind::DebitNote};
  // Every other type lands here, so an "invoice_payment" link is looked up among the sales
  // invoices.
  return {"sales", ports::ReviewKind::Sales};
}

// existing_ids: the ids of the records in a bulk-show answer; none when an element is not a
// record with an id, since then it cannot be told which link it keeps.
std::optional<std::set<std::string>> existing_ids(const std::vector<Json>& answer) {
  std::set<std::string> ids;
  for (const auto& record : answer) {
    if (!record.is_object() || !record.contains("id")) return std::nullopt;
    const Json& id = record["id"];
    if (id.is_number_integer()) {
      // Ids are compared as text with a link's record_id, so the number 7 and the string "7" must
      // come out the same.
      ids.insert(std::to_string(id.get<std::int64_t>()));
    } else if (id.is_string()) {
      ids.insert(id.get<std::string>());
    } else {
      // An id of any other JSON type is taken as its printed text, and the answer still counts as
      // readable.
      std::string t = id.dump();
      while (!t.empty() && t.front() == '"') t.erase(t.begin());
      while (!t.empty() && t.back() == '"') t.pop_back();
      ids.insert(std::move(t));
    }
  }
  return ids;
}

// Gives a number only for a voucher Tally numbered itself. The map is keyed by marker, so a
// voucher found by its MasterID, with no marker in its narration, has no entry: it is linked
// without a number, and the warning tells which one.
std::optional<std::string> registration_number(const ResolvedLink& r,
                                               const std::map<std::string, std::string>& numbers) {
  if (!r.link.needs_number) return std::nullopt;
  auto it = numbers.find(upper(r.link.remote_id));
  if (it != numbers.end()) return it->second;
  QX_WARN(kTarget,
          "Tally's number for a voucher it numbered was not in the Day Book read \u2014 linked "
          "without it",
          {"record_id", r.link.record_id}, {"remote_id", r.link.remote_id});
  return std::nullopt;
}

// cloud_class: the record's class as a claim names it: "purchase_invoice" is "PurchaseInvoice".
std::string cloud_class(std::string_view resource_type) {
  std::string out;
  bool word_start = true;
  for (char c : resource_type) {
    if (c == '_') {
      word_start = true;
      continue;
    }
    out += word_start ? text::ascii_upper(c) : c;
    word_start = false;
  }
  return out;
}

// An absent member, one that is not a string and a record that is not an object all count as not
// matching, so odd answers from the cloud never throw here.
bool text_member_is(const Json& record, const char* member, std::string_view want) {
  if (!record.is_object() || !record.contains(member) || !record[member].is_string()) return false;
  const auto& have = record[member].get_ref<const std::string&>();
  return have.size() == want.size() && text::equals_ignore_ascii_case(have, want);
}

bool has_text_member(const Json& record, const char* member) {
  return record.is_object() && record.contains(member) && record[member].is_string() &&
         !text::is_blank(record[member].get_ref<const std::string&>());
}

// registered_whole: whether the cloud already records the voucher as posted, with this GUID
// (and a number, for a voucher Tally numbered). Asked, before it is registered, of a link
// without a MasterID: the note of a post is one. A registration sent from memory while the
// disk was full leaves its note behind, and so does one whose record of the note's end the
// program did not live to write; registered whole, it is not registered a second time. Any
// other answer, a failed question included, registers it: nothing is lost.
Task<bool> registered_whole(const AppState& state, const std::string& token,
                            std::int64_t integration, const ResolvedLink& r) {
  // The question is put as a push claim, in the name of this machine; the class name has to be in
  // the claim's form, not the link's own resource_type.
  const ports::PushClaimRequest ask{.integration_id = integration,
                                    .resource_type = cloud_class(r.link.resource_type),
                                    .record_id = r.link.record_id,
                                    .device_id = co_await ensure_machine_id(state)};
  auto answer = co_await state.uploads->claim_push(token, r.link.company_id, ask);
  if (!answer) co_return false;
  // The answer is a variant, and only this alternative carries what the cloud holds of the post.
  // get_if gives null for the others, which then count as not registered.
  const auto* held = std::get_if<ports::PushAlreadyInTally>(&*answer);
  if (held == nullptr || !text_member_is(held->tally_push, "tally_guid", r.guid)) co_return false;
  co_return !r.link.needs_number || has_text_member(held->tally_push, "tally_voucher_number");
}

// register_resolved: one call per cloud company; the links of a failed call go to `carry`.
Task<void> register_resolved(const AppState& state, const std::string& token,
                             std::int64_t integration, std::vector<ResolvedLink> resolved,
                             const std::map<std::string, std::string>& numbers,
                             std::vector<PendingLink>& carry) {
  // Grouped by cloud company because one registration call names one company; the map also makes
  // the calls go out in ascending company id.
  std::map<std::int64_t, std::vector<ResolvedLink>> groups;
  for (auto& r : resolved) {
    // Only a link with no MasterID at all costs this extra question. One that has a MasterID, even
    // 0, goes straight to its group.
    if (!r.link.last_vch_id && co_await registered_whole(state, token, integration, r)) {
      QX_INFO(kTarget,
              "Quorvane holds this voucher's registration already \u2014 its link goes without a "
              "second one",
              {"record_id", r.link.record_id}, {"remote_id", r.link.remote_id});
      // Neither grouped nor carried, so the link leaves the list at the next save.
      continue;
    }
    groups[r.link.company_id].push_back(std::move(r));
  }
  for (auto& [company, links] : groups) {
    std::vector<ports::PushRegistration> regs;
    for (const auto& r : links) {
      ports::PushRegistration reg;
      reg.resource_type = r.link.resource_type;
      reg.record_id = r.link.record_id;
      reg.remote_id = r.link.remote_id;
      reg.tally_guid = r.guid;
      // The numbers come from the Day Book window just read, so a link must be registered in the
      // same step as the window that holds its voucher.
      reg.tally_voucher_number = registration_number(r, numbers);
      regs.push_back(std::move(reg));
    }
    auto refused = co_await state.uploads->register_pushes(token, company, integration, regs);
    if (!refused) {
      QX_WARN(kTarget, "GUID link registration failed \u2014 kept for the next sweep",
              {"error", refused.error().display()}, {"count", links.size()});
      // The whole group goes back as it was, with its attempts unchanged: the voucher was found,
      // and only the cloud call failed. The other companies' groups still get their call.
      for (auto& r : links) carry.push_back(std::move(r.link));
      continue;
    }
    // Five links with two refusals log 3. The min keeps the unsigned subtraction from wrapping
    // should the answer list more refusals than links were sent.
    QX_INFO(kTarget, "linked pushed vouchers to their Tally GUIDs",
            {"count", links.size() - std::min(links.size(), refused->size())});
    // A refusal is final for the sweep: it is logged, and the link is not put in `carry`.
    for (const auto& f : *refused)
      QX_WARN(kTarget, "Quorvane refused a voucher's GUID link", {"company_id", company},
              {"invoice", f.record_id}, {"reason", f.error});
  }
}

// Joins what is already carried with the links of the windows from `from` on, which is the list to
// be saved at that point. The windows are copied, not emptied, as the run still needs them; a
// `from` past the last window adds nothing.
std::vector<PendingLink> concat(std::vector<PendingLink> carry,
                                const std::vector<LinkWindow>& windows, std::size_t from) {
  for (std::size_t i = from; i < windows.size(); ++i)
    carry.insert(carry.end(), windows[i].links.begin(), windows[i].links.end());
  return carry;
}

// link_sweep_task: one run, and one more for each asking that came while it waited or ran (a
// run may have read the links or Tally before that asking, or met a cloud too busy to link).
// "Retry linking" cuts a wait for a recent push short.
Task<void> link_sweep_task(AppStatePtr state, bool wait_for_quiet, LinkSweepTiming timing) {
  // `wait` holds for the first run as it was asked; each further run takes it from what
  // end_link_sweep_run returns.
  for (bool wait = wait_for_quiet;;) {
    if (wait)
      while (posted_recently(*state->posting, state->clock->now()) &&
             !link_sweep_asked_now(*state->posting))
        co_await sleep_for(timing.quiet_step);
    // The pointer is copied, not moved, because the loop uses `state` again after the run.
    co_await run_link_sweep(state);
    // None ends the task. A value means someone asked meanwhile, and tells whether the next run
    // has to wait for quiet first.
    const auto again = end_link_sweep_run(*state->posting);
    if (!again) co_return;
    wait = *again;
  }
}

}  // namespace

std::vector<LinkWindow> group_links_by_month(std::vector<PendingLink> links, ports::Date today) {
  std::map<std::tuple<std::string, int, unsigned>, LinkWindow> windows;
  for (auto& link : links) {
    // The fallback date also takes part in the window's span, so such a link is searched for in a
    // window that includes today.
    const ports::Date date = iso_date(link.date).value_or(today);
    const auto key = std::make_tuple(link.tally_company, static_cast<int>(date.year()),
                                     static_cast<unsigned>(date.month()));
    // The window copies the company name here, before the link is moved into it below. A new
    // window starts as the single day of its first link.
    auto [it, fresh] = windows.try_emplace(key, LinkWindow{link.tally_company, date, date, {}});
    if (!fresh) {
      // The span only grows to the dates met: links of 28 April and 3 April give a window from the
      // 3rd to the 28th, not the whole month.
      it->second.from = std::min(it->second.from, date);
      it->second.to = std::max(it->second.to, date);
    }
    it->second.links.push_back(std::move(link));
  }
  std::vector<LinkWindow> out;
  // The map's key order becomes the order of reading: by company name, then year, then month, so a
  // company's earlier months are read first.
  for (auto& [key, w] : windows) out.push_back(std::move(w));
  return out;
}

std::map<std::string, std::string> index_guids_by_marker(
    const std::vector<ports::TallyVoucher>& rows) {
  std::map<std::string, std::string> out;
  for (const auto& row : rows) {
    // A cancelled voucher may still carry the marker. Indexed, it would link the record to a
    // voucher that no longer counts.
    if (row.is_cancelled) continue;
    if (auto m = parse_record_marker(row.narration ? *row.narration : std::string_view()))
      out[*m] = row.guid;
  }
  return out;
}

std::map<std::string, std::string> index_numbers_by_marker(
    const std::vector<ports::TallyVoucher>& rows) {
  std::map<std::string, std::string> out;
  for (const auto& row : rows) {
    if (row.is_cancelled || !row.voucher_number) continue;
    // Trimmed before the test, so a number of blanks counts as none and " 17 " is registered as
    // "17".
    const auto number = text::trim(*row.voucher_number);
    if (number.empty()) continue;
    if (auto m = parse_record_marker(row.narration ? *row.narration : std::string_view()))
      out[*m] = std::string(number);
  }
  return out;
}

SchemeJudgement judge_guid_scheme(std::string_view company_guid,
                                  const std::vector<ResolvedLink>& resolved) {
  // Without a company GUID there is nothing to derive from, and no verdict may come of it.
  if (text::trim(company_guid).empty()) return SchemeJudgement::Undecided;
  for (const auto& r : resolved) {
    if (!r.link.last_vch_id || *r.link.last_vch_id <= 0) continue;
    const auto derived = derived_voucher_guid(company_guid, *r.link.last_vch_id);
    const bool same = derived && derived->size() == r.guid.size() &&
                      text::equals_ignore_ascii_case(*derived, r.guid);
    // Returns at the first link that can judge, whatever the later ones would say. A GUID that
    // cannot be derived counts as DoesNotHold. For company GUID 1a2b-c3 and MasterID 255 the GUID
    // must be 1a2b-c3-000000ff, in any letter case.
    return same ? SchemeJudgement::Holds : SchemeJudgement::DoesNotHold;
  }
  return SchemeJudgement::Undecided;
}

DerivedLinks derive_scheme_guids(std::vector<PendingLink> links, std::string_view company_name,
                                 std::string_view company_guid) {
  DerivedLinks out;
  for (auto& link : links) {
    std::optional<std::string> guid;
    // The company is compared byte for byte, since the GUID belongs to exactly that company. A
    // link that needs a number is left out because the number can only be learned by reading the
    // Day Book.
    if (link.tally_company == company_name && !link.needs_number && link.last_vch_id)
      guid = derived_voucher_guid(company_guid, *link.last_vch_id);
    if (guid)
      out.derived.push_back({std::move(link), std::move(*guid)});
    else
      out.rest.push_back(std::move(link));
  }
  return out;
}

Task<std::vector<PendingLink>> check_parked_links(const AppState& state, const std::string& token,
                                                  std::vector<PendingLink> parked) {
  std::map<std::pair<std::int64_t, std::string>, std::vector<PendingLink>> groups;
  for (auto& link : parked)
    groups[{link.company_id, parked_kind(link.resource_type).first}].push_back(std::move(link));
  std::vector<PendingLink> kept;
  for (auto& [key, links] : groups) {
    const auto& [company, label] = key;
    // Every link of the group shares the label, and the label settles the kind, so the first link
    // speaks for all.
    const ports::ReviewKind kind = parked_kind(links.front().resource_type).second;
    for (std::size_t at = 0; at < links.size(); at += kParkedChunk) {
      const std::size_t end = std::min(links.size(), at + kParkedChunk);
      std::vector<std::string> ids;
      for (std::size_t i = at; i < end; ++i) ids.push_back(links[i].record_id);
      auto answer = co_await state.uploads->prefetch_invoices(token, company, kind, ids);
      // Stays empty both when the question fails and when its answer cannot be read; an empty
      // value must mean "not known", not "no records".
      std::optional<std::set<std::string>> existing;
      if (!answer) {
        QX_WARN(kTarget, "could not check parked links against the backend \u2014 kept",
                {"error", answer.error().display()}, {"company_id", company}, {"kind", label});
      } else if (!(existing = existing_ids(*answer))) {
        QX_WARN(kTarget, "could not check parked links against the backend \u2014 kept",
                {"error", "a record without an id in the answer"}, {"company_id", company},
                {"kind", label});
      }
      std::size_t dropped = 0;
      for (std::size_t i = at; i < end; ++i) {
        // Without a known set every link of the chunk is kept. A link is dropped only on a
        // readable answer that lacks its id, and a failed chunk does not stop the next ones.
        if (!existing || existing->contains(links[i].record_id))
          kept.push_back(std::move(links[i]));
        else
          ++dropped;
      }
      if (dropped > 0)
        QX_INFO(kTarget, "dropped links of invoices the backend no longer has",
                {"company_id", company}, {"kind", label}, {"dropped", dropped});
    }
  }
  co_return kept;
}

Task<void> schedule_link_sweep(AppStatePtr state, bool wait_for_quiet, LinkSweepTiming timing) {
  // False when a run already waits or runs; the asking is then recorded for that one and no second
  // task starts.
  if (!flag_link_sweep_or_ask_again(*state->posting, !wait_for_quiet)) co_return;
  // Detached, so the caller goes on at once. The shared pointer is moved into the task and keeps
  // the state alive for as long as it runs.
  boost::asio::co_spawn(co_await boost::asio::this_coro::executor,
                        link_sweep_task(std::move(state), wait_for_quiet, timing),
                        boost::asio::detached);
}

Task<void> run_link_sweep(AppStatePtr state) {
  auto& vault = *state->vault;
  // Taken before the list is read and held until the coroutine returns by any path, so nobody who
  // takes the same lock can change the list between this read and the last save.
  auto held = co_await state->posting_locks->links.lock();
  auto stored = co_await links_for_change(*state);
  // An unreadable or empty list ends the run with nothing logged here, asked or saved.
  if (!stored || stored->empty()) co_return;
  const std::size_t pending = stored->size();
  const auto token = co_await read_vault_text(vault, "auth.access_token");
  const auto integration = co_await bound_integration_id(vault);
  if (!token || !integration) {
    QX_WARN(kTarget, "link sweep skipped \u2014 not signed in or no bound Tally integration",
            {"pending", pending});
    // Returns before any save, so the stored list stays exactly as it was until a later run can
    // register.
    co_return;
  }

  // A record the outbox still holds is registered from there, and its link then goes with it
  // or is made afresh: it is not looked for here, nor registered twice.
  const auto outbox = co_await registrations_in_view(*state);
  auto in_outbox = [&](const PendingLink& l) {
    return std::ranges::any_of(outbox, [&](const PendingRegistration& e) {
      // These three members identify a record; its date or remote id may differ between outbox and
      // list.
      return e.company_id == l.company_id && e.resource_type == l.resource_type &&
             e.record_id == l.record_id;
    });
  };
  std::vector<PendingLink> searched;
  std::vector<PendingLink> parked;
  std::vector<PendingLink> waiting;
  // The order of the tests matters: the outbox comes first, so a link that is also parked is
  // neither asked about nor dropped while its registration still waits.
  for (auto& link : *stored)
    (in_outbox(link) ? waiting : needs_push(link) ? parked : searched).push_back(std::move(link));
  std::vector<PendingLink> carry = std::move(waiting);
  if (!parked.empty()) {
    auto kept = co_await check_parked_links(*state, *token, std::move(parked));
    carry.insert(carry.end(), kept.begin(), kept.end());
  }

  // Both settings may be absent. Then no GUID is derived, and each window is read from Tally.
  const auto company_name = co_await read_company_setting(vault, "company_name");
  const auto company_guid = co_await read_company_setting(vault, "company_guid");
  const auto today = local_date(state->clock->now());
  auto windows = group_links_by_month(std::move(searched), today);

  for (std::size_t w = 0; w < windows.size(); ++w) {
    // A copy, because `windows` is resized and appended to further down in this same pass, which
    // could leave a reference dangling.
    const LinkWindow window = windows[w];
    auto rows =
        co_await state->tally->pull_vouchers_between(window.tally_company, window.from, window.to);
    if (!rows) {
      QX_WARN(kTarget, "link sweep could not read Tally vouchers \u2014 will retry",
              {"error", rows.error().display()}, {"company", window.tally_company},
              {"from", iso_text(window.from)}, {"to", iso_text(window.to)},
              {"count", window.links.size()});
      // This window and the later ones go back with their attempts unchanged, since a failed read
      // says nothing about whether a voucher exists. The loop ends and the last save stores them.
      carry = concat(std::move(carry), windows, w);
      windows.clear();
      break;
    }
    renew_tally_answers(*state);
    const auto guids = index_guids_by_marker(*rows);
    const auto numbers = index_numbers_by_marker(*rows);
    std::vector<ResolvedLink> resolved;
    for (auto link : window.links) {
      // The marker is tried first, since it needs no further question to Tally.
      if (auto it = guids.find(upper(link.remote_id)); it != guids.end()) {
        resolved.push_back({std::move(link), it->second});
        continue;
      }
      // A link without a usable MasterID, or with its attempts used up, skips the question and
      // counts as missed.
      if (link.last_vch_id && *link.last_vch_id > 0 && link.attempts < kLinkAttempts) {
        auto guid = co_await state->tally->voucher_guid_by_master_id(window.tally_company,
                                                                     *link.last_vch_id);
        // Two things are tested: that the question succeeded, and that it found a voucher. Either
        // one failing counts as a miss.
        if (guid && *guid) {
          resolved.push_back({std::move(link), **guid});
          continue;
        }
      }
      const std::uint32_t before = link.attempts;
      // Counts the miss up to the limit of kLinkAttempts and no further; the test for UINT32_MAX
      // keeps the addition from wrapping to 0.
      link.attempts = std::min(kLinkAttempts, before == UINT32_MAX ? before : before + 1);
      // Only the miss that reaches the limit warns. A link already at the limit that is searched
      // for again, such as a journal entry, stays silent.
      if (before < kLinkAttempts && link.attempts == kLinkAttempts)
        QX_WARN(kTarget, "voucher never found in Tally \u2014 it needs to be pushed again",
                {"record_id", link.record_id}, {"remote_id", link.remote_id},
                {"attempts", link.attempts},
                {"last_vch_id", link.last_vch_id ? std::to_string(*link.last_vch_id) : "none"});
      carry.push_back(std::move(link));
    }

    // The GUID scheme, judged from this window and used for the bound company's later windows.
    if (company_name && company_guid && window.tally_company == *company_name) {
      // Both texts go in as stored, so a changed company name or GUID makes a new key and is
      // judged afresh.
      const std::string key = window.tally_company + "|" + *company_guid;
      if (!scheme_verdict(*state->posting, key)) {
        const auto judged = judge_guid_scheme(*company_guid, resolved);
        // Undecided is not stored, so a later window or run can still judge. A stored verdict of
        // either kind is not judged again.
        if (judged != SchemeJudgement::Undecided) {
          const bool holds = judged == SchemeJudgement::Holds;
          QX_INFO(kTarget,
                  "link sweep judged the company GUID + MasterID scheme from a linked voucher",
                  {"company", window.tally_company}, {"holds", holds});
          store_scheme_verdict(*state->posting, key, holds);
        }
      }
      // The verdict is optional: both none and false skip this block, and the later months are
      // read as usual.
      if (scheme_verdict(*state->posting, key) == true) {
        // Takes the links out of all later windows, those of other companies included;
        // derive_scheme_guids sorts out which can skip the read.
        std::vector<PendingLink> later;
        for (std::size_t i = w + 1; i < windows.size(); ++i)
          for (auto& l : windows[i].links) later.push_back(std::move(l));
        auto split = derive_scheme_guids(std::move(later), window.tally_company, *company_guid);
        if (!split.derived.empty())
          QX_INFO(kTarget,
                  "scheme proven \u2014 assembling the rest of the queue instead of reading it",
                  {"company", window.tally_company}, {"count", split.derived.size()});
        // The derived links join this window's own and are registered with them in the call below.
        for (auto& d : split.derived) resolved.push_back(std::move(d));
        auto rebuilt = group_links_by_month(std::move(split.rest), today);
        // Drops the emptied windows but keeps this one in place, so `w` and `w + 1` still point
        // right once the rebuilt ones are appended.
        windows.resize(w + 1);
        for (auto& r : rebuilt) windows.push_back(std::move(r));
      }
    }

    // Must come before the save: links of a failed call are put back into `carry` here and would
    // be missing from the saved list otherwise.
    co_await register_resolved(*state, *token, *integration, std::move(resolved), numbers, carry);
    // Saved after each window, so a program stopped midway repeats at most the window at hand.
    // `carry` is copied because the later windows add to it.
    co_await keep_links(*state, concat(carry, windows, w + 1));
  }
  QX_INFO(kTarget, "link sweep finished", {"pending", carry.size()});
  // Also serves the runs that never reach the save in the loop: those with only parked or waiting
  // links, and those whose first read failed.
  co_await keep_links(*state, std::move(carry));
}

}  // namespace qx::app::uploads
