// The serialised Busy requests of a sync run, the read guard with its retries and waits, and
// the company checks made while a sync runs.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>

#include "application/busy_sync/busy_sync_context.hpp"
#include "telemetry/log.hpp"

namespace qx::app {
namespace {

namespace asio = boost::asio;
using ports::BusyError;
using Kind = BusyError::Kind;
using std::chrono::steady_clock;

constexpr std::string_view kSyncTarget = "qx_application::busy::sync";
constexpr const char* kBlockedText =
    "Busy is showing a message. Close it in Busy and the sync carries on.";

bool blocked_too_long(BusySyncRunState& c) {
  std::lock_guard lk(c.blocked_mu);
  if (!c.blocked_since) return false;
  return steady_clock::now() - *c.blocked_since >= c.timings.of(c.timings.blocked_limit);
}

void clear_blocked(BusySyncRunState& c) {
  std::lock_guard lk(c.blocked_mu);
  c.blocked_since.reset();
}

// wait_while_busy_shows_message: probes Busy until it answers again, showing the wait text.
Task<BusyStepOutcome> wait_while_busy_shows_message(BusySyncRunState& c) {
  c.runtime->with([](BusyRuntime& r) {
    if (r.running) r.running->snapshot.state = BusySyncState::Reading;
  });
  auto before = swap_live_message(*c.runtime, std::string(kBlockedText));
  QX_INFO(kSyncTarget, "Busy is showing a message; the read waits", {"outcome", "busy_blocked_404"},
          {"company_id", c.company_id});
  BusyStepOutcome result;
  for (;;) {
    const bool stopped =
        co_await sleep_unless_cancelled(c.timings.of(c.timings.blocked_probe), *c.cancel);
    if (stopped) {
      result = std::unexpected(BusyStop::cancelled());
      break;
    }
    auto probe = co_await probe_busy(c);
    if (probe) break;
    if (probe.error().kind() == Kind::NotFound && !blocked_too_long(c)) continue;
    result = std::unexpected(BusyStop::failed(busy_sync_stop_text(probe.error())));
    break;
  }
  if (before) swap_live_message(*c.runtime, *before);
  co_return result;
}

// guarded: the one way a run reads Busy. `voucher` makes refused and unreadable answers.
template <class T, class Call>
Task<BusyStep<T>> guarded(BusySyncRunState& c, Call call, bool voucher,
                          std::optional<BusyError>* not_given) {
  int retries = 0;
  for (;;) {
    if (c.cancel->cancelled()) co_return std::unexpected(BusyStop::cancelled());
    auto answer = co_await call();
    if (answer) {
      clear_blocked(c);
      co_return std::move(*answer);
    }
    const BusyError e = answer.error();
    if (e.kind() == Kind::NotFound) {
      {
        std::lock_guard lk(c.blocked_mu);
        if (!c.blocked_since) c.blocked_since = steady_clock::now();
      }
      if (blocked_too_long(c))
        co_return std::unexpected(BusyStop::failed(busy_sync_stop_text(BusyError::not_found())));
      auto waited = co_await wait_while_busy_shows_message(c);
      if (!waited) co_return std::unexpected(waited.error());
      auto same = co_await check_open_company(c, false);
      if (!same) co_return std::unexpected(same.error());
      retries = 0;
      continue;
    }
    if ((e.kind() == Kind::Timeout || e.kind() == Kind::Network) && retries < 2) {
      ++retries;
      const bool stopped =
          co_await sleep_unless_cancelled(c.timings.of(c.timings.retry_pause), *c.cancel);
      if (stopped) co_return std::unexpected(BusyStop::cancelled());
      continue;
    }
    clear_blocked(c);
    if (voucher && (e.kind() == Kind::Refused || e.kind() == Kind::Unreadable)) {
      *not_given = e;
      co_return T{};
    }
    if (e.kind() == Kind::BadLogin)
      note_refused_busy_login(*c.runtime, c.company_id, c.login.port, c.login.user,
                              c.login.password);
    co_return std::unexpected(BusyStop::failed(busy_sync_stop_text(e)));
  }
}

std::optional<BusyDate> row_date(const ports::BusyRow& row, std::string_view col) {
  auto v = busy_column(row, col);
  if (!v) return std::nullopt;
  auto dt = parse_busy_datetime(*v);
  if (!dt) return std::nullopt;
  return dt->date;
}

}  // namespace

void report_busy_progress(BusySyncRunState& c, BusySyncState state, std::string step,
                          std::optional<BusyReadProgress> read) {
  c.runtime->with([&](BusyRuntime& r) {
    if (!r.running) return;
    auto& s = r.running->snapshot;
    s.state = state;
    s.step = std::move(step);
    s.read = read;
    s.groups = c.groups;
    s.issues = c.issues.kept;
    s.issues_total = c.issues.total;
  });
  c.runtime->with([&](BusyRuntime& r) {
    if (r.running) r.run_counter = c.read_total;
  });
}

Task<bool> sleep_unless_cancelled(std::chrono::milliseconds d, BusyCancelSignal& signal) {
  // The timer lives on a strand of its own: the wake-up comes from whichever thread stops the
  // sync, and it must not touch the timer while the wait is being started on another thread.
  // The wake-up moves the expiry to the past, which ends a wait already started and makes one
  // not yet started end at once; registering before the flag is read loses no stop.
  const auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto timer = std::make_shared<asio::steady_timer>(strand, d);
  auto unregister = signal.on_fire([timer, strand] {
    asio::post(strand, [timer] { timer->expires_at(steady_clock::time_point::min()); });
  });
  if (!signal.cancelled()) {
    co_await asio::co_spawn(
        strand,
        [timer]() -> Task<void> {
          boost::system::error_code ec;
          co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
        },
        asio::use_awaitable);
  }
  unregister();
  co_return signal.cancelled();
}

Task<Result<std::vector<ports::BusyRow>, BusyError>> query_busy(BusySyncRunState& c,
                                                                std::string sql) {
  auto held = co_await busy_request_permit().lock();
  co_return co_await c.busy->query(c.login, std::move(sql));
}

Task<Result<std::optional<std::string>, BusyError>> fetch_busy_voucher(BusySyncRunState& c,
                                                                       std::int64_t code) {
  auto held = co_await busy_request_permit().lock();
  co_return co_await c.busy->voucher(c.login, code);
}

Task<Result<void, BusyError>> probe_busy(BusySyncRunState& c) {
  auto held = co_await busy_request_permit().lock();
  co_return co_await c.busy->probe(c.login.port);
}

Task<ports::BusyDetection> detect_busy(BusySyncRunState& c) {
  auto held = co_await busy_request_permit().lock();
  co_return co_await c.busy->detect();
}

Task<BusyStep<std::vector<ports::BusyRow>>> query_busy_with_waits(BusySyncRunState& c,
                                                                  std::string sql) {
  co_return co_await guarded<std::vector<ports::BusyRow>>(
      c, [&]() { return query_busy(c, sql); }, false, nullptr);
}

Task<BusyStep<BusyVoucherAnswer>> guarded_voucher(BusySyncRunState& c, std::int64_t code) {
  std::optional<BusyError> not_given;
  auto xml = co_await guarded<std::optional<std::string>>(
      c, [&]() { return fetch_busy_voucher(c, code); }, true, &not_given);
  if (!xml) co_return std::unexpected(xml.error());
  co_return BusyVoucherAnswer{std::move(*xml), std::move(not_given)};
}

std::string busy_company_key_from_rows(const std::vector<ports::BusyRow>& rows) {
  std::optional<BusyDateTime> earliest;
  for (const auto& r : rows) {
    auto v = busy_column(r, "CreationTime");
    if (!v) continue;
    auto t = parse_busy_datetime(*v);
    if (t && (!earliest || *t < *earliest)) earliest = t;
  }
  if (earliest) {
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(earliest->time_of_day);
    const auto h = secs.count() / 3600, m = (secs.count() / 60) % 60, s = secs.count() % 60;
    std::string d = format_busy_date(earliest->date);
    char buf[32];
    std::snprintf(buf, sizeof buf, "ct-%s%s%s%02lld%02lld%02lld", d.substr(0, 4).c_str(),
                  d.substr(5, 2).c_str(), d.substr(8, 2).c_str(), static_cast<long long>(h),
                  static_cast<long long>(m), static_cast<long long>(s));
    return buf;
  }
  std::vector<std::string> lines;
  for (const auto& r : rows) {
    auto code = r.find("Code");
    auto name = r.find("Name");
    lines.push_back((code == r.end() ? std::string() : code->second) + ":" +
                    (name == r.end() ? std::string() : name->second));
  }
  std::sort(lines.begin(), lines.end());
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) joined += '\n';
    joined += lines[i];
  }
  return "nm-" + fnv_hex(joined);
}

Task<Result<std::string, BusyError>> read_company_key(BusySyncRunState& c) {
  auto rows =
      co_await query_busy(c, "select Code, Name, CreationTime from Master1 where MasterType=1");
  if (!rows) co_return std::unexpected(rows.error());
  co_return busy_company_key_from_rows(*rows);
}

Task<BusyStepOutcome> check_open_company(BusySyncRunState& c, bool check_year) {
  auto rows = co_await query_busy_with_waits(
      c, "select Code, Name, CreationTime from Master1 where MasterType=1");
  if (!rows) co_return std::unexpected(rows.error());
  if (busy_company_key_from_rows(*rows) != c.company_key) {
    auto d = co_await detect_busy(c);
    BusyMismatchFacts facts{busy_open_company(d, c.login.port), d.open_windows, c.login.port};
    co_return std::unexpected(BusyStop::stopped(
        "The company open in Busy changed, so the sync stopped. " +
        busy_mismatch_text(c.company_name, facts) + " Nothing from the other company was sent."));
  }
  if (!check_year) co_return BusyStepOutcome{};
  auto counts = co_await query_busy_with_waits(
      c, "select count(*) as Cnt, min([Date]) as FirstDate, max([Date]) as LastDate from Tran1");
  if (!counts) co_return std::unexpected(counts.error());
  // A count Busy gave no row or no number for says nothing about the year: the reply could not
  // be read.
  const auto vouchers = counts->empty() ? std::nullopt : busy_column_int(counts->front(), "Cnt");
  if (!vouchers)
    co_return std::unexpected(
        BusyStop::failed(busy_sync_stop_text(BusyError::unreadable("a count could not be read"))));
  bool wrong = false;
  const auto& row = counts->front();
  auto first = row_date(row, "FirstDate");
  auto last = row_date(row, "LastDate");
  if (first && !in_financial_year(*first, c.year_from)) wrong = true;
  if (last && !in_financial_year(*last, c.year_from)) wrong = true;
  if (*vouchers == 0 && (c.expected_vouchers > 0 || c.vouchers_listed > 0)) wrong = true;
  if (wrong)
    co_return std::unexpected(BusyStop::stopped(
        "The financial year open in Busy changed while Quorvane was reading it, so the sync "
        "stopped. Nothing read after the change was sent. Keep " +
        c.company_name + " open in the same year in Busy and sync again."));
  co_return BusyStepOutcome{};
}

Task<BusyStepOutcome> recheck_company_and_commit(BusySyncRunState& c) {
  auto ok = co_await check_open_company(c, true);
  if (ok) {
    c.hand.checked = c.hand.records.size();
    c.pending.checked = c.pending.records.size();
    c.fetches_since_check = 0;
  }
  co_return ok;
}

}  // namespace qx::app
