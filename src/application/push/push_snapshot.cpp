/*
 * Turns the stored batch rows of a push run into the JSON the push screens show. Batches are
 * grouped by resource type and the subtype cut from their batch key; each group gets a state,
 * counts and issues, and run-wide figures follow from a second pass over the same rows.
 * session_snapshot lays the session row's facts over that, read_push_state picks the scope's
 * latest session, and the AppState form adds what the program holds in memory about a run that
 * still reads. Later layers may replace earlier members, so the order of these steps matters. Json
 * keeps insertion order, which is why in_snapshot_order exists.
 */
#include "application/push/push_snapshot.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "application/push/record_issues.hpp"
#include "application/push/run_summary.hpp"
#include "application/push/session_control.hpp"
#include "application/push/stored_records.hpp"
#include "application/push/unsent_watermark.hpp"
#include "application/push/voucher_classes.hpp"
#include "application/tally_link/push_run.hpp"
#include "application/tally_link/settings.hpp"
#include "common/json/record.hpp"
#include "common/text/time_text.hpp"

namespace qx::app::push {
namespace {

using ports::BatchState;
using ports::PushBatch;

// The row order of the groups, keyed by the pair because invoice_payment, journal_entry and
// stock_voucher each spread over several subtypes. The size is written out: raise it with each new
// entry, since a size larger than the list would leave empty pairs at the end, and those match a
// batch with no type and no subtype.
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kKindOrder{{
    {"account", "account"},
    {"client", "client"},
    {"vendor", "vendor"},
    {"inventory", "inventory"},
    {"number_series", "number_series"},
    {"sales_invoice", "sales"},
    {"purchase_invoice", "purchase"},
    {"invoice_payment", "receipt"},
    {"invoice_payment", "payment"},
    {"journal_entry", "contra"},
    {"journal_entry", "journal"},
    {"credit_note", "credit_note"},
    {"debit_note", "debit_note"},
    {"sales_order", "sales_order"},
    {"purchase_order", "purchase_order"},
    {"stock_voucher", "delivery_note"},
    {"stock_voucher", "receipt_note"},
    {"stock_voucher", "rejection_in"},
    {"stock_voucher", "rejection_out"},
    {"stock_voucher", "stock_journal"},
    {"stock_voucher", "manufacturing"},
    {"stock_voucher", "physical_stock"},
}};

// Answers the index in kKindOrder, or its size (22) for a pair that is not listed, so unlisted
// kinds sort behind the listed ones.
std::size_t kind_position(std::string_view rt, std::string_view sub) {
  for (std::size_t i = 0; i < kKindOrder.size(); ++i)
    if (kKindOrder[i].first == rt && kKindOrder[i].second == sub) return i;
  return kKindOrder.size();
}

// The row's title. Two types have a catch-all: an invoice_payment that is not "payment" reads as
// Receipts, and a journal_entry that is not "contra" reads as Journals. An unlisted stock subtype
// becomes "Stock Vouchers" and an unlisted type "Records", so a new kind still gets a title before
// it is named here.
std::string label(std::string_view rt, std::string_view sub) {
  if (rt == "account") return "Accounts";
  if (rt == "client") return "Customers";
  if (rt == "vendor") return "Vendors";
  if (rt == "inventory") return "Stock Items";
  if (rt == "number_series") return "Voucher Numbering";
  if (rt == "sales_invoice") return "Sales";
  if (rt == "purchase_invoice") return "Purchases";
  if (rt == "invoice_payment") return sub == "payment" ? "Payments" : "Receipts";
  if (rt == "journal_entry") return sub == "contra" ? "Contra" : "Journals";
  if (rt == "credit_note") return "Credit Notes";
  if (rt == "debit_note") return "Debit Notes";
  if (rt == "sales_order") return "Sales Orders";
  if (rt == "purchase_order") return "Purchase Orders";
  if (rt == "stock_voucher") {
    static constexpr std::pair<std::string_view, std::string_view> kStock[] = {
        {"delivery_note", "Delivery Notes"}, {"receipt_note", "Receipt Notes"},
        {"rejection_in", "Rejections In"},   {"rejection_out", "Rejections Out"},
        {"stock_journal", "Stock Journals"}, {"manufacturing", "Manufacturing Journals"},
        {"physical_stock", "Physical Stock"}};
    for (const auto& [s, l] : kStock)
      if (s == sub) return std::string(l);
    return "Stock Vouchers";
  }
  return "Records";
}

// Cuts the fourth dash-separated field out of a batch key: "tally-1a2b3c4d-account-account-001-10"
// gives the second "account". Subtypes such as "credit_note" use underscores and so stay whole; a
// dash inside one of the first three fields would shift the result. A key with fewer than four
// fields gives an empty subtype.
std::string subtype_of(std::string_view key) {
  std::size_t field = 0, start = 0;
  // Runs one step past the last character so that a fourth field ending the key is closed too. The
  // length test must come first, because key[i] may not be read at that position.
  for (std::size_t i = 0; i <= key.size(); ++i) {
    if (i == key.size() || key[i] == '-') {
      if (field == 3) return std::string(key.substr(start, i - start));
      ++field;
      start = i + 1;
    }
  }
  return {};
}

// A batch without a dispatch status matches no status at all.
bool status_is(const PushBatch& b, std::string_view s) {
  return b.dispatch_status && *b.dispatch_status == s;
}
// rfind from position 0 can match at the start only, so an error that merely mentions
// "unsupported" further on does not count.
bool unsupported(const PushBatch& b) {
  return b.last_error && b.last_error->rfind("unsupported", 0) == 0;
}
bool failed_or_dead(const PushBatch& b) {
  return b.state == BatchState::Failed || b.state == BatchState::DeadLetter;
}

// Boils a kind's batches down to one word; the first rule that fits wins, so the order of the
// checks is the meaning. With one Done and one Pending batch the answer is "pushing", not
// "partial", because waiting batches are asked about before mixed results. The list must not be
// empty: all_of holds for an empty list and would answer "applied". Group building upholds this,
// since a kind is created together with its first batch.
std::string kind_state(const std::vector<const PushBatch*>& bs) {
  auto all = [&](auto f) {
    return std::all_of(bs.begin(), bs.end(), [&](const PushBatch* b) { return f(*b); });
  };
  auto any = [&](auto f) {
    return std::any_of(bs.begin(), bs.end(), [&](const PushBatch* b) { return f(*b); });
  };
  if (all([](const PushBatch& b) { return b.state == BatchState::Done; })) return "applied";
  if (any([](const PushBatch& b) {
        return b.state == BatchState::Pending || b.state == BatchState::InFlight;
      }))
    return "pushing";
  // One unsupported batch is enough to name the whole kind so, even beside Done batches, because
  // this stands before the check for mixed results.
  if (any(unsupported)) return "unsupported";
  if (any([](const PushBatch& b) { return status_is(b, "partial"); })) return "partial";
  const bool some_done = any([](const PushBatch& b) { return b.state == BatchState::Done; });
  // With no Done batch, a single status has to explain every failed or dead batch. Two dead
  // batches both "cancelled" give "cancelled"; one "cancelled" and one "skipped" fit no entry and
  // give "failed". "superseded" is shown as "skipped".
  if (!some_done) {
    for (auto [status, state] :
         {std::pair<std::string_view, std::string_view>{"coming_soon", "coming_soon"},
          {"cancelled", "cancelled"},
          {"skipped", "skipped"},
          {"superseded", "skipped"}}) {
      if (all([&](const PushBatch& b) { return !failed_or_dead(b) || status_is(b, status); }))
        return std::string(state);
    }
    return "failed";
  }
  // Reached when some batches are Done and others are not, with none pending or in flight: two
  // Done and one DeadLetter, for example.
  return "partial";
}

// How many records of an unfinished batch have an answer so far. The counters are signed, and a
// negative one counts as 0, since the cast would otherwise turn it into a huge number. The sum is
// capped at the batch's size: counters of 60 and 50 in a batch of 100 give 100, so progress cannot
// pass the total. Restored, skipped_deleted and held are not added in.
std::uint64_t live_count(const PushBatch& b) {
  auto c = [](std::int64_t v) { return v < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(v); };
  return std::min<std::uint64_t>(b.total_records, c(b.c_created) + c(b.c_updated) + c(b.c_skipped) +
                                                      c(b.c_failed) + c(b.c_deleted));
}

// A missing time becomes null, which put_optional then leaves out.
Json time_json(const std::optional<ports::UtcTime>& t) {
  return t ? Json(text::rfc3339_utc(*t)) : Json(nullptr);
}

// Brings a record type into Json by writing it as text and parsing that text again. The last
// argument turns parse exceptions off; text that does not parse comes back as a discarded value
// and is turned into null here, so one bad record cannot throw out of a status poll.
template <class T>
Json kit(const T& value) {
  auto parsed = Json::parse(json::write(value), nullptr, false);
  return parsed.is_discarded() ? Json(nullptr) : parsed;
}

// Starts from an explicit array so that an empty list is written as [] and not as null.
template <class T>
Json kit_list(const std::vector<T>& values) {
  Json out = Json::array();
  for (const auto& v : values) out.push_back(kit(v));
  return out;
}

// Leaves the key out when there is no value, so readers test for its presence and not for null.
void put_optional(Json& j, const char* key, Json value) {
  if (!value.is_null()) j[key] = std::move(value);
}

// Eight arguments of the same type: the compiler cannot catch a swap. The order here, that of the
// array v in build_push_snapshot and the indexes passed from c must stay in step.
Json counts_json(std::uint64_t cr, std::uint64_t up, std::uint64_t sk, std::uint64_t fa,
                 std::uint64_t de, std::uint64_t re, std::uint64_t sd, std::uint64_t he) {
  Json c = Json::object();
  c["created"] = cr;
  c["updated"] = up;
  c["skipped"] = sk;
  c["failed"] = fa;
  c["deleted"] = de;
  c["restored"] = re;
  c["skipped_deleted"] = sd;
  c["held"] = he;
  return c;
}

// in_snapshot_order: the snapshot's members in their fixed order, whatever order they were
// filled in.
Json in_snapshot_order(Json s) {
  // Doubles as the list of allowed members: a key that is not named here is dropped from the
  // result, so a new snapshot member has to be entered here as well as set.
  static constexpr const char* kOrder[] = {"session_id",
                                           "state",
                                           "groups",
                                           "summary",
                                           "total",
                                           "applied",
                                           "failed",
                                           "skipped",
                                           "in_progress",
                                           "replayed_at",
                                           "last_synced_at",
                                           "started_at",
                                           "finished_at",
                                           "skips",
                                           "meta",
                                           "not_sent",
                                           "paused",
                                           "cancelled",
                                           "sent_batches",
                                           "sent_records",
                                           "unsent_records",
                                           "records_answered",
                                           "batches_answered",
                                           "sending_started_at",
                                           "reading",
                                           "stalled",
                                           "unsent_watermark",
                                           "last_start",
                                           "run_ends"};
  Json out = Json::object();
  for (const char* k : kOrder)
    if (s.contains(k)) out[k] = std::move(s[k]);
  return out;
}

// The "error" member is present only for a run that ended with one.
Json run_end_json(const RunEnd& e) {
  Json end = Json::object();
  end["session_id"] = e.session_id;
  end["outcome"] = e.outcome;
  if (!e.error.is_null()) end["error"] = e.error;
  return end;
}

// with_run_ends: the recent runs' ends, newest first, also while another run reads: a start
// finds its own run's end by its session id even when a later run began at once.
void with_run_ends(Json& snap, const RunEnds& ends) {
  // With no ends kept the key is left out altogether, not written as an empty list.
  if (ends.newest_first.empty()) return;
  Json list = Json::array();
  for (const auto& e : ends.newest_first) list.push_back(run_end_json(e));
  snap["run_ends"] = std::move(list);
}

}  // namespace

// Also the blank that other snapshots start from. It has no session_id, so a lookup with a default
// of "" tells it apart from a stored run. The summary comes from a default RunSummary and so has
// the same shape as a real one.
Json idle_snapshot() {
  Json s = Json::object();
  s["state"] = "idle";
  s["groups"] = Json::array();
  s["summary"] = kit(RunSummary{});
  for (const char* k : {"total", "applied", "failed", "skipped", "in_progress"}) s[k] = 0;
  for (const char* k :
       {"sent_batches", "sent_records", "unsent_records", "records_answered", "batches_answered"})
    s[k] = 0;
  return s;
}

// Works in three steps: gather the rows by kind, sort the kinds, then total each kind and finally
// the run. The kinds hold pointers into `batches`, so that vector must stay unchanged until the
// groups are written.
Json build_push_snapshot(const Uuid& session, const std::vector<PushBatch>& batches) {
  struct Kind {
    std::string rt, sub;
    std::vector<const PushBatch*> batches;
  };
  std::vector<Kind> kinds;
  for (const auto& b : batches) {
    const std::string sub = subtype_of(b.batch_key);
    auto it = std::find_if(kinds.begin(), kinds.end(),
                           [&](const Kind& k) { return k.rt == b.resource_type && k.sub == sub; });
    if (it == kinds.end()) {
      kinds.push_back({b.resource_type, sub, {}});
      it = std::prev(kinds.end());
    }
    it->batches.push_back(&b);
  }
  // Stable, because kinds outside kKindOrder share one position: they keep the order in which
  // their first batches came.
  std::stable_sort(kinds.begin(), kinds.end(), [](const Kind& a, const Kind& b) {
    return kind_position(a.rt, a.sub) < kind_position(b.rt, b.sub);
  });
  Json groups = Json::array();
  for (const auto& k : kinds) {
    Json g = Json::object();
    g["resource_type"] = k.rt;
    g["subtype"] = k.sub;
    g["label"] = label(k.rt, k.sub);
    g["state"] = kind_state(k.batches);
    std::uint64_t total = 0, done = 0, sending = 0, answered = 0;
    // Slots follow the argument order of counts_json: created, updated, skipped, failed, deleted,
    // restored, skipped_deleted, held.
    std::uint64_t c[8] = {};
    std::optional<ports::UtcTime> sent_at, finished_at;
    bool any_in_progress = false;
    for (const PushBatch* b : k.batches) {
      total += b->total_records;
      done += b->state == BatchState::Done;
      const bool in_progress = batch_in_progress(*b);
      any_in_progress |= in_progress;
      // A batch counts as being sent while in flight, and also when it failed but is still in
      // progress. Such a batch may have part of its answers already, so it is measured by its
      // counters below.
      const bool live =
          b->state == BatchState::InFlight || (b->state == BatchState::Failed && in_progress);
      sending += live;
      // Pending gives 0, a live batch its counted answers, and one that is over its full size.
      // Three batches of 100, one Pending, one InFlight with 30 created and one Done, give 0 + 30
      // + 100 = 130.
      answered += b->state == BatchState::Pending ? 0 : live ? live_count(*b) : b->total_records;
      const std::int64_t v[8] = {b->c_created, b->c_updated,  b->c_skipped,         b->c_failed,
                                 b->c_deleted, b->c_restored, b->c_skipped_deleted, b->c_held};
      for (int i = 0; i < 8; ++i) c[i] += v[i] < 0 ? 0 : static_cast<std::uint64_t>(v[i]);
      // The kind's span runs from its earliest send to its latest row update.
      if (b->sent_at && (!sent_at || *b->sent_at < *sent_at)) sent_at = b->sent_at;
      if (b->updated_at && (!finished_at || *b->updated_at > *finished_at))
        finished_at = b->updated_at;
    }
    // While a batch is in progress the latest update is merely the last change so far, so no
    // finish time is shown for the kind.
    if (any_in_progress) finished_at.reset();
    g["total"] = total;
    g["batches_total"] = k.batches.size();
    g["batches_done"] = done;
    g["counts"] = counts_json(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
    // A message is written only when the kind has one, while the four lists below are written even
    // when empty.
    KindIssues issues = collect_kind_issues(k.batches);
    if (issues.message) g["message"] = *issues.message;
    g["errors"] = kit_list(issues.errors);
    g["held"] = kit_list(issues.held);
    g["warnings"] = kit_list(issues.warnings);
    g["unfinished"] = kit_list(issues.unfinished);
    g["master"] = is_master_resource_type(k.rt);
    g["batches_sending"] = sending;
    g["records_answered"] = answered;
    put_optional(g, "sent_at", time_json(sent_at));
    put_optional(g, "finished_at", time_json(finished_at));
    groups.push_back(std::move(g));
  }

  const RunSummary summary = run_summary(batches);
  Json s = Json::object();
  s["session_id"] = session.to_string();
  s["state"] = std::string(to_text(summary.state));
  s["groups"] = std::move(groups);
  s["summary"] = kit(summary);
  s["total"] = summary.total;
  // "Applied" here means the record needs no further attention as a failure or skip: unchanged and
  // held records count too, beside the new, restored and updated ones.
  s["applied"] =
      summary.new_records + summary.restored + summary.updated + summary.unchanged + summary.held;
  s["failed"] = summary.failed;
  s["skipped"] = summary.not_applied + summary.superseded;
  s["in_progress"] = summary.in_progress;
  std::optional<ports::UtcTime> replayed_at, started_at, sending_started_at;
  std::uint64_t sent_batches = 0, sent_records = 0, unsent = 0, answered = 0, batches_answered = 0;
  // The run-wide pass: the latest replay, the earliest creation as the run's start, and the
  // earliest send. created_at is not optional, so a run with batches has a started_at.
  for (const auto& b : batches) {
    if (b.replayed_at && (!replayed_at || *b.replayed_at > *replayed_at))
      replayed_at = b.replayed_at;
    if (!started_at || b.created_at < *started_at) started_at = b.created_at;
    if (b.sent_at && (!sending_started_at || *b.sent_at < *sending_started_at))
      sending_started_at = b.sent_at;
    // sent_batches and sent_records cover what is under way and fall back as batches finish; a
    // finished batch moves to batches_answered with its full size. Take three batches of 100: one
    // finished, one in flight and in progress with 40 answers, one pending and in progress. That
    // gives sent_records 100, records_answered 140, unsent_records 100 and batches_answered 1.
    if (batch_in_progress(b)) {
      if (b.state != BatchState::Pending) {
        ++sent_batches;
        sent_records += b.total_records;
        answered += live_count(b);
      }
    } else {
      answered += b.total_records;
      ++batches_answered;
    }
    if (b.state == BatchState::Pending) unsent += b.total_records;
  }
  put_optional(s, "replayed_at", time_json(replayed_at));
  put_optional(s, "started_at", time_json(started_at));
  if (auto not_sent = run_not_sent(batches)) s["not_sent"] = kit(*not_sent);
  s["sent_batches"] = sent_batches;
  s["sent_records"] = sent_records;
  s["unsent_records"] = unsent;
  s["records_answered"] = answered;
  s["batches_answered"] = batches_answered;
  put_optional(s, "sending_started_at", time_json(sending_started_at));
  return s;
}

// Reads the batch rows, then the session's own facts, and merges them. A store error at any of the
// three reads ends the call with an error rather than a half-filled snapshot.
Task<Result<Json, AppError>> session_snapshot(ports::PushStore& store, Uuid session) {
  // The status is polled while a run sends: its batches are read without their records, which
  // are read only when a failed record must be named from them.
  auto batches = co_await store.session_outline(session);
  if (!batches) co_return fail(push_store_error(std::move(batches).error()));
  if (batches->empty()) co_return idle_snapshot();
  // The full read replaces the outline and is a store call of its own, so its error and its
  // emptiness are checked again; build_push_snapshot needs at least one batch.
  if (needs_stored_records(*batches)) {
    batches = co_await store.session_batches(session);
    if (!batches) co_return fail(push_store_error(std::move(batches).error()));
    if (batches->empty()) co_return idle_snapshot();
  }
  Json snap = build_push_snapshot(session, *batches);
  auto facts = co_await store.session_summary(session);
  if (!facts) co_return fail(push_store_error(std::move(facts).error()));
  if (!*facts) co_return in_snapshot_order(std::move(snap));
  const auto& f = **facts;
  // Taken from the state just derived from the batches, not from the session row; it decides below
  // whether a finish time or a pause may be shown.
  const bool running = snap["state"] == "running";
  // The session's own finish time comes first, `moved` stands in when there is none, and a running
  // run gets neither.
  if (!running) {
    std::optional<ports::UtcTime> at = f.session ? f.session->finished_at : std::nullopt;
    if (!at) at = f.moved;
    if (at) snap["finished_at"] = text::rfc3339_utc(*at);
  }
  if (!f.session) co_return in_snapshot_order(std::move(snap));
  // Text that does not read as a SkipSummary is treated like none: the snapshot simply has no
  // "skips".
  if (f.session->skips_json)
    if (auto skips = json::read_text<SkipSummary>(*f.session->skips_json))
      snap["skips"] = kit(*skips);
  // Stays at its defaults when the session has no control text or the text cannot be read, so the
  // run is then shown without a cancel.
  SessionControl control;
  if (f.session->control_json)
    if (auto read = json::read_text<SessionControl>(*f.session->control_json))
      control = std::move(*read);
  // is_paused must be asked before pauses.back(), which needs a non-empty list. A pause is shown
  // on a running run only, whereas a cancel is shown in any state.
  if (running && is_paused(control)) {
    const auto& p = control.pauses.back();
    snap["paused"] = kit(ControlStamp{p.at, p.by_user_id, p.by_name});
  }
  if (control.cancelled) snap["cancelled"] = kit(*control.cancelled);
  // Unlike the optional members above, missing origin values are written as null, so the keys of
  // "meta" stay the same for every session.
  Json meta = Json::object();
  meta["tally_company_guid"] = f.session->meta.tally_company_guid;
  meta["tally_company_name"] = f.session->meta.tally_company_name;
  meta["trigger"] = f.session->meta.trigger;
  meta["trigger_reason"] =
      f.session->meta.trigger_reason ? Json(*f.session->meta.trigger_reason) : Json(nullptr);
  meta["started_by_user_id"] = f.session->meta.started_by_user_id
                                   ? Json(*f.session->meta.started_by_user_id)
                                   : Json(nullptr);
  meta["started_by_name"] =
      f.session->meta.started_by_name ? Json(*f.session->meta.started_by_name) : Json(nullptr);
  snap["meta"] = std::move(meta);
  co_return in_snapshot_order(std::move(snap));
}

// The finish time is asked for first because the scope is moved into the second call.
Task<Result<Json, AppError>> read_push_state(ports::PushStore& store, ports::PushScope scope) {
  auto finished = co_await store.last_finished_at(scope);
  if (!finished) co_return fail(push_store_error(std::move(finished).error()));
  Json snap = idle_snapshot();
  auto latest = co_await store.latest_session(std::move(scope));
  if (!latest) co_return fail(push_store_error(std::move(latest).error()));
  if (*latest) {
    QX_CO_TRY(snap, co_await session_snapshot(store, **latest));
  }
  // Set after the snapshot was replaced by the session's, which would otherwise wipe it. It
  // belongs to the scope, so it can come from an earlier run than the one shown.
  if (*finished) snap["last_synced_at"] = text::rfc3339_utc(**finished);
  co_return in_snapshot_order(std::move(snap));
}

// The error is dropped without a trace here, so an "idle" answer does not prove that no run
// exists.
Task<Json> push_state(ports::PushStore& store, ports::PushScope scope) {
  auto read = co_await read_push_state(store, std::move(scope));
  co_return read ? std::move(*read) : idle_snapshot();
}

// Builds the stored snapshot first, then overlays the in-memory facts. A store error ends the call
// before any of those are looked at.
Task<Result<Json, AppError>> push_state(const AppState& state) {
  ports::PushScope scope;
  scope.company_id = co_await active_company_id_text(*state.vault);
  scope.tally_company_guid =
      (co_await read_company_setting(*state.vault, "company_guid")).value_or("");
  scope.api_origin = co_await read_api_origin(*state.vault);
  // Copied before the scope is moved away, since the watermark notice needs it afterwards.
  const std::string guid = scope.tally_company_guid;
  QX_CO_TRY(Json snap, co_await read_push_state(*state.push_store, std::move(scope)));
  // The cloud has not taken how far the books were sent: the next run sends that stretch again.
  const auto unsent = unsent_watermark_notice(state, guid);
  // The notice stays in its own variable because the snapshot may be started over further down and
  // gets it again there.
  if (unsent) snap["unsent_watermark"] = *unsent;
  // The worker cannot write to the store (a full disk): said while it lasts, beside the run.
  if (const auto stall =
          state.link->worker_stall.with([](const std::optional<WorkerStall>& s) { return s; })) {
    Json st = Json::object();
    st["reason"] = stall->reason;
    st["message"] =
        "The disk of this computer is full, so Quorvane cannot record what it sends to the "
        "cloud. Sending waits and carries on by itself once you free some space; nothing is "
        "lost.";
    st["since"] = text::rfc3339_utc(stall->since);
    snap["stalled"] = std::move(st);
  }
  // A run still reading Tally: its batches are held back, so the latest run the store shows
  // is an earlier one; the status is this run's, with what its read has done so far.
  const auto reading =
      state.link->run_progress.with([](const std::optional<ReadProgress>& p) { return p; });
  // A copy, like the progress above. It is taken after the progress: the other way round, a run
  // could end between the two reads and show up in neither.
  const RunEnds ends = state.link->run_ends.with([](const RunEnds& e) { return e; });
  if (!reading) {
    // How the last run that read ended, for a start that answered before its read did or
    // joined it while it read (whoever started it).
    if (const auto last = ends.latest()) snap["last_start"] = run_end_json(*last);
    with_run_ends(snap, ends);
    co_return snap;
  }
  // Another session is reading than the one the store shows. Starting from the idle snapshot keeps
  // the older run's groups and counts from appearing under the new id; the scope's last_synced_at
  // is carried over. When the ids match, what the store shows for this run is kept.
  if (snap.value("session_id", "") != reading->session_id) {
    Json last_synced = snap.value("last_synced_at", Json());
    snap = idle_snapshot();
    snap["session_id"] = reading->session_id;
    if (!last_synced.is_null()) snap["last_synced_at"] = std::move(last_synced);
    if (unsent) snap["unsent_watermark"] = *unsent;
  }
  // Overrides whatever state the batches gave, since the read itself is still going on; the start
  // time likewise is that of the read, not of the first stored batch.
  snap["state"] = "running";
  snap["started_at"] = text::rfc3339_utc(reading->started_at);
  Json r = Json::object();
  r["phase"] = reading->phase;
  r["window_index"] = reading->window_index;
  r["window_count"] = reading->window_count;
  r["vouchers_read"] = reading->vouchers_read;
  r["records_stored"] = reading->records_stored;
  r["batches_stored"] = reading->batches_stored;
  snap["reading"] = std::move(r);
  // last_start is left out while a run reads, so a waiting start looks for its session id in this
  // list.
  with_run_ends(snap, ends);
  co_return in_snapshot_order(std::move(snap));
}

}  // namespace qx::app::push
