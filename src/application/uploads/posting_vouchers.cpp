/*
 * Turns the JSON of a bill, sales invoice, note or payment into a voucher for Tally, and refuses
 * notes and payments that cannot be posted. The JSON readers come first: an absent amount reads as
 * 0, while one that is there but cannot be read comes back as none, so that the builders can tell
 * the two apart. Money is held in whole paise while it is added, scaled and compared, and becomes
 * rupees again only as it is written into the voucher. `check_note_postable` and
 * `build_invoice_voucher` do not call each other, so a note that is only built has not been
 * checked. Nothing here talks to Tally or keeps state between calls.
 */
#include "application/uploads/posting_vouchers.hpp"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "application/named_errors.hpp"
#include "common/text/ascii.hpp"
#include "common/text/white_space.hpp"
#include "ports/vocabularies.hpp"

namespace qx::app::uploads {
namespace {

// A voucher never carries more than a hundred thousand crore rupees (1e12 rupees).
constexpr double kMaxPaise = 1e14;

// Points into `record`, so the answer must not outlive it. Null means no such key, or a record
// that is not an object; a key holding JSON null still gives a pointer, and callers that care test
// for it.
const Json* member(const Json& record, std::string_view key) {
  if (!record.is_object()) return nullptr;
  auto it = record.find(key);
  return it == record.end() ? nullptr : &*it;
}

// Only the JSON boolean counts: the text "true" and the number 1 both answer false.
bool json_true(const Json& record, std::string_view key) {
  const Json* m = member(record, key);
  return m && m->is_boolean() && m->get<bool>();
}

std::string trimmed(std::string_view t) { return std::string(text::trim(t)); }

// collapse_spaces: every run of white space one space, the ends cut.
std::string collapse_spaces(std::string_view t) {
  std::string out;
  bool gap = false;
  for (char c : t) {
    if (text::is_ascii_white_space(c)) {
      // White space is only remembered here and written just before the next character, so a run
      // at the end adds nothing, and one at the start is dropped because `out` is still empty. "
      // a \t b " gives "a b".
      gap = !out.empty();
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    out += c;
  }
  return out;
}

std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// Takes exactly ten characters and a day the calendar has: "2024-02-29" reads, "2023-02-29" and
// "2024-2-9" do not.
bool iso_date_reads(std::string_view t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return false;
  int y = 0;
  unsigned m = 0;
  unsigned d = 0;
  auto num = [&](std::size_t at, std::size_t n, auto& v) {
    auto [end, ec] = std::from_chars(t.data() + at, t.data() + at + n, v);
    // `from_chars` stops quietly at the first character it cannot use, so the end is compared too;
    // otherwise "1x" would pass as month 1.
    return ec == std::errc() && end == t.data() + at + n;
  };
  if (!num(0, 4, y) || !num(5, 2, m) || !num(8, 2, d)) return false;
  return std::chrono::year_month_day{std::chrono::year{y}, std::chrono::month{m},
                                     std::chrono::day{d}}
      .ok();
}

// amount_member: the member as rupees; a member that does not read is listed and counts as 0.
double amount_member(const Json& record, std::string_view key,
                     std::vector<std::string>& unreadable) {
  // A missing or null member already reads as 0 and is not listed; only a value that is there and
  // makes no sense is.
  auto v = json_f64_field(record, key);
  if (!v) {
    unreadable.emplace_back(key);
    return 0;
  }
  return *v;
}

// to_paise_listed: rupees times the rate, in paise, once; beyond range is listed.
Paise to_paise_listed(double rupees, double rate, std::string_view what,
                      std::vector<std::string>& unreadable) {
  // The product is rounded once, after the rate is applied; rounding the rupees first would
  // multiply the rounding error by the rate. 100.25 at 83.5 is 8370.875 rupees, which becomes
  // 837088 paise.
  auto p = paise_of(rupees * rate);
  if (!p) {
    unreadable.emplace_back(what);
    return 0;
  }
  return *p;
}

AppError note_refusal(QxCode code, std::string detail) {
  return AppError::invalid_input_with(code, std::move(detail));
}

// Tells whether a line's inventory id names a stock item. The integer 0, blank text, "0", null and
// a boolean do not; any float does, even 0.0.
bool marks_stock_line(const Json& id) {
  if (id.is_number_integer() || id.is_number_unsigned()) return id.get<double>() != 0;
  if (id.is_number_float()) return true;
  if (id.is_string()) {
    const std::string t = trimmed(id.get_ref<const std::string&>());
    return !t.empty() && t != "0";
  }
  return false;
}

}  // namespace

// None for NaN, infinity and anything past the cap. The cap also keeps the rounded value well
// inside 64 bits, which the cast needs, since casting an out-of-range double is undefined.
std::optional<Paise> paise_of(double rupees) {
  if (!std::isfinite(rupees)) return std::nullopt;
  const double p = std::round(rupees * 100.0);  // halves away from zero
  if (std::fabs(p) > kMaxPaise) return std::nullopt;
  return static_cast<Paise>(p);
}

// The sign is written apart from the digits because -5 / 100 is 0 in whole numbers and would lose
// it: -5 paise gives "-0.05". The magnitude is negated as an unsigned value, so even the lowest
// possible amount does not overflow.
std::string rupees_text(Paise paise) {
  const bool negative = paise < 0;
  const auto abs =
      negative ? -static_cast<unsigned long long>(paise) : static_cast<unsigned long long>(paise);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%llu.%02llu", negative ? "-" : "", abs / 100, abs % 100);
  return buf;
}

// Copies the sign and digits into `plain` without the commas, then has `from_chars` read the whole
// of it. White space is not trimmed, so " 5" is refused, and so is empty text; `json_f64_field`
// handles the empty string before it calls this.
std::optional<double> read_amount_text(std::string_view t) {
  // Grouping commas are taken only where they group digits: "1,000" and "1,00,000" read,
  // "1,0" and ",5" do not.
  std::string plain;
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) plain += t[i++];
  std::size_t digits = 0;
  bool grouped = false;
  for (; i < t.size() && t[i] != '.' && t[i] != 'e' && t[i] != 'E'; ++i) {
    const char c = t[i];
    if (c == ',') {
      // A comma needs a digit somewhere before it and something after it, so ",500" and "500," are
      // refused.
      if (digits == 0 || i + 1 >= t.size()) return std::nullopt;
      // Counts the digits up to the next comma, point or end. Two are allowed for the Indian
      // groups in the middle, three for Western groups and the last one.
      std::size_t run = 0;
      while (i + 1 + run < t.size() && t[i + 1 + run] >= '0' && t[i + 1 + run] <= '9') ++run;
      if (run != 2 && run != 3) return std::nullopt;
      grouped = true;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    plain += c;
    ++digits;
  }
  if (grouped) {
    // The last group holds three digits (Indian or Western grouping alike).
    auto last = t.substr(0, i).rfind(',');
    // `i` stands at the point, the exponent or the end of the text. In "1,00,000.50" it is 8 and
    // the last comma is at 4, leaving three digits, so the amount reads; "1,00" leaves two and is
    // refused.
    if (i - last - 1 != 3) return std::nullopt;
  }
  // The fraction and exponent go over unchecked; `from_chars` judges them, and a comma in there
  // makes it stop early, which the end check below refuses.
  plain += std::string(t.substr(i));
  if (plain.empty() || plain == "-" || plain == "+") return std::nullopt;
  // `from_chars` does not accept a leading plus, so it is stepped over; a minus stays.
  const char* b = plain.data() + (plain[0] == '+' ? 1 : 0);
  double out = 0;
  auto [end, ec] = std::from_chars(b, plain.data() + plain.size(), out);
  if (ec != std::errc() || end != plain.data() + plain.size() || !std::isfinite(out))
    return std::nullopt;
  // from_chars reads "nan" and "inf"; only digits reach here, so a non-finite value is an
  // overflow, refused above.
  return out;
}

// A number is given as its JSON text, so a bill number stored as 123 reads as "123". Absent, null,
// boolean and nested values all give empty text, and strings are not trimmed.
std::string json_text_field(const Json& record, std::string_view key) {
  const Json* m = member(record, key);
  if (!m) return {};
  if (m->is_string()) return m->get<std::string>();
  if (m->is_number()) return m->dump();
  return {};
}

// Absent, null and empty text are 0, meaning no amount was given. None means a value is there but
// is no amount, such as a boolean, an object or "12 approx"; callers must not treat that as 0
// without noting it.
std::optional<double> json_f64_field(const Json& record, std::string_view key) {
  const Json* m = member(record, key);
  if (!m || m->is_null()) return 0.0;
  if (m->is_number()) {
    const double v = m->get<double>();
    if (!std::isfinite(v)) return std::nullopt;
    return v;
  }
  if (m->is_string()) {
    const auto& s = m->get_ref<const std::string&>();
    if (s.empty()) return 0.0;
    return read_amount_text(s);
  }
  return std::nullopt;
}

std::string issued_date_of(const Json& record) {
  std::string t = json_text_field(record, "issued_date");
  // Cuts a timestamp to its date: "2024-04-05T10:30:00Z" becomes "2024-04-05". When byte 10 is a
  // UTF-8 continuation byte the cut would split a character, so the text is left whole. Nothing
  // here checks that the result is a date.
  if (t.size() > 10 && (static_cast<unsigned char>(t[10]) & 0xC0) != 0x80) t.resize(10);
  return t;
}

// The candidate wins when it is all digits; only otherwise is the record's own "id" tried.
// "INV-12" with a record id of 42 gives "42", and with a null `record` it gives none.
std::optional<std::string> json_numeric_id(std::string_view candidate, const Json* record) {
  const std::string c = trimmed(candidate);
  auto all_digits = [](std::string_view t) {
    if (t.empty()) return false;
    for (char ch : t)
      if (ch < '0' || ch > '9') return false;
    return true;
  };
  if (all_digits(c)) return c;
  if (record) {
    const Json* id = member(*record, "id");
    // An id past the signed 64-bit range is no record id (it would read back as a negative).
    if (id && id->is_number_unsigned() &&
        id->get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    // This test is also true for unsigned numbers, so the range check above has to come first.
    if (id && id->is_number_integer()) return std::to_string(id->get<std::int64_t>());
    if (id && id->is_string()) {
      const std::string t = trimmed(id->get_ref<const std::string&>());
      if (all_digits(t)) return t;
    }
  }
  return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> party_name_and_gstin(const Json& record,
                                                                        PostingKind kind) {
  // Credit notes go to clients as sales do; debit notes go to vendors as purchases do.
  const bool client = kind == PostingKind::Sales || kind == PostingKind::CreditNote;
  const Json* party = member(record, client ? "client" : "vendor");
  if (!party) return std::nullopt;
  std::string name = json_text_field(*party, "name");
  // A party without a usable name is none as a whole, while a missing GSTIN only leaves the second
  // text empty.
  if (text::is_blank(name)) return std::nullopt;
  return std::pair{std::move(name), json_text_field(*party, "gst_number")};
}

// Empty when no original is named; `check_note_postable` refuses on that, and
// `build_invoice_voucher` then leaves `against_invoice` unset.
std::string original_document_number(const Json& record) {
  const Json* original = member(record, "original_document");
  if (!original) return {};
  return trimmed(json_text_field(*original, "number"));
}

std::string document_number_or(const Json& record, PostingKind kind, std::string fallback) {
  std::string number = json_text_field(record, number_field(kind));
  return text::is_blank(number) ? fallback : number;
}

// The one place that maps a kind to its number's JSON key; both `document_number_or` and
// `build_invoice_voucher` read through it. The return after the switch serves only a value outside
// the enum.
std::string_view number_field(PostingKind kind) {
  switch (kind) {
    case PostingKind::Purchase:
      return "bill_number";
    case PostingKind::Sales:
      return "invoice_number";
    case PostingKind::CreditNote:
      return "credit_note_number";
    case PostingKind::DebitNote:
      return "debit_note_number";
  }
  return "invoice_number";
}

// Each kind has its own prefix, so a bill and a sales invoice with the same id still get different
// remote ids.
std::string_view remote_id_prefix(PostingKind kind) {
  switch (kind) {
    case PostingKind::Purchase:
      return "QX-PI-";
    case PostingKind::Sales:
      return "QX-SI-";
    case PostingKind::CreditNote:
      return "QX-CN-";
    case PostingKind::DebitNote:
      return "QX-DN-";
  }
  return "QX-SI-";
}

std::string_view tally_voucher_type(PostingKind kind) {
  switch (kind) {
    case PostingKind::Purchase:
      return "Purchase";
    case PostingKind::Sales:
      return "Sales";
    case PostingKind::CreditNote:
      return "Credit Note";
    case PostingKind::DebitNote:
      return "Debit Note";
  }
  return "Sales";
}

ports::VoucherDirection voucher_direction(PostingKind kind) {
  switch (kind) {
    case PostingKind::Purchase:
      return ports::VoucherDirection::Purchase;
    case PostingKind::Sales:
      return ports::VoucherDirection::Sales;
    case PostingKind::CreditNote:
      return ports::VoucherDirection::CreditNote;
    case PostingKind::DebitNote:
      return ports::VoucherDirection::DebitNote;
  }
  return ports::VoucherDirection::Sales;
}

// Bank is a review kind with no invoice or note to post, so callers must be ready for none.
std::optional<PostingKind> posting_kind_of(ports::ReviewKind kind) {
  switch (kind) {
    case ports::ReviewKind::Purchase:
      return PostingKind::Purchase;
    case ports::ReviewKind::Sales:
      return PostingKind::Sales;
    case ports::ReviewKind::CreditNote:
      return PostingKind::CreditNote;
    case ports::ReviewKind::DebitNote:
      return PostingKind::DebitNote;
    case ports::ReviewKind::Bank:
      break;
  }
  return std::nullopt;
}

// Does not fail: an amount that cannot be read or is out of range goes in as 0 and its key is
// added to `unreadable`, so an empty list is what tells the caller that no amount was replaced.
// The paise figures stay in `out` beside the rupee ones in the voucher.
BuiltInvoice build_invoice_voucher(PostingKind kind, std::string company, std::string remote_id,
                                   std::string expense_ledger, std::string party_ledger,
                                   std::optional<std::string> party_gstin, const Json& document,
                                   std::string fallback_number) {
  BuiltInvoice out;
  auto& bad = out.unreadable;
  // 1. The exchange rate of a foreign-currency document.
  const std::string currency = text::ascii_lower(text::trim(json_text_field(document, "currency")));
  // A document without a currency counts as rupees.
  const bool foreign = !currency.empty() && currency != "inr";
  double rate = 1;
  if (foreign) {
    auto r = json_f64_field(document, "exchange_rate");
    if (r && *r > 0) rate = *r;
  }
  // 2. The taxes, each in paise once.
  for (auto [key, slot] :
       {std::pair{"cgst", &out.cgst}, std::pair{"sgst", &out.sgst}, std::pair{"igst", &out.igst}}) {
    // An amount that does not read is listed as "amount", whichever tax it belongs to; one beyond
    // range is listed under the tax's own key.
    const Json* tax = member(document, key);
    if (tax && tax->is_object() && !tax->empty())
      *slot = to_paise_listed(amount_member(*tax, "amount", bad), rate, key, bad);
  }
  // 3. to 6. The taxable value, the total and the gap between them.
  const bool bill = kind == PostingKind::Purchase;
  const char* taxable_key = bill ? "sub_total" : "invoice_amount";
  out.taxable = to_paise_listed(amount_member(document, taxable_key, bad), rate, taxable_key, bad);
  const Paise document_total =
      to_paise_listed(amount_member(document, "total_amount", bad), rate, "total_amount", bad);
  const Paise taxes = out.cgst + out.sgst + out.igst;
  // Works the taxable value out when the document gives none: a total of 118.00 with taxes of
  // 18.00 gives 100.00. Left at 0, the whole 100.00 would end up in the round-off below.
  if (out.taxable <= 0 && document_total - taxes > 0) out.taxable = document_total - taxes;
  const Paise sum = out.taxable + taxes;
  // From here taxable, taxes and round-off add up to the total exactly. Parts of 117.60 against a
  // total of 118.00 leave a round-off of 0.40, and it may be negative. Without a document total
  // the parts are the total and the round-off is 0.
  out.total = document_total > 0 ? document_total : sum;
  out.round_off = out.total - sum;

  auto& v = out.voucher;
  v.company = std::move(company);
  v.remote_id = std::move(remote_id);
  v.date = issued_date_of(document);
  // 8. The number, else the fallback.
  const std::string number = json_text_field(document, number_field(kind));
  // Remembered apart from the number itself, because a fallback number may name the voucher but
  // must not become its reference.
  const bool own_number = !number.empty();
  v.voucher_number = own_number ? number : std::move(fallback_number);
  // 9. The narration.
  std::vector<std::string> parts{v.remote_id};
  const Json* narration = member(document, "narration");
  // The "Imported from" text stands in only when there is no narration text at all; a narration of
  // mere spaces adds no part.
  if (narration && narration->is_string()) {
    std::string n = collapse_spaces(narration->get_ref<const std::string&>());
    if (!n.empty()) parts.push_back(std::move(n));
  } else {
    parts.push_back("Imported from VaspUploads (" + v.voucher_number + ")");
  }
  if (foreign) {
    std::string code = trimmed(json_text_field(document, "currency"));
    for (auto& c : code) c = text::ascii_upper(c);
    // The document's own figure, before the rate, for a part such as "USD 100.00 @ 83.5000 = INR
    // 8350.00". An unreadable total shows as 0 here and was listed when it was first read.
    const double own_total = json_f64_field(document, "total_amount").value_or(0);
    parts.push_back(code + " " + fixed(own_total, 2) + " @ " + fixed(rate, 4) + " = INR " +
                    rupees_text(out.total));
  }
  if (json_true(document, "rcm_applicable")) parts.emplace_back("Reverse charge");
  std::string joined;
  for (const auto& p : parts) joined += (joined.empty() ? "" : " | ") + p;
  v.narration = std::move(joined);
  // 10. and 11. The reference and, for a note, the invoice it settles.
  if (kind == PostingKind::DebitNote) {
    // The supplier's number for the note is preferred as the reference; our own number serves only
    // when the supplier gave none.
    std::string supplier = trimmed(json_text_field(document, "supplier_note_number"));
    if (!supplier.empty())
      v.reference = std::move(supplier);
    else if (own_number)
      v.reference = number;
  } else if (own_number) {
    v.reference = number;
  }
  if (kind == PostingKind::CreditNote || kind == PostingKind::DebitNote) {
    std::string against = original_document_number(document);
    if (!against.empty()) v.against_invoice = std::move(against);
    // Such a note may come without an original invoice, as `check_note_postable` lets it through,
    // so `against_invoice` can be unset here.
    v.commercial_credit = json_true(document, "commercial_credit");
  }
  // 12. to 14.
  if (party_gstin && !text::is_blank(*party_gstin)) v.party_gstin = std::move(party_gstin);
  std::string place = json_text_field(document, "place_of_supply");
  if (!place.empty()) v.place_of_supply = std::move(place);
  v.party_ledger = std::move(party_ledger);
  const bool sales_side = kind == PostingKind::Sales || kind == PostingKind::CreditNote;
  // The voucher starts with one leg carrying the whole taxable value. Notes are booked in the
  // group of the sale or purchase they correct.
  v.legs.push_back({.ledger = std::move(expense_ledger),
                    .group = sales_side ? "Sales Accounts" : "Purchase Accounts",
                    .amount = rupees_of(out.taxable)});
  v.taxable = rupees_of(out.taxable);
  v.cgst = rupees_of(out.cgst);
  v.sgst = rupees_of(out.sgst);
  v.igst = rupees_of(out.igst);
  v.total = rupees_of(out.total);
  v.round_off = rupees_of(out.round_off);
  v.direction = voucher_direction(kind);
  return out;
}

// Spreads `total` over the legs in proportion to their amounts, changing them in place. Legs that
// already add up to it are left untouched.
void scale_lines_to_total(std::vector<ports::ExpenseLeg>& legs, double total) {
  // In paise: the scaled legs add up to the total to the paisa.
  const Paise want = paise_of(total).value_or(0);
  Paise sum = 0;
  for (const auto& l : legs) sum += paise_of(l.amount).value_or(0);
  if (sum == want) return;
  // A lone leg takes the total outright, which also works when its amount was 0 and no proportion
  // exists.
  if (legs.size() == 1) {
    legs[0].amount = rupees_of(want);
    return;
  }
  // With no sum there are no proportions, and the division below would be by zero, so the legs
  // stay as they are. An empty list also ends here at the latest, which keeps `scaled[largest]`
  // valid.
  if (sum == 0) return;
  std::vector<Paise> scaled;
  Paise new_sum = 0;
  for (const auto& l : legs) {
    const Paise p = paise_of(l.amount).value_or(0);
    // Scaled in paise, so that 50 of 100 scaled to 99.99 is exactly 49.995 before rounding.
    const long double exact = static_cast<long double>(p) * static_cast<long double>(want) /
                              static_cast<long double>(sum);
    const Paise s = static_cast<Paise>(std::round(exact));
    scaled.push_back(s);
    new_sum += s;
  }
  // Rounding each leg can miss the total by a few paise, and the largest leg takes the difference,
  // where it shows least. Three legs of 33.33 scaled to 100.00 each round back to 33.33, leaving
  // 0.01; `>=` picks the last of equals, so the third becomes 33.34.
  const Paise residual = want - new_sum;
  if (residual != 0) {
    std::size_t largest = 0;
    for (std::size_t i = 0; i < scaled.size(); ++i)
      if (scaled[i] >= scaled[largest]) largest = i;
    scaled[largest] += residual;
  }
  for (std::size_t i = 0; i < legs.size(); ++i) legs[i].amount = rupees_of(scaled[i]);
}

// The checks run in order and the first that fails gives the error, so a note with several
// problems reports one at a time.
Result<std::monostate, AppError> check_note_postable(PostingKind kind, const Json& note,
                                                     bool stock_lines_sent) {
  const bool credit = kind == PostingKind::CreditNote;
  const std::string noun = credit ? "credit note" : "debit note";
  const std::string status = text::ascii_lower(text::trim(json_text_field(note, "status")));
  // Only these two states are refused; a note without a status passes.
  if (status == "cancelled" || status == "draft")
    return fail(note_refusal("QX-UPLOAD-NOTE-STATUS",
                             "This " + noun + " is " + status +
                                 " in Quorvane, so it is not posted to Tally. Only a booked note "
                                 "is."));
  // When the stock lines went along, the items on the note are no obstacle and the lines are not
  // looked at.
  if (!stock_lines_sent) {
    const Json* lines = member(note, "line_items");
    if (lines && lines->is_array()) {
      for (const auto& line : *lines) {
        const Json* id = member(line, "inventory_id");
        if (id && marks_stock_line(*id))
          return fail(note_refusal(
              "QX-UPLOAD-NOTE-STOCK",
              "This " + noun +
                  " returns stock items, and they were not sent with it, so Tally would not move "
                  "the goods in its stock register. Nothing was sent. Post it again from its "
                  "review."));
      }
    }
  }
  // Reverse charge stops only a debit note; on a credit note it passes here and is mentioned in
  // the narration.
  if (!credit && json_true(note, "rcm_applicable")) return fail(debit_note_rcm_error());
  if (!json_true(note, "commercial_credit")) {
    const std::string original = "This " + noun +
                                 " does not name the invoice it is against, and Tally needs it to "
                                 "settle the right bill. Open the " +
                                 noun + " in Quorvane and choose its original invoice.";
    if (original_document_number(note).empty())
      return fail(note_refusal("QX-UPLOAD-NOTE-ORIGINAL", original));
    const Json* doc = member(note, "original_document");
    const std::string type = doc ? trimmed(json_text_field(*doc, "type")) : std::string();
    // A missing type is accepted; only one that contradicts the kind of note is refused, such as a
    // credit note against a purchase invoice.
    if (!type.empty() && type != (credit ? "SalesInvoice" : "PurchaseInvoice"))
      return fail(note_refusal("QX-UPLOAD-NOTE-ORIGINAL", original));
  }
  if (const Json* cess = member(note, "cess"); cess && cess->is_object()) {
    auto amount = json_f64_field(*cess, "amount");
    // A cess that does not read is not taken as none.
    if (!amount || *amount > 0)
      return fail(note_refusal("QX-UPLOAD-NOTE-CESS",
                               "This " + noun +
                                   " carries cess, which is not posted to Tally yet. Nothing "
                                   "was sent."));
  }
  // Ten characters is the length of a "%Y-%m-%d" date, so an empty date or just "2024-04" is
  // refused. Whether it is a real day is not checked here.
  if (text::trim(json_text_field(note, "issued_date")).size() < 10)
    return fail(
        note_refusal("QX-UPLOAD-NOTE-DATE", "This " + noun +
                                                " has no issue date, so Tally cannot date its "
                                                "voucher."));
  return std::monostate{};
}

// False is an answer, not a refusal: it means a bill, and true a sales invoice. Every other kind
// comes back as an error.
Result<bool, AppError> require_payable_kind(std::string_view kind) {
  const auto parsed = ports::parse_document_kind(kind);
  if (!parsed)
    return fail(AppError::invalid_input_with("QX-UPLOAD-KIND",
                                             "Unknown review kind '" + std::string(kind) + "'."));
  if (*parsed == ports::DocumentKind::SalesInvoice) return true;
  if (*parsed == ports::DocumentKind::PurchaseInvoice) return false;
  return fail(AppError::invalid_input("QX-UPLOAD-PAYMENT-KIND",
                                      "Only a bill or a sales invoice takes a payment here."));
}

// Made from the payment id alone, so building the same payment again gives the same remote id.
std::string payment_remote_id(std::int64_t payment_id) {
  return "QX-PAY-" + std::to_string(payment_id);
}

// Fails at the first part that is missing or unusable and names it in the error, so a voucher that
// comes back has passed every check.
Result<ports::PaymentVoucher, AppError> build_payment_voucher(std::string company, bool is_receipt,
                                                              const PaymentPush& payment) {
  auto amount = paise_of(payment.amount);
  // Tested after rounding to paise, so 0.004 rupees counts as nothing and is refused.
  if (!amount || *amount <= 0) return fail(payment_incomplete_error("amount"));
  const std::string party = trimmed(payment.party_ledger);
  if (party.empty()) return fail(payment_incomplete_error("party ledger"));
  const std::string bank = trimmed(payment.bank_ledger);
  if (bank.empty()) return fail(payment_incomplete_error("bank or cash ledger"));
  ports::PaymentVoucher v;
  v.remote_id = payment_remote_id(payment.payment_id);
  if (payment.advance) {
    // An advance settles no bill yet, so its own payment number serves as the reference, or else
    // the remote id: payment 42 without a number gets "QX-PAY-42".
    const std::string number = payment.payment_number ? trimmed(*payment.payment_number) : "";
    v.bill_ref = number.empty() ? v.remote_id : number;
  } else {
    v.bill_ref = trimmed(payment.bill_ref);
    if (v.bill_ref.empty()) return fail(payment_incomplete_error("bill reference"));
  }
  if (!iso_date_reads(payment.date)) return fail(payment_incomplete_error("date"));
  Paise charges = 0;
  for (const auto& c : payment.charges) {
    auto p = paise_of(c.amount);
    // One bad charge refuses the whole payment; leaving it out would make the bank figure wrong.
    if (!p || *p <= 0) return fail(payment_incomplete_error("amount for a bank charge"));
    const std::string ledger = trimmed(c.ledger);
    if (ledger.empty()) return fail(payment_incomplete_error("ledger for a bank charge"));
    const std::string group = c.group ? trimmed(*c.group) : "";
    v.charges.push_back(
        {ledger, group.empty() ? std::string("Indirect Expenses") : group, rupees_of(*p)});
    charges += *p;
  }
  const std::string mode =
      payment.mode && !text::is_blank(*payment.mode) ? " by " + trimmed(*payment.mode) : "";
  const std::string verb = is_receipt ? "Received" : "Paid";
  const std::string group = payment.bank_group ? trimmed(*payment.bank_group) : "";
  v.bank_group = group.empty() ? std::string("Bank Accounts") : group;
  v.narration =
      payment.advance
          ? v.remote_id + " | " + verb + mode + " on account, as an advance (Quorvane)"
          : v.remote_id + " | " + verb + mode + " against " + v.bill_ref + " (VaspUploads)";
  // The voucher carries the full amount settled with the party; the charges travel beside it in
  // `v.charges`.
  v.amount = rupees_of(*amount);
  // Charges reduce what a receipt brings into the bank and add to what a payment takes out:
  // 1000.00 with 10.00 of charges is 990.00 received or 1010.00 paid. The figure is used only for
  // the check below, which only a receipt can fail, as the amount and charges are all above zero.
  const Paise bank_amount = is_receipt ? *amount - charges : *amount + charges;
  if (bank_amount <= 0)
    return fail(payment_incomplete_error("money left for the bank after its charges"));
  v.company = std::move(company);
  v.date = payment.date;
  v.voucher_number = payment.payment_number.value_or("");
  v.party_ledger = party;
  v.bank_ledger = bank;
  v.voucher_type =
      is_receipt ? ports::PaymentVoucherType::Receipt : ports::PaymentVoucherType::Payment;
  v.advance = payment.advance;
  return v;
}

}  // namespace qx::app::uploads
