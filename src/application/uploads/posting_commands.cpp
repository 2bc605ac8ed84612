/*
 * Posts documents and payments into Tally, takes them out again and answers whether a posted
 * voucher is still there. A document push fills one DocumentPosting step by step: the voucher is
 * built and its figures settled in paise, the Day Book is searched for it, the cloud's claim is
 * taken, a note of the intent is stored, Tally imports it and the registration is queued. The note
 * exists before Tally can hold the voucher, so an interrupted run leaves something to resume from.
 * Payments take the same path with fewer checks. Deleting a voucher starts in Tally, and the
 * outbox, the cloud and this computer's records follow.
 */
#include "application/uploads/posting_commands.hpp"

#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <cmath>

#include "application/error_mappings.hpp"
#include "application/named_errors.hpp"
#include "application/tally_link/gate.hpp"
#include "application/tally_link/settings.hpp"
#include "application/uploads/claim_renewal.hpp"
#include "application/uploads/day_book_index.hpp"
#include "application/uploads/ledger_candidates.hpp"
#include "application/uploads/link_sweep.hpp"
#include "application/uploads/posted_records.hpp"
#include "application/uploads/posting_gate.hpp"
#include "application/uploads/registration_outbox.hpp"
#include "common/text/ascii.hpp"
#include "common/text/unicode_case.hpp"
#include "common/text/white_space.hpp"
#include "ports/naming_rules.hpp"
#include "telemetry/log.hpp"

namespace qx::app::commands {
namespace {

using uploads::Paise;
using uploads::paise_of;
using uploads::rupees_of;
using uploads::rupees_text;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kTarget = "qx_push";
// The most a voucher's round-off leg may carry. Rounding a total to whole rupees leaves at most
// half a rupee; anything beyond a rupee is a gap between the figures, not a round-off.
constexpr Paise kRoundOffLimit = 100;

// A span that runs backwards or has no length gives 0, since the cast to an unsigned count would
// turn a negative one into a huge number. The default `to` is evaluated at each call, so
// ms_since(x) measures up to the moment of the call.
std::uint64_t ms_since(Clock::time_point from, Clock::time_point to = Clock::now()) {
  if (to <= from) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

std::string trimmed(std::string_view t) { return std::string(text::trim(t)); }

AppError invalid(QxCode code, std::string detail) {
  return AppError::invalid_input_with(code, std::move(detail));
}

// Takes a list so that several unreadable figures are named in one refusal. The separator goes in
// front of every name but the first: {"cgst", "total"} becomes "cgst", "total", each in its own
// quotes.
AppError unreadable_amount_error(const std::vector<std::string>& members) {
  std::string list;
  for (const auto& m : members) list += (list.empty() ? "\"" : ", \"") + m + "\"";
  return invalid("QX-UPLOAD-AMOUNT-UNREADABLE",
                 "This document's " + list +
                     " does not read as an amount in Quorvane, so nothing was sent to Tally. "
                     "Correct it in the review, then post again.");
}

// Paise of a reviewed figure; a figure that is not a finite number is refused, never taken as 0.
Result<Paise, AppError> reviewed_paise(double rupees, std::string_view what) {
  auto p = paise_of(rupees);
  if (!p) return fail(unreadable_amount_error({std::string(what)}));
  return *p;
}

// find_party relies on this word for three choices: the id field it reads, the cloud call it makes
// and the prefix of its cache key. A sales invoice or a credit note reads client_id; a bill or a
// debit note reads vendor_id.
std::string party_word(PostingKind kind) {
  return kind == PostingKind::Sales || kind == PostingKind::CreditNote ? "client" : "vendor";
}

// The whole group name has to match once trimmed and lower-cased: " Direct Expenses " matches,
// while "Duties & Taxes" or a sub-group with its own name does not. An added line outside these
// groups is not looked up in Tally by final_checks.
bool revenue_or_expense_group(std::string_view group) {
  const std::string g = text::unicode_lower(text::trim(group));
  for (std::string_view k : {"sales accounts", "purchase accounts", "direct incomes",
                             "direct expenses", "indirect incomes", "indirect expenses"})
    if (g == k) return true;
  return false;
}

// next_income_or_expense_ledger: hands `f` the voucher's revenue and expense ledgers in order,
// each trimmed, blank ones skipped: every line's, every stock line's, every added line's whose
// group is a revenue or expense group, then the round-off ledger.
template <class F>
void next_income_or_expense_ledger(const ports::DocumentVoucher& v, F&& f) {
  // Trims into a new string and passes it on by move, so `f` owns each name and may keep it after
  // the voucher is gone.
  auto give = [&](std::string_view n) {
    if (std::string t = trimmed(n); !t.empty()) f(std::move(t));
  };
  // The order decides which ledger a refusal names, because final_checks reports the first missing
  // one: a missing line ledger is named before a missing round-off ledger.
  for (const auto& l : v.legs) give(l.ledger);
  for (const auto& l : v.inventory) give(l.ledger);
  for (const auto& l : v.extra_legs)
    if (revenue_or_expense_group(l.group)) give(l.ledger);
  if (v.round_off_ledger) give(*v.round_off_ledger);
}

// first_missing_ledger: the first name not in Tally's set (both compared lower-cased).
std::optional<std::string> first_missing_ledger(const std::vector<std::string>& names,
                                                const std::set<std::string>& tally) {
  // Only the wanted name is lower-cased here, so the set must already hold lower-cased names. The
  // name is returned in its own spelling, since it goes into the message the user reads.
  for (const auto& n : names)
    if (!tally.contains(text::unicode_lower(n))) return n;
  return std::nullopt;
}

// Figures: the voucher's money in paise while it is prepared.
struct Figures {
  // Whole paise keep sums and comparisons exact. In rupees held as doubles, a balanced voucher
  // could show a tiny difference and be refused by the balance check.
  Paise taxable = 0;
  Paise cgst = 0;
  Paise sgst = 0;
  Paise igst = 0;
  Paise total = 0;
  // Signed: positive when the total is above the lines and tax, negative when it is below.
  Paise round_off = 0;
};

// The value_or(0) does not hide a bad figure, because both callers run after settle_line_amounts
// has refused unreadable amounts. Keep that order for a new caller. Added lines are left out, as
// they move the party and their own ledgers by the same amount.
Paise lines_paise(const ports::DocumentVoucher& v) {
  Paise s = 0;
  for (const auto& l : v.legs) s += paise_of(l.amount).value_or(0);
  for (const auto& l : v.inventory) s += paise_of(l.amount).value_or(0);
  return s;
}

// Called as the last step of prepare_voucher, so the rupee fields of the voucher and the paise in
// Figures describe the same money when the voucher goes on to final_checks and Tally.
void write_figures(ports::DocumentVoucher& v, const Figures& f) {
  v.taxable = rupees_of(f.taxable);
  v.cgst = rupees_of(f.cgst);
  v.sgst = rupees_of(f.sgst);
  v.igst = rupees_of(f.igst);
  v.total = rupees_of(f.total);
  v.round_off = rupees_of(f.round_off);
}

// Every line amount the review sent, turned into paise once and back, or refused when it is
// not a finite number.
Result<std::monostate, AppError> settle_line_amounts(ports::DocumentVoucher& v) {
  // The amounts are changed in place, so the number sent to Tally for a line is the same one
  // lines_paise adds up. Without that, fractions of a paisa in several lines could make the sent
  // lines differ from the checked sum.
  for (auto& l : v.legs) {
    auto p = paise_of(l.amount);
    if (!p) return fail(unreadable_amount_error({"amount of " + trimmed(l.ledger)}));
    l.amount = rupees_of(*p);
  }
  for (auto& l : v.inventory) {
    auto p = paise_of(l.amount);
    // The quantity has to be finite as well. The later test for a missing quantity compares its
    // size with a tiny number, and that comparison is false for NaN and for infinity, so neither
    // would be caught there.
    if (!p || !std::isfinite(l.qty))
      return fail(unreadable_amount_error({"amount of " + trimmed(l.stock_item)}));
    l.amount = rupees_of(*p);
  }
  return std::monostate{};
}

// prepare_voucher: the reviewer's choices put on the built voucher; a refusal sends nothing.
Task<Result<Figures, AppError>> prepare_voucher(const AppState& state, ports::DocumentVoucher& v,
                                                Figures f, const DocumentPush& push,
                                                PostingKind kind) {
  // A blank choice counts as no choice and leaves the ledger the voucher was built with.
  if (push.round_off_ledger && !text::is_blank(*push.round_off_ledger))
    v.round_off_ledger = trimmed(*push.round_off_ledger);
  // Replaces the tax ledgers as a whole, also when the review sent none.
  v.tax_ledgers = push.tax_ledgers;
  // Besides going to Tally with the voucher, this method decides later whether the registration is
  // marked needs_number, which it is unless the numbering is manual.
  v.numbering_method =
      co_await uploads::voucher_type_numbering(state, v.company, uploads::tally_voucher_type(kind));
  if (push.amounts) {
    const auto& a = *push.amounts;
    // The total used to recognise the document is its own printed total when the review has one,
    // else the voucher total. With document_total 1180 and total 1200, 1180 is compared with the
    // invoice while 1200 is what the party is charged.
    const double reviewed_rupees =
        a.document_total && *a.document_total > 0 ? *a.document_total : a.total;
    QX_CO_TRY(Paise reviewed, reviewed_paise(reviewed_rupees, "total"));
    QX_CO_TRY(f.taxable, reviewed_paise(a.taxable, "taxable"));
    QX_CO_TRY(f.cgst, reviewed_paise(a.cgst, "cgst"));
    QX_CO_TRY(f.sgst, reviewed_paise(a.sgst, "sgst"));
    QX_CO_TRY(f.igst, reviewed_paise(a.igst, "igst"));
    // Saved before f.total is overwritten two lines down. The crossed-document check needs the
    // total read from the document itself, not the reviewed one.
    const Paise own_total = f.total;
    QX_CO_TRY(Paise total, reviewed_paise(a.total, "total"));
    // A reviewed total of zero or less is taken as not given and is built from the parts: taxable
    // 1000, cgst 90 and sgst 90 give 1180.
    f.total = total > 0 ? total : f.taxable + f.cgst + f.sgst + f.igst;
    f.round_off = f.total - (f.taxable + f.cgst + f.sgst + f.igst);
    // The lines built from the document are scaled to the reviewed taxable amount only when the
    // review sent no lines of its own. Reviewed lines replace the built ones below and must keep
    // their amounts.
    if (!push.legs && !push.inventory) {
      uploads::scale_lines_to_total(v.legs, rupees_of(f.taxable));
    }
    // Compared to the paisa, with no tolerance. A difference means the figures and the document do
    // not belong together, so the push stops before anything has been claimed or sent.
    if (reviewed != own_total) {
      QX_WARN(kTarget, "reviewed figures belong to a different invoice",
              {"voucher", v.voucher_number}, {"reviewed_total", rupees_text(reviewed)},
              {"invoice_total", rupees_text(own_total)});
      co_return fail(invalid(
          "QX-UPLOAD-TALLY-CROSSED",
          "The reviewed figures for this invoice total " + rupees_text(reviewed) +
              ", but the invoice itself is " + rupees_text(own_total) +
              ". They belong to a different document \u2014 most often another invoice with the "
              "same number in a different financial year \u2014 so nothing was sent to Tally."));
    }
  }
  // Four cases follow. Legs alone replace the legs; stock lines alone replace the stock lines and
  // clear the built legs; both sent are both used; none sent leaves the built lines. Without the
  // clearing, the same goods would count once as a leg and once as stock in lines_paise.
  if (push.legs) v.legs = *push.legs;
  if (push.inventory && !push.legs) v.legs.clear();
  if (push.inventory) v.inventory = *push.inventory;
  // Runs after the replacement above, so it covers the lines that will really be sent, whether
  // they come from the document or from the review.
  QX_CO_TRY(auto settled, settle_line_amounts(v));
  (void)settled;
  if (push.legs || push.inventory) {
    const Paise s = lines_paise(v);
    // Reviewed lines outrank the reviewed taxable figure. A sum of zero or less leaves the earlier
    // figure in place.
    if (s > 0) f.taxable = s;
  }
  // Worked out afresh from the final lines, whatever the builder or the review gave. With a total
  // of 118100 paise, lines of 100040 and two taxes of 9004 each, the sum is 118048 and the
  // round-off 52. A later change to a line or a tax has to be made before this point, or the
  // voucher no longer balances.
  f.round_off = f.total - (lines_paise(v) + f.cgst + f.sgst + f.igst);
  if (push.extra_legs) {
    std::vector<ports::VoucherExtraLeg> extras;
    // A running check only: what the party would owe after the added lines. It is not stored, and
    // f.total stays the bill's total. From 100000 paise, a reducing line of 10000 and an adding
    // line of 5000 leave 95000.
    Paise party = f.total;
    for (const auto& leg : *push.extra_legs) {
      const std::string ledger = trimmed(leg.ledger);
      if (ledger.empty())
        co_return fail(AppError::invalid_input("QX-UPLOAD-EXTRA-LEDGER",
                                               "An added voucher line has no ledger to post to."));
      auto p = paise_of(leg.amount);
      // The amount is always positive; the direction comes from reduces_party. A negative amount
      // would reverse that direction unnoticed.
      if (!p || *p <= 0)
        co_return fail(invalid("QX-UPLOAD-EXTRA-AMOUNT",
                               "\"" + ledger + "\" needs an amount greater than zero."));
      const std::string group = trimmed(leg.group);
      // A blank group becomes "Duties & Taxes". That is not one of the revenue or expense groups,
      // so the ledger of such a line is not part of the missing-ledger check.
      extras.push_back({ledger, group.empty() ? std::string("Duties & Taxes") : group,
                        rupees_of(*p), leg.reduces_party});
      party += leg.reduces_party ? -*p : *p;
    }
    // Tested after the whole list, so the order of the lines does not matter: a large reducing
    // line may come before the adding line that makes up for it. Exactly zero is allowed.
    if (party < 0)
      co_return fail(AppError::invalid_input(
          "QX-UPLOAD-EXTRA-EXCEEDS",
          "The added lines take more than the bill's total \u2014 the party would be left owing a "
          "negative amount. Reduce them and post again."));
    // A list that was sent but is empty also lands here and clears the added lines; a list that
    // was not sent leaves them untouched.
    v.extra_legs = std::move(extras);
  }
  // Looks at the final lines, so a line built from the document without a ledger is refused in the
  // same way as a reviewed one.
  for (const auto& l : v.legs)
    if (text::is_blank(l.ledger))
      co_return fail(AppError::invalid_input(
          "QX-UPLOAD-LEG-LEDGER",
          "A line has no ledger to post to \u2014 set a ledger for each line."));
  for (const auto& l : v.inventory) {
    if (text::is_blank(l.stock_item) || text::is_blank(l.ledger))
      co_return fail(AppError::invalid_input(
          "QX-UPLOAD-STOCK-FIELDS", "A stock line is missing its item name or purchase ledger."));
    // Catches a quantity of zero, including one that is zero but for floating-point noise. The
    // size is compared, so a negative quantity passes.
    if (std::fabs(l.qty) < 2.220446049250313e-16)
      co_return fail(
          invalid("QX-UPLOAD-STOCK-QTY", "Stock item \"" + l.stock_item + "\" needs a quantity."));
  }
  // A round-off beyond a rupee is a gap in the figures; it is not booked to a round-off ledger
  // behind the user's back.
  if (f.round_off > kRoundOffLimit || f.round_off < -kRoundOffLimit) {
    // The fallback name serves the message only and is not put on the voucher. The limit itself is
    // allowed: a round-off of 100 paise passes and 101 is refused. A total of 118300 against lines
    // and tax of 118048 gives 252 and stops here.
    const std::string ledger = v.round_off_ledger.value_or("Round Off");
    QX_WARN(kTarget, "refusing a round-off of more than a rupee", {"voucher", v.voucher_number},
            {"round_off", rupees_text(f.round_off)});
    co_return fail(invalid(
        "QX-UPLOAD-ROUND-OFF",
        "This voucher would put " + rupees_text(f.round_off) + " on the round-off ledger \"" +
            ledger + "\": the party is charged " + rupees_text(f.total) +
            " but the lines and tax "
            "add up to " +
            rupees_text(f.total - f.round_off) +
            ". That is more than a rounding, so nothing was sent to Tally. Check this invoice's "
            "amount and tax against the file."));
  }
  // Reached only when no check refused the voucher, so the figures are never half written.
  write_figures(v, f);
  co_return f;
}

// What a failure report to the cloud needs. It is kept apart from DocumentPosting so that the
// final checks and the import error can share the same reporting call.
struct PostContext {
  std::string token;
  std::int64_t company_id = 0;
  PostingKind kind = PostingKind::Purchase;
  std::string record_number;
};

// final_checks: the voucher balances to the paisa, and its revenue and expense ledgers are in
// Tally.
Task<Result<std::monostate, AppError>> final_checks(AppStatePtr state,
                                                    const ports::DocumentVoucher& v,
                                                    const Figures& f, const PostContext& ctx) {
  // Taken at the start because the failure reports are spawned on it: they run on their own while
  // the refusal goes back to the caller at once.
  const auto ex = co_await boost::asio::this_coro::executor;
  // Balance, for every voucher: the added lines move the party and their own ledgers alike,
  // so the party's total must equal the lines, the tax and the round-off.
  const Paise lines = lines_paise(v);
  // The same sum prepare_voucher used to find the round-off, taken again over the finished
  // voucher. A line or figure changed between the two steps shows up here as a gap, for which no
  // tolerance is given.
  const Paise sides = lines + f.cgst + f.sgst + f.igst + f.round_off;
  const Paise gap = f.total - sides;
  if (gap != 0) {
    QX_WARN(kTarget, "refusing to send an unbalanced voucher", {"voucher", v.voucher_number},
            {"total", rupees_text(f.total)}, {"legs", rupees_text(lines)},
            {"cgst", rupees_text(f.cgst)}, {"sgst", rupees_text(f.sgst)},
            {"igst", rupees_text(f.igst)}, {"round_off", rupees_text(f.round_off)},
            {"gap", rupees_text(gap)});
    AppError e =
        invalid("QX-UPLOAD-TALLY-UNBALANCED",
                "This voucher does not balance, so Tally would reject it without saying "
                "why. The party is charged " +
                    rupees_text(f.total) + " but the lines add up to " + rupees_text(sides) +
                    " \u2014 a difference of " + rupees_text(gap < 0 ? -gap : gap) +
                    ". Check this invoice's amount and tax against the file.");
    uploads::spawn_push_failure_report(state, ctx.token, ctx.company_id, ctx.kind,
                                       ctx.record_number, e, ex);
    co_return fail(std::move(e));
  }
  std::vector<std::string> names;
  // Drops only a name equal to the one just before it, which covers the usual run of lines on one
  // ledger: Sales, Sales, Freight, Sales becomes Sales, Freight, Sales. A repeat further on costs
  // one more set lookup and changes nothing in the result.
  next_income_or_expense_ledger(v, [&](std::string t) {
    if (!names.empty() && names.back() == t) return;
    names.push_back(std::move(t));
  });
  // With nothing to look up, the ledger list is not asked for at all.
  if (names.empty()) co_return std::monostate{};
  // `kept.kept` tells whether the names came from the kept list. If they were read from Tally just
  // now, a second read could add nothing, so it is made only for a kept list that lacks a name.
  QX_CO_TRY(auto kept, co_await uploads::tally_ledger_name_set(*state, v.company));
  auto missing = first_missing_ledger(names, *kept.names);
  // A ledger made in Tally since the list was kept is not in it: Tally is read once more
  // before the post is refused.
  if (missing && kept.kept) {
    QX_CO_TRY(auto read, co_await uploads::tally_ledger_name_set(*state, v.company, true));
    missing = first_missing_ledger(names, *read.names);
  }
  if (missing) {
    AppError e = invalid("QX-TALLY-LEDGER-MISSING",
                         "Ledger " + *missing +
                             " is not in Tally. Choose a ledger that is, or create it in Tally, "
                             "then post again.");
    // The cloud learns of this refusal although nothing has been claimed yet, because the final
    // checks run before the claim.
    uploads::spawn_push_failure_report(state, ctx.token, ctx.company_id, ctx.kind,
                                       ctx.record_number, e, ex);
    co_return fail(std::move(e));
  }
  co_return std::monostate{};
}

// True when some answer came back, even one that could not be parsed. It decides about reporting
// and wording; whether Tally may have saved the voucher is a separate question, answered by
// tally_may_have_saved.
bool tally_received(const ports::TallyError& e) {
  using K = ports::TallyError::Kind;
  return e.kind() == K::Responded || e.kind() == K::XmlParse;
}

// tally_stock_lines_error: a voucher Tally did not import, in Tally's words with a hint when it
// refused the stock lines; a refusal Tally answered, unless it said it saved nothing, is also
// reported to the cloud.
AppError tally_stock_lines_error(const ports::TallyError& e, bool has_stock,
                                 const AppStatePtr& state, const PostContext& ctx,
                                 boost::asio::any_io_executor ex) {
  // The hint depends on the voucher as well as on the words: a voucher without stock lines keeps
  // Tally's text even if that mentions a unit. The search is made in a lower-cased copy, so the
  // user still reads Tally's own capitals.
  std::string words = uploads::tally_error_text(e);
  if (has_stock) {
    const std::string low = text::ascii_lower(words);
    for (std::string_view k : {"inventory", "stock", "godown", "unit"})
      if (low.find(k) != std::string::npos) {
        words = "Tally refused the stock lines of this voucher. " + words +
                " If Maintain Inventory is off for this company in Tally (F11), turn it on and "
                "post again.";
        break;
      }
  }
  AppError error = AppError::invalid_input_with("QX-UPLOAD-TALLY-PUSH", std::move(words));
  // Searches Tally's text again rather than `words`, which may have been wrapped in the stock hint
  // and has been moved into the error by now.
  if (tally_received(e) &&
      text::ascii_lower(uploads::tally_error_text(e)).find("did not save it") == std::string::npos)
    uploads::spawn_push_failure_report(state, ctx.token, ctx.company_id, ctx.kind,
                                       ctx.record_number, error, ex);
  return error;
}

// An empty gstin means none is known; the name is never blank when find_party returns one of
// these.
struct PartyFound {
  std::string name;
  std::string gstin;
};

// Goes from the cheapest source to the dearest: the name on the record, the party details inside
// it, the cache, then one cloud read. None means no source gave a name, and the caller can still
// go on with a ledger the reviewer chose.
Task<std::optional<PartyFound>> find_party(const AppState& state, const UploadAccess& g,
                                           const Json& record, PostingKind kind) {
  const std::string named = uploads::json_text_field(record, "party_name");
  if (!text::is_blank(named))
    co_return PartyFound{named, uploads::json_text_field(record, "party_gstin")};
  if (auto p = uploads::party_name_and_gstin(record, kind))
    co_return PartyFound{p->first, p->second};
  const bool client = party_word(kind) == "client";
  // Points into `record`, so it is valid only while the caller keeps the record alive. The caller
  // awaits this function with the record in its own frame.
  const Json* raw = record.is_object() && record.contains(client ? "client_id" : "vendor_id")
                        ? &record.at(client ? "client_id" : "vendor_id")
                        : nullptr;
  std::string party_id;
  // The id may arrive as a number or as text, and both end up as the same text: 42 and " 42 " each
  // give "42". Any other type leaves it empty, and no lookup is made.
  if (raw && raw->is_number_integer()) party_id = std::to_string(raw->get<std::int64_t>());
  if (raw && raw->is_string()) party_id = trimmed(raw->get<std::string>());
  if (party_id.empty()) co_return std::nullopt;
  // The word in front keeps clients and vendors apart, so client 42 and vendor 42 do not share a
  // cache entry.
  const std::string key = party_word(kind) + ":" + party_id;
  if (auto kept = cached_party(*state.posting, key))
    co_return PartyFound{kept->name, kept->gstin.value_or("")};
  // One read, chosen before it is awaited.
  auto read = client ? state.uploads->get_client(g.token, g.company_id, party_id)
                     : state.uploads->get_vendor(g.token, g.company_id, party_id);
  auto lookup = co_await std::move(read);
  auto found = client ? uploads::client_name_and_gst(lookup) : uploads::party_name_and_gst(lookup);
  // A lookup without a name is not cached, so the next push of this party asks the cloud again.
  if (text::is_blank(found.name)) co_return std::nullopt;
  cache_party(*state.posting, key, CachedParty{found.name, found.gst_number});
  co_return PartyFound{found.name, found.gst_number.value_or("")};
}

Task<Result<Json, AppError>> fetch_document(const AppState& state, const UploadAccess& g,
                                            ports::ReviewKind kind, std::string id) {
  auto got = co_await state.uploads->get_invoice(g.token, g.company_id, kind, std::move(id));
  if (!got) co_return fail(app_error_from_uploads(std::move(got).error()));
  co_return std::move(*got);
}

AppError tally_push_kind_error() {
  return AppError::invalid_input(
      "QX-UPLOAD-TALLY-KIND",
      "Only purchase and sales invoices, credit notes and debit notes can be pushed to Tally.");
}

// DocumentPosting: one document on its way into Tally, filled in by the steps of the push in
// their order: prepared (the document, its party and its voucher), claimed, imported,
// registered, reported.
struct DocumentPosting {
  // Set when the push begins, before the first check, so total_ms covers the whole push and not
  // only the import.
  Clock::time_point started;
  PostingKind kind = PostingKind::Purchase;
  UploadAccess access;
  std::string tally_company;
  // The ledger the user chose, trimmed. The same text is later the value in the pushed map, the
  // ledger name in the registration snapshot and the ledger saved for the party.
  std::string expense;
  std::string party_gstin;
  std::string record_number;
  // The marker the voucher carries in Tally. The posting slot, the Day Book search, the note
  // before the import and the registration all use it, so it has to be built the same way for each
  // push of a record.
  std::string remote_id;
  // The registration resource type: "purchase_invoice", "sales_invoice" and so on.
  std::string resource_type;
  ports::DocumentVoucher voucher;
  // The figures in paise behind `voucher`. Change neither alone between prepare_voucher and
  // final_checks, or the balance check refuses the push.
  Figures figures;
  int year = 0;
  // A copy of what identifies the voucher: number, date, party ledger and total. The import takes
  // `voucher` by move, so the later steps read the date from here.
  uploads::DocumentToMatch to_match;
  Clock::time_point preflight_from;
  PushTimings timings;
};

// A push that ends without an import: the answer, with its totals.
PushTimings answered_without_import(DocumentPosting& d, std::string outcome) {
  // The flag is set for both outcomes, "linked" and "already_recorded". The outcome says who knew
  // of the voucher: the Day Book or the cloud.
  d.timings.already_in_tally = true;
  d.timings.outcome = std::move(outcome);
  d.timings.total_ms = ms_since(d.started);
  return d.timings;
}

// prepare_document_push: the checks, the Tally gate, the document and its party, and the
// voucher with the reviewed figures on it. Nothing is claimed or sent yet.
Task<Result<DocumentPosting, AppError>> prepare_document_push(const AppState& state,
                                                              const DocumentPush& push,
                                                              Clock::time_point started) {
  DocumentPosting d;
  d.started = started;
  PushTimings& timings = d.timings;
  QX_CO_TRY(ports::ReviewKind review_kind, require_document_kind(push.kind));
  auto posting_kind = uploads::posting_kind_of(review_kind);
  if (!posting_kind) co_return fail(tally_push_kind_error());
  const PostingKind kind = *posting_kind;
  d.kind = kind;
  const bool note = kind == PostingKind::CreditNote || kind == PostingKind::DebitNote;
  d.expense = trimmed(push.expense_ledger);
  // Refused before any call to the cloud or to Tally, as it needs nothing but the request.
  if (d.expense.empty())
    co_return fail(AppError::invalid_input(
        "QX-UPLOAD-NO-EXPENSE", note ? "Choose a Tally ledger to post this note to."
                                     : "Choose a Tally ledger to post this invoice to."));
  auto fetch_from = Clock::now();
  std::optional<Json> record;
  // A note is fetched ahead of the Tally gate, so one that cannot be posted is refused without
  // Tally having to be open. An invoice is fetched after the gate, where a copy fetched earlier
  // may save the read.
  if (note) {
    QX_CO_TRY(UploadAccess early, co_await require_upload_access(state));
    QX_CO_TRY(Json got, co_await fetch_document(state, early, review_kind, push.id));
    // An empty stock list counts as none sent.
    const bool stock_sent = push.inventory && !push.inventory->empty();
    QX_CO_TRY(auto passed, uploads::check_note_postable(kind, got, stock_sent));
    (void)passed;
    record = std::move(got);
  }
  timings.fetch_ms = ms_since(fetch_from);
  const auto gate_from = Clock::now();
  QX_CO_TRY(d.tally_company, co_await uploads::ensure_tally_gate(state));
  timings.gate_ms = ms_since(gate_from);
  fetch_from = Clock::now();
  // Asked for after the gate and kept in `d`: the claim, its renewal, the reports and the
  // registration use this access. The one taken for a note above serves that early read only.
  QX_CO_TRY(d.access, co_await require_upload_access(state));
  const UploadAccess& g = d.access;
  if (!record) {
    record = take_prefetched_invoice(*state.posting, push.kind + ":" + push.id);
    if (!record) {
      QX_CO_TRY(Json got, co_await fetch_document(state, g, review_kind, push.id));
      record = std::move(got);
    }
  }
  // Stops only on a positive id; a missing field or 0 means the bill duplicates nothing.
  auto duplicate = uploads::json_f64_field(*record, "duplicate_bill_id");
  if (duplicate.value_or(0) > 0)
    co_return fail(AppError::invalid_input(
        "QX-UPLOAD-DUPLICATE",
        "This bill is already in your books. Use \"Replace existing\" to update it, or discard "
        "this re-upload."));
  timings.fetch_ms += ms_since(fetch_from);
  const auto party_from = Clock::now();
  // Looked up even when the reviewer chose another party ledger, because the party's GSTIN may
  // still have to go with it.
  auto party = co_await find_party(state, g, *record, kind);
  std::string party_ledger;
  d.party_gstin = party ? party->gstin : std::string();
  if (push.party_ledger_override && !text::is_blank(*push.party_ledger_override)) {
    party_ledger = trimmed(*push.party_ledger_override);
    // The GSTIN belongs to the party on the document, not to the ledger chosen instead. Kept
    // without being asked for, it would go onto the voucher and be saved in the cloud as belonging
    // to that other ledger.
    if (!push.keep_party_gstin) d.party_gstin.clear();
  } else if (party) {
    party_ledger = party->name;
  }
  if (text::is_blank(party_ledger))
    co_return fail(AppError::invalid_input(
        "QX-UPLOAD-NO-VENDOR",
        "This invoice has no party (vendor or client) to use as the Tally party ledger."));
  timings.fetch_ms += ms_since(party_from);

  // The record's numeric id where one can be found, else the id the request came with. Every later
  // key is built from this value.
  d.record_number = uploads::json_numeric_id(push.id, &*record).value_or(push.id);
  d.remote_id = std::string(uploads::remote_id_prefix(kind)) + d.record_number;
  d.resource_type = std::string(outbox_resource_type(kind));
  auto built = uploads::build_invoice_voucher(kind, d.tally_company, d.remote_id, d.expense,
                                              party_ledger, d.party_gstin, *record, push.id);
  // The builder collects all unreadable amounts, so the user sees them together. This comes before
  // prepare_voucher, whose sums would otherwise work with figures that were never read.
  if (!built.unreadable.empty()) co_return fail(unreadable_amount_error(built.unreadable));
  d.voucher = std::move(built.voucher);
  if (!note && !uploads::read_iso_date(d.voucher.date))
    co_return fail(
        invalid("QX-UPLOAD-NO-DATE",
                std::string(kind == PostingKind::Purchase ? "This bill" : "This invoice") +
                    " has no issue date, so Tally cannot date its voucher and nothing "
                    "was sent. Add the date in the review, then post again."));
  // Starts from the document's own figures. prepare_voucher compares the reviewed total with them
  // first and then replaces them, so they must come from the document and not from the review.
  Figures figures{built.taxable, built.cgst, built.sgst, built.igst, built.total, built.round_off};
  QX_CO_TRY(d.figures, co_await prepare_voucher(state, d.voucher, figures, push, kind));
  // Filled after prepare_voucher because the total to match is the settled one. Taken earlier, a
  // voucher posted with reviewed figures could be missed by the Day Book search.
  d.to_match = {d.voucher.voucher_number, d.voucher.date, party_ledger, d.voucher.total};
  co_return d;
}

// Carries the match and the posting over to record_already_in_tally. The GUID may be missing,
// since a voucher can be recognised without one.
AlreadyInTally link_found(const DocumentPosting& d, const uploads::DocumentMatch& m) {
  AlreadyInTally found;
  found.known_guid = m.guid;
  found.via = m.via;
  found.resource_type = d.resource_type;
  found.record_id = d.record_number;
  found.remote_id = d.remote_id;
  found.tally_company = d.tally_company;
  found.date = d.voucher.date;
  found.kind = d.kind;
  found.ledger_name = d.expense;
  found.gstin = d.party_gstin;
  found.company_id = d.access.company_id;
  return found;
}

// DocumentClaim: the cloud's claim of the document for this computer's import.
struct DocumentClaim {
  // Kept after the claim is granted: the renewal repeats the same request during the import, and
  // its device id goes into the registration snapshot.
  ports::PushClaimRequest request;
  // The time the cloud gave for the claim. It is queued as the registration's pushed_at, in place
  // of this computer's clock.
  std::optional<std::string> claimed_at;
};

// claim_document_push: the Day Book pre-flight, the last checks of the voucher and the cloud's
// claim. None when the push ends here without an import: the voucher is in Tally already
// ("linked") or the cloud records it as there ("already_recorded"); `d.timings` then holds
// the answer. Runs while the posting slot of the remote id is held.
Task<Result<std::optional<DocumentClaim>, AppError>> claim_document_push(AppStatePtr state,
                                                                         DocumentPosting& d,
                                                                         const std::string& id) {
  PushTimings& timings = d.timings;
  const UploadAccess& g = d.access;
  d.preflight_from = Clock::now();
  d.year = uploads::financial_year_of(d.voucher.date, uploads::today_of(*state));
  // import_document_voucher sets this mark when Tally left an import unanswered. The cached Day
  // Book index may then lack a voucher Tally did save, so it is dropped and the search below works
  // on a fresh one.
  const bool marked = uploads::marker_pushed_since_index(*state, d.remote_id);
  if (marked) uploads::forget_voucher_index(*state, d.tally_company, d.year);
  QX_CO_TRY(auto match, co_await uploads::day_book_preflight(*state, d.tally_company, d.year,
                                                             d.remote_id, d.to_match));
  // Cleared only after the search succeeded. If it failed, the function has already returned, the
  // mark stays, and the next push drops the index again.
  if (marked) uploads::clear_marker_pushed(*state, d.remote_id);
  if (match) {
    const auto book_from = Clock::now();
    // The voucher is in Tally, so trouble in recording it becomes a notice on a successful answer.
    // An error would invite the user to post it a second time.
    timings.notice = co_await record_already_in_tally(state, link_found(d, *match));
    timings.book_ms = ms_since(book_from);
    timings.preflight_ms = ms_since(d.preflight_from, book_from);
    answered_without_import(d, "linked");
    co_return std::optional<DocumentClaim>();
  }
  const PostContext ctx{g.token, g.company_id, d.kind, d.record_number};
  // Comes before the claim on purpose: a voucher refused here leaves no claim that would keep
  // other computers waiting.
  QX_CO_TRY(auto checked, co_await final_checks(state, d.voucher, d.figures, ctx));
  (void)checked;

  std::string device = co_await ensure_machine_id(*state);
  auto integration = co_await bound_integration_id(*state->vault);
  DocumentClaim claim;
  claim.request = {.integration_id = std::move(integration),
                   .resource_type = std::string(posting_failure_type(d.kind)),
                   .record_id = d.record_number,
                   .device_id = std::move(device)};
  auto claimed = co_await state->uploads->claim_push(g.token, g.company_id, claim.request);
  if (!claimed) co_return fail(app_error_from_uploads(std::move(claimed).error()));
  if (std::holds_alternative<ports::PushAlreadyInTally>(*claimed)) {
    // The cloud has the registration already, so nothing is queued; only this computer's map is
    // brought up to date. That is why the notice below is given an empty success for the
    // registration.
    const auto remembered = co_await remember_pushed(
        *state, uploads::tally_voucher_number(d.resource_type, d.record_number), d.expense,
        g.company_id);
    timings.notice = unsaved_post_notice(Result<void, std::string>{}, remembered);
    QX_INFO(kTarget, "Quorvane records this invoice as in Tally already \u2014 nothing sent",
            {"invoice", id}, {"remote_id", d.remote_id});
    timings.preflight_ms = ms_since(d.preflight_from);
    answered_without_import(d, "already_recorded");
    co_return std::optional<DocumentClaim>();
  }
  if (const auto* elsewhere = std::get_if<ports::PushClaimedElsewhere>(&*claimed)) {
    QX_INFO(kTarget, "another computer holds this invoice's claim \u2014 nothing sent",
            {"invoice", id}, {"company_id", g.company_id},
            {"held_by", elsewhere->device_id.value_or("")},
            {"expires_at", elsewhere->expires_at.value_or("")});
    co_return fail(claimed_elsewhere_error());
  }
  if (std::holds_alternative<ports::PushOtherCompany>(*claimed)) {
    QX_WARN(kTarget, "Quorvane says the Tally link belongs to another company \u2014 nothing sent",
            {"invoice", id}, {"company_id", g.company_id});
    co_return fail(gate_other_company_error());
  }
  // The branches above have returned for the other answers, so the grant can be taken out
  // directly. A new kind of answer needs its own branch before this line, or std::get throws.
  const auto got = std::get<ports::PushClaimed>(*claimed);
  QX_INFO(kTarget, "claimed the invoice for the import", {"invoice", id},
          {"company_id", g.company_id}, {"device_id", claim.request.device_id},
          {"expires_at", got.expires_at.value_or("")}, {"taken_over", got.taken_over});
  claim.claimed_at = got.claimed_at;
  if (got.taken_over) {
    // The lapsed holder may have posted the voucher: look again before sending it.
    uploads::forget_voucher_index(*state, d.tally_company, d.year);
    // This search is made with the claim in hand, so a holder that lapsed no longer has it. If it
    // fails, the push ends with the error and nothing is sent.
    QX_CO_TRY(auto again, co_await uploads::day_book_preflight(*state, d.tally_company, d.year,
                                                               d.remote_id, d.to_match));
    if (again) {
      timings.notice = co_await record_already_in_tally(state, link_found(d, *again));
      timings.preflight_ms = ms_since(d.preflight_from);
      answered_without_import(d, "linked");
      co_return std::optional<DocumentClaim>();
    }
  }
  // Covers both searches, the final checks and the claim. For a voucher found in the first search,
  // the time spent recording it is counted in book_ms instead.
  timings.preflight_ms = ms_since(d.preflight_from);
  co_return std::optional<DocumentClaim>(std::move(claim));
}

// ImportedVoucher: what the push keeps of the voucher Tally took.
struct ImportedVoucher {
  std::optional<std::int64_t> last_vch;
  std::string voucher_number;
  std::optional<std::string> numbering;
};

// import_document_voucher: the voucher sent to Tally while the claim is renewed beside it. A
// failure is worded for the user and, when Tally saw the voucher, reported to the cloud; when
// Tally did not answer, the next push looks the voucher up before sending it again. The note of
// the post goes with a failure Tally answered.
Task<Result<ImportedVoucher, AppError>> import_document_voucher(AppStatePtr state,
                                                                DocumentPosting& d,
                                                                const DocumentClaim& claim,
                                                                const uploads::PendingLink& intent,
                                                                const std::string& id) {
  const UploadAccess& g = d.access;
  const auto import_from = Clock::now();
  const auto ex = co_await boost::asio::this_coro::executor;
  const bool has_stock = !d.voucher.inventory.empty();
  // The number and the numbering method are copied here because the import below takes the voucher
  // by move. After that call d.voucher must not be read; later steps use this struct and
  // d.to_match.
  ImportedVoucher out{.voucher_number = d.voucher.voucher_number,
                      .numbering = d.voucher.numbering_method};
  // Runs beside the awaited import, so a slow answer from Tally does not let the claim lapse and
  // another computer post the same document. It is stopped as soon as the import ends, before
  // success and failure part ways.
  auto renewal = uploads::spawn_claim_renewal(state, g.token, g.company_id, claim.request, ex);
  auto imported = co_await state->tally->import_voucher(std::move(d.voucher));
  renewal.stop();
  d.timings.import_ms = ms_since(import_from);
  if (!imported) {
    const auto& e = imported.error();
    if (uploads::tally_may_have_saved(e)) {
      // The note stays, so the next start's link sweep finds a voucher Tally saved by its marker.
      uploads::forget_voucher_index(*state, d.tally_company, d.year);
      // Read by claim_document_push at the next push of this record, which then drops the index
      // and searches the Day Book before it sends anything.
      uploads::note_marker_pushed(*state, d.remote_id);
      QX_WARN(kTarget,
              "Tally did not answer the import \u2014 the voucher will be looked up before any "
              "retry",
              {"invoice", id}, {"remote_id", d.remote_id}, {"error", e.display()});
    } else {
      // Tally cannot hold the voucher in this case, so the note is removed; otherwise the link
      // sweep would go on looking for a voucher that was never made.
      co_await uploads::drop_posting_intent(*state, intent);
    }
    co_return fail(tally_stock_lines_error(
        e, has_stock, state, PostContext{g.token, g.company_id, d.kind, d.record_number}, ex));
  }
  out.last_vch = *imported;
  co_return out;
}

// register_imported_voucher: the imported voucher queued in the outbox for registration with
// the cloud, then remembered on this computer and added to the cached Day Book index. The
// queueing comes first, before any call that may wait: a program ended in between still
// registers the voucher from the outbox when it starts again. The note made before the import
// goes once the outbox took the entry.
Task<void> register_imported_voucher(AppStatePtr state, DocumentPosting& d,
                                     const DocumentClaim& claim, const ImportedVoucher& imported,
                                     const uploads::PendingLink& intent) {
  const UploadAccess& g = d.access;
  const auto book_from = Clock::now();
  uploads::PendingRegistration e;
  e.company_id = g.company_id;
  e.resource_type = d.resource_type;
  e.record_id = d.record_number;
  e.remote_id = d.remote_id;
  e.tally_company = d.tally_company;
  e.date = d.to_match.date;
  e.last_vch_id = imported.last_vch;
  e.pushed_at = claim.claimed_at;
  std::optional<std::string_view> method;
  if (imported.numbering) method = *imported.numbering;
  // Unless the numbering is manual, Tally may have given the voucher another number than the one
  // sent, so the entry is marked as still needing it. The view points into `imported`, which
  // outlives its use here.
  e.needs_number = !ports::numbering_is_manual(method);
  ports::TallyPushSnapshot snapshot;
  snapshot.tally_company_name = d.tally_company;
  snapshot.tally_company_guid = co_await read_company_setting(*state->vault, "company_guid");
  // The raw answer is kept in last_vch_id, but only a value of 1 or more is passed on as a master
  // id; 0 does not name a voucher.
  if (imported.last_vch && *imported.last_vch >= 1) snapshot.master_id = *imported.last_vch;
  snapshot.voucher_type = std::string(uploads::tally_voucher_type(d.kind));
  snapshot.voucher_date = d.to_match.date;
  snapshot.ledger_name = d.expense;
  snapshot.device_id = claim.request.device_id;
  e.snapshot = std::move(snapshot);
  const auto queued = co_await uploads::enqueue_registration(*state, std::move(e));
  // If the outbox could not be saved, the note stays as the last stored trace of the post, and the
  // link sweep can still find the voucher by its marker.
  if (queued) co_await uploads::drop_posting_intent(*state, intent);
  // Scheduled whether or not the entry was saved.
  co_await uploads::schedule_registration_flush(state);
  const auto remembered = co_await remember_pushed(
      *state, uploads::tally_voucher_number(d.resource_type, d.record_number), d.expense,
      g.company_id);
  // Both results end in one notice. Nothing here fails the push, because the voucher is in Tally
  // by now.
  d.timings.notice = unsaved_post_notice(queued, remembered);
  // Credit and debit notes are left out, so the ledger chosen for a note does not become the one
  // remembered for the party's GSTIN.
  if (d.kind == PostingKind::Purchase || d.kind == PostingKind::Sales)
    co_await save_party_ledger(*state, d.party_gstin, d.expense, g.company_id);
  d.timings.book_ms = ms_since(book_from);
  // Adds the marker to the cached index instead of dropping it, so the next document of a batch
  // can be checked without reading the Day Book again.
  uploads::add_to_voucher_index(*state, d.tally_company, d.year, d.remote_id);
}

// report_imported_voucher: once per company and push session, the voucher read back from
// Tally by its number (kept as "uploads.rid_ok.{company}"); then the answer "imported".
Task<PushTimings> report_imported_voucher(const AppState& state, DocumentPosting& d,
                                          const ImportedVoucher& imported) {
  const std::int64_t company_id = d.access.company_id;
  // True only for the first post of the company in a session, so a batch of fifty documents pays
  // for one read-back.
  if (note_first_push(*state.posting, company_id)) {
    const auto verify_from = Clock::now();
    const auto probe = co_await uploads::probe_voucher_number(
        state, d.tally_company, imported.voucher_number, d.to_match.date);
    d.timings.verify_ms = ms_since(verify_from);
    const auto book_from = Clock::now();
    // Anything but a clear find is stored as "false". uploads_reconcile_pushed takes a number that
    // is not found as proof that a voucher is gone only where "true" is stored, so a doubtful
    // answer must not count as one.
    const std::string found = probe == uploads::Probe::Found ? "true" : "false";
    if (!co_await write_vault_text(*state.vault, "uploads.rid_ok." + std::to_string(company_id),
                                   found)) {
      // Read back and saved again at the next post rather than never.
      state.posting->with([&](PostingState& p) { p.companies_read_back.erase(company_id); });
      QX_WARN(kTarget,
              "whether Tally keeps the voucher numbers it is sent could not be saved — read "
              "again at the next post",
              {"company_id", company_id});
    }
    // Added to the time register_imported_voucher already put there, so it must not be assigned.
    d.timings.book_ms += ms_since(book_from);
  }
  d.timings.outcome = "imported";
  d.timings.total_ms = ms_since(d.started);
  co_return d.timings;
}

}  // namespace

// The push of one document, step by step; the first failure ends it with its error.
Outcome<PushTimings> uploads_push_to_tally(AppStatePtr state, DocumentPush push) {
  // Notes the start of a push before any check, so a push that is refused has been noted too.
  note_upload_push_began(*state->posting, state->clock->now());
  QX_CO_TRY(DocumentPosting d, co_await prepare_document_push(*state, push, Clock::now()));
  // One post of a document at a time in this program: the slot is held until the answer.
  QX_CO_TRY(auto slot, co_await uploads::wait_for_posting_slot(*state, d.remote_id));
  QX_CO_TRY(auto claim, co_await claim_document_push(state, d, push.id));
  // An empty claim is a success without an import. The answer was already written into d.timings.
  if (!claim) co_return d.timings;
  // Noted before Tally takes it, so a run that ends before its registration is saved leaves the
  // voucher's marker for the link sweep of the next start to find.
  std::optional<std::string_view> method;
  // A view into d.voucher, so the intent has to be built before the import moves the voucher away.
  if (d.voucher.numbering_method) method = *d.voucher.numbering_method;
  const uploads::PendingLink intent{.company_id = d.access.company_id,
                                    .resource_type = d.resource_type,
                                    .record_id = d.record_number,
                                    .remote_id = d.remote_id,
                                    .tally_company = d.tally_company,
                                    .date = d.to_match.date,
                                    .needs_number = !ports::numbering_is_manual(method)};
  // Without the note a run that ends early could lose the voucher's registration for good, so
  // then nothing goes to Tally; the failure report lets the claim go.
  if (auto noted = co_await uploads::note_posting_intent(*state, intent); !noted) {
    AppError refused = unnoted_post_error(noted.error());
    // The claim has been granted at this point, and without this report it would stay with this
    // computer until it expired.
    uploads::spawn_push_failure_report(state, d.access.token, d.access.company_id, d.kind,
                                       d.record_number, refused,
                                       co_await boost::asio::this_coro::executor);
    co_return fail(std::move(refused));
  }
  auto imported = co_await import_document_voucher(state, d, *claim, intent, push.id);
  if (!imported) co_return fail(std::move(imported).error());
  // Registration comes before the read-back, which waits for Tally. A program that ends during
  // that wait has already queued the voucher.
  co_await register_imported_voucher(state, d, *claim, *imported, intent);
  PushTimings answer = co_await report_imported_voucher(*state, d, *imported);
  (void)slot;
  co_return answer;
}

// Follows the document push without the Day Book search for every post, the balance check and the
// pushed map. The marker built from the payment id ties the note, the claim and the registration
// to one voucher.
Outcome<PaymentPushOutcome> uploads_push_payment(AppStatePtr state, uploads::PaymentPush payment) {
  note_upload_push_began(*state->posting, state->clock->now());
  QX_CO_TRY(bool is_receipt, uploads::require_payable_kind(payment.kind));
  QX_CO_TRY(std::string tally_company, co_await uploads::ensure_tally_gate(*state));
  QX_CO_TRY(UploadAccess g, co_await require_upload_access(*state));
  QX_CO_TRY(ports::PaymentVoucher voucher,
            uploads::build_payment_voucher(tally_company, is_receipt, payment));
  // An advance needs its party ledger to exist in Tally, so the list is read before anything is
  // claimed. Names are compared trimmed and lower-cased.
  if (payment.advance) {
    auto names = co_await state->tally->pull_ledger_names(tally_company);
    if (!names)
      co_return fail(AppError::invalid_input_with("QX-UPLOAD-TALLY-PUSH",
                                                  uploads::tally_error_text(names.error())));
    const std::string want = text::unicode_lower(text::trim(voucher.party_ledger));
    bool found = false;
    for (const auto& n : *names)
      if (text::unicode_lower(text::trim(n)) == want) {
        // Takes Tally's own spelling: a voucher for "party a" goes out on "Party A" if that is how
        // the ledger is named there.
        voucher.party_ledger = n;
        found = true;
        break;
      }
    if (!found)
      co_return fail(invalid("QX-UPLOAD-PAYMENT-NO-PARTY-LEDGER",
                             "Tally has no ledger named \"" + voucher.party_ledger +
                                 "\". Create it in Tally (the line offers it, with the party's "
                                 "GSTIN and address), then send this again."));
  }
  const std::string type = is_receipt ? "Receipt" : "Payment";
  voucher.numbering_method = co_await uploads::voucher_type_numbering(*state, tally_company, type);
  // Copied now, since the voucher is moved into the import while the id is still needed for the
  // mark, the note and the registration.
  const std::string remote_id = voucher.remote_id;
  const std::string record_id = std::to_string(payment.payment_id);
  QX_CO_TRY(auto slot, co_await uploads::wait_for_posting_slot(*state, remote_id));
  // An earlier post of this payment that Tally left unanswered may have saved it: the Day Book
  // is read afresh first, and a voucher that carries the marker is left to the link sweep (the
  // post's note is still there) rather than posted a second time.
  if (uploads::marker_pushed_since_index(*state, remote_id)) {
    auto found = co_await uploads::find_marker_in_day_book(*state, tally_company, remote_id,
                                                           payment.date, /*fresh=*/true);
    // If the Day Book cannot be read, the payment is refused. Going on would risk a second voucher
    // for money that was paid once.
    if (!found) co_return fail(std::move(found).error());
    if (*found) {
      QX_INFO(kTarget,
              "this payment is in Tally from a post Tally did not answer \u2014 nothing sent; the "
              "link sweep registers it",
              {"payment", record_id}, {"remote_id", remote_id});
      // Asked for at once, without waiting for a quiet moment, because the registration of this
      // payment depends on the sweep finding the voucher.
      co_await uploads::schedule_link_sweep(state, /*wait_for_quiet=*/false);
      co_return PaymentPushOutcome{"already_recorded"};
    }
  }
  const std::string device = co_await ensure_machine_id(*state);
  const auto integration = co_await bound_integration_id(*state->vault);
  // The same record has two type names: "InvoicePayment" in calls to the cloud, "invoice_payment"
  // in the link queue and the outbox. An entry stored under the wrong one would not be found again
  // when the payment is removed.
  const ports::PushClaimRequest claim{.integration_id = integration,
                                      .resource_type = "InvoicePayment",
                                      .record_id = record_id,
                                      .device_id = device};
  auto claimed = co_await state->uploads->claim_push(g.token, g.company_id, claim);
  if (!claimed) co_return fail(app_error_from_uploads(std::move(claimed).error()));
  if (std::holds_alternative<ports::PushAlreadyInTally>(*claimed)) {
    QX_INFO(kTarget, "Quorvane records this payment as in Tally already \u2014 nothing sent",
            {"payment", record_id});
    co_return PaymentPushOutcome{"already_recorded"};
  }
  if (std::holds_alternative<ports::PushClaimedElsewhere>(*claimed))
    co_return fail(claimed_elsewhere_error());
  if (std::holds_alternative<ports::PushOtherCompany>(*claimed))
    co_return fail(gate_other_company_error());
  const auto got = std::get<ports::PushClaimed>(*claimed);
  const auto ex = co_await boost::asio::this_coro::executor;
  // Read before the import takes the voucher; it becomes the ledger name in the registration.
  const std::string bank = voucher.bank_ledger;
  // Noted before Tally takes it, as a document's post is, and refused without the note.
  const uploads::PendingLink intent{.company_id = g.company_id,
                                    .resource_type = "invoice_payment",
                                    .record_id = record_id,
                                    .remote_id = remote_id,
                                    .tally_company = tally_company,
                                    .date = payment.date};
  if (auto noted = co_await uploads::note_posting_intent(*state, intent); !noted) {
    AppError refused = unnoted_post_error(noted.error());
    uploads::spawn_payment_failure_report(state, g.token, g.company_id, record_id, refused, ex);
    co_return fail(std::move(refused));
  }
  std::optional<std::int64_t> last_vch;
  {
    // The block limits the renewal to the import, as nothing after it needs the claim kept alive.
    auto renewal = uploads::spawn_claim_renewal(state, g.token, g.company_id, claim, ex);
    auto imported = co_await state->tally->import_payment_voucher(std::move(voucher));
    renewal.stop();
    if (!imported) {
      const auto& e = imported.error();
      AppError error =
          AppError::invalid_input_with("QX-UPLOAD-TALLY-PUSH", uploads::tally_error_text(e));
      // Every failure Tally answered is reported. An unanswered one is not, since the voucher may
      // be there and a report of failure could be false.
      if (tally_received(e))
        uploads::spawn_payment_failure_report(state, g.token, g.company_id, record_id, error, ex);
      // Unanswered, Tally may have saved it: the note stays for the link sweep to look it up,
      // and the next post of it reads the Day Book first.
      if (uploads::tally_may_have_saved(e))
        uploads::note_marker_pushed(*state, remote_id);
      else
        co_await uploads::drop_posting_intent(*state, intent);
      co_return fail(std::move(error));
    }
    last_vch = *imported;
  }
  uploads::PendingRegistration e;
  e.company_id = g.company_id;
  e.resource_type = "invoice_payment";
  e.record_id = record_id;
  e.remote_id = remote_id;
  e.tally_company = tally_company;
  e.date = payment.date;
  e.last_vch_id = last_vch;
  e.pushed_at = got.claimed_at;
  ports::TallyPushSnapshot snapshot;
  snapshot.tally_company_name = tally_company;
  snapshot.tally_company_guid = co_await read_company_setting(*state->vault, "company_guid");
  if (last_vch && *last_vch > 0) snapshot.master_id = *last_vch;
  snapshot.voucher_type = type;
  snapshot.voucher_date = payment.date;
  snapshot.ledger_name = bank;
  snapshot.device_id = device;
  e.snapshot = std::move(snapshot);
  const auto queued = co_await uploads::enqueue_registration(*state, std::move(e));
  // The same order as for a document: the note goes only when the outbox holds the entry, so one
  // of the two is on record at any moment.
  if (queued) co_await uploads::drop_posting_intent(*state, intent);
  co_await uploads::schedule_registration_flush(state);
  (void)slot;
  // The empty success stands for the pushed map, which this function does not write. Only a
  // registration that could not be saved can lead to a notice here.
  co_return PaymentPushOutcome{.outcome = "imported",
                               .notice = unsaved_post_notice(queued, Result<void, std::string>{})};
}

// Three results: true when Tally deleted the voucher, false when it matched none, and an error for
// everything else. False is not proof that the voucher is gone, so callers check further before
// they change any record.
Task<Result<bool, AppError>> delete_tally_voucher(const AppState& state, std::string company,
                                                  ports::VoucherDeletion request) {
  auto deleted = co_await state.tally->delete_voucher(std::move(company), std::move(request));
  if (deleted) co_return *deleted;
  // Only an unreachable Tally keeps the general connection error; other failures get the deletion
  // code with Tally's own words.
  if (deleted.error().kind() == ports::TallyError::Kind::NotReachable)
    co_return fail(app_error_from_tally(std::move(deleted).error()));
  co_return fail(invalid("QX-UPLOAD-TALLY-DELETE",
                         "Tally could not delete the voucher: " + deleted.error().display()));
}

namespace {

constexpr std::string_view kNotVerified =
    "Tally reported no matching voucher, and it couldn't be verified as gone. Nothing was deleted "
    "from Quorvane \u2014 check the voucher in Tally (Day Book) and try again.";

// Succeeds only on a clear "not found". A probe that could not decide is refused like one that
// found the voucher, though with a different message, because the caller goes on to change the
// cloud's records.
Task<Result<std::monostate, AppError>> verify_voucher_gone(const AppState& state,
                                                           const std::string& company,
                                                           std::string number, std::string date) {
  auto probe = co_await uploads::probe_voucher_number(state, company, std::move(number), date);
  if (probe == uploads::Probe::NotFound) co_return std::monostate{};
  if (probe == uploads::Probe::Found)
    co_return fail(AppError::invalid_input(
        "QX-UPLOAD-TALLY-DELETE",
        "Tally didn't delete the voucher \u2014 it still exists there. Check the voucher in Tally "
        "(Day Book) and try again."));
  co_return fail(AppError::invalid_input("QX-UPLOAD-TALLY-DELETE", kNotVerified));
}

// A document the cloud does not have is an empty success here, where fetch_document fails.
// Deleting a voucher must still work when its document is already gone from the cloud.
Task<Result<std::optional<Json>, AppError>> fetch_document_or_none(const AppState& state,
                                                                   const UploadAccess& g,
                                                                   ports::ReviewKind kind,
                                                                   std::string id) {
  auto got = co_await state.uploads->get_invoice(g.token, g.company_id, kind, std::move(id));
  if (got) co_return std::optional<Json>(std::move(*got));
  if (got.error().kind() == ports::CloudError::Kind::NotFound) co_return std::optional<Json>();
  co_return fail(app_error_from_uploads(std::move(got).error()));
}

// note_voucher_number: the pushed-map key of a record: an invoice's number as it is, a note's
// "QX-CN-" or "QX-DN-" and its trimmed number.
std::string note_voucher_number(PostingKind kind, std::string_view id) {
  return uploads::tally_voucher_number(outbox_resource_type(kind), id);
}

}  // namespace

// Goes from Tally outwards: the voucher, the outbox, then the cloud. A refusal in Tally leaves the
// other two as they were, so the payment stays linked for as long as its voucher may exist.
Outcome<bool> uploads_remove_payment_from_tally(AppStatePtr state, std::string kind,
                                                std::int64_t payment_id, std::string date) {
  QX_CO_TRY(bool is_receipt, uploads::require_payable_kind(kind));
  QX_CO_TRY(std::string tally_company, co_await uploads::ensure_tally_gate(*state));
  QX_CO_TRY(UploadAccess g, co_await require_upload_access(*state));
  const std::string remote_id = uploads::payment_remote_id(payment_id);
  const std::string record_id = std::to_string(payment_id);
  ports::VoucherDeletion request{remote_id, is_receipt ? "Receipt" : "Payment", date};
  QX_CO_TRY(bool deleted, co_await delete_tally_voucher(*state, tally_company, request));
  if (!deleted) {
    // "No match" is not taken on trust: a voucher renumbered or stamped differently also gives
    // it. The Day Book is read afresh; a voucher still carrying the marker stops the removal.
    auto found = co_await uploads::find_marker_in_day_book(*state, tally_company, remote_id, date,
                                                           /*fresh=*/true);
    if (!found)
      co_return fail(AppError::invalid_input(
          "QX-UPLOAD-TALLY-UNCONFIRMED",
          "Tally matched no voucher to delete, and reading the vouchers back to confirm it is "
          "gone did not work. Nothing was assumed \u2014 try again."));
    if (*found)
      co_return fail(AppError::invalid_input(
          "QX-UPLOAD-TALLY-DELETE",
          "Tally still holds this payment's voucher but would not delete it by its id. Delete it "
          "in Tally (Day Book) instead."));
  } else {
    // The cached indexes are corrected only after a real deletion. Left in place, the marker would
    // make the voucher look present.
    uploads::remove_from_voucher_indexes(*state, tally_company, remote_id);
  }
  {
    // Held so that a flush cannot be sending this entry while it is being removed, which would
    // register a voucher that no longer exists. The block ends the lock before the call to the
    // cloud.
    auto flushing = co_await state->posting_locks->flush.lock();
    co_await uploads::remove_from_registration_outbox(*state, "invoice_payment", record_id,
                                                      g.company_id);
  }
  auto unlinked = co_await state->uploads->unlink_push(g.token, g.company_id, "InvoicePayment",
                                                       record_id, "removed with its document");
  // A link the cloud does not have counts as removed, so the command can be repeated after it
  // stopped halfway.
  if (!unlinked && unlinked.error().kind() != ports::CloudError::Kind::NotFound)
    co_return fail(app_error_from_uploads(std::move(unlinked).error()));
  // False means the voucher was already absent and the rest of the removal was still carried out.
  co_return deleted;
}

// The voucher is deleted in Tally, or shown to be absent, before anything else changes. After that
// the outbox and the cloud are told, the approval is set back if asked for, and the pushed map
// forgets the record last.
Outcome<Json> uploads_delete_posted(AppStatePtr state, DeletePosted request) {
  note_upload_push_began(*state->posting, state->clock->now());
  QX_CO_TRY(ports::ReviewKind review_kind, require_document_kind(request.kind));
  auto posting_kind = uploads::posting_kind_of(review_kind);
  if (!posting_kind)
    co_return fail(AppError::invalid_input(
        "QX-UPLOAD-TALLY-KIND",
        "Only purchase, sales, credit note and debit note vouchers can be deleted from Tally."));
  const PostingKind kind = *posting_kind;
  QX_CO_TRY(Done gate, co_await check_company_gate(*state));
  (void)gate;
  auto open = co_await state->tally->current_company();
  if (!open || !*open)
    co_return fail(AppError::invalid_input("QX-UPLOAD-TALLY-GATE",
                                           "Open the company in Tally before deleting."));
  const std::string tally_company = (*open)->name;
  QX_CO_TRY(UploadAccess g, co_await require_upload_access(*state));
  // Unless the caller says no, the document goes back to pending in the cloud, which is also why
  // it is read up front.
  const bool revert = request.revert_cloud.value_or(true);
  std::optional<Json> record;
  if (revert) {
    QX_CO_TRY(record, co_await fetch_document_or_none(*state, g, review_kind, request.id));
  }
  const std::string date = record ? uploads::issued_date_of(*record) : std::string();
  auto number_of = uploads::json_numeric_id(request.id, record ? &*record : nullptr);
  std::string number;
  // The marker needs the number used at posting. It comes from the request id or the record at
  // hand; without a record the cloud is asked once more; a record without a numeric id leaves the
  // request id itself.
  if (number_of) {
    number = *number_of;
  } else if (!record) {
    QX_CO_TRY(auto later, co_await fetch_document_or_none(*state, g, review_kind, request.id));
    number =
        later ? uploads::json_numeric_id(request.id, &*later).value_or(request.id) : request.id;
  } else {
    number = request.id;
  }
  const std::string prefix(uploads::remote_id_prefix(kind));
  const std::string type(uploads::tally_voucher_type(kind));
  ports::VoucherDeletion first{prefix + number, type, date};
  QX_CO_TRY(bool deleted, co_await delete_tally_voucher(*state, tally_company, first));
  std::string deleted_remote = first.remote_id;
  const std::string id_trimmed = trimmed(request.id);
  // The voucher may have been posted under the id as requested, so that is tried second. If id
  // "A-7" resolves to 41, the marker ending in 41 goes first and the one ending in "A-7" follows;
  // when both are equal there is nothing more to try.
  if (!deleted && id_trimmed != number) {
    ports::VoucherDeletion second{prefix + id_trimmed, type, date};
    QX_CO_TRY(deleted, co_await delete_tally_voucher(*state, tally_company, second));
    if (deleted) deleted_remote = second.remote_id;
  }
  if (!deleted) {
    // No match has to be confirmed before the records change. The evidence used, in order, is the
    // document's number and date, the number and date hinted by the caller, and last a search of
    // the Day Book for the marker.
    std::optional<Json> check = record;
    // Asked only when the record was skipped above. With `revert` on and no record, the cloud has
    // already said that it has none.
    if (!check && !revert) {
      QX_CO_TRY(check, co_await fetch_document_or_none(*state, g, review_kind, request.id));
    }
    if (check) {
      std::string n = uploads::json_text_field(*check, uploads::number_field(kind));
      if (n.empty()) n = request.id;
      QX_CO_TRY(auto gone, co_await verify_voucher_gone(*state, tally_company, n,
                                                        uploads::issued_date_of(*check)));
      (void)gone;
    } else if (request.hint_number && request.hint_date && !text::is_blank(*request.hint_number) &&
               !text::is_blank(*request.hint_date)) {
      QX_CO_TRY(auto gone,
                co_await verify_voucher_gone(*state, tally_company, trimmed(*request.hint_number),
                                             trimmed(*request.hint_date)));
      (void)gone;
    } else {
      auto markers = co_await uploads::collect_day_book_markers(*state, tally_company, true);
      if (!markers)
        co_return fail(AppError::invalid_input(
            "QX-UPLOAD-TALLY-UNCONFIRMED",
            "Tally matched no voucher to delete, and reading the vouchers back to confirm it is "
            "gone did not work. Nothing was assumed \u2014 try again."));
      std::string key = first.remote_id;
      // The markers are kept in capitals, so the key has to be raised before the lookup.
      for (auto& c : key) c = text::ascii_upper(c);
      if (markers->contains(key))
        co_return fail(AppError::invalid_input(
            "QX-UPLOAD-TALLY-DELETE",
            "Tally still holds this voucher but would not delete it by its id \u2014 it was "
            "renumbered on import. Delete it in Tally (Day Book) instead."));
    }
    QX_INFO("qx_app", "voucher already absent in Tally \u2014 continuing with the cloud delete",
            {"invoice", request.id});
  } else {
    // Removes the marker that really matched, which may be the second one tried.
    uploads::remove_from_voucher_indexes(*state, tally_company, deleted_remote);
  }
  // Takes the flush lock itself, so no lock may be held here. A failure ends the command before
  // the approval and the pushed map change, so the record still shows as pushed and the deletion
  // can be repeated.
  QX_CO_TRY(auto told,
            co_await report_voucher_out_of_tally(*state, g.token, g.company_id, number,
                                                 "Removed from Tally on the desktop", kind));
  (void)told;
  if (revert && record) {
    auto changed = co_await state->uploads->change_approval_status(
        g.token, g.company_id, review_kind, request.id, "pending");
    if (!changed) co_return fail(app_error_from_uploads(std::move(changed).error()));
  }
  // Both spellings are dropped, as the entry may stand under the request id or under the key built
  // from the number.
  std::vector<std::string> keys{request.id, note_voucher_number(kind, number)};
  co_await forget_pushed(*state, g.company_id, std::move(keys));
  co_return Json(nullptr);
}

Outcome<Json> uploads_tally_unlink(const AppState& state, std::string kind, std::string record_id,
                                   std::vector<std::string> keys, std::string reason) {
  QX_CO_TRY(ports::ReviewKind review_kind, require_document_kind(kind));
  auto posting_kind = uploads::posting_kind_of(review_kind);
  if (!posting_kind)
    co_return fail(AppError::invalid_input(
        "QX-UPLOAD-TALLY-KIND",
        "Only purchase and sales invoices, credit notes and debit notes go to Tally."));
  QX_UPLOAD_GUARDS(g);
  std::string why = trimmed(reason);
  if (why.empty()) why = "Left out of Tally on the desktop";
  const std::string id = trimmed(record_id);
  // Accepts plain digits only: "41" passes, while an empty id, "-1" and "4a" are refused. The
  // check comes before any queue is touched.
  bool digits = !id.empty();
  for (char c : id) digits = digits && c >= '0' && c <= '9';
  if (!digits)
    co_return fail(AppError::invalid_input(
        "QX-UPLOAD-RECORD-ID",
        "This invoice's Quorvane id is not known. Reopen the list and try again."));
  const std::string resource_type(outbox_resource_type(*posting_kind));
  // The record may have been queued under other keys as well, and those entries are removed here.
  // The id itself is skipped because report_voucher_out_of_tally takes its entry out.
  for (const auto& k : keys)
    if (k != id)
      co_await uploads::remove_from_registration_outbox(state, resource_type, k, g.company_id);
  QX_CO_TRY(auto told, co_await report_voucher_out_of_tally(state, g.token, g.company_id, id, why,
                                                            *posting_kind));
  (void)told;
  std::vector<std::string> forget;
  for (const auto& k : keys) forget.push_back(note_voucher_number(*posting_kind, k));
  forget.push_back(note_voucher_number(*posting_kind, id));
  co_await forget_pushed(state, g.company_id, std::move(forget));
  co_return Json(nullptr);
}

Outcome<Json> uploads_push_session_reset(const AppState& state) {
  uploads::uploads_push_session_reset(state);
  co_return Json(nullptr);
}

Outcome<Json> uploads_tally_present(const AppState& state, std::vector<std::int64_t> ids) {
  QX_CO_TRY(auto set, co_await uploads::day_book_presence_set(state));
  Json out = Json::array();
  for (auto id : ids) {
    // Only the number is given, so a sales or a purchase voucher with it counts: 41 is present if
    // the set holds QX-SI-41 or QX-PI-41. Notes are not looked for here.
    const std::string n = std::to_string(id);
    if (set.contains("QX-SI-" + n) || set.contains("QX-PI-" + n)) out.push_back(id);
  }
  co_return out;
}

Outcome<Json> uploads_tally_present_remote(const AppState& state,
                                           std::vector<std::string> remote_ids) {
  QX_CO_TRY(auto set, co_await uploads::day_book_presence_set(state));
  Json out = Json::array();
  for (const auto& r : remote_ids) {
    std::string key = trimmed(r);
    for (auto& c : key) c = text::ascii_upper(c);
    // Compared trimmed and in capitals but returned exactly as received, so the caller can match
    // the answer to its own list: " qx-si-41 " is looked up as "QX-SI-41" and comes back
    // unchanged.
    if (set.contains(key)) out.push_back(r);
  }
  co_return out;
}

Outcome<Json> uploads_pushed(const AppState& state) {
  QX_CO_TRY(std::int64_t company, co_await require_upload_company(state));
  Json out = Json::object();
  for (const auto& [k, v] : co_await load_pushed_map(state, company)) out[k] = v;
  co_return out;
}

// The answer tells whether the document still counts as pushed. It turns false in two cases: the
// map has no such key, or the voucher is proven gone and the cloud accepted the news.
Outcome<bool> uploads_reconcile_pushed(const AppState& state, std::string kind, std::string id) {
  QX_CO_TRY(ports::ReviewKind review_kind, require_document_kind(kind));
  QX_CO_TRY(std::int64_t company, co_await require_upload_company(state));
  auto posting_kind = uploads::posting_kind_of(review_kind);
  const std::string key = posting_kind ? note_voucher_number(*posting_kind, id) : id;
  const auto pushed = co_await load_pushed_map(state, company);
  if (!pushed.contains(key)) co_return false;
  // Every check that cannot be made keeps the document as pushed.
  auto verified =
      co_await read_vault_text(*state.vault, "uploads.rid_ok." + std::to_string(company));
  // Written by report_imported_voucher. Only a stored JSON true passes; missing, unreadable or
  // false text means the numbers in Tally may differ from those sent, so a search by number would
  // prove nothing.
  if (!verified || Json::parse(*verified, nullptr, false) != Json(true)) co_return true;
  if (!co_await check_company_gate(state)) co_return true;
  if (!posting_kind) co_return true;
  auto open = co_await state.tally->current_company();
  if (!open || !*open) co_return true;
  QX_CO_TRY(std::string token, co_await require_upload_token(state));
  auto record = co_await state.uploads->get_invoice(token, company, review_kind, id);
  if (!record) co_return true;
  const std::string number = uploads::document_number_or(*record, *posting_kind, id);
  const std::string date = uploads::issued_date_of(*record);
  auto probe = co_await uploads::probe_voucher_number(state, (*open)->name, number, date);
  // An undecided probe keeps the document as pushed, just as a find does.
  if (probe != uploads::Probe::NotFound) co_return true;
  auto told = co_await report_voucher_out_of_tally(state, token, company, id, "pushed_but_gone",
                                                   *posting_kind);
  // The map is cleared only after the cloud took the report. The other way round, this computer
  // would offer the document for posting while the cloud still held it as being in Tally.
  if (!told) {
    QX_WARN(kTarget, "a pushed voucher is gone from Tally; Quorvane was not told yet \u2014 kept",
            {"invoice", id}, {"error", told.error().display()});
    co_return true;
  }
  std::vector<std::string> keys;
  keys.push_back(key);
  co_await forget_pushed(state, company, std::move(keys));
  co_return false;
}

Outcome<std::optional<ports::TallyVoucher>> uploads_tally_voucher(
    const AppState& state, std::string voucher_date, std::optional<std::int64_t> master_id,
    std::optional<std::string> marker) {
  const std::string day = trimmed(voucher_date);
  const auto date = uploads::read_iso_date(day);
  if (!date)
    co_return fail(AppError::invalid_input("QX-UPLOAD-TALLY-VOUCHER-DATE",
                                           "This voucher has no date to look it up in Tally by."));
  QX_CO_TRY(Done gate, co_await check_company_gate(state));
  (void)gate;
  auto open = co_await state.tally->current_company();
  if (!open || !*open)
    co_return fail(AppError::invalid_input("QX-UPLOAD-TALLY-GATE",
                                           "Open the company in Tally to see its vouchers."));
  // The same date is both ends of the range, so one day of vouchers is read and the wanted one is
  // picked from it.
  auto rows = co_await state.tally->pull_vouchers_between((*open)->name, *date, *date);
  if (!rows) {
    const auto& e = rows.error();
    // An answer that could not be used is told apart from no answer, because the first carries
    // Tally's words and the second means that Tally has to be reached first.
    if (tally_received(e))
      co_return fail(AppError::tally_protocol(
          "QX-UPLOAD-TALLY-VOUCHER-READ", "Couldn't read this voucher from Tally. Try again. (" +
                                              uploads::tally_error_text(e) + ")"));
    co_return fail(AppError::tally_unreachable("QX-UPLOAD-TALLY-VOUCHER-READ"));
  }
  std::optional<std::string> wanted;
  // A blank marker is passed on as none, so the search does not try to match empty text.
  if (marker && !text::is_blank(*marker)) wanted = marker;
  co_return uploads::find_indexed_voucher(std::move(*rows), master_id, std::move(wanted));
}

Outcome<std::string> uploads_device_id(const AppState& state) {
  co_return co_await ensure_machine_id(state);
}

}  // namespace qx::app::commands
