#include "application/push/push_run.hpp"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "application/error_mappings.hpp"
#include "application/named_errors.hpp"
#include "application/push/batches.hpp"
#include "application/push/held_list.hpp"
#include "application/push/manifest_records.hpp"
#include "application/push/manifest_vouchers.hpp"
#include "application/push/master_records.hpp"
#include "application/push/push_context.hpp"
#include "application/push/push_keys.hpp"
#include "application/push/push_vault.hpp"
#include "application/push/run_manifest.hpp"
#include "application/push/stored_records.hpp"
#include "application/push/unsent_watermark.hpp"
#include "application/push/voucher_records.hpp"
#include "application/session/session_vault.hpp"
#include "application/tally_link/account_view.hpp"
#include "application/tally_link/gate.hpp"
#include "application/tally_link/push_run.hpp"
#include "application/tally_link/settings.hpp"
#include "common/json/record.hpp"
#include "common/race.hpp"
#include "common/runtime.hpp"
#include "common/text/time_text.hpp"
#include "common/version.hpp"
#include "telemetry/log.hpp"

namespace qx::app::push {
namespace {

constexpr const char* kTarget = "qx_application::push";
// Batches that must not go out by themselves wait this long (a year).
constexpr std::uint32_t kHeldBackSecs = 31536000;
constexpr std::chrono::seconds kStartReportTimeout{5};
constexpr std::chrono::milliseconds kCounterPause{500};

using ports::AlterIds;
using ports::TallyVoucher;

ports::SecretBytes bytes_of(std::string_view text) {
  return ports::SecretBytes(text.begin(), text.end());
}

std::string iso_date(const std::chrono::year_month_day& d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()),
                static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
  return buf;
}

// full_width: `t` with no zero at the end of its nanoseconds, so that its stored text has
// every digit of the fraction: a held row's due time and the one that lets it go then take
// the same room, and letting the row go overwrites it in place.
ports::UtcTime full_width(ports::UtcTime t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch());
  if (ns.count() % 10 == 0) t += std::chrono::nanoseconds(1);
  return t;
}

std::optional<ports::AlterIdPair> pair_of(const std::optional<AlterIds>& ids) {
  if (!ids) return std::nullopt;
  return ports::AlterIdPair{ids->master, ids->voucher};
}

// rows_part: one part of a step of the window pipeline: `part` given a window's rows (none
// without rows), which are let go after it with `release`. A part never waits, so it first
// leaves the thread that launches the step: begun there, it ran to its end before the step's
// other parts were even started, and each month cost their sum.
template <class Part>
Task<Done> rows_part(Part part, std::vector<TallyVoucher>* rows, std::size_t index, bool release) {
  if (!rows) co_return Done{};
  const auto ex = co_await boost::asio::this_coro::executor;
  co_await boost::asio::post(ex, boost::asio::use_awaitable);
  part(*rows, index);
  if (release) *rows = {};
  co_return Done{};
}

// compute: `fn()` as an operation of its own, so that it can run beside another.
template <class F>
Task<std::invoke_result_t<F>> compute(F fn) {
  co_return fn();
}

void rethrow_if(const std::exception_ptr& e) {
  if (e) std::rethrow_exception(e);
}

void merge_outcome(VoucherReadOutcome& into, VoucherReadOutcome&& part);

// day_key: the voucher's date as a number that sorts as the date does; 0 when it does not read.
std::int32_t day_key(std::string_view date) {
  const std::string iso = parse_tally_date(date);
  if (iso.size() != 10 || iso[4] != '-' || iso[7] != '-') return 0;
  std::int32_t key = 0;
  for (char c : iso) {
    if (c == '-') continue;
    if (c < '0' || c > '9') return 0;
    key = key * 10 + (c - '0');
  }
  return key;
}

std::string bill_key(std::string_view ledger, std::string_view bill) {
  std::string key(ledger);
  key.push_back('\x01');
  key.append(bill);
  return key;
}

// write_bill_key: bill_key into `key`, whose room is kept for the next one.
void write_bill_key(std::string& key, std::string_view ledger, std::string_view bill) {
  key.assign(ledger);
  key.push_back('\x01');
  key.append(bill);
}

// LinkedBills: a set of bills by a 64-bit hash of ledger and name, in one open table (no
// node or text per bill). Two bills may share a hash: a caller treats a hit as "maybe".
class LinkedBills {
 public:
  static std::uint64_t hash(std::string_view ledger, std::string_view bill) {
    const std::uint64_t h = text_hash(bill, text_hash(ledger));
    return h == 0 ? 1 : h;  // 0 marks an empty slot
  }
  bool empty() const { return used_ == 0; }
  bool contains(std::uint64_t h) const {
    if (slots_.empty()) return false;
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
      if (slots_[i] == h) return true;
      if (slots_[i] == 0) return false;
    }
  }
  void insert(std::uint64_t h) {
    if ((used_ + 1) * 2 > slots_.size()) grow();
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
      if (slots_[i] == h) return;
      if (slots_[i] == 0) {
        slots_[i] = h;
        ++used_;
        return;
      }
    }
  }
  // clear: empty, its room kept.
  void clear() {
    if (used_ == 0) return;
    std::fill(slots_.begin(), slots_.end(), 0);
    used_ = 0;
  }

 private:
  void grow() {
    std::vector<std::uint64_t> old(std::max<std::size_t>(64, slots_.size() * 2));
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    used_ = 0;
    for (const std::uint64_t h : old)
      if (h != 0) insert(h);
  }
  std::vector<std::uint64_t> slots_;
  std::size_t mask_ = 0;
  std::size_t used_ = 0;
};

std::size_t bucket_index(RecordKind kind) {
  for (std::size_t i = 0; i < kRecordKinds.size(); ++i)
    if (kRecordKinds[i] == kind) return i;
  return kRecordKinds.size();
}

// take_cancelled: the cancelled rows the run would send, taken out of `rows`. Tally keeps a
// cancelled voucher without its entries, so they no longer tell its kind. One the cloud holds
// goes again, as cancelled, into each kind it was sent to and no other; one the cloud never had
// is a voucher without ledger lines (what Tally left of it): counted, taken into the highest
// alter id not sent so the watermark passes it, and not sent.
void take_cancelled(std::vector<TallyVoucher>& rows, RecordSet& set, std::int64_t watermark,
                    const TextSet& reoffered, const MasterIndex& masters, const SentIndex& sent,
                    VoucherReadOutcome& outcome, std::vector<ports::SentKinds>& noted) {
  static const InvoiceGuids kNoBills;
  const std::uint32_t vouchers = ~master_kind_bits();
  std::erase_if(rows, [&](const TallyVoucher& v) {
    if (!v.is_cancelled) return false;
    const bool again = !reoffered.empty() && reoffered.contains(std::string_view(v.guid));
    if (!again && v.alterid <= watermark) return false;
    const std::uint64_t hash = sent_guid_hash(v.guid);
    const std::uint32_t kinds = sent.kinds_of(hash) & vouchers;
    if (kinds == 0) {
      ++outcome.no_ledger_lines;
      outcome.max_alterid_not_sent = std::max(outcome.max_alterid_not_sent, v.alterid);
      return true;
    }
    for (std::size_t b = 0; b < set.size(); ++b) {
      if ((kinds & (std::uint32_t{1} << b)) == 0) continue;
      std::optional<std::string_view> kind;
      if (set[b].kind.resource_type == "stock_voucher") kind = set[b].kind.kind;
      set[b].append(v.alterid, again, [&](std::string& text) {
        append_voucher_record(text, v, masters, kNoBills, kind);
      });
      ++outcome.records_built;
    }
    noted.push_back({hash, kinds});
    if (again) {
      outcome.guids_sent.insert(v.guid);
      outcome.reoffered_sent.insert(v.guid);
    }
    return true;
  });
}

// withdraw_moved_ledgers: for each ledger the run sends, a ledger the cloud holds under another
// party kind (a customer moved under Sundry Creditors, ...) is withdrawn from there: its record,
// marked deleted, goes into each kind it was sent to besides its new one, so the cloud never
// holds one GUID under two kinds. Each ledger's new kind is noted.
void withdraw_moved_ledgers(RecordSet& set, const std::vector<ports::TallyLedger>& ledgers,
                            const std::vector<ports::TallyGroup>& groups, std::int64_t watermark,
                            const SentIndex& sent, std::vector<ports::SentKinds>& noted) {
  const GroupParents parents = group_parents(groups);
  const GroupGuids guids = group_guid_map(groups);
  const std::uint32_t masters = master_kind_bits();
  for (const auto& l : ledgers) {
    if (l.alter_id <= watermark) continue;
    const std::size_t now = bucket_index(ledger_bucket(l, parents));
    if (now >= kRecordKinds.size()) continue;
    const std::uint64_t hash = sent_guid_hash(l.guid);
    const std::uint32_t before = sent.kinds_of(hash) & masters & ~(std::uint32_t{1} << now);
    for (std::size_t b = 0; b < set.size(); ++b) {
      if ((before & (std::uint32_t{1} << b)) == 0) continue;
      ports::TallyLedger gone = l;
      gone.is_deleted = true;
      set[b].append({l.alter_id, ledger_to_record(gone, guids)});
    }
    noted.push_back({hash, std::uint32_t{1} << now});
  }
}

// BillLinker: the voucher records of a read, window after window in date order, each bill a
// voucher settles linked to the voucher that opened that bill (same ledger, same name) dated on
// or before it, the latest such. A number series that starts again each year opens the same
// bill name again: a settlement names the opener of its own year, never a later one. Only a
// voucher settling a bill that nothing opened by its date waits, until the read ends, and then
// names the first voucher that opened that bill after it (a bill settled ahead of its invoice).
// Links never change once a voucher is built, so no window is built twice for them.
class BillLinker {
 public:
  // `sent` gets each voucher record's GUID hash and kind; `before` is what the cloud was sent
  // before this run, whose copies under a kind a voucher left are withdrawn.
  BillLinker(std::vector<ports::SentKinds>* sent, const SentIndex* before)
      : sent_(sent), before_(before) {}
  void build(RecordSet& set, std::vector<TallyVoucher>& rows, std::int64_t watermark,
             const MasterIndex& masters, const TextSet& reoffered, VoucherReadOutcome& outcome);
  // finish: the vouchers that waited, built now that the whole read has found their openers.
  void finish(RecordSet& set, std::int64_t watermark, const MasterIndex& masters,
              const TextSet& reoffered, VoucherReadOutcome& outcome);

 private:
  struct Waiting {
    TallyVoucher row;
    // Per bill of the row, in entry then bill order: the opener known when it was read.
    std::vector<std::optional<std::string>> links;
  };
  InvoiceGuids latest_;       // each bill's latest opener read so far
  InvoiceGuids first_after_;  // a waited-on bill's first opener after the wait
  TextSet wanted_;            // bills a waiting voucher settles, not opened yet (bill_key)
  std::string key_;           // a bill's key, written again for each look-up of wanted_
  std::vector<Waiting> waiting_;
  std::vector<ports::SentKinds>* sent_;
  const SentIndex* before_;
};

void BillLinker::build(RecordSet& set, std::vector<TallyVoucher>& rows, std::int64_t watermark,
                       const MasterIndex& masters, const TextSet& reoffered,
                       VoucherReadOutcome& outcome) {
  std::vector<std::int32_t> days(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) days[i] = day_key(rows[i].date);
  if (!std::is_sorted(days.begin(), days.end())) {
    std::vector<std::size_t> order(rows.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return days[a] < days[b]; });
    std::vector<TallyVoucher> sorted;
    sorted.reserve(rows.size());
    std::vector<std::int32_t> sorted_days;
    sorted_days.reserve(rows.size());
    for (std::size_t i : order) {
      sorted.push_back(std::move(rows[i]));
      sorted_days.push_back(days[i]);
    }
    rows = std::move(sorted);
    days = std::move(sorted_days);
  }
  // The rows are built in runs: a run ends where a later day opens again a bill that a row of
  // the run was linked through, so each row is built on the openers of its own day.
  std::vector<TallyVoucher> run;
  run.reserve(rows.size());
  // The bills the run's rows were linked through, by a hash of their keys: a hash some other
  // bill shares only ends a run early, and a run ended early builds the same records.
  LinkedBills linked;
  auto flush = [&] {
    if (run.empty()) return;
    merge_outcome(outcome, collect_voucher_records(set, run, watermark, masters, latest_, reoffered,
                                                   sent_, before_));
    run.clear();
    linked.clear();
  };
  for (std::size_t a = 0, b = 0; a < rows.size(); a = b) {
    while (b < rows.size() && days[b] == days[a]) ++b;
    bool reopens = false;
    for (std::size_t r = a; r < b && !reopens && !linked.empty(); ++r)
      for (const auto& entry : rows[r].entries)
        for (const auto& bill : entry.bill_allocations)
          reopens = reopens || (is_new_ref(bill.bill_type) &&
                                linked.contains(LinkedBills::hash(entry.ledger, bill.name)));
    if (reopens) flush();
    for (std::size_t r = a; r < b; ++r)
      for (const auto& entry : rows[r].entries)
        for (const auto& bill : entry.bill_allocations) {
          if (!is_new_ref(bill.bill_type)) continue;
          latest_.insert_or_assign(entry.ledger, bill.name, rows[r].guid);
          if (wanted_.empty()) continue;
          write_bill_key(key_, entry.ledger, bill.name);
          if (const auto it = wanted_.find(std::string_view(key_)); it != wanted_.end()) {
            wanted_.erase(it);
            first_after_.insert_or_assign(entry.ledger, bill.name, rows[r].guid);
          }
        }
    for (std::size_t r = a; r < b; ++r) {
      TallyVoucher& v = rows[r];
      const bool considered = v.alterid > watermark ||
                              (!reoffered.empty() && reoffered.contains(std::string_view(v.guid)));
      bool unopened = false;
      // However many wait, each keeps its link: what waits is bounded by the book itself.
      if (considered) {
        for (const auto& entry : v.entries)
          for (const auto& bill : entry.bill_allocations)
            unopened = unopened || !latest_.find(entry.ledger, bill.name);
        // Held and skipped rows make no record: they stay with their window.
        unopened = unopened && classify_voucher(v, masters.voucher_types).record() != nullptr;
      }
      if (unopened) {
        Waiting w;
        for (const auto& entry : v.entries)
          for (const auto& bill : entry.bill_allocations) {
            const auto known = latest_.find(entry.ledger, bill.name);
            w.links.push_back(known ? std::optional<std::string>(std::string(*known))
                                    : std::nullopt);
            if (!known) wanted_.insert(bill_key(entry.ledger, bill.name));
          }
        w.row = std::move(v);
        waiting_.push_back(std::move(w));
        continue;
      }
      if (considered)
        for (const auto& entry : v.entries)
          for (const auto& bill : entry.bill_allocations)
            linked.insert(LinkedBills::hash(entry.ledger, bill.name));
      run.push_back(std::move(v));
    }
  }
  flush();
  rows.clear();
}

void BillLinker::finish(RecordSet& set, std::int64_t watermark, const MasterIndex& masters,
                        const TextSet& reoffered, VoucherReadOutcome& outcome) {
  // Built together while no two of them need different openers for one bill: `fixed` holds
  // each bill a voucher of the run settles and the opener it is built with, none included (a
  // bill no opener was found for must not gain one from a later voucher of the same run). Each
  // run is joined to the masters anew, so a run ends only where two vouchers really differ.
  InvoiceGuids links;
  std::unordered_map<std::string, std::optional<std::string_view>> fixed;
  std::vector<TallyVoucher> run;
  auto flush = [&] {
    if (run.empty()) return;
    merge_outcome(outcome, collect_voucher_records(set, run, watermark, masters, links, reoffered,
                                                   sent_, before_));
    run.clear();
    links = InvoiceGuids{};
    fixed.clear();
  };
  for (auto& w : waiting_) {
    std::vector<std::tuple<std::string_view, std::string_view, std::optional<std::string_view>>>
        wants;
    std::size_t k = 0;
    for (const auto& entry : w.row.entries)
      for (const auto& bill : entry.bill_allocations) {
        std::optional<std::string_view> guid;
        if (const auto& known = w.links[k++]) {
          guid = std::string_view(*known);
        } else {
          guid = first_after_.find(entry.ledger, bill.name);
        }
        wants.emplace_back(entry.ledger, bill.name, guid);
      }
    const bool clash = std::any_of(wants.begin(), wants.end(), [&](const auto& want) {
      const auto held = fixed.find(bill_key(std::get<0>(want), std::get<1>(want)));
      return held != fixed.end() && held->second != std::get<2>(want);
    });
    if (clash) flush();
    for (const auto& [ledger, bill, guid] : wants) {
      fixed.try_emplace(bill_key(ledger, bill), guid);
      if (guid) links.insert_or_assign(ledger, bill, *guid);
    }
    run.push_back(std::move(w.row));
  }
  flush();
  std::vector<Waiting>().swap(waiting_);
}

void merge_outcome(VoucherReadOutcome& into, VoucherReadOutcome&& part) {
  auto add_counts = [](CountMap& to, const CountMap& from) {
    for (const auto& [k, n] : from) to[k] += n;
  };
  add_counts(into.held_counts.stock, part.held_counts.stock);
  add_counts(into.held_counts.order, part.held_counts.order);
  add_counts(into.held_counts.unknown_type, part.held_counts.unknown_type);
  add_counts(into.held_counts.awaiting_number, part.held_counts.awaiting_number);
  into.optional += part.optional;
  into.non_posting += part.non_posting;
  into.no_ledger_lines += part.no_ledger_lines;
  into.max_alterid_not_sent = std::max(into.max_alterid_not_sent, part.max_alterid_not_sent);
  for (auto& [guid, held] : part.held) into.held.insert_or_assign(guid, std::move(held));
  into.guids_sent.merge(part.guids_sent);
  into.reoffered_sent.merge(part.reoffered_sent);
  into.records_built += part.records_built;
  into.kinds_withdrawn += part.kinds_withdrawn;
}

// Only while the batch is still the failed row that was read: one the worker has claimed again
// meanwhile, or whose outcome landed meanwhile, is left to that writer.
Task<void> supersede_batch(ports::PushStore& store, const ports::PushBatch& b, std::string text) {
  ports::BatchWrite w;
  w.while_in = {b.state};
  w.while_attempts = b.attempts;
  w.dispatch_status = "superseded";
  auto count = [](std::int64_t v) {
    return static_cast<std::uint64_t>(std::max<std::int64_t>(v, 0));
  };
  w.counts = {.created = count(b.c_created),
              .updated = count(b.c_updated),
              .skipped = count(b.c_skipped),
              .failed = count(b.c_failed),
              .deleted = count(b.c_deleted),
              .restored = count(b.c_restored),
              .skipped_deleted = count(b.c_skipped_deleted),
              .held = count(b.c_held)};
  w.errors_json = b.errors_json;
  w.warnings_json = b.warnings_json;
  w.state = ports::BatchState::DeadLetter;
  w.last_error = std::move(text);
  w.retry_after_secs = kHeldBackSecs;
  kept(co_await store.write_batch_if(b.id, std::move(w)), "held back", b.id);
}

bool has_unsent(const std::vector<ports::PushBatch>& batches) {
  return std::any_of(batches.begin(), batches.end(), [](const ports::PushBatch& b) {
    return b.state == ports::BatchState::Pending || b.state == ports::BatchState::InFlight;
  });
}

Task<ports::PushScope> push_scope(const AppState& state) {
  ports::PushScope scope;
  scope.tally_company_guid =
      (co_await read_company_setting(*state.vault, "company_guid")).value_or("");
  scope.company_id = co_await active_company_id_text(*state.vault);
  scope.api_origin = co_await read_api_origin(*state.vault);
  co_return scope;
}

// The integrations service's refusal of a full-resync deletion as the run's error.
Task<AppError> deletion_error(const AppState& state, ports::IntegrationsError error) {
  using Kind = ports::IntegrationsError::Kind;
  if (error.kind() == Kind::IntegrationUnlinked) co_return co_await note_admin_unlink(state);
  if (error.kind() == Kind::CompanyNotAccessible) co_await check_binding_company(state);
  co_return app_error_from_integrations(std::move(error));
}

Task<void> report_session_start(const AppState& state, std::int64_t integration_id,
                                std::int64_t company_id, ports::SessionStart start) {
  auto outcome = co_await within(
      state.integrations->start_session(integration_id, company_id, std::move(start)),
      kStartReportTimeout);
  if (!outcome) {
    QX_WARN(kTarget, "session start report timed out (history only)");
  } else if (auto& sent = *outcome; !sent) {
    QX_WARN(kTarget, "session start report failed (history only)",
            {"error", sent.error().display()});
  }
}

struct Trigger {
  std::string session;  // "first", "manual", "auto", "full_resync"
  TriggerReason reason;
};

Trigger derive_trigger(PushMode mode, bool first_pending, TriggerReason asked) {
  switch (mode) {
    case PushMode::Manual:
      return first_pending ? Trigger{"first", TriggerReason::FirstAfterLink}
                           : Trigger{"manual", asked};
    case PushMode::Auto:
      return {"auto", asked};
    case PushMode::FullResync:
      return {"full_resync", TriggerReason::FullResync};
  }
  return {"manual", asked};
}

// run_end: how a run the status showed ended, as the status keeps it.
RunEnd run_end(const Uuid& session, const Result<std::optional<Uuid>, AppError>& ended) {
  RunEnd end{.session_id = session.to_string()};
  if (!ended) {
    end.outcome = "failed";
    end.error = app_error_into_invoke_error(ended.error());
  } else {
    end.outcome = *ended ? "stored" : "nothing";
  }
  return end;
}

// The run after the lock is taken.
class Run {
 public:
  Run(const AppState& state, ports::EventBus& events, PushMode mode, TriggerReason reason,
      std::function<void(const Uuid&)> registered)
      : s_(state),
        events_(events),
        mode_(mode),
        asked_(reason),
        registered_(std::move(registered)) {}

  // go: the run; one that ends before its batches are let go leaves none of them behind.
  Task<Result<std::optional<Uuid>, AppError>> go();

 private:
  Task<Result<std::optional<Uuid>, AppError>> run();
  Task<Result<std::vector<TallyVoucher>, AppError>> read_window(const DateWindow& w);
  // read_next: the window's rows; none without a window.
  Task<Result<std::vector<TallyVoucher>, AppError>> read_next(const DateWindow* w);
  std::int64_t ceiling(bool master_side) const;
  // cut_held: the set's batches that are complete (all of them with `all`), as rows held back
  // so that the worker cannot send a book whose read has not ended.
  // `read_share` is the part of the book read so far (see BatchCutter::take).
  std::vector<ports::PushBatch> cut_held(RecordSet& set, BatchCutter& cutter, bool all,
                                         double read_share = 1.0,
                                         BatchCutter::Unhashed* unhashed = nullptr);
  Task<Result<Done, AppError>> store_rows(std::vector<ports::PushBatch> rows);
  Task<Result<Done, AppError>> store_held(RecordSet& set, BatchCutter& cutter, bool all);
  // store_proof: pieces of the proof's voucher list; a piece that is not stored is logged and
  // the run goes on without a proof (as when the whole proof is not kept).
  Task<void> store_proof(ManifestVouchers::Pieces pieces);
  Task<Result<Done, AppError>> store_window(std::vector<ports::PushBatch> rows,
                                            ManifestVouchers::Pieces pieces);
  // store_hashed: store_window once the rows' keys are whole (`unhashed`), their keys in `keys`.
  Task<Result<Done, AppError>> store_hashed(std::vector<ports::PushBatch> rows,
                                            ManifestVouchers::Pieces pieces,
                                            BatchCutter::Unhashed* unhashed,
                                            std::vector<std::pair<std::size_t, std::string>>* keys);
  // voucher_pass: every window read and handed in order to `look(rows, index)`, then to
  // `build(rows, index)`, which lets them go; the set's full batches are stored held back after
  // each build, and `announce` publishes each window's progress. Four things run at once: the
  // next window's read, this window's look, the build of the window before, and the storing of
  // the batches the build before that filled; so at most three windows' rows and one step's
  // batches are held besides the set. `look` may change the rows it is given (`build` sees them
  // so) but not the set; `build` owns the set while it runs.
  template <class Look, class Build>
  Task<Result<Done, AppError>> voucher_pass(const std::vector<DateWindow>& windows, RecordSet& set,
                                            BatchCutter& cutter, Look look, Build build,
                                            bool announce);
  Task<void> discard_held();
  // progress: `f` on the status's view of this run.
  template <class F>
  void progress(F f) {
    s_.link->run_progress.with([&](std::optional<ReadProgress>& p) {
      if (p) f(*p);
    });
  }
  // let_go: every held batch of the run given its final order and watermark candidate and
  // made due; a full re-sync clears the server's batches under the same keys first.
  Task<Result<Done, AppError>> let_go(const BatchCutter& cutter,
                                      const std::vector<std::string>& batch_keys, bool full,
                                      std::int64_t integration_id, std::int64_t company_id);

  const AppState& s_;
  ports::EventBus& events_;
  PushMode mode_;
  TriggerReason asked_;
  std::function<void(const Uuid&)> registered_;

  std::string company_;
  std::string guid_;
  std::string guid8_;
  std::optional<AlterIds> w0_, w1_;
  Watermarks start_wm_, eff_wm_;

  Uuid session_id_ = Uuid::new_v4();
  std::string company_id_text_;
  std::string api_origin_;
  ports::UtcTime started_at_{};
  bool held_ = false;                  // batches of this run are stored held back
  bool released_ = false;              // and were let go
  ManifestVouchers* proof_ = nullptr;  // the proof's vouchers while the first pass reads
  bool proof_written_ = false;         // pieces of the proof are stored
  bool proof_lost_ = false;            // one was not: the run keeps no proof
  bool proof_queued_ = false;          // and the row that makes them a proof
  bool shown_ = false;                 // the status shows this run (its read began)
};

Task<Result<std::optional<Uuid>, AppError>> Run::go() {
  Result<std::optional<Uuid>, AppError> result = std::optional<Uuid>{};
  try {
    result = co_await run();
  } catch (const std::exception& e) {
    QX_ERROR(kTarget, "push run ended by an exception", {"error", std::string(e.what())});
    result = fail(AppError::internal("QX-PUSH-STORE"));
  }
  if (held_ && !released_) co_await discard_held();
  if (proof_written_ && !proof_queued_) {
    auto dropped = co_await s_.push_store->discard_manifest_pieces(session_id_.to_string());
    if (!dropped)
      QX_WARN(kTarget, "proof of an unfinished run not discarded (cleared at next start)",
              {"error", dropped.error().display()});
  }
  // A run the status showed keeps its end there, whoever started it, before it stops showing:
  // a start that joined it (or a screen that followed it) reads how it ended as soon as the
  // status no longer says it runs.
  if (shown_)
    s_.link->run_ends.with([&](RunEnds& ends) { ends.record(run_end(session_id_, result)); });
  s_.link->run_progress.with([](std::optional<ReadProgress>& p) { p.reset(); });
  co_return result;
}

std::vector<ports::PushBatch> Run::cut_held(RecordSet& set, BatchCutter& cutter, bool all,
                                            double read_share, BatchCutter::Unhashed* unhashed) {
  std::vector<ports::PushBatch> rows = cutter.take(set, all, read_share, unhashed);
  if (rows.empty()) return rows;
  // The worker claims by the system clock, so the hold is set by it too.
  const auto until = full_width(std::chrono::system_clock::now() + ports::kHeldBackFor);
  for (auto& row : rows) {
    row.next_attempt_at = until;
    row.created_at = started_at_;
  }
  held_ = true;
  return rows;
}

Task<Result<Done, AppError>> Run::store_rows(std::vector<ports::PushBatch> rows) {
  if (rows.empty()) co_return Done{};
  const std::uint64_t batches = rows.size();
  std::uint64_t records = 0;
  for (const auto& row : rows) records += row.total_records;
  auto stored =
      co_await s_.push_store->insert_batches(std::move(rows), company_id_text_, api_origin_);
  if (!stored) co_return fail(push_store_error(std::move(stored).error()));
  progress([&](ReadProgress& p) {
    p.batches_stored += batches;
    p.records_stored += records;
  });
  co_return Done{};
}

Task<Result<Done, AppError>> Run::store_held(RecordSet& set, BatchCutter& cutter, bool all) {
  std::vector<ports::PushBatch> rows = cut_held(set, cutter, all);
  co_return co_await store_rows(std::move(rows));
}

Task<void> Run::store_proof(ManifestVouchers::Pieces pieces) {
  if (proof_lost_ || pieces.empty()) co_return;
  const std::string key = session_id_.to_string();
  for (auto& [number, text] : pieces.texts) {
    auto put = co_await s_.push_store->put_manifest_piece(key, number, std::move(text));
    proof_written_ = true;
    if (!put) {
      QX_WARN(kTarget, "reconciliation manifest not kept (the proof misses this run)",
              {"error", put.error().display()});
      proof_lost_ = true;
      co_return;
    }
  }
  for (const auto& b : pieces.blanks) {
    auto blanked = co_await s_.push_store->blank_manifest_text(key, b.piece, b.offset, b.length);
    if (!blanked) {
      QX_WARN(kTarget, "reconciliation manifest not kept (the proof misses this run)",
              {"error", blanked.error().display()});
      proof_lost_ = true;
      co_return;
    }
  }
}

Task<Result<Done, AppError>> Run::store_window(std::vector<ports::PushBatch> rows,
                                               ManifestVouchers::Pieces pieces) {
  QX_CO_TRY(Done stored, co_await store_rows(std::move(rows)));
  co_await store_proof(std::move(pieces));
  co_return stored;
}

Task<Result<Done, AppError>> Run::store_hashed(
    std::vector<ports::PushBatch> rows, ManifestVouchers::Pieces pieces,
    BatchCutter::Unhashed* unhashed, std::vector<std::pair<std::size_t, std::string>>* keys) {
  // Hashing never waits: it first leaves the thread that launches the step (see rows_part).
  const auto ex = co_await boost::asio::this_coro::executor;
  co_await boost::asio::post(ex, boost::asio::use_awaitable);
  *keys = unhashed->finish(rows);
  co_return co_await store_window(std::move(rows), std::move(pieces));
}

template <class Look, class Build>
Task<Result<Done, AppError>> Run::voucher_pass(const std::vector<DateWindow>& windows,
                                               RecordSet& set, BatchCutter& cutter, Look look,
                                               Build build, bool announce) {
  using boost::asio::deferred;
  using boost::asio::experimental::make_parallel_group;
  using boost::asio::experimental::wait_for_all;
  const auto window_count =
      static_cast<std::uint32_t>(std::min<std::size_t>(windows.size(), 4294967295u));
  auto progress_of = [&](std::size_t i) -> ports::Event {
    progress([&](ReadProgress& p) {
      p.phase = "vouchers";
      p.window_index = static_cast<std::uint32_t>(std::min<std::size_t>(i + 1, 4294967295u));
      p.window_count = window_count;
    });
    return ports::events::SyncSetup{
        .phase = "pulling",
        .window_index = static_cast<std::uint32_t>(std::min<std::size_t>(i + 1, 4294967295u)),
        .window_count = window_count};
  };
  if (windows.empty()) co_return Done{};
  QX_CO_TRY(Done not_cancelled, check_cancelled(s_));
  (void)not_cancelled;
  ports::Event first = progress_of(0);
  if (announce) co_await events_.publish(std::move(first));
  QX_CO_TRY(auto rows, co_await read_window(windows[0]));
  std::vector<TallyVoucher> looked;       // the window before, looked at, not built yet
  std::vector<ports::PushBatch> filled;   // by the build before, not stored yet
  ManifestVouchers::Pieces proof_pieces;  // of the proof, likewise
  const auto ex = co_await boost::asio::this_coro::executor;
  // Step i reads window i + 1, looks at window i and builds window i - 1: one step more than
  // there are windows.
  const std::size_t n = windows.size();
  // The build cuts the batches it filled itself, beside the step's read (between the steps the
  // cut held up the read of every window), and the store of the next step hashes the records
  // of those whose keys carry their hash (a cut that hashed them held up the build); the keys
  // are given back to the cutter after that step.
  std::vector<ports::PushBatch> cut;
  BatchCutter::Unhashed unhashed_cut, unhashed_filled;
  std::vector<std::pair<std::size_t, std::string>> keys;
  auto build_and_cut = [&](std::vector<TallyVoucher>& rows, std::size_t index) {
    build(rows, index);
    // The windows built so far: a guess of the rows' final order (see BatchCutter::take).
    cut = cut_held(set, cutter, false, static_cast<double>(index + 1) / static_cast<double>(n),
                   &unhashed_cut);
  };
  for (std::size_t i = 0; i <= n; ++i) {
    const DateWindow* next = nullptr;
    if (i + 1 < n) {
      QX_CO_TRY(Done go_on, check_cancelled(s_));
      (void)go_on;
      ports::Event step = progress_of(i + 1);
      if (announce) co_await events_.publish(std::move(step));
      next = &windows[i + 1];
    }
    auto step = make_parallel_group(
        co_spawn(ex, read_next(next), deferred),
        co_spawn(ex, rows_part(look, i < n ? &rows : nullptr, i, false), deferred),
        co_spawn(ex, rows_part(build_and_cut, i > 0 ? &looked : nullptr, i - 1, true), deferred),
        co_spawn(ex,
                 store_hashed(std::move(filled), std::move(proof_pieces), &unhashed_filled, &keys),
                 deferred));
    // Awaited from a strand while the four run on the pool: see on_strand.
    auto done = co_await on_strand(step.async_wait(wait_for_all(), boost::asio::use_awaitable));
    rethrow_if(std::get<1>(done));
    rethrow_if(std::get<3>(done));
    rethrow_if(std::get<5>(done));
    rethrow_if(std::get<7>(done));
    if (auto& stored = std::get<8>(done); !stored) co_return fail(std::move(stored).error());
    auto& read = std::get<2>(done);
    if (!read) co_return fail(std::move(read).error());
    cutter.keyed(std::exchange(keys, {}));
    filled = std::exchange(cut, {});
    unhashed_filled = std::exchange(unhashed_cut, {});
    proof_pieces = proof_ ? proof_->take(false) : ManifestVouchers::Pieces{};
    looked = std::move(rows);
    rows = std::move(*read);
    // What the window let go stays with the allocator for the next window, which needs as
    // much again: handed back after each window, every page of it was faulted in anew (a
    // no-change sync of a large book spent most of its time so). The run holds no proof
    // text across windows, so what it keeps free is about one window's worth.
  }
  auto stored =
      co_await store_hashed(std::move(filled), std::move(proof_pieces), &unhashed_filled, &keys);
  cutter.keyed(std::move(keys));
  co_return stored;
}

Task<void> Run::discard_held() {
  auto discarded = co_await s_.push_store->discard_unclaimed_batches(session_id_);
  if (!discarded)
    QX_WARN(kTarget, "held batches of an unfinished run not discarded (cleared at next start)",
            {"error", discarded.error().display()});
}

Task<Result<Done, AppError>> Run::let_go(const BatchCutter& cutter,
                                         const std::vector<std::string>& batch_keys, bool full,
                                         std::int64_t integration_id, std::int64_t company_id) {
  // Their final order and watermark candidates; a run that clears the server's batches
  // first lets them go only after that.
  if (!cutter.empty()) {
    std::optional<ports::UtcTime> release_at;
    if (!full) release_at = full_width(std::chrono::system_clock::now());
    auto ordered = co_await s_.push_store->order_held_batches(
        session_id_, cutter.order([this](std::string_view resource_type) {
          return ceiling(is_master_resource_type(resource_type));
        }),
        release_at);
    if (!ordered) co_return fail(push_store_error(std::move(ordered).error()));
    released_ = !full;
    if (released_) {
      QX_INFO(kTarget, "push batches let go", {"session_id", session_id_.to_string()});
      s_.link->worker_wake.ring();
    }
  }
  // A full re-sync clears the server's earlier batches under the same keys before it lets
  // its own go: the server never loses records the queue does not hold replacements for, and
  // no new batch is sent before its key is cleared.
  if (full) {
    for (const auto& key : batch_keys) {
      auto deleted = co_await s_.integrations->delete_dispatch(integration_id, company_id, key);
      if (!deleted) co_return fail(co_await deletion_error(s_, std::move(deleted).error()));
    }
  }
  if (full && !cutter.empty()) {
    auto released = co_await s_.push_store->release_held_batches(
        session_id_, full_width(std::chrono::system_clock::now()));
    if (!released) co_return fail(push_store_error(std::move(released).error()));
    released_ = true;
    QX_INFO(kTarget, "push batches let go", {"session_id", session_id_.to_string()});
    s_.link->worker_wake.ring();
  }
  co_return Done{};
}

Task<Result<std::vector<TallyVoucher>, AppError>> Run::read_window(const DateWindow& w) {
  auto rows = co_await s_.tally->pull_vouchers_between(company_, w.from, w.to);
  if (!rows) co_return fail(app_error_from_tally(std::move(rows).error()));
  progress([&](ReadProgress& p) { p.vouchers_read += rows->size(); });
  co_return std::move(*rows);
}

Task<Result<std::vector<TallyVoucher>, AppError>> Run::read_next(const DateWindow* w) {
  if (!w) co_return std::vector<TallyVoucher>{};
  co_return co_await read_window(*w);
}

// ceiling: the highest watermark a batch of this side may leave. Alter ids handed out while
// the run read Tally may belong to records it never read (a voucher of an earlier window
// edited later); only a run whose counters did not move may go past its first counters.
std::int64_t Run::ceiling(bool master_side) const {
  const std::int64_t started = master_side ? eff_wm_.master : eff_wm_.voucher;
  if (is_pinned(pair_of(w0_), pair_of(w1_))) return std::numeric_limits<std::int64_t>::max();
  if (!w0_) return started;
  return std::max(started, master_side ? w0_->master : w0_->voucher);
}

Task<Result<std::optional<Uuid>, AppError>> Run::run() {
  auto& vault = *s_.vault;
  auto& tally = *s_.tally;
  auto& store = *s_.push_store;

  if (mode_ == PushMode::Auto && co_await is_first_sync_pending(vault))
    co_return std::optional<Uuid>{};

  if (auto active = co_await latest_push_session(s_)) {
    if (mode_ == PushMode::FullResync)
      co_return fail(AppError::invalid_input(
          "QX-SYNC-BUSY",
          "A sync is already running. Wait for it to finish, then run Re-sync everything again."));
    QX_INFO(kTarget, "start_push: a sync is already in flight — converging on it",
            {"active", active->to_string()});
    // The start answers that run, so the status keeps its end as for a run of its own: its
    // batches are stored. Its read may not have run in this program (one the last program
    // left to send, a voucher's re-import), and then nothing else would.
    s_.link->run_ends.with([&](RunEnds& ends) {
      ends.keep(RunEnd{.session_id = active->to_string(), .outcome = "stored"});
    });
    co_return std::optional<Uuid>(*active);
  }

  const auto started_at = s_.clock->now();
  started_at_ = started_at;
  s_.link->run_progress.with([&](std::optional<ReadProgress>& p) {
    p = ReadProgress{
        .session_id = session_id_.to_string(), .phase = "masters", .started_at = started_at};
  });
  shown_ = true;
  if (registered_) std::exchange(registered_, nullptr)(session_id_);
  const std::chrono::year_month_day today{std::chrono::floor<std::chrono::days>(started_at)};
  QX_CO_TRY(Done gate_ok, co_await check_company_gate(s_));
  (void)gate_ok;

  auto company_name = co_await read_company_setting(vault, "company_name");
  if (!company_name) co_return fail(not_bound_error());
  auto company_guid = co_await read_company_setting(vault, "company_guid");
  if (!company_guid) co_return fail(not_bound_error());
  company_ = *company_name;
  guid_ = *company_guid;
  guid8_ = guid8(guid_);

  if (auto ids = co_await tally.max_alter_ids(company_)) w0_ = *ids;

  company_id_text_ = co_await active_company_id_text(vault);
  api_origin_ = co_await read_api_origin(vault);
  const std::string& company_id_text = company_id_text_;
  const auto integration_id = co_await bound_integration_id(vault);
  if (!integration_id) co_return fail(not_bound_error());
  const auto company_id = co_await bound_company_id(vault);
  if (!company_id) co_return fail(not_bound_error());

  // A watermark the cloud refused before goes first, so the run starts where the books were
  // sent to rather than from the cloud's older word.
  if (mode_ != PushMode::FullResync)
    co_await resend_watermark(s_, {*integration_id, *company_id, guid_}, true);
  QX_CO_TRY(auto config, co_await confirm_tally_link(
                             co_await s_.integrations->config(*integration_id, *company_id), s_));

  const bool first_pending = co_await is_first_sync_pending(vault);
  const Trigger trigger = derive_trigger(mode_, first_pending, asked_);
  const bool full = mode_ == PushMode::FullResync;

  if (!full)  // a full re-sync starts both sides at 0
    start_wm_ = co_await read_local_watermarks(vault, guid_, config.last_synced_alterid_master,
                                               config.last_synced_alterid_voucher);

  // The last run's failures are superseded by this one, whatever becomes of it.
  const ports::PushScope scope{company_id_text, api_origin_, guid_};
  {
    auto latest = co_await store.latest_session(scope);
    if (!latest) co_return fail(push_store_error(std::move(latest).error()));
    if (*latest) {
      // States and counts only: the last run's records stay on disk.
      auto batches = co_await store.session_outline(**latest);
      if (!batches) co_return fail(push_store_error(std::move(batches).error()));
      for (const auto& b : *batches)
        if (b.state == ports::BatchState::Failed)
          co_await supersede_batch(store, b, "superseded by a newer sync");
    }
  }

  // Masters.
  auto ledgers_read = co_await tally.pull_masters_since(company_, std::nullopt);
  if (!ledgers_read) co_return fail(app_error_from_tally(std::move(ledgers_read).error()));
  auto ledgers = std::move(*ledgers_read);
  auto groups_read = co_await tally.pull_groups(company_);
  if (!groups_read) co_return fail(app_error_from_tally(std::move(groups_read).error()));
  auto groups = std::move(*groups_read);
  VoucherTypeIndex type_index;
  std::int64_t type_high = 0;
  if (auto types = co_await tally.pull_voucher_types(company_); !types) {
    QX_WARN(kTarget, "voucher-type masters unavailable — classifying by literal name",
            {"error", types.error().display()});
  } else {
    for (const auto& t : *types) type_high = std::max(type_high, t.alterid);
    type_index = index_voucher_types(*types);
  }
  auto inventory_read = co_await tally.pull_inventory(company_);
  if (!inventory_read) co_return fail(app_error_from_tally(std::move(inventory_read).error()));
  auto inventory = std::move(*inventory_read);
  QX_CO_TRY(Done go_on, check_cancelled(s_));
  (void)go_on;

  std::int64_t master_high = std::max<std::int64_t>(w0_ ? w0_->master : 0, type_high);
  for (const auto& g : groups) master_high = std::max(master_high, g.alterid);
  for (const auto& l : ledgers) master_high = std::max(master_high, l.alter_id);
  for (const auto& m : inventory) master_high = std::max(master_high, m.alter_id);
  eff_wm_.master = check_watermark(WatermarkSide::Master, start_wm_.master, master_high);

  const DateWindow range = co_await voucher_read_range(tally, today);
  // The openings' report is the proof's balances report too (the same dates): it is read once.
  bool balances_read = false;
  std::optional<std::vector<ports::LedgerBalance>> balance_rows;
  if (std::any_of(ledgers.begin(), ledgers.end(),
                  [&](const auto& l) { return l.alter_id > eff_wm_.master; })) {
    balance_rows =
        co_await apply_dated_ledger_openings(tally, company_, range.from, range.to, ledgers);
    balances_read = true;
  }

  const bool recheck = !(co_await has_recheck_marker(vault, guid_));
  if (recheck) QX_INFO(kTarget, "re-checking every voucher once after an update");
  const Uuid session_id = session_id_;
  const BatchPlan plan{.session_id = session_id, .guid8 = guid8_, .recheck = recheck};
  // Batches are stored, held back, as their chunks fill; the set holds only the rest.
  BatchCutter cutter(plan);
  RecordSet set = new_record_set();
  MasterCounts master_counts;
  bool all_number_series = false;
  // What the cloud was sent of these books before, and what this run sends of them.
  auto kept = co_await store.sent_kinds(scope);
  if (!kept) co_return fail(push_store_error(std::move(kept).error()));
  const SentIndex sent(std::move(*kept));
  std::vector<ports::SentKinds> sent_now;
  {
    auto seeded = co_await vault.contains(number_series_seeded_key(guid_));
    all_number_series = !(seeded && *seeded);
    const MasterRows master_rows{groups, ledgers, inventory, type_index};
    master_counts = collect_master_records(set, master_rows, eff_wm_.master, all_number_series);
    withdraw_moved_ledgers(set, ledgers, groups, eff_wm_.master, sent, sent_now);
  }
  // Nothing joins the master buckets after this: their batches are whole.
  QX_CO_TRY(Done masters_held, co_await store_held(set, cutter, true));
  (void)masters_held;

  // Vouchers, a calendar month at a time.
  const HeldVouchers held_before = co_await load_held_vouchers(vault, guid_);
  TextSet reoffered;
  for (const auto& [g, h] : held_before.vouchers) reoffered.insert(g);

  ports::Date read_end = today;
  // A read that stopped at today would miss the post-dated vouchers, and a run sent without
  // them would hold the voucher watermark back and send the book again next time: the run is
  // whole or it is an error.
  if (auto latest = co_await tally.latest_voucher_date_after_today(company_, today); !latest) {
    QX_WARN(kTarget, "latest voucher date unavailable — the sync stops",
            {"error", latest.error().display()});
    co_return fail(app_error_from_tally(std::move(latest).error()));
  } else if (*latest && std::chrono::sys_days{**latest} > std::chrono::sys_days{today}) {
    read_end = **latest;
    QX_INFO(kTarget, "vouchers dated after today — the read reaches them",
            {"pull_to", iso_date(read_end)});
  }
  const auto windows = monthly_windows(range.from, read_end, 1);

  MasterIndex masters = build_push_context(ledgers, groups, inventory, std::move(type_index));
  std::optional<BillLinker> linker(std::in_place, &sent_now, &sent);
  TextSet live_guids;  // held before the run, read, neither cancelled nor optional
  ManifestVouchers manifest_vouchers;
  std::set<std::string> renumbering;
  std::int64_t voucher_high = w0_ ? w0_->voucher : 0;
  // The voucher watermark is known once every row is read; records are built on the starting
  // one, and a run that ends up rewound builds its windows again.
  const std::int64_t tentative_wm = recheck ? 0 : start_wm_.voucher;
  VoucherReadOutcome outcome;
  // A window's proof and what the whole read learns from it, beside the records of the window
  // before: the two share nothing but the masters, which neither changes.
  auto first_look = [&](std::vector<TallyVoucher>& rows, std::size_t) {
    attach_voucher_types(masters.voucher_types, rows);
    for (const auto& v : rows) voucher_high = std::max(voucher_high, v.alterid);
    if (!reoffered.empty())  // most runs hold nothing back: no set of the month's GUIDs
      for (auto& g : collect_record_names(rows))
        if (reoffered.contains(g)) live_guids.insert(g);
    for (auto& name : renumbering_types(masters.voucher_types, rows))
      renumbering.insert(std::move(name));
    manifest_vouchers.add(build_run_manifest(rows, masters, today));
  };
  auto first_build = [&](std::vector<TallyVoucher>& rows, std::size_t) {
    take_cancelled(rows, set, tentative_wm, reoffered, masters, sent, outcome, sent_now);
    linker->build(set, rows, tentative_wm, masters, reoffered, outcome);
  };
  proof_ = &manifest_vouchers;
  auto first_read = co_await voucher_pass(windows, set, cutter, first_look, first_build, true);
  proof_ = nullptr;
  QX_CO_TRY(Done first_pass, std::move(first_read));
  (void)first_pass;
  co_await store_proof(manifest_vouchers.take(true));

  progress([](ReadProgress& p) { p.phase = "proof"; });
  // Proof data: balances (when due), stock items, cost centres.
  bool balances_due = true;
  if (!(co_await read_vault_text(vault, balances_asked_key(guid_)))) {
    auto on = co_await read_vault_text(vault, balances_on_key(guid_));
    balances_due = !(on && *on == iso_date(today));
  }
  std::optional<std::vector<ports::ManifestBalance>> balances;
  std::vector<ports::ManifestStockItem> stock_items;
  if (balances_due) {
    if (!balances_read || range.to != today) {
      auto rows = co_await tally.pull_ledger_balances(company_, range.from, today);
      if (rows) {
        balance_rows = std::move(*rows);
      } else {
        balance_rows.reset();
        QX_WARN(kTarget, "ledger balances not read — the run sends none",
                {"error", rows.error().display()});
      }
    } else if (!balance_rows) {
      QX_WARN(kTarget, "ledger balances not read — the run sends none",
              {"error", "the openings' read of the same report failed"});
    }
    if (balance_rows) balances = build_manifest_balances(*balance_rows, ledgers);
    if (auto items = co_await tally.pull_stock_items(company_, range.from, today); !items) {
      QX_WARN(kTarget, "stock items not read — the run sends none",
              {"error", items.error().display()});
    } else {
      stock_items = drop_blank_names(*items);
    }
  }
  std::optional<std::vector<ports::ManifestCostCentre>> cost_centres;
  if (auto centres = co_await tally.pull_cost_centres(company_); !centres) {
    QX_WARN(kTarget, "cost centres not read — the run sends none",
            {"error", centres.error().display()});
  } else {
    cost_centres = narrow_record_list(*centres);
  }

  if (auto ids = co_await tally.max_alter_ids(company_)) w1_ = *ids;
  if (!w0_ || !w1_ || !(*w0_ == *w1_)) {
    boost::asio::steady_timer pause(co_await boost::asio::this_coro::executor, kCounterPause);
    co_await pause.async_wait(boost::asio::use_awaitable);
    w1_ = take_ok_value(co_await tally.max_alter_ids(company_));
  }

  eff_wm_.voucher = check_watermark(WatermarkSide::Voucher, start_wm_.voucher, voucher_high);
  const bool rewound = eff_wm_.voucher != start_wm_.voucher || eff_wm_.master != start_wm_.master;
  const bool pinned = is_pinned(pair_of(w0_), pair_of(w1_));
  const std::int64_t voucher_wm = recheck ? 0 : eff_wm_.voucher;

  // Records built on a watermark that the whole read moved (a rewound one) are built again:
  // the batches stored so far go, and every window is read and built anew (their chunks run
  // on from one window into the next). Otherwise only the vouchers that waited for a bill
  // opened after them are built, now that the read has found their openers.
  const bool rebuild = voucher_wm != tentative_wm;
  if (!rebuild) linker->finish(set, voucher_wm, masters, reoffered, outcome);
  linker.reset();
  if (rebuild) {
    QX_INFO(kTarget, "voucher records built again on the watermark the whole read found");
    auto discarded = co_await store.discard_unclaimed_batches(session_id);
    if (!discarded) co_return fail(push_store_error(std::move(discarded).error()));
    cutter = BatchCutter(plan);
    set = new_record_set();
    const MasterRows master_rows{groups, ledgers, inventory, masters.voucher_types};
    master_counts = collect_master_records(set, master_rows, eff_wm_.master, all_number_series);
    sent_now.clear();
    withdraw_moved_ledgers(set, ledgers, groups, eff_wm_.master, sent, sent_now);
    QX_CO_TRY(Done masters_again, co_await store_held(set, cutter, true));
    (void)masters_again;
    outcome = VoucherReadOutcome{};
    linker.emplace(&sent_now, &sent);
    auto look_again = [&](std::vector<TallyVoucher>& rows, std::size_t) {
      attach_voucher_types(masters.voucher_types, rows);
    };
    auto again = [&](std::vector<TallyVoucher>& rows, std::size_t) {
      take_cancelled(rows, set, voucher_wm, reoffered, masters, sent, outcome, sent_now);
      linker->build(set, rows, voucher_wm, masters, reoffered, outcome);
    };
    QX_CO_TRY(Done second_pass,
              co_await voucher_pass(windows, set, cutter, look_again, again, false));
    (void)second_pass;
    linker->finish(set, voucher_wm, masters, reoffered, outcome);
    linker.reset();
  }
  QX_CO_TRY(Done rest_held, co_await store_held(set, cutter, true));
  (void)rest_held;

  // Held list: what is still held, what now has a home, what this run newly holds.
  auto held_lock = co_await held_vouchers_lock().lock();
  HeldVouchers held = co_await load_held_vouchers(vault, guid_);
  held.vouchers = take_records_by_key_sets(std::move(held.vouchers), full, std::move(outcome.held),
                                           outcome.guids_sent, outcome.reoffered_sent, live_guids);
  co_await save_held_vouchers(vault, guid_, held);
  { auto released = std::move(held_lock); }

  SkipSummary skips;
  skips.optional = outcome.optional;
  skips.non_posting = outcome.non_posting;
  skips.no_ledger_lines = outcome.no_ledger_lines;
  skips.max_alterid = outcome.max_alterid_not_sent;
  skips.held = remaining_held_summary(held, outcome.reoffered_sent);
  // The finish moves the voucher watermark up to this when the run's vouchers were all left
  // out, so it keeps to what the read may pass.
  skips.max_alterid = std::min(skips.max_alterid, ceiling(false));
  if (outcome.kinds_withdrawn > 0)
    QX_INFO(kTarget, "vouchers that changed kind are withdrawn from their old kind",
            {"withdrawn", outcome.kinds_withdrawn});
  if (!outcome.reoffered_sent.empty())
    QX_INFO(kTarget, "held vouchers whose kind now has a home are sent",
            {"drained", outcome.reoffered_sent.size()});

  {
    NumberingNotes notes{std::vector<std::string>(renumbering.begin(), renumbering.end())};
    std::string key = numbering_notes_key(guid_);
    push::kept(co_await vault.set(key, bytes_of(json::write(notes))), key);
  }
  skips.session_id = session_id.to_string();

  progress([](ReadProgress& p) { p.phase = "storing"; });
  QX_CO_TRY(Done before_release, check_cancelled(s_));
  (void)before_release;
  const std::vector<std::string> batch_keys = cutter.batch_keys();
  // The proof's text is made while the batches are let go (it does not depend on them), and
  // is stored only once they are.
  std::string device_id = co_await ensure_machine_id(s_);
  auto make_manifest = [&]() -> std::optional<ManifestAround> {
    RunManifest manifest;
    auto& h = manifest.header;
    h.run_key = session_id.to_string();
    h.integration_id = *integration_id;
    h.tally_company_guid = guid_;
    h.device_id = std::move(device_id);
    h.trigger = trigger.session;
    h.trigger_reason = std::string(to_text(trigger.reason));
    if (w0_) h.w0 = {w0_->master, w0_->voucher};
    if (w1_) h.w1 = {w1_->master, w1_->voucher};
    h.pinned = pinned;
    h.rewound = rewound;
    h.complete = true;  // a run that reaches its proof read the whole book
    h.batch_keys = batch_keys;
    h.skip_summary = manifest_skip_summary(skip_summary_to_value(skips), manifest_vouchers.counts);
    h.held_summary = held_summary_to_value(skips.held);
    if (balances) h.balances_as_on = iso_date(today);
    const std::size_t voucher_count = manifest_vouchers.size();
    manifest.balances = balances.value_or(std::vector<ports::ManifestBalance>{});
    manifest.stock_items = std::move(stock_items);
    manifest.cost_centres = std::move(cost_centres);
    h.chunks_expected =
        chunks_expected(voucher_count, manifest.balances.size(), manifest.stock_items.size());
    auto queued = serialize_manifest_around(manifest, *company_id, s_.clock->now());
    if (!queued) QX_WARN(kTarget, "reconciliation manifest not kept (the proof misses this run)");
    return queued;
  };
  const auto ex = co_await boost::asio::this_coro::executor;
  auto release_step = boost::asio::experimental::make_parallel_group(
      boost::asio::co_spawn(ex, let_go(cutter, batch_keys, full, *integration_id, *company_id),
                            boost::asio::deferred),
      boost::asio::co_spawn(ex, compute(make_manifest), boost::asio::deferred));
  auto released = co_await on_strand(release_step.async_wait(
      boost::asio::experimental::wait_for_all(), boost::asio::use_awaitable));
  rethrow_if(std::get<1>(released));
  rethrow_if(std::get<3>(released));
  if (auto& let = std::get<2>(released); !let) co_return fail(std::move(let).error());
  std::optional<ManifestAround> queued = std::move(std::get<4>(released));
  const bool stored_any = !batch_keys.empty();

  // Book-keeping: each item logs its own failure and the run goes on.
  if (recheck && std::any_of(batch_keys.begin(), batch_keys.end(), [](const std::string& k) {
        return k.find("-r1-h") != std::string::npos;
      }))
    co_await write_recheck_marker(vault, guid_);
  QX_INFO(kTarget, "push session enqueued", {"session_id", session_id.to_string()},
          {"ledgers", ledgers.size()}, {"groups", master_counts.groups},
          {"stock_items", master_counts.stock_items}, {"vouchers", outcome.records_built},
          {"batches", batch_keys.size()});
  if (stored_any) {
    ports::SessionMeta meta{.tally_company_guid = guid_,
                            .tally_company_name = company_,
                            .trigger = trigger.session,
                            .trigger_reason = std::string(to_text(trigger.reason))};
    if (mode_ != PushMode::Auto) {
      meta.started_by_user_id = co_await read_user_id(vault);
      meta.started_by_name = co_await session::read_user_email(vault);
    }
    if (auto r = co_await store.insert_session(session_id, std::move(meta)); !r)
      QX_WARN(kTarget, "push session origin not recorded (history only)",
              {"error", r.error().display()});
  }
  if (first_pending && mode_ != PushMode::Auto)
    if (!co_await delete_vault_entry(vault, tally_company_key(*company_id, "first_sync_pending")))
      QX_WARN(kTarget, "the first sync's mark could not be cleared — cleared by the next sync");
  if (auto r = co_await store.compact_records(scope); !r)
    QX_WARN(kTarget, "push history trim failed", {"error", r.error().display()});
  const std::string skips_text = json::write(skips);
  {
    std::string key = skip_summary_key(guid_);
    push::kept(co_await vault.set(key, bytes_of(skips_text)), key);
  }
  if (queued && !proof_lost_) {
    // The voucher list's pieces are stored already: the row goes with the text around them.
    auto r = co_await store.queue_manifest_around(
        std::move(queued->row), manifest_vouchers.pieces(), std::move(queued->tail));
    if (r) {
      proof_queued_ = true;
    } else {
      QX_WARN(kTarget, "reconciliation manifest not kept (the proof misses this run)",
              {"error", r.error().display()});
    }
  }
  release_freed_memory();  // the run's records are let go: the sending starts without them
  if (stored_any) {
    if (auto r = co_await store.set_session_skips(session_id, skips_text); !r)
      QX_WARN(kTarget, "push session skips not recorded (history only)",
              {"error", r.error().display()});
  }
  {
    std::string key = restore_session_key(guid_);
    if (full) {
      push::kept(co_await vault.set(key, bytes_of(session_id.to_string())), key);
    } else {
      push::kept(co_await vault.remove(key), key);
    }
  }
  // What the cloud is sent now: each record its new kind only (a ledger or voucher that moved
  // was withdrawn from the others), a voucher cancelled in Tally each kind it was sent to.
  // Noted last, once the batches are let go: the worker sends meanwhile.
  if (!sent_now.empty()) {
    std::sort(sent_now.begin(), sent_now.end(),
              [](const auto& a, const auto& b) { return a.guid_hash < b.guid_hash; });
    std::vector<ports::SentKinds> noted;
    noted.reserve(sent_now.size());
    for (const auto& r : sent_now) {
      if (!noted.empty() && noted.back().guid_hash == r.guid_hash) {
        noted.back().kinds |= r.kinds;
      } else {
        noted.push_back(r);
      }
    }
    std::vector<ports::SentKinds>().swap(sent_now);
    if (auto r = co_await store.note_sent_kinds(scope, std::move(noted)); !r)
      QX_WARN(kTarget, "records sent not noted (later cancellations may miss their kinds)",
              {"error", r.error().display()});
  }

  if (stored_any) {
    ports::SessionStart start{
        .tally_company_guid = guid_,
        .session_id = session_id.to_string(),
        .trigger = std::string(to_text(mode_)),
        .trigger_reason = std::string(to_text(trigger.reason)),
        .restore = full,
        .started_at = text::rfc3339_utc(started_at),
        .client = Json{{"app_version", std::string(kAppVersion)}, {"platform", "linux"}}};
    co_await report_session_start(s_, *integration_id, *company_id, std::move(start));
    co_return std::optional<Uuid>(session_id);
  }

  // Nothing to send: move the watermarks past what was read and found nothing to send.
  if (skips.max_alterid > eff_wm_.voucher) {
    const std::int64_t to = std::min(skips.max_alterid, ceiling(false));
    if (to > eff_wm_.voucher) {
      co_await write_vault_int(vault, local_watermark_key(guid_, WatermarkSide::Voucher), to);
      // A refusal is kept and sent again by the push worker.
      co_await send_watermark(s_, {*integration_id, *company_id, guid_}, session_id.to_string(),
                              std::nullopt, to);
      QX_INFO(kTarget, "skip-only session — watermark advanced past skipped vouchers",
              {"skipped", std::uint64_t{skips.optional} + skips.non_posting +
                              skips.no_ledger_lines + count_records(skips.held)},
              {"max_alterid", to});
    }
  }
  if (pinned && !rewound && w1_->master > eff_wm_.master) {
    co_await write_vault_int(vault, local_watermark_key(guid_, WatermarkSide::Master), w1_->master);
    co_await send_watermark(s_, {*integration_id, *company_id, guid_}, session_id.to_string(),
                            w1_->master, std::nullopt);
    QX_INFO(kTarget, "nothing to send — master watermark moved to Tally's counter",
            {"from", eff_wm_.master}, {"to", w1_->master});
  }
  QX_INFO(kTarget, "nothing to sync — already at the watermark");
  co_return std::optional<Uuid>{};
}

}  // namespace

std::string_view to_text(PushMode mode) {
  switch (mode) {
    case PushMode::Manual:
      return "manual";
    case PushMode::Auto:
      return "auto";
    case PushMode::FullResync:
      return "full_resync";
  }
  return "manual";
}

std::string_view to_text(TriggerReason reason) {
  static constexpr std::string_view kNames[] = {
      "app_opened", "tally_reconnected", "tally_changed", "company_opened", "periodic",
      "sync_now",   "first_after_link",  "full_resync",   "practice_home",  "reimport"};
  return kNames[static_cast<std::size_t>(reason)];
}

Task<std::optional<Uuid>> latest_push_session(const AppState& state) {
  if (!(co_await read_company_setting(*state.vault, "company_guid"))) co_return std::nullopt;
  const ports::PushScope scope = co_await push_scope(state);
  auto latest = co_await state.push_store->latest_session(scope);
  if (!latest || !*latest) co_return std::nullopt;
  auto batches = co_await state.push_store->session_outline(**latest);
  if (!batches || !has_unsent(*batches)) co_return std::nullopt;
  co_return **latest;
}

Task<std::uint64_t> discard_unreleased_batches(const AppState& state) {
  auto guard = co_await state.link->push_run_lock.lock();
  auto discarded =
      co_await state.push_store->discard_held_batches(std::chrono::system_clock::now());
  if (!discarded) {
    QX_WARN(kTarget, "held batches of unfinished runs not cleared",
            {"error", discarded.error().display()});
    co_return 0;
  }
  if (*discarded > 0)
    QX_WARN(kTarget, "batches of a run that never finished its read were discarded",
            {"batches", *discarded});
  // Likewise the pieces of a proof such a run had written.
  if (auto pieces = co_await state.push_store->discard_manifest_pieces(std::nullopt); !pieces) {
    QX_WARN(kTarget, "proof pieces of unfinished runs not cleared",
            {"error", pieces.error().display()});
  } else if (*pieces > 0) {
    QX_INFO(kTarget, "proof pieces of a run that never finished its read were discarded",
            {"pieces", *pieces});
  }
  co_return *discarded;
}

Task<Result<std::optional<Uuid>, AppError>> start_push(const AppState& state,
                                                       ports::EventBus& events, PushMode mode,
                                                       TriggerReason reason) {
  co_return co_await start_push(state, events, mode, reason, RunHooks{});
}

Task<Result<std::optional<Uuid>, AppError>> start_push(const AppState& state,
                                                       ports::EventBus& events, PushMode mode,
                                                       TriggerReason reason, RunHooks hooks) {
  auto guard = co_await state.link->push_run_lock.lock();
  state.link->cancel_requested.store(false);
  Run run(state, events, mode, reason, std::move(hooks.registered));
  co_return co_await run.go();
}

namespace {

using StartAnswer = Result<std::optional<Uuid>, AppError>;

// EarlyAnswer: what a background start answers its command: the first of the run's
// registration and its end.
struct EarlyAnswer {
  explicit EarlyAnswer(const boost::asio::any_io_executor& ex) : ready(ex, 1) {}
  Guarded<std::optional<StartAnswer>> answer;
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> ready;
  void give(StartAnswer a) {
    const bool first = answer.with([&](std::optional<StartAnswer>& held) {
      if (held) return false;
      held = std::move(a);
      return true;
    });
    if (first) ready.try_send(boost::system::error_code{});
  }
};

Task<void> background_run(AppStatePtr state, ports::EventBusPtr events, PushMode mode,
                          TriggerReason reason, std::shared_ptr<EarlyAnswer> early) {
  std::optional<Uuid> registered;
  RunHooks hooks{.registered = [&](const Uuid& id) {
    registered = id;
    early->give(std::optional<Uuid>(id));
  }};
  StartAnswer ended = std::optional<Uuid>{};
  try {
    ended = co_await start_push(*state, *events, mode, reason, std::move(hooks));
  } catch (const std::exception& e) {  // one the run's own clean-up met
    QX_ERROR(kTarget, "push run ended by an exception", {"error", std::string(e.what())});
    ended = fail(AppError::internal("QX-PUSH-STORE"));
    if (registered)
      state->link->run_ends.with([&](RunEnds& ends) { ends.record(run_end(*registered, ended)); });
    state->link->run_progress.with([](std::optional<ReadProgress>& p) { p.reset(); });
  }
  if (!registered) {  // it ended before it began: the command answers its answer
    early->give(std::move(ended));
    co_return;
  }
  ports::Event told = ports::events::SyncCompleted{.operation_id = *registered};
  if (!ended) {
    QX_WARN(kTarget, "the sync started in the background failed",
            {"session_id", registered->to_string()}, {"error", ended.error().display()});
    told = ports::events::SyncFailed{.operation_id = *registered,
                                     .error_code = std::string(ended.error().code())};
  } else if (*ended) {
    told = ports::events::SyncStarted{.operation_id = **ended, .kind = "tally_push"};
  }
  co_await events->publish(std::move(told));
}

}  // namespace

Task<Result<std::optional<Uuid>, AppError>> begin_push(AppStatePtr state, ports::EventBusPtr events,
                                                       PushMode mode, TriggerReason reason) {
  // A run still reading holds the lock: it is joined here rather than waited for.
  const auto reading = state->link->run_progress.with(
      [](const std::optional<ReadProgress>& p) -> std::optional<std::string> {
        if (!p) return std::nullopt;
        return p->session_id;
      });
  if (reading) {
    if (mode == PushMode::FullResync)
      co_return fail(AppError::invalid_input(
          "QX-SYNC-BUSY",
          "A sync is already running. Wait for it to finish, then run Re-sync everything again."));
    if (auto id = Uuid::parse(*reading)) {
      QX_INFO(kTarget, "start_push: a sync is already in flight — converging on it",
              {"active", *reading});
      co_return std::optional<Uuid>(*id);
    }
  }
  const auto ex = co_await boost::asio::this_coro::executor;
  auto early = std::make_shared<EarlyAnswer>(ex);
  boost::asio::co_spawn(ex, background_run(state, std::move(events), mode, reason, early),
                        boost::asio::detached);
  (void)co_await early->ready.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
  auto answer =
      early->answer.with([](std::optional<StartAnswer>& held) { return std::move(*held); });
  co_return answer;
}

}  // namespace qx::app::push
