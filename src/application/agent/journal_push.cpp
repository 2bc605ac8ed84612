/*
 * Previews a journal entry as a plan, posts a draft entry, and sends a posted one to Tally as a
 * voucher without importing it twice. Plan and push both cut the entry into the same numbered
 * legs, so the ledger a user picks for a plan line is matched to its leg by index, amount and
 * side. A push checks the entry, resolves the ledgers and takes the posting slot. Inside the slot
 * it looks in the outbox and the Day Book, claims the entry, notes its intent, imports, and queues
 * a registration. That order must hold, because each step covers a failure in the next. Amounts
 * are added and compared in whole paise.
 */
#include "application/agent/journal_push.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "application/agent/party_ledgers.hpp"
#include "application/error_mappings.hpp"
#include "application/named_errors.hpp"
#include "application/tally_link/gate.hpp"
#include "application/tally_link/settings.hpp"
#include "application/uploads/claim_renewal.hpp"
#include "application/uploads/day_book_index.hpp"
#include "application/uploads/posted_records.hpp"
#include "application/uploads/posting_gate.hpp"
#include "application/uploads/record_marker.hpp"
#include "application/uploads/registration_outbox.hpp"
#include "common/text/ascii.hpp"
#include "common/text/unicode_case.hpp"
#include "common/text/white_space.hpp"
#include "ports/naming_rules.hpp"
#include "telemetry/log.hpp"

namespace qx::app::agent {

namespace {

constexpr std::string_view kTarget = "qx_push";
constexpr std::string_view kChanged =
    "This journal entry changed after you opened it. Close this window, open it again and check "
    "the ledgers.";
constexpr std::string_view kNoLines =
    "This journal entry has no lines, so there is nothing to send.";

// One error code serves several reasons an entry cannot go as it stands, such as its currency, a
// missing date or a negative line; the text tells them apart.
AppError unbalanced(std::string_view detail) {
  return AppError::invalid_input("QX-AGENT-JOURNAL-UNBALANCED", detail);
}

// Both sides of a comparison must pass through this, so that " Cash" and "cash" count as one
// ledger.
std::string key_of(std::string_view name) { return text::unicode_lower(text::trim(name)); }

// tally_name: Tally's spelling of a name, matched trimmed and lower-cased.
std::optional<std::string> tally_name(const std::vector<std::string>& names,
                                      std::string_view want) {
  const std::string k = key_of(want);
  // The first match wins, and the listed spelling is returned instead of the wanted one, so the
  // voucher carries the name as Tally has it.
  for (const auto& n : names)
    if (key_of(n) == k) return n;
  return std::nullopt;
}

// The sign is printed apart from the digits: -5 paise gives "-0.05", where dividing the signed
// value would lose the minus in a whole part of 0.
std::string rupees_text(std::int64_t paise) {
  const bool negative = paise < 0;
  // Converting to unsigned before negating keeps the lowest 64-bit value from overflowing.
  const auto abs =
      negative ? -static_cast<unsigned long long>(paise) : static_cast<unsigned long long>(paise);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%llu.%02llu", negative ? "-" : "", abs / 100, abs % 100);
  return buf;
}

// For display and for the voucher only; sums stay in paise.
double rupees(std::int64_t paise) { return static_cast<double>(paise) / 100.0; }

// Returns a reference into entry, so entry must outlive it. The value may be null or some other
// non-array, which callers test before they walk it.
const Json& lines_of(const Json& entry) {
  // Static, so the reference handed back for a missing list stays valid after the return.
  static const Json kNone = nullptr;
  if (!entry.is_object()) return kNone;
  auto it = entry.find("journal_entry_line_items");
  return it == entry.end() ? kNone : *it;
}

// Takes a four-digit year and a month and day of one or two digits, with nothing after them, so
// "2026-08-21T00:00" fails on its day part. The out value may be written even when the answer is
// false.
bool parse_iso(std::string_view t, std::chrono::year_month_day& out) {
  int y = 0;
  unsigned m = 0;
  unsigned d = 0;
  auto num = [&](std::string_view part, auto& v, std::size_t min, std::size_t max) {
    if (part.size() < min || part.size() > max) return false;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
    // The number must fill the whole part, because from_chars by itself would accept "2x" as 2.
    return ec == std::errc() && end == part.data() + part.size();
  };
  auto a = t.find('-');
  if (a == std::string_view::npos) return false;
  auto b = t.find('-', a + 1);
  if (b == std::string_view::npos) return false;
  if (!num(t.substr(0, a), y, 4, 4) || !num(t.substr(a + 1, b - a - 1), m, 1, 2) ||
      !num(t.substr(b + 1), d, 1, 2))
    return false;
  out = std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d};
  // Rejects dates that parse but do not exist, such as 30 February.
  return out.ok();
}

std::string iso_text(std::chrono::year_month_day d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()),
                static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
  return buf;
}

// parse_month_day_year: "Aug 21, 2026" (a month's name or its three letters, any case).
std::optional<std::chrono::year_month_day> parse_month_day_year(std::string_view t) {
  static constexpr std::string_view kMonths[] = {"january",   "february", "march",    "april",
                                                 "may",       "june",     "july",     "august",
                                                 "september", "october",  "november", "december"};
  auto space = t.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::string month = text::ascii_lower(t.substr(0, space));
  unsigned m = 0;
  // Only the full name or exactly three letters match: "aug" gives 8, while "sept" matches
  // nothing.
  for (unsigned i = 0; i < 12; ++i)
    if (month == kMonths[i] || (month.size() == 3 && kMonths[i].starts_with(month))) m = i + 1;
  if (m == 0) return std::nullopt;
  std::string_view rest = text::trim_ascii(t.substr(space + 1));
  auto comma = rest.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view day = text::trim_ascii(rest.substr(0, comma));
  std::string_view year = text::trim_ascii(rest.substr(comma + 1));
  unsigned d = 0;
  int y = 0;
  auto [e1, c1] = std::from_chars(day.data(), day.data() + day.size(), d);
  auto [e2, c2] = std::from_chars(year.data(), year.data() + year.size(), y);
  // Both numbers must use up their text. The day's range is left to the calendar check below,
  // which knows the length of each month.
  if (c1 != std::errc() || e1 != day.data() + day.size() || day.empty() || day.size() > 2 ||
      c2 != std::errc() || e2 != year.data() + year.size() || year.size() != 4)
    return std::nullopt;
  std::chrono::year_month_day out =
      std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d};
  if (!out.ok()) return std::nullopt;
  return out;
}

}  // namespace

// Turns rupees into whole paise without ever failing: NaN becomes 0, and values beyond the 64-bit
// range, infinity included, stop at its ends.
std::int64_t to_paise(double rupees_value) {
  if (std::isnan(rupees_value)) return 0;
  // Rounding is needed because 0.29 * 100 comes out just under 29 in binary floating point, and a
  // plain cast would give 28 paise.
  const double p = std::round(rupees_value * 100.0);  // std::round: halves away from zero
  // Converting a double outside the integer's range is undefined, so the limits are tested before
  // the cast.
  if (p >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (p <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(p);
}

// Reads an amount given as a number or as text. A missing key, another type or unreadable text
// counts as 0, and journal_legs makes no leg from that.
double line_amount(const Json& line, std::string_view key) {
  if (!line.is_object()) return 0;
  auto it = line.find(key);
  if (it == line.end()) return 0;
  if (it->is_number()) return it->get<double>();
  if (!it->is_string()) return 0;
  std::string t;
  // Dropping the commas lets grouped text through: "1,23,456.50" is read as 123456.5.
  for (char c : text::trim(it->get_ref<const std::string&>()))
    if (c != ',') t += c;
  double out = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
  // A partly read text such as "500 Dr" counts as 0, not as 500.
  if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return 0;
  return out;
}

// Splits the entry into one leg per non-zero side. Both the plan and the push depend on this
// order, since a ledger choice names its leg by position in this list.
std::vector<JournalLeg> journal_legs(const Json& entry) {
  std::vector<JournalLeg> legs;
  const Json& lines = lines_of(entry);
  if (!lines.is_array()) return legs;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto debit = to_paise(line_amount(lines[i], "debit_amount"));
    const auto credit = to_paise(line_amount(lines[i], "credit_amount"));
    if (debit >= 1) legs.push_back({debit, true, i});
    if (credit >= 1) legs.push_back({credit, false, i});
  }
  return legs;
}

// Tries the ISO field, then the display field read as ISO, then the display field as a month name
// with day and year. An unusable ISO field falls through to the next attempt, and no usable date
// gives nullopt.
std::optional<std::string> journal_date_text(const Json& entry) {
  std::chrono::year_month_day d{};
  if (auto iso = field_text(entry, "journal_date_iso"); iso && parse_iso(*iso, d)) return iso;
  auto text_date = field_text(entry, "journal_date");
  if (!text_date) return std::nullopt;
  if (parse_iso(*text_date, d)) return text_date;
  std::string t = *text_date;
  // Each suffix includes the comma, so "August 21st, 2026" becomes "August 21, 2026" while the
  // "st" inside "August" is left alone.
  for (std::string_view suffix : {"st,", "nd,", "rd,", "th,"}) {
    for (auto at = t.find(suffix); at != std::string::npos; at = t.find(suffix, at))
      t.replace(at, suffix.size(), ",");
  }
  auto parsed = parse_month_day_year(t);
  if (!parsed) return std::nullopt;
  return iso_text(*parsed);
}

std::string journal_refusal_text(std::string_view status) {
  if (status == "draft")
    return "This journal entry is a draft in Quorvane. Post it to your books first.";
  if (status == "pending")
    return "This journal entry is still pending in Quorvane. Post it to your books first.";
  if (status == "cancelled") return "This journal entry was cancelled, so it can't go to Tally.";
  return "This journal entry is " + std::string(status) + " in Quorvane, so it can't go to Tally.";
}

// Built from the id alone, so every attempt at one entry yields the same marker. The Day Book
// search, the voucher's remote id and the posting slot rely on that.
std::string journal_marker(std::int64_t id) { return "QX-JE-" + std::to_string(id); }

// The marker leads the narration whether or not there are notes: for entry 42 with the notes
// "Rent", the text starts "QX-JE-42 | Rent".
std::string journal_narration(std::int64_t id, const std::optional<std::string>& notes) {
  if (notes) return journal_marker(id) + " | " + *notes + " (VaspAuditor)";
  return journal_marker(id) + " | (VaspAuditor)";
}

// A missing status becomes an empty string, which matches neither "posted" nor "draft", so such an
// entry is neither sent nor posted.
std::string journal_status(const Json& entry) {
  return text::unicode_lower(field_text(entry, "status").value_or(""));
}

// Builds the preview and does not fail. An entry that cannot be sent still gets its lines, with
// the reason in refusal, and an empty list of names only means no ledger is suggested.
JournalPlan build_journal_plan(std::int64_t id, const Json& entry,
                               const std::vector<std::string>& names) {
  JournalPlan plan;
  plan.journal_entry_id = id;
  plan.number = field_text(entry, "journal_number");
  plan.date = journal_date_text(entry);
  plan.narration = field_text(entry, "notes");
  plan.status = journal_status(entry);
  plan.postable = plan.status == "posted";
  if (!plan.postable) plan.refusal = journal_refusal_text(plan.status);
  const Json& lines = lines_of(entry);
  std::int64_t debit_paise = 0;
  std::int64_t credit_paise = 0;
  std::uint32_t index = 0;
  // Each leg becomes one plan line, and its index is what a later push request must send back with
  // the chosen ledger.
  for (const auto& leg : journal_legs(entry)) {
    const Json& line = lines[leg.line];
    auto party = party_ref_from_json(line);
    std::optional<std::string> remembered;
    // An earlier ledger choice is looked up only for account lines. It counts only if Tally still
    // lists that ledger; otherwise the line falls back to a match by account name.
    if (!party) {
      if (auto last = field_text(line, "tally_ledger_name")) remembered = tally_name(names, *last);
    }
    JournalPlanLine out;
    out.index = index;
    index = index == UINT32_MAX ? index : index + 1;
    out.side = leg.debit ? "debit" : "credit";
    out.amount_paise = leg.paise;
    out.amount = rupees(leg.paise);
    out.account_name = field_text(line, "account_name").value_or("");
    if (party) {
      out.party =
          JournalPlanParty{std::string(party_kind_text(party->kind)), party->id, party->name};
      out.group_hint = std::string(party_group(party->kind));
    }
    out.description = field_text(line, "description");
    // The flag lets a ledger chosen before be told apart from one that merely has the same name as
    // the party or account.
    if (remembered) {
      out.suggested_ledger = remembered;
      out.remembered = true;
    } else {
      out.suggested_ledger = tally_name(names, party ? party->name : out.account_name);
    }
    out.account_group = field_text(line, "account_group");
    out.account_type = field_text(line, "account_type");
    (leg.debit ? debit_paise : credit_paise) += leg.paise;
    plan.lines.push_back(std::move(out));
  }
  plan.total_debit = rupees(debit_paise);
  plan.total_credit = rupees(credit_paise);
  // Compared as integers, so many small amounts cannot show a false difference as sums of doubles
  // could.
  plan.balanced = debit_paise == credit_paise;
  return plan;
}

// Returns the first reason against sending, or the legs and header values the voucher is built
// from. It needs only the entry, so agent_push_journal can run it before contacting Tally.
Result<JournalCheck, AppError> check_journal_for_push(const Json& entry, std::int64_t) {
  const std::string status = journal_status(entry);
  if (status != "posted")
    return fail(
        AppError::invalid_input_with("QX-AGENT-JOURNAL-DRAFT", journal_refusal_text(status)));
  // An entry without a currency is taken to be in rupees.
  const std::string currency = field_text(entry, "currency").value_or("INR");
  if (currency.size() != 3 || text::ascii_lower(currency) != "inr")
    return fail(unbalanced("Tally takes this in rupees only. This entry is in another currency."));
  auto date = journal_date_text(entry);
  if (!date)
    return fail(
        unbalanced("This journal entry has no date. Add one in Quorvane, then send it again."));
  const Json& lines = lines_of(entry);
  if (!lines.is_array() || lines.empty()) return fail(unbalanced(kNoLines));
  // Negative amounts have to be caught on the lines, because journal_legs drops them. Debits of
  // 100 and -20 against a credit of 100 would otherwise leave two legs that seem to balance.
  for (const auto& line : lines) {
    if (line_amount(line, "debit_amount") < 0 || line_amount(line, "credit_amount") < 0)
      return fail(
          unbalanced("A line of this entry has a negative amount, so it can't go to Tally."));
  }
  JournalCheck check;
  check.legs = journal_legs(entry);
  // Lines may exist and still give no leg, when all their amounts are zero or unreadable.
  if (check.legs.empty()) return fail(unbalanced(kNoLines));
  std::int64_t debits = 0;
  std::int64_t credits = 0;
  for (const auto& leg : check.legs) (leg.debit ? debits : credits) += leg.paise;
  if (debits != credits) {
    return fail(AppError::invalid_input_with(
        "QX-AGENT-JOURNAL-UNBALANCED", "This entry doesn't balance (debits " + rupees_text(debits) +
                                           ", credits " + rupees_text(credits) +
                                           "), so it can't go to Tally."));
  }
  check.date = std::move(*date);
  check.number = field_text(entry, "journal_number");
  check.notes = field_text(entry, "notes");
  check.voucher_type = std::string(
      ports::tally_voucher_type_for_kind(field_text(entry, "voucher_type").value_or("")));
  return check;
}

// Pairs each leg with the user's choice and with Tally's spelling of that ledger. Lines without a
// ledger and names Tally lacks are collected over the whole list so that one message names them
// all, while a changed amount or side ends the work at once.
Result<std::vector<ResolvedLeg>, AppError> resolve_ledger_choices(
    const std::vector<JournalLeg>& legs, const std::vector<JournalLedgerChoice>& choices,
    const std::vector<std::string>& names) {
  std::vector<ResolvedLeg> resolved;
  std::vector<std::size_t> unchosen;
  std::vector<std::string> missing;
  for (std::size_t i = 0; i < legs.size(); ++i) {
    const JournalLedgerChoice* choice = nullptr;
    for (const auto& c : choices) {
      // The first choice for an index is used, and choices that match no leg are ignored.
      if (c.index == i) {
        choice = &c;
        break;
      }
    }
    const std::string ledger = choice ? std::string(text::trim(choice->ledger)) : std::string();
    if (!choice || ledger.empty()) {
      // Shown counting from 1: if legs 0 and 2 have no ledger, the message says "1, 3".
      unchosen.push_back(i + 1);
      continue;
    }
    const std::string side = text::ascii_lower(choice->side);
    // The choice repeats the amount and side the user saw. If the plan showed a debit of 50000
    // paise and the leg is now 52000, the ledger was picked for a different entry, so the push
    // stops.
    if (choice->amount_paise != legs[i].paise || side != (legs[i].debit ? "debit" : "credit"))
      return fail(AppError::invalid_input("QX-AGENT-JOURNAL-CHANGED", kChanged));
    if (auto found = tally_name(names, ledger)) {
      resolved.push_back({*found, legs[i].paise, legs[i].debit});
    } else if (!tally_name(missing, ledger)) {
      // A name used on several lines is listed once, even when its case differs.
      missing.push_back(ledger);
    }
  }
  // Lines without a choice are reported ahead of unknown names, so the user may meet the second
  // message only after settling the first.
  if (!unchosen.empty()) {
    std::string list;
    for (auto n : unchosen) list += (list.empty() ? "" : ", ") + std::to_string(n);
    return fail(AppError::invalid_input_with(
        "QX-AGENT-JOURNAL-LEDGER-MISSING",
        "Choose a Tally ledger for line " + list + " before sending."));
  }
  if (!missing.empty()) {
    std::string list;
    for (const auto& n : missing) list += (list.empty() ? "\"" : ", \"") + n + "\"";
    return fail(AppError::invalid_input_with(
        "QX-AGENT-JOURNAL-LEDGER-MISSING",
        "Tally has no ledger called " + list + ". Pick another or create it, then send again."));
  }
  // With both lists empty, every leg has its resolved partner at the same position, which
  // agent_push_journal relies on when it saves the choices.
  return resolved;
}

// Plan, post and push each read the entry anew, so a push works on its present content and not on
// what the plan showed. The token is left in guard because callers use it again.
Task<Result<Json, AppError>> fetch_journal_entry(const AppState& state, const AgentCompany& guard,
                                                 std::int64_t id) {
  auto entry = co_await state.agent->journal_entry_read(guard.token, guard.company_id, id);
  if (!entry) co_return fail(app_error_from_uploads(std::move(entry).error()));
  co_return std::move(*entry);
}

void note_push_began(const AppState& state) {
  note_upload_push_began(*state.posting, state.clock->now());
}

// Takes its strings by value, so they stay in the coroutine's frame while the search is awaited.
// The result holds a value when the marker was found.
Task<Result<std::optional<std::string>, AppError>> find_marker_in_day_book(
    const AppState& state, std::string company, std::string marker, std::string date, bool fresh) {
  co_return co_await uploads::find_marker_in_day_book(state, company, marker, date, fresh);
}

namespace {

// Filled once per push and then shared by reference, so the outbox lookup, the Day Book search,
// the claim, the intent and the registration all speak of the same entry.
struct PushFacts {
  std::int64_t company_id = 0;
  std::string record_id;
  std::string marker;
  std::string tally_company;
  std::string date;
  std::string voucher_type;
};

// Ends a push whose voucher is already in the Day Book: nothing is imported, and only the missing
// registration is queued. A failure to queue shows in the result's notice and not as an error.
Task<JournalPushResult> register_linked_journal(const AppState& state, const PushFacts& f,
                                                std::string guid) {
  uploads::PendingRegistration e;
  e.company_id = f.company_id;
  e.resource_type = "journal_entry";
  e.record_id = f.record_id;
  e.remote_id = f.marker;
  e.tally_company = f.tally_company;
  e.date = f.date;
  // The marker can be found without a GUID; the field then stays unset instead of holding an empty
  // text.
  if (!guid.empty()) e.known_guid = std::move(guid);
  const auto queued = co_await uploads::enqueue_registration(state, std::move(e));
  QX_INFO(kTarget, "journal entry already in Tally - linked, not pushed again",
          {"journal", f.record_id}, {"company_id", f.company_id});
  co_return JournalPushResult{"linked", commands::unsaved_post_notice(queued, {})};
}

// Runs detached from the push, so it owns copies of what it needs. If the report cannot be sent,
// that is only logged.
Task<void> report_journal_failure(AppStatePtr state, AgentCompany guard, std::string record_id,
                                  std::string code, std::string message) {
  std::string device = co_await ensure_machine_id(*state);
  ports::PushFailureReport report{.resource_type = "JournalEntry",
                                  .record_id = record_id,
                                  .code = std::move(code),
                                  .message = std::move(message),
                                  .device_id = std::move(device)};
  auto sent = co_await state->uploads->report_push_failure(guard.token, guard.company_id,
                                                           std::move(report));
  if (!sent)
    QX_WARN(kTarget, "could not record the journal push failure with Quorvane",
            {"error", sent.error().display()}, {"journal", record_id});
}

void spawn_journal_failure_report(const AppStatePtr& state, const AgentCompany& guard,
                                  const std::string& record_id, const AppError& error,
                                  boost::asio::any_io_executor ex) {
  // Prefers the error's own detail and falls back to its display text when there is none.
  std::string message = error.has_detail() ? error.detail() : error.display();
  // Detached, so the user gets the push's error without waiting for the report to be delivered.
  boost::asio::co_spawn(ex,
                        report_journal_failure(state, guard, record_id, std::string(error.code()),
                                               std::move(message)),
                        boost::asio::detached);
}

// The outbox already holds this entry's registration.
Task<bool> waiting_in_outbox(const AppState& state, const PushFacts& f) {
  auto outbox = co_await uploads::registrations_in_view(state);
  // All three values must agree. The type text has to equal the one set when the registration is
  // queued, "journal_entry", which is not the "JournalEntry" used in claims; with a mismatch a
  // waiting entry would go unnoticed.
  for (const auto& e : outbox)
    if (e.company_id == f.company_id && e.resource_type == "journal_entry" &&
        e.record_id == f.record_id)
      co_return true;
  co_return false;
}

// send_to_tally: steps 8 to 11 of a push, inside the posting slot.
Task<Result<JournalPushResult, AppError>> send_to_tally(AppStatePtr state,
                                                        const AgentCompany& guard,
                                                        const PushFacts& f,
                                                        ports::TallyJournalVoucher voucher,
                                                        const std::optional<std::string>& numbering,
                                                        const std::string& first_ledger) {
  // Comes first because a waiting registration already proves the voucher is in Tally, and finding
  // that out needs neither Tally nor a claim.
  const bool waiting = co_await waiting_in_outbox(*state, f);
  if (waiting) {
    QX_INFO(kTarget, "this journal entry is in Tally and waiting to be registered - nothing sent",
            {"journal", f.record_id});
    co_return JournalPushResult{"already_recorded", std::nullopt};
  }
  // A failed search ends the push, since an unanswered question must not be taken for "not there".
  QX_CO_TRY(auto found,
            co_await find_marker_in_day_book(*state, f.tally_company, f.marker, f.date, false));
  // Tests whether there is a result, not whether its text is filled, so a marker found with an
  // empty GUID still counts as found.
  if (found) co_return co_await register_linked_journal(*state, f, *found);
  const std::string device = co_await ensure_machine_id(*state);
  const auto integration = co_await bound_integration_id(*state->vault);
  // The claim names the entry and this device, so that two devices do not import the same entry
  // side by side. It is asked for only after both local lookups came back empty.
  ports::PushClaimRequest claim{.integration_id = integration,
                                .resource_type = "JournalEntry",
                                .record_id = f.record_id,
                                .device_id = device};
  auto claimed =
      co_await state->uploads->claim_push(guard.token, guard.company_id, std::move(claim));
  if (!claimed) co_return fail(app_error_from_uploads(std::move(claimed).error()));
  if (std::holds_alternative<ports::PushAlreadyInTally>(*claimed)) {
    QX_INFO(kTarget, "Quorvane records this journal entry as in Tally already - nothing sent",
            {"journal", f.record_id});
    co_return JournalPushResult{"already_recorded", std::nullopt};
  }
  if (std::holds_alternative<ports::PushClaimedElsewhere>(*claimed))
    co_return fail(claimed_elsewhere_error());
  if (std::holds_alternative<ports::PushOtherCompany>(*claimed))
    co_return fail(gate_other_company_error());
  // The other outcomes have returned above, so from here on this device holds the claim.
  const auto& got = std::get<ports::PushClaimed>(*claimed);
  // The earlier holder may have imported the voucher after the first search and stopped before
  // recording it. The Day Book is therefore searched again, this time with the fresh flag set.
  if (got.taken_over) {
    QX_CO_TRY(auto again,
              co_await find_marker_in_day_book(*state, f.tally_company, f.marker, f.date, true));
    if (again) co_return co_await register_linked_journal(*state, f, *again);
  }

  const auto ex = co_await boost::asio::this_coro::executor;
  // Noted before Tally takes it, so a run that ends before its registration is saved leaves the
  // marker for the link sweep; without the note nothing is sent, and the report lets the claim go.
  std::optional<std::string_view> method;
  // Only a view of the numbering text, which must stay alive while the intent is built.
  if (numbering) method = *numbering;
  const uploads::PendingLink intent{.company_id = f.company_id,
                                    .resource_type = "journal_entry",
                                    .record_id = f.record_id,
                                    .remote_id = f.marker,
                                    .tally_company = f.tally_company,
                                    .date = f.date,
                                    .needs_number = !ports::numbering_is_manual(method)};
  if (auto noted = co_await uploads::note_posting_intent(*state, intent); !noted) {
    AppError refused = commands::unnoted_post_error(noted.error());
    spawn_journal_failure_report(state, guard, f.record_id, refused, ex);
    co_return fail(std::move(refused));
  }
  // Keeps the claim alive while Tally works on the import, which can take longer than a claim
  // lasts. It names the same device and record as the claim itself.
  auto renewal = uploads::spawn_claim_renewal(state, guard.token, guard.company_id,
                                              {.integration_id = integration,
                                               .resource_type = "JournalEntry",
                                               .record_id = f.record_id,
                                               .device_id = device},
                                              ex);
  auto imported = co_await state->tally->import_journal_voucher(std::move(voucher));
  // Stopped before the result is examined, so every path below leaves with the renewal ended.
  renewal.stop();
  if (!imported) {
    const auto& e = imported.error();
    AppError error =
        AppError::invalid_input_with("QX-UPLOAD-TALLY-PUSH", uploads::tally_error_text(e));
    // The two kinds of failure need opposite handling. After a clear refusal the failure is
    // reported and the intent dropped. While the outcome is in doubt, neither happens, because
    // letting the claim go could allow a second import of a voucher that was saved.
    if (uploads::tally_may_have_saved(e)) {
      // The next look at the Day Book reads Tally again, so a voucher Tally saved after all is
      // found rather than imported twice; the note stays for the next start's link sweep.
      const auto today = std::chrono::floor<std::chrono::days>(state->clock->now());
      uploads::forget_voucher_index(*state, f.tally_company,
                                    uploads::financial_year_of(f.date, ports::Date{today}));
      uploads::note_marker_pushed(*state, f.marker);
      QX_WARN(kTarget,
              "Tally did not answer the journal import - it will be looked up before any retry",
              {"journal", f.record_id}, {"error", e.display()});
    } else {
      spawn_journal_failure_report(state, guard, f.record_id, error, ex);
      co_await uploads::drop_posting_intent(*state, intent);
    }
    co_return fail(std::move(error));
  }
  // An id of 0 is treated as a clear failure despite Tally's reply. A reply with no id at all is
  // not, and goes on to be registered.
  if (*imported && **imported == 0) {
    AppError error = AppError::invalid_input(
        "QX-UPLOAD-TALLY-PUSH",
        "Tally said it saved this entry but it is not in the books. Nothing was recorded; send it "
        "again.");
    spawn_journal_failure_report(state, guard, f.record_id, error, ex);
    co_await uploads::drop_posting_intent(*state, intent);
    co_return fail(std::move(error));
  }

  // From here the voucher counts as being in Tally, so later trouble is told as a notice beside
  // "imported". An error would invite the user to send it again.
  uploads::PendingRegistration e;
  e.company_id = f.company_id;
  e.resource_type = "journal_entry";
  e.record_id = f.record_id;
  e.remote_id = f.marker;
  e.tally_company = f.tally_company;
  e.date = f.date;
  e.last_vch_id = *imported;
  e.pushed_at = got.claimed_at;
  // Taken from the intent, so the note and the registration agree on whether a number is still to
  // be fetched.
  e.needs_number = intent.needs_number;
  ports::TallyPushSnapshot snapshot;
  snapshot.tally_company_name = f.tally_company;
  snapshot.tally_company_guid = co_await read_company_setting(*state->vault, "company_guid");
  // Only a real id is recorded; a missing one leaves master_id unset.
  if (*imported && **imported >= 1) snapshot.master_id = **imported;
  snapshot.voucher_type = f.voucher_type;
  snapshot.voucher_date = f.date;
  snapshot.ledger_name = first_ledger;
  snapshot.device_id = device;
  e.snapshot = std::move(snapshot);
  {
    const auto today = std::chrono::floor<std::chrono::days>(state->clock->now());
    // Adds the marker to the index of the voucher's financial year, so a later search in this run
    // can find it without reading the Day Book again.
    uploads::add_to_voucher_index(*state, f.tally_company,
                                  uploads::financial_year_of(f.date, ports::Date{today}), f.marker);
  }
  const auto queued = co_await uploads::enqueue_registration(*state, std::move(e));
  // The intent goes only once the registration is queued. Dropped earlier, a run that ended in
  // between would leave no trace of the voucher; if queueing fails, the note remains for the link
  // sweep.
  if (queued) co_await uploads::drop_posting_intent(*state, intent);
  co_return JournalPushResult{"imported", commands::unsaved_post_notice(queued, {})};
}

}  // namespace

Task<Result<JournalPlan, AppError>> agent_journal_plan(const AppState& state,
                                                       std::int64_t company_id, std::int64_t id) {
  QX_CO_TRY(AgentCompany guard, co_await require_agent_company(state, company_id));
  QX_CO_TRY(Json entry, co_await fetch_journal_entry(state, guard, id));
  // Names that cannot be had are replaced by an empty list, so the plan still opens, without
  // suggestions.
  auto names = co_await open_company_ledger_names(state);
  co_return build_journal_plan(id, entry, names.value_or(std::vector<std::string>{}));
}

Task<Result<JournalPostOutcome, AppError>> agent_journal_post(const AppState& state,
                                                              std::int64_t company_id,
                                                              std::int64_t id) {
  QX_CO_TRY(AgentCompany guard, co_await require_agent_company(state, company_id));
  QX_CO_TRY(Json entry, co_await fetch_journal_entry(state, guard, id));
  const std::string status = journal_status(entry);
  // Only a draft is posted. Any other entry returns its present status with no write, so asking
  // again for one already posted just answers "posted".
  if (status != "draft") co_return JournalPostOutcome{status};
  auto posted = co_await state.agent->journal_entry_post(std::move(guard.token), company_id, id);
  if (!posted) co_return fail(app_error_from_uploads(std::move(posted).error()));
  co_return JournalPostOutcome{std::move(*posted)};
}

// Runs from the cheap checks to the costly ones: the entry, then Tally's gate and ledgers, then
// the slot and the import. The ledger choices are saved only after the send has succeeded, and an
// early return leaves Tally unchanged.
Task<Result<JournalPushResult, AppError>> agent_push_journal(AppStatePtr state,
                                                             std::int64_t company_id,
                                                             JournalPushRequest request) {
  note_push_began(*state);
  const std::int64_t id = request.journal_entry_id;
  QX_CO_TRY(AgentCompany guard, co_await require_agent_company(*state, company_id));
  QX_CO_TRY(Json entry, co_await fetch_journal_entry(*state, guard, id));
  QX_CO_TRY(JournalCheck check, check_journal_for_push(entry, id));
  QX_CO_TRY(std::string tally_company, co_await uploads::ensure_tally_gate(*state));
  // Pulled from the open company at push time. Unlike in the plan, a failure here stops the work,
  // because a ledger must be known to exist before it goes into a voucher.
  auto names = co_await state->tally->pull_ledger_names(tally_company);
  if (!names) co_return fail(tally_preflight_failed_error(names.error(), "the ledger list"));
  QX_CO_TRY(auto resolved, resolve_ledger_choices(check.legs, request.lines, *names));

  // The voucher goes out only when its legs, in paise, balance.
  std::int64_t debits = 0;
  std::int64_t credits = 0;
  for (const auto& leg : resolved) (leg.debit ? debits : credits) += leg.paise;
  if (debits != credits) {
    co_return fail(AppError::invalid_input_with(
        "QX-AGENT-JOURNAL-UNBALANCED", "This entry doesn't balance (debits " + rupees_text(debits) +
                                           ", credits " + rupees_text(credits) +
                                           "), so it can't go to Tally."));
  }

  const std::optional<std::string> numbering =
      co_await uploads::voucher_type_numbering(*state, tally_company, check.voucher_type);

  // The values follow the field order of PushFacts. Five of the six are strings, so a swapped pair
  // would still compile.
  PushFacts facts{company_id,    std::to_string(id), journal_marker(id),
                  tally_company, check.date,         check.voucher_type};
  ports::TallyJournalVoucher voucher;
  voucher.company = tally_company;
  voucher.remote_id = facts.marker;
  voucher.date = check.date;
  voucher.number = check.number.value_or("");
  // The ledger names are copied, since resolved is needed again for the first ledger and the saved
  // choices.
  for (const auto& leg : resolved)
    voucher.lines.push_back({leg.ledger, rupees(leg.paise), leg.debit});
  voucher.kind = check.voucher_type;
  voucher.numbering_method = numbering;
  voucher.narration = journal_narration(id, check.notes);
  const std::string first_ledger = resolved.empty() ? std::string() : resolved.front().ledger;

  // Declared outside the block so the result outlives the slot, which is given back before the
  // choices are saved.
  Result<JournalPushResult, AppError> sent = JournalPushResult{};
  {
    // Held for the whole of send_to_tally, so its lookups, claim and import are not interleaved
    // with another push that waits for the same slot.
    QX_CO_TRY(auto slot, co_await uploads::wait_for_posting_slot(*state, facts.marker));
    sent = co_await send_to_tally(state, guard, facts, std::move(voucher), numbering, first_ledger);
  }
  // Ends on any failure. "linked" and "already_recorded" count as success and continue below.
  QX_CO_TRY(JournalPushResult outcome, std::move(sent));

  // Remember the ledger chosen for each account line, for the next plan.
  const Json& lines = entry["journal_entry_line_items"];
  std::vector<ports::LedgerLink> links;
  for (std::size_t i = 0; i < check.legs.size() && i < resolved.size(); ++i) {
    const Json& line = lines[check.legs[i].line];
    // Party lines are skipped, because the plan matches them by the party's name and not by a
    // remembered ledger.
    if (party_ref_from_json(line)) continue;
    // Only an integer account id can be linked; a missing id or one sent as text leaves the line
    // out.
    auto account = line.contains("account_id") && line["account_id"].is_number_integer()
                       ? std::optional<std::int64_t>(line["account_id"].get<std::int64_t>())
                       : std::nullopt;
    if (!account || text::trim(resolved[i].ledger).empty()) continue;
    // Each account is sent once, and its first leg wins: if account 7 is given "Cash" and later
    // "Bank", "Cash" is saved.
    bool seen = false;
    for (const auto& l : links) seen = seen || l.account_id == *account;
    if (!seen) links.push_back({*account, resolved[i].ledger});
  }
  if (!links.empty()) {
    auto saved =
        co_await state->uploads->save_ledger_links(guard.token, company_id, std::move(links));
    // Only logged, since the voucher has already been dealt with and a lost choice merely costs
    // the next plan a suggestion.
    if (!saved)
      QX_WARN(kTarget, "the Tally ledger choices were not saved",
              {"error", saved.error().display()});
  }
  // Comes after the send, when any new registration has been put in the outbox, and it runs for
  // linked and already recorded entries too.
  co_await uploads::schedule_registration_flush(state);
  co_return outcome;
}

}  // namespace qx::app::agent
