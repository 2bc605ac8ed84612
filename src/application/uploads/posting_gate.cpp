/*
 * Decides whether a push may go ahead, by keeping short-lived answers about Tally in the shared
 * `PostingState` and reading Tally again when they are missing or stale. A push passes the gate to
 * learn the open company's name, takes a slot so that one document is not posted twice at once,
 * and then looks in an index of the year's vouchers for one already there. That index, the ledger
 * names and the numbering methods are cached per company, so the name from the gate is the key to
 * the later steps. Failed reads mostly come back as errors or as an unknown answer, kept apart
 * from "not found", because a caller may post or forget a voucher on the strength of the latter.
 * The session reset drops these answers together, so the next push starts from fresh reads.
 */
#include "application/uploads/posting_gate.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <charconv>

#include "application/error_mappings.hpp"
#include "application/named_errors.hpp"
#include "common/text/ascii.hpp"
#include "common/text/unicode_case.hpp"
#include "common/text/white_space.hpp"
#include "telemetry/log.hpp"

namespace qx::app::uploads {
namespace {

constexpr std::string_view kTarget = "qx_push";
constexpr auto kGatePassFor = std::chrono::seconds(60);
constexpr auto kGateAnswerFor = std::chrono::seconds(2);
constexpr auto kNamesFor = std::chrono::seconds(900);
constexpr auto kSlotPoll = std::chrono::milliseconds(250);

// fresh_within: stored less than `limit` whole seconds ago. The clock is the wall clock: a
// stored time later than now (the clock was set back) counts as stale, so the gate and the
// ledger names are read again rather than trusted until the clock catches up.
bool fresh_within(ports::UtcTime stored, ports::UtcTime now, std::chrono::seconds limit) {
  // Without this test a future `stored` would give a negative age, which is below every limit, and
  // the value would stay fresh until the clock caught up.
  if (now < stored) return false;
  // The cast drops the fraction, so with a limit of 2 s an age of 1.9 s counts as 1 and is fresh,
  // while 2.0 s is already stale.
  return std::chrono::duration_cast<std::chrono::seconds>(now - stored) < limit;
}

// gate_check_due: no gate pass is recorded, or the recorded one is 60 s old or more (a pass
// later than the clock's now counts as due too).
bool gate_check_due(const Guarded<PostingState>& posting, ports::UtcTime now) {
  // Only looks; the pass is recorded separately once the confirmation has succeeded, so a failed
  // one leaves the check due.
  return posting.with([&](const PostingState& p) {
    return !p.gate_passed_at || !fresh_within(*p.gate_passed_at, now, kGatePassFor);
  });
}

void record_gate_passed(Guarded<PostingState>& posting, ports::UtcTime at) {
  posting.with([&](PostingState& p) { p.gate_passed_at = at; });
}

// store_gate_answer / recent_gate_answer: the company open in Tally as the gate last read it,
// trusted for 2 s.
void store_gate_answer(Guarded<PostingState>& posting, std::string name, ports::UtcTime at) {
  posting.with([&](PostingState& p) { p.gate_answer = std::pair{at, std::move(name)}; });
}

std::optional<std::string> recent_gate_answer(const Guarded<PostingState>& posting,
                                              ports::UtcTime now) {
  return posting.with([&](const PostingState& p) -> std::optional<std::string> {
    if (p.gate_answer && fresh_within(p.gate_answer->first, now, kGateAnswerFor))
      return p.gate_answer->second;
    return std::nullopt;
  });
}

using Numbering = std::map<std::string, std::string>;

// cached_voucher_type_numbering / cache_voucher_type_numbering: a Tally company's numbering
// methods by voucher type, read once per company and push session.
std::shared_ptr<const Numbering> cached_voucher_type_numbering(const Guarded<PostingState>& posting,
                                                               const std::string& company) {
  // Null means not read yet, which differs from an empty map: that counts as read and stops a
  // further request. There is no age limit here, unlike the ledger names.
  return posting.with([&](const PostingState& p) -> std::shared_ptr<const Numbering> {
    auto it = p.voucher_numbering.find(company);
    return it == p.voucher_numbering.end() ? nullptr : it->second;
  });
}

void cache_voucher_type_numbering(Guarded<PostingState>& posting, const std::string& company,
                                  std::shared_ptr<const Numbering> numbering) {
  posting.with([&](PostingState& p) { p.voucher_numbering[company] = std::move(numbering); });
}

// cached_company_name_set / cache_company_name_set: a Tally company's ledger names, lower-cased,
// trusted for 900 s.
std::shared_ptr<const std::set<std::string>> cached_company_name_set(
    const Guarded<PostingState>& posting, const std::string& company, ports::UtcTime now) {
  // Hands out a shared pointer to a const set, so a caller keeps its snapshot across a `co_await`
  // even if a reset clears the cache meanwhile.
  return posting.with([&](const PostingState& p) -> std::shared_ptr<const std::set<std::string>> {
    auto it = p.ledger_names.find(company);
    if (it == p.ledger_names.end() || !fresh_within(it->second.read_at, now, kNamesFor))
      return nullptr;
    return it->second.names;
  });
}

void cache_company_name_set(Guarded<PostingState>& posting, const std::string& company,
                            std::shared_ptr<const std::set<std::string>> names, ports::UtcTime at) {
  posting.with([&](PostingState& p) { p.ledger_names[company] = {at, std::move(names)}; });
}

// Suspends only this coroutine; the executor's thread stays free for other work during the wait.
Task<void> sleep_for(std::chrono::milliseconds d) {
  const auto ex = co_await boost::asio::this_coro::executor;
  boost::asio::steady_timer timer(ex, d);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

}  // namespace

// Accepts exactly the ten-character form YYYY-MM-DD. "2024-02-29" is read, "2023-02-29" is refused
// by `ok()`, and "2024-2-29" fails on its length.
std::optional<ports::Date> read_iso_date(std::string_view t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  int y = 0;
  unsigned m = 0;
  unsigned d = 0;
  auto num = [&](std::size_t at, std::size_t n, auto& v) {
    auto [end, ec] = std::from_chars(t.data() + at, t.data() + at + n, v);
    // `from_chars` stops quietly at the first non-digit, so the end must be checked too; otherwise
    // "2024-1x-05" would pass as month 1.
    return ec == std::errc() && end == t.data() + at + n;
  };
  if (!num(0, 4, y) || !num(5, 2, m) || !num(8, 2, d)) return std::nullopt;
  const ports::Date date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
  if (!date.ok()) return std::nullopt;
  return date;
}

namespace {

// A financial year is named by the calendar year it starts in: 2024 runs from 2024-04-01 to
// 2025-03-31.
ports::Date year_start(int year) {
  return {std::chrono::year{year}, std::chrono::April, std::chrono::day{1}};
}
ports::Date year_end(int year) {
  return {std::chrono::year{year + 1}, std::chrono::March, std::chrono::day{31}};
}

std::string upper(std::string t) {
  for (auto& c : t) c = text::ascii_upper(c);
  return t;
}

// Reads without looking in the cache, so callers wanting kept answers must check it first. A
// successful read replaces the kept index, which means a forced read also serves later cached
// lookups; a failed one leaves the cache as it was.
Task<Result<std::shared_ptr<const DayBookIndex>, ports::TallyError>> read_year_index(
    const AppState& state, const std::string& company, int year) {
  auto rows =
      co_await state.tally->pull_vouchers_between(company, year_start(year), year_end(year));
  if (!rows) co_return fail(std::move(rows).error());
  auto built = std::make_shared<const DayBookIndex>(index_day_book_vouchers(*rows));
  QX_INFO(kTarget, "indexed Tally vouchers for the push pre-flight", {"company", company},
          {"fy", year}, {"vouchers", static_cast<std::int64_t>(rows->size())},
          {"marked", static_cast<std::int64_t>(built->markers.size())});
  store_voucher_index(state, company, year, built);
  co_return built;
}

}  // namespace

// Turns a Tally failure into a message for the user, falling back to the error's own display text
// when Tally's words are blank.
std::string tally_error_text(const ports::TallyError& error) {
  using K = ports::TallyError::Kind;
  // Only a refusal or a reply that did not parse carries Tally's own words; the text of the
  // other kinds is the address or the transport's failure.
  const bool tallys_words = error.kind() == K::Responded || error.kind() == K::XmlParse;
  if (tallys_words && !text::is_blank(error.text())) return std::string(text::trim(error.text()));
  if (error.kind() == K::NotReachable)
    return "Tally is not answering on " + error.text() +
           ". Check that Tally is running with the company open, then try again.";
  return error.display();
}

// True when the error does not prove that nothing was posted, such as a connection lost after the
// request went out. A caller must not treat such a failure as a plain refusal and simply send the
// voucher again, or it could end up in Tally twice.
bool tally_may_have_saved(const ports::TallyError& e) {
  using K = ports::TallyError::Kind;
  return e.kind() == K::NotReachable || e.kind() == K::Network || e.kind() == K::Busy ||
         e.kind() == K::Slow || e.is_unconfirmed();
}

ports::Date today_of(const AppState& state) {
  return ports::Date{std::chrono::floor<std::chrono::days>(state.clock->now())};
}

// Makes up to four checks, waiting 1, 2 and 3 s between them, so an unanswering Tally costs about
// 6 s on top of the checks themselves. Only an unreachable or busy Tally is retried; any other
// error returns at once, since waiting is not expected to change it.
Task<Result<Done, AppError>> company_gate_with_retries(const AppState& state) {
  for (int attempt = 0;; ++attempt) {
    auto gate = co_await check_company_gate(state);
    if (gate) co_return Done{};
    const AppError& e = gate.error();
    const bool retry = e.kind() == AppError::Kind::TallyUnreachable ||
                       (e.kind() == AppError::Kind::TallyProtocol && e.code() == "QX-TALLY-BUSY");
    if (!retry || attempt >= 3) co_return fail(std::move(gate).error());
    QX_WARN(kTarget, "company gate unanswered \u2014 retrying", {"attempt", attempt + 1},
            {"code", std::string(e.code())});
    co_await sleep_for(std::chrono::milliseconds(1000 * (attempt + 1)));
  }
}

// Returns the open company's name after two checks with different lifetimes. With a first push at
// 0 s, one at 1 s reuses everything, one at 30 s skips the link confirmation but runs the company
// gate and reads the name again, and one at 61 s repeats both.
Task<Result<std::string, AppError>> ensure_tally_gate(const AppState& state) {
  // Comes before the cached answers, so that a name kept from a moment ago cannot let a push
  // through while the link is changing.
  if (state.link && state.link->link_changes_in_progress.load() > 0)
    co_return fail(AppError::invalid_input(
        "QX-LINK-BUSY", "The Tally link is being changed. Try again in a moment."));
  if (gate_check_due(*state.posting, state.clock->now())) {
    QX_CO_TRY(Done confirmed, co_await confirm_link_before_posting(state));
    (void)confirmed;
    // Reached only if the confirmation succeeded, and stamped with the time after it, so the 60 s
    // do not include the wait for it.
    record_gate_passed(*state.posting, state.clock->now());
  }
  if (auto recent = recent_gate_answer(*state.posting, state.clock->now())) co_return *recent;
  QX_CO_TRY(Done gate, co_await company_gate_with_retries(state));
  (void)gate;
  auto open = co_await state.tally->current_company();
  // A failed read and a Tally with no company open end the same way: without a name there is no
  // company to post into.
  if (!open || !*open)
    co_return fail(AppError::invalid_input("QX-UPLOAD-TALLY-GATE",
                                           "Open the company in Tally before pushing."));
  std::string name = (*open)->name;
  store_gate_answer(*state.posting, name, state.clock->now());
  co_return name;
}

// Frees the key on every way out of the holder's scope, errors included. The key must be the exact
// upper-cased text that was inserted, or the erase would miss it and the document would stay
// blocked.
PostingSlot::~PostingSlot() {
  if (posting_) posting_->with([&](PostingState& p) { p.posting_slots.erase(key_); });
}

bool try_begin_posting(Guarded<PostingState>& posting, const std::string& key) {
  // The test and the claim are one `insert` inside one `with`; checking first and inserting in a
  // second call would let two posts both find the key free. The key is used as given, so direct
  // callers must upper-case it to match the waiting path.
  return posting.with([&](PostingState& p) { return p.posting_slots.insert(key).second; });
}

// Polls every 250 ms until the slot is free or the wait has run out. The slot is tried before the
// deadline is looked at, so even a zero wait gets one attempt. The caller must hold the returned
// object for as long as it is posting.
Task<Result<std::unique_ptr<PostingSlot>, AppError>> wait_for_posting_slot(const AppState& state,
                                                                           std::string key) {
  key = upper(std::move(key));
  const auto wait = state.posting->with([](const PostingState& p) { return p.slot_wait; });
  // A steady clock, so that setting the computer's time neither cuts the wait short nor stretches
  // it.
  const auto until = std::chrono::steady_clock::now() + wait;
  while (!try_begin_posting(*state.posting, key)) {
    if (std::chrono::steady_clock::now() >= until)
      co_return fail(AppError::invalid_input(
          "QX-UPLOAD-POSTING-HERE",
          "This invoice is being posted to Tally from this computer already. Check again in a "
          "few minutes."));
    co_await sleep_for(kSlotPoll);
  }
  co_return std::make_unique<PostingSlot>(state.posting, std::move(key));
}

// Answers none when the type is unknown, has no usable method or the masters could not be read.
// Names are trimmed and lower-cased both on storing and on lookup, so " Sales " finds "sales".
Task<std::optional<std::string>> voucher_type_numbering(const AppState& state,
                                                        const std::string& company,
                                                        std::string_view voucher_type) {
  auto kept = cached_voucher_type_numbering(*state.posting, company);
  if (!kept) {
    auto map = std::make_shared<Numbering>();
    auto types = co_await state.tally->pull_voucher_types(company);
    if (types) {
      for (const auto& t : *types) {
        std::optional<std::string> method;
        if (t.numbering_method && !text::is_blank(*t.numbering_method) &&
            !text::equals_ignore_ascii_case(text::trim(*t.numbering_method), "default")) {
          method = std::string(text::trim(*t.numbering_method));
        } else {
          // A blank method or "Default" says nothing by itself, so the series named "default" is
          // asked instead. If several bear that name, the last one with a method wins.
          for (const auto& s : t.series)
            if (text::equals_ignore_ascii_case(text::trim(s.name), "default") && s.method &&
                !s.method->empty())
              method = *s.method;
        }
        if (method) (*map)[text::unicode_lower(text::trim(t.name))] = *method;
      }
    } else {
      QX_WARN(kTarget, "voucher-type masters unreadable \u2014 pushing voucher numbers as before",
              {"error", types.error().display()}, {"company", company});
    }
    kept = map;
    // Stored even after a failed read: the empty map then answers none for every type of this
    // company until the session is reset, rather than asking Tally again for each voucher.
    cache_voucher_type_numbering(*state.posting, company, kept);
  }
  auto it = kept->find(text::unicode_lower(text::trim(voucher_type)));
  if (it == kept->end()) co_return std::nullopt;
  co_return it->second;
}

// The flag in the answer tells whether the names came from the cache, so a caller missing a ledger
// can ask once more with `read_again` before believing it absent. The set holds trimmed,
// lower-cased names, and lookups must fold theirs the same way.
Task<Result<LedgerNameSet, AppError>> tally_ledger_name_set(const AppState& state,
                                                            const std::string& company,
                                                            bool read_again) {
  if (!read_again)
    if (auto kept = cached_company_name_set(*state.posting, company, state.clock->now()))
      co_return LedgerNameSet{std::move(kept), true};
  auto names = co_await state.tally->pull_ledger_names(company);
  if (!names) co_return fail(tally_preflight_failed_error(names.error(), "the ledger list"));
  auto set = std::make_shared<std::set<std::string>>();
  for (const auto& n : *names) set->insert(text::unicode_lower(text::trim(n)));
  std::shared_ptr<const std::set<std::string>> shared = set;
  cache_company_name_set(*state.posting, company, shared, state.clock->now());
  co_return LedgerNameSet{std::move(shared), false};
}

// Takes the kept index or reads the year. A failed read is an error rather than an empty index,
// which would look like a Day Book without the voucher and invite a second posting.
Task<Result<std::shared_ptr<const DayBookIndex>, AppError>> preflight_voucher_index(
    const AppState& state, const std::string& company, int year) {
  if (auto kept = cached_voucher_index(state, company, year)) co_return kept;
  auto read = co_await read_year_index(state, company, year);
  if (!read) {
    QX_WARN(kTarget, "could not read Tally vouchers for the push pre-flight - nothing sent",
            {"error", read.error().display()}, {"company", company}, {"fy", year});
    co_return fail(tally_preflight_failed_error(read.error(), "the Day Book"));
  }
  co_return std::move(*read);
}

// An empty optional means the year was read and nothing matched; a year that could not be read
// comes back as an error, so the two cannot be confused.
Task<Result<std::optional<DocumentMatch>, AppError>> day_book_preflight(
    const AppState& state, const std::string& company, int year, const std::string& remote_id,
    const DocumentToMatch& voucher) {
  QX_CO_TRY(auto index, co_await preflight_voucher_index(state, company, year));
  co_return match_pushed_document(*index, remote_id, voucher);
}

// Looks the marker up in the financial year of `date` and returns the GUID kept with it, or none
// if that year's index lacks it.
Task<Result<std::optional<std::string>, AppError>> find_marker_in_day_book(
    const AppState& state, const std::string& company, const std::string& marker,
    const std::string& date, bool fresh) {
  const int year = financial_year_of(date, today_of(state));
  const bool pushed = marker_pushed_since_index(state, marker);
  // An index built before this marker was pushed cannot contain it, so it is dropped to force a
  // new read; otherwise a voucher just posted would be reported as absent.
  if (pushed || fresh) forget_voucher_index(state, company, year);
  QX_CO_TRY(auto index, co_await preflight_voucher_index(state, company, year));
  // Cleared only after the read succeeded. If it failed, the function has already returned and the
  // note stays, so the next call reads again too.
  if (pushed) clear_marker_pushed(state, marker);
  auto it = index->markers.find(upper(marker));
  if (it == index->markers.end()) co_return std::optional<std::string>();
  co_return std::optional<std::string>(it->second);
}

// Gathers the markers of the current and the previous financial year; older vouchers are not
// covered, so their absence from the set proves nothing.
Task<std::optional<std::set<std::string>>> collect_day_book_markers(const AppState& state,
                                                                    const std::string& company,
                                                                    bool use_cached) {
  const ports::Date today = local_date(state.clock->now());
  int current = static_cast<int>(today.year());
  // January to March belong to the year before: in February 2025 `current` becomes 2024, and the
  // years read are 2024 and 2023.
  if (static_cast<unsigned>(today.month()) <= 3) --current;
  std::set<std::string> markers;
  for (int year : {current, current - 1}) {
    std::shared_ptr<const DayBookIndex> index;
    if (use_cached) index = cached_voucher_index(state, company, year);
    if (!index) {
      auto read = co_await read_year_index(state, company, year);
      if (!read) {
        QX_WARN("qx_app", "could not read Tally vouchers to check which are still there",
                {"error", read.error().display()}, {"company", company}, {"fy", year});
        // One unreadable year voids the whole answer, since a partial set would make that year's
        // vouchers look deleted.
        co_return std::nullopt;
      }
      index = std::move(*read);
    }
    for (const auto& [marker, guid] : index->markers) markers.insert(marker);
  }
  co_return markers;
}

// Runs the company gate directly, without the link confirmation or the 2 s answer that a push
// uses, and bypasses the kept indexes, so that vouchers deleted in Tally since the last read are
// noticed.
Task<Result<std::set<std::string>, AppError>> day_book_presence_set(const AppState& state) {
  QX_CO_TRY(Done gate, co_await check_company_gate(state));
  (void)gate;
  auto open = co_await state.tally->current_company();
  if (!open || !*open)
    co_return fail(AppError::invalid_input("QX-UPLOAD-TALLY-GATE",
                                           "Open the company in Tally to check its vouchers."));
  auto set = co_await collect_day_book_markers(state, (*open)->name, false);
  if (!set)
    co_return fail(AppError::invalid_input("QX-UPLOAD-TALLY-UNCONFIRMED",
                                           "Could not read Tally's vouchers to check them."));
  co_return std::move(*set);
}

// Looks for the number within seven days either side of the date: for 2024-04-03 that is
// 2024-03-27 to 2024-04-10, across the year end if need be. Apart from surrounding spaces the
// number must match exactly. An unreadable date or a failed request gives `Unknown`, which must
// not be taken for `NotFound`.
Task<Probe> probe_voucher_number(const AppState& state, const std::string& company,
                                 std::string number, const std::string& date) {
  const std::string want(text::trim(number));
  auto day = read_iso_date(date);
  if (!day) co_return Probe::Unknown;
  const auto mid = std::chrono::sys_days{*day};
  const ports::Date from{mid - std::chrono::days{7}};
  const ports::Date to{mid + std::chrono::days{7}};
  auto rows = co_await state.tally->pull_vouchers_between(company, from, to);
  if (!rows) co_return Probe::Unknown;
  for (const auto& v : *rows)
    if (!v.is_cancelled && v.voucher_number && text::trim(*v.voucher_number) == want)
      co_return Probe::Found;
  co_return Probe::NotFound;
}

// Posting slots are deliberately not among what is cleared: a post still running keeps its claim,
// and its document cannot be started a second time by a reset.
void uploads_push_session_reset(const AppState& state) {
  const auto now = state.clock->now();
  state.posting->with([&](PostingState& p) {
    p.gate_passed_at.reset();
    p.gate_answer.reset();
    p.prefetched_invoices.clear();
    p.companies_read_back.clear();
    p.scheme_questions.clear();
    p.cached_parties.clear();
    p.voucher_indexes.clear();
    p.ledger_names.clear();
    p.voucher_numbering.clear();
    p.push_started_at = now;
  });
  // The kept Tally answers go too: the reset makes the next status and connection read Tally,
  // though the push that follows makes the screens take kept answers while it is recent.
  state.link->link_status.with([](auto& kept) { kept.reset(); });
  state.link->connection.with([](auto& kept) { kept.reset(); });
}

}  // namespace qx::app::uploads
