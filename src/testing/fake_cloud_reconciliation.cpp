/*
 * Answers the bank reconciliation calls of a fake cloud out of in-memory JSON: listing statement
 * lines, matching them to documents, deciding them by hand or by rule, and posting them. A line's
 * `reconciliation_status` steers the flow: matching, rules and people write a decision onto the
 * line, `post_line` turns that into a posted record, and `unpost_line` brings the earlier status
 * back. Handlers check that a line's statement is booked before they read its status. Rules sit in
 * one list per company, are marked deleted rather than removed, and are tried in `position` order,
 * the first fit winning. Ids, run ids and rule stamps share one counter in the banking state, and
 * live events are queued on the company as work is done.
 */
#include "testing/fake_cloud_reconciliation.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>

#include "common/text/time_text.hpp"
#include "testing/fake_cloud_agent.hpp"
#include "testing/fake_cloud_statement_progress.hpp"
#include "testing/fake_cloud_uploads.hpp"
#include "testing/row_value.hpp"

namespace qx::testing::recon {
namespace {

// When the sample lines were posted, and the sample rule pass ran.
constexpr const char* kPostedAt = "2026-12-16T10:00:00Z";

// The text goes out under both `error` and `message`. Handlers here return it before they change a
// line or a rule, so a refused call leaves the data as it was.
ScriptedReply refused(const std::string& message) {
  return json_reply(422, {{"error", message}, {"message", message}});
}

// tolower takes values in the unsigned char range, so a negative char must be cast first. The
// change is byte for byte and the length stays the same, which keyword_span needs when it uses
// offsets from the lowered copy on the original text.
std::string lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// Empty pieces are dropped, so "3,,5," gives {3, 5}. An empty text gives an empty set, which the
// callers read as "no filter".
std::set<std::string> comma_set(const std::string& text) {
  std::set<std::string> out;
  for (std::size_t at = 0; at < text.size();) {
    // The min turns npos into the end of the text. For "3,5" the second round finds no comma, cuts
    // from 2 to 3, then moves to 4 and ends the loop.
    const std::size_t comma = std::min(text.find(',', at), text.size());
    if (comma > at) out.insert(text.substr(at, comma - at));
    at = comma + 1;
  }
  return out;
}

// iso_day: the list's DD/MM/YYYY as YYYY-MM-DD, so days compare as text; empty when unreadable.
std::string iso_day(const std::string& text) {
  // Only the length and the two slashes are checked, not the digits. "16/12/2026" becomes
  // "2026-12-16"; an empty result makes entries_list leave that bound out.
  if (text.size() != 10 || text[2] != '/' || text[5] != '/') return {};
  return text.substr(6, 4) + "-" + text.substr(3, 2) + "-" + text.substr(0, 2);
}

// rate_text: the share matched as the service writes it, a percentage with two decimals
// ("94.74" for 54 of 57).
std::string rate_text(int matched, std::size_t total) {
  // An empty run gives "0.00" instead of dividing by zero. The 100.0 comes first so that the whole
  // sum is done in floating point.
  char out[16];
  std::snprintf(out, sizeof out, "%.2f", total == 0 ? 0.0 : 100.0 * matched / total);
  return out;
}

// The amount carries no direction. Code that needs a sign, like the net cash flow in summary,
// takes it from is_debit.
double amount_of(const Json& line) { return row_value(line, "amount", 0.0); }
// A line without a `debit`, or with a zero one, counts as money in.
bool is_debit(const Json& line) { return row_value(line, "debit", 0.0) != 0.0; }
// The result refers to the string inside the line, so it changes when the status is overwritten;
// callers that write a new status and still need the old one take a copy first. The line must have
// a text status, which is why booked() is asked first when going through the company's lines.
const std::string& status_of(const Json& line) {
  return line["reconciliation_status"].get_ref<const std::string&>();
}

// The server's status groups.
const std::map<std::string, std::set<std::string>>& groups() {
  // "failed" stands in two groups, `needs_review` and `failed`. One such line adds to both counts,
  // so the group counts can add up to more than the number of lines.
  static const std::map<std::string, std::set<std::string>> g = {
      {"new", {"awaiting_matching"}},
      {"needs_review", {"unmatched", "ambiguous", "failed"}},
      {"reconciled", {"matched", "manual_match", "assigned", "split_ledgers"}},
      {"drafted", {"drafted"}},
      {"posted", {"posted"}},
      {"failed", {"failed"}},
      {"ignored", {"ignored"}},
      {"processing", {"pending"}}};
  return g;
}

// Both ids are compared in their id_text form. The pointer goes into the vector and is lost when
// rows are added or erased; rule_create looks its rule up again after the push for this reason.
Json* find_id(std::vector<Json>& rows, const Json& id) {
  for (auto& r : rows)
    if (id_text(r["id"]) == id_text(id)) return &r;
  return nullptr;
}

// ledger_by_id: a ledger of the company's chart, as the screens list it (the books area's
// accounts), else one of the banking seeds.
const Json* ledger_by_id(FakeCloudState* state, const FakeBankingCompany& co, const Json& id) {
  // A null id names no ledger, so it is answered before any comparison.
  if (id.is_null()) return nullptr;
  // The state may be null: seed_rules passes none, and then just the company's own ledgers are
  // searched. When both lists hold the same id, the books area's ledger wins.
  if (state)
    for (const auto& l : state->area<FakeUploadsState>().accounts)
      if (id_text(l["id"]) == id_text(id)) return &l;
  for (const auto& l : co.ledgers)
    if (id_text(l["id"]) == id_text(id)) return &l;
  return nullptr;
}

// Gives null for a null or unknown id, and the callers each have a fallback, such as the name
// "Bank" or an empty account number.
const Json* account_by_id(const FakeBankingCompany& co, const Json& id) {
  for (const auto& a : co.accounts)
    if (!id.is_null() && id_text(a["id"]) == id_text(id)) return &a;
  return nullptr;
}

// clear_decision: what matching or a person decided, taken off the line.
void clear_decision(Json& line) {
  // `candidates`, `confirmable`, `suggested_ledger`, `metadata` and the status itself are left
  // alone, so the caller must set the new status. It has to run before the new decision is
  // written, or it would wipe fields such as `candidate_id` or `account_id` that were just set.
  for (const char* key :
       {"candidate_type", "candidate_id", "candidate_amount", "candidate_details",
        "match_confidence", "account_id", "account_name", "party", "splits", "narration",
        "posted_record", "posted_at", "on_account_payment_id", "matched_by_rule", "ignored_reason",
        "ignored_note", "difference_treatment"})
    line.erase(key);
}

// Writes the link and also picks the status. The candidate must have `record_type` and
// `record_id`; without an amount of its own it takes the line's, which makes the two equal.
void link_document(Json& line, const Json& candidate, const std::string& method) {
  line["candidate_type"] = candidate["record_type"];
  line["candidate_id"] = candidate["record_id"];
  line["candidate_amount"] = row_value(candidate, "amount", amount_of(line));
  line["candidate_details"] = {{"record_number", row_value(candidate, "record_number", "")},
                               {"client_name", row_value(candidate, "party_name", "")}};
  line["match_confidence"] = row_value(candidate, "confidence", 1.0);
  line["metadata"]["matching_method"] = method;
  // Amounts are doubles, so equal means within half of a hundredth. Against a line of 18000, a
  // document of 18000 gives "matched" and one of 18000.01 gives "manual_match", whichever method
  // chose it.
  const bool same = std::abs(line["candidate_amount"].get<double>() - amount_of(line)) < 0.005;
  line["reconciliation_status"] = same ? "matched" : "manual_match";
}

// Builds a made-up invoice with the line's own amount, so linking it ends as "matched". Number 3
// gives record id 303 and "2026/INV/0003". The padding yields four digits for numbers from 0 to
// 99, the range the callers stay in.
Json invoice_candidate(const Json& line, int number, double confidence, bool recommended) {
  return {{"record_type", "SalesInvoice"},
          {"record_id", 300 + number},
          {"record_number",
           "2026/INV/" + std::string(number < 10 ? "000" : "00") + std::to_string(number)},
          {"party_name", "Mehta Foods"},
          {"amount", amount_of(line)},
          {"document_date", row_value(line, "transaction_date", "")},
          {"checks", {{"amount", true}, {"date", true}, {"reference", false}}},
          {"reason", "Amount matches | Date within 2 days"},
          {"confidence", confidence},
          {"llm_recommended", recommended},
          {"llm_confidence", recommended ? 0.93 : 0.4}};
}

// Keeps the three amount fields in step: one of `debit` and `credit` equals `amount` and the other
// is zero. A debit of amount 0 would read as money in, since is_debit looks for a nonzero `debit`.
void set_side(Json& line, const std::string& description, double amount, bool debit) {
  line["description"] = description;
  line["amount"] = amount;
  line["debit"] = debit ? amount : 0.0;
  line["credit"] = debit ? 0.0 : amount;
  line["transaction_type"] = debit ? "debit" : "credit";
}

// keyword_fits: the service's keyword language: case ignored, * any run, found anywhere.
bool keyword_fits(const std::string& keyword, const std::string& text) {
  // The keyword is cut at each star and the parts must turn up in that order. "NEFT * RENT"
  // becomes "neft" and "rent"; in "NEFT DR RENT APRIL" the first is found at 0, the search goes on
  // from 4, and the second is found at 8. "RENT*NEFT" does not fit the same text.
  std::string k = lower(keyword);
  std::vector<std::string> parts;
  std::string part;
  for (char ch : k) {
    // A star closes the current part, and the spaces just before it are trimmed, so "NEFT * RENT"
    // and "NEFT*RENT" mean the same. Two stars in a row add no empty part.
    if (ch == '*') {
      while (!part.empty() && part.back() == ' ') part.pop_back();
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else if (!(ch == ' ' && part.empty() && !parts.empty())) {
      // Spaces are skipped at the start of a part that follows another one. Spaces before the
      // first part are kept and must be found in the text.
      part += ch;
    }
  }
  if (!part.empty()) parts.push_back(part);
  // A keyword that is empty or made of stars leaves no parts and fits nothing. Taking lines
  // without a keyword is what `match_all` is for.
  if (parts.empty()) return false;
  const std::string t = lower(text);
  std::size_t at = 0;
  for (const auto& p : parts) {
    at = t.find(p, at);
    if (at == std::string::npos) return false;
    // The next search starts after this part, so parts cannot share characters: "ab*bc" does not
    // fit "abc".
    at += p.size();
  }
  return true;
}

// keyword_span: where a keyword first matches in the text, in code points, end excluded.
std::optional<std::pair<std::size_t, std::size_t>> keyword_span(const std::string& keyword,
                                                                const std::string& text) {
  // The keyword is cut up just as in keyword_fits. The two must change together, or a rule could
  // fit a line and yet show no matching span, or the reverse.
  std::vector<std::string> parts;
  std::string part;
  for (char ch : lower(keyword)) {
    if (ch == '*') {
      while (!part.empty() && part.back() == ' ') part.pop_back();
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else if (!(ch == ' ' && part.empty() && !parts.empty())) {
      part += ch;
    }
  }
  if (!part.empty()) parts.push_back(part);
  if (parts.empty()) return std::nullopt;
  const std::string t = lower(text);
  std::size_t at = 0, first = std::string::npos;
  for (const auto& p : parts) {
    at = t.find(p, at);
    if (at == std::string::npos) return std::nullopt;
    // The start is fixed at the first part while `at` moves on to the end of the last, so the span
    // covers the text between them too. "NEFT*RENT" in "NEFT DR RENT APRIL" gives 0 and 12.
    if (first == std::string::npos) first = at;
    at += p.size();
  }
  // Offsets so far are in UTF-8 bytes. Counting the bytes that are not continuation bytes turns
  // them into code points: in "é RENT" the word starts at byte 3 but at code point 2.
  const auto points = [&](std::size_t bytes) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < bytes; ++i)
      n += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    return n;
  };
  return std::pair{points(first), points(at)};
}

// keyword_matches: the spans and keywords of a rule that match a line's narration and reference.
Json keyword_matches(const Json& rule, const std::string& description, const std::string& reference,
                     Json& matched) {
  // Adds one span per field in which a keyword is found, at its first place there. `matched` is an
  // output: each keyword that hits is added once, even when it is found in both fields.
  Json spans = Json::array();
  for (const auto& k : row_value(rule, "keywords", Json::array())) {
    const std::string keyword = k.get<std::string>();
    bool hit = false;
    for (const auto& [field, text] :
         {std::pair{"description", description}, std::pair{"reference", reference}})
      if (const auto span = keyword_span(keyword, text)) {
        spans.push_back({{"field", field},
                         {"start", span->first},
                         {"end", span->second},
                         {"keyword", keyword}});
        hit = true;
      }
    if (hit) matched.push_back(keyword);
  }
  return spans;
}

// All conditions that are set must hold, and a null one counts as not set. Whether the rule is
// switched on, deleted or has a ledger is not looked at here; the callers check that.
bool rule_fits(const Json& rule, const Json& line) {
  const Json direction = row_value(rule, "direction", Json());
  if (direction.is_string() && (direction == "debit") != is_debit(line)) return false;
  const Json account = row_value(rule, "bank_detail", Json());
  if (account.is_object() && id_text(account["id"]) != id_text(line["bank_detail_id"]))
    return false;
  const Json min = row_value(rule, "amount_min", Json());
  const Json max = row_value(rule, "amount_max", Json());
  // Both limits are inclusive. With a range of 1000 to 5000, a line of 5000 fits and one of
  // 5000.01 does not.
  if (min.is_number() && amount_of(line) < min.get<double>()) return false;
  if (max.is_number() && amount_of(line) > max.get<double>()) return false;
  // `match_all` skips just the keywords; direction, account and amount have already been checked
  // above.
  if (row_value(rule, "match_all", false)) return true;
  // One keyword in either field is enough. A rule with no keywords and no `match_all` falls
  // through and fits nothing.
  for (const auto& k : row_value(rule, "keywords", Json::array()))
    if (keyword_fits(k.get<std::string>(), row_value(line, "description", "")) ||
        keyword_fits(k.get<std::string>(), row_value(line, "reference", "")))
      return true;
  return false;
}

// These are pointers to the stored rules, so writing through them changes the company's data. They
// are valid until co.rules grows or shrinks, so take a fresh list after adding a rule.
std::vector<Json*> live_rules(FakeBankingCompany& co) {
  std::vector<Json*> out;
  for (auto& r : co.rules)
    if (!row_value(r, "deleted", false)) out.push_back(&r);
  std::sort(out.begin(), out.end(), [](const Json* a, const Json* b) {
    return (*a)["position"].get<int>() < (*b)["position"].get<int>();
  });
  return out;
}

// The same order as live_rules, but as copies, for callers that hold a const company or, like
// rules_impact, want to change the list without touching the stored rules.
std::vector<Json> ordered_rules(const FakeBankingCompany& co) {
  std::vector<Json> out;
  for (const auto& r : co.rules)
    if (!row_value(r, "deleted", false)) out.push_back(r);
  std::sort(out.begin(), out.end(), [](const Json& a, const Json& b) {
    return a["position"].get<int>() < b["position"].get<int>();
  });
  return out;
}

// Closes gaps so the live rules are numbered from 1 up: 1, 3, 4 becomes 1, 2, 3. Deleted rules are
// passed over and keep their old place, which rule_restore reads. `updated_at` is not touched.
void renumber(FakeBankingCompany& co) {
  int n = 0;
  for (Json* r : live_rules(co)) (*r)["position"] = ++n;
}

// Uses up an id from the shared counter and ends the stamp with it, so no two stamps are equal and
// comparing `updated_at` as text shows every change. For 125 the result is
// "2026-12-16T10:12:05.125Z": minute 10 + 2, second 5. The modulo keeps the minute between 10 and
// 59.
std::string next_stamp(FakeBankingState& st) {
  const std::int64_t n = st.next_id++;
  return "2026-12-16T10:" + std::to_string(10 + (n / 60) % 50) + ":" +
         std::string(n % 60 < 10 ? "0" : "") + std::to_string(n % 60) + "." + std::to_string(n) +
         "Z";
}

// blank_rule: a rule record with every field the screens read, before its body is applied.
Json blank_rule(std::int64_t id, const std::string& stamp) {
  // Having all keys present matters: code here reads `position`, `outcome`, `ledger` and
  // `updated_at` of a const rule directly, without a fallback. Position 0 stands until the rule is
  // given its place.
  return {{"id", id},
          {"name", ""},
          {"position", 0},
          {"enabled", true},
          {"outcome", "auto_assign"},
          {"keywords", Json::array()},
          {"match_all", false},
          {"direction", nullptr},
          {"bank_detail", nullptr},
          {"amount_min", nullptr},
          {"amount_max", nullptr},
          {"min_ai_confidence", nullptr},
          {"ledger", nullptr},
          {"problems", Json::array()},
          {"hits_count", 0},
          {"last_applied_at", nullptr},
          {"created_at", stamp},
          {"updated_at", stamp}};
}

// apply_rule_fields: the rule body's keys onto the stored rule (account and ledger resolved).
void apply_rule_fields(FakeCloudState* state, const FakeBankingCompany& co, Json& rule,
                       const Json& body) {
  // Keys missing from the body leave the stored value as it is, while a key sent as null clears
  // that condition. `id`, `position` and `updated_at` are not taken from the body, so the caller
  // sets them.
  for (const char* key : {"name", "outcome", "keywords", "match_all", "direction", "amount_min",
                          "amount_max", "min_ai_confidence", "enabled"})
    if (body.contains(key)) rule[key] = body[key];
  if (body.contains("bank_detail_id")) {
    // The account is stored as a small copy rather than an id. A null or unknown id stores null,
    // which rule_fits reads as any account.
    const Json* a = account_by_id(co, body["bank_detail_id"]);
    // The stored account number must be text of at least four characters, since the last four are
    // cut by counting back from its end.
    rule["bank_detail"] =
        a ? Json{{"id", (*a)["id"]},
                 {"bank_name", (*a)["bank_name"]},
                 {"account_name", (*a)["account_name"]},
                 {"last4", (*a)["account_number"].get<std::string>().substr(
                               (*a)["account_number"].get<std::string>().size() - 4)},
                 {"deleted", false},
                 {"archived", !(*a)["archived_at"].is_null()}}
          : Json(nullptr);
  }
  if (body.contains("account_id")) {
    // A ledger that is not found leaves the rule with none. Such a rule is passed over by
    // rules_apply and explained as having no ledger by entry_rules.
    const Json* l = ledger_by_id(state, co, body["account_id"]);
    rule["ledger"] = l ? Json{{"id", (*l)["id"]}, {"name", (*l)["name"]}} : Json(nullptr);
  }
  // Done last and read from the stored rule, not the body, so an update that sends just keywords
  // to a `match_all` rule still ends with an empty list.
  if (row_value(rule, "match_all", false)) rule["keywords"] = Json::array();
}

// The body of a 409 answer. rule_update adds the current rule to it as `data`, while rule_move and
// rule_delete send it as it is.
Json stale(const std::string& message) {
  return {{"code", "stale_rule"}, {"error", message}, {"message", message}};
}

// Lines still awaiting matching do not qualify, so rules come after a matching run has tried and
// failed to find a document. Ambiguous lines are left out too, as they have candidates to choose
// from.
bool open_for_rules(const Json& line) {
  const std::string& s = status_of(line);
  return s == "unmatched" || s == "failed";
}

// post_record: the record a posted line makes or links: a voucher made here (a payment recorded
// against the matched document, money booked to a party on account, or a journal entry to the
// line's ledgers, filed as a Payment or a Receipt) takes the next number of its voucher type's
// series. Money on account is one invoice payment of the payment voucher, kept on the line as
// `on_account_payment_id` (the service's own, never written out with the line).
Json post_record(FakeBankingState& st, FakeVoucherSeries& series, Json& line) {
  // A copy, because the status decides which kind of record is made and the line is written to
  // further down.
  const std::string status = status_of(line);
  const std::string candidate = row_value(line, "candidate_type", "");
  // A line matched to a voucher already in the books (a receipt or payment that came from Tally)
  // is only linked to it: nothing is created, so there is nothing of its own to send.
  if ((status == "matched" || status == "manual_match") &&
      (candidate == "PaymentVoucher" || candidate == "JournalEntry"))
    return {{"type", candidate},
            {"id", row_value(line, "candidate_id", Json())},
            {"number", line.contains("candidate_details") && line["candidate_details"].is_object()
                           ? row_value(line["candidate_details"], "record_number", "")
                           : ""},
            {"created_by_reconciliation", false}};
  // Ids are taken after the linked case has returned, so linking to an existing voucher uses up
  // neither an id nor a voucher number.
  const std::int64_t id = st.next_id++;
  const char* type = is_debit(line) ? "Payment" : "Receipt";
  // A matched line needs two ids: one for the payment against the document and one for the payment
  // voucher that carries it.
  if (status == "matched" || status == "manual_match")
    return {{"type", "InvoicePayment"},
            {"id", id},
            {"number", series.next(type)},
            {"document_type", row_value(line, "candidate_type", "")},
            {"document_id", row_value(line, "candidate_id", Json())},
            {"payment_voucher_id", st.next_id++},
            {"created_by_reconciliation", true},
            {"in_tally", false}};
  // A party instead of a ledger means money on account. The extra id goes onto the line, and
  // unpost_line removes it again.
  if (status == "assigned" && row_value(line, "party", Json()).is_object()) {
    line["on_account_payment_id"] = st.next_id++;
    return {{"type", "PaymentVoucher"},
            {"id", id},
            {"number", series.next(type)},
            {"created_by_reconciliation", true},
            {"in_tally", false}};
  }
  // What is left, such as a line assigned to a ledger or split over several, becomes a journal
  // entry. Its number still comes from the Payment or Receipt series, by the line's direction.
  return {{"type", "JournalEntry"},
          {"id", id},
          {"number", series.next(type)},
          {"voucher_type", is_debit(line) ? "payment" : "receipt"},
          {"draft", false},
          {"created_by_reconciliation", true},
          {"in_tally", false}};
}

// A posted line is not accepted, so the same id sent twice in one posting call is posted once and
// then reported as not ready. A drafted line is accepted, so it can be posted later.
bool postable(const Json& line) {
  const std::string& s = status_of(line);
  return s == "matched" || s == "manual_match" || s == "assigned" || s == "split_ledgers" ||
         s == "drafted";
}

// post_line: posted now, by the cloud's clock (seconds).
void post_line(FakeBankingState& st, FakeVoucherSeries& series, Json& line, std::int64_t now) {
  // The order matters: the old status is saved for unpost_line, and post_record has to see it to
  // choose the record, so "posted" is written after both.
  line["status_before_post"] = status_of(line);
  line["posted_record"] = post_record(st, series, line);
  line["posted_at"] = text::rfc3339(text::TimePoint{std::chrono::seconds(now)},
                                    text::Fraction::None, text::Offset::Z);
  line["reconciliation_status"] = "posted";
  // False when the line was just linked to a voucher already in the books, as opposed to one made
  // by this posting.
  line["metadata"]["posted_by_reconciliation"] =
      row_value(line["posted_record"], "created_by_reconciliation", false);
}

// Returns the reason when the line cannot be taken back, and nothing when it worked. In the
// refused cases the line is unchanged.
std::optional<std::string> unpost_line(Json& line) {
  const std::string& s = status_of(line);
  if (s != "posted" && s != "drafted") return "This line is not posted.";
  // A voucher that is in Tally blocks the undo. A record without the `in_tally` key, as for a
  // linked voucher, does not.
  if (line["posted_record"].is_object() && row_value(line["posted_record"], "in_tally", false))
    return "Its voucher is still in Tally. Take it out of Tally first.";
  // The decision itself (document, ledger, party or splits) stays on the line, so it can be posted
  // again straight away. The saved status must be read before it is erased below.
  line["reconciliation_status"] = row_value(line, "status_before_post", "matched");
  line.erase("posted_record");
  line.erase("posted_at");
  line.erase("on_account_payment_id");
  line.erase("status_before_post");
  return std::nullopt;
}

std::string account_label(const FakeBankingCompany& co, const Json& id) {
  const Json* a = account_by_id(co, id);
  if (!a) return "Bank";
  return (*a)["bank_name"].get<std::string>();
}

// Events are appended in the order things happen, so a run's start stands before its end. `data`
// is taken by value because the event name is written into it.
void emit(FakeBankingCompany& co, const std::string& event, Json data) {
  data["event"] = event;
  co.live_events.push_back(std::move(data));
}

}  // namespace

void link_made_record(Json& line, const Json& record_type, const Json& record_id,
                      const Json& record_number) {
  // The candidate takes the line's own amount, so link_document will set "matched" and not
  // "manual_match".
  Json candidate = {{"record_type", record_type},
                    {"record_id", record_id},
                    {"record_number", record_number.is_string() ? record_number : Json("")},
                    {"amount", amount_of(line)},
                    {"document_date", row_value(line, "transaction_date", Json())},
                    {"checks", {{"amount", true}, {"date", true}, {"reference", false}}},
                    {"reason", "Made from this line"},
                    {"confidence", 1.0}};
  // The new document goes first and an older entry with the same type and id is left out, so
  // linking twice does not list it twice. The values are compared as JSON here, so the number 12
  // and the text "12" are different ids.
  Json candidates = Json::array({candidate});
  for (const auto& other : row_value(line, "candidates", Json::array()))
    if (!(other.value("record_type", Json()) == record_type &&
          other.value("record_id", Json()) == record_id))
      candidates.push_back(other);
  line["candidates"] = std::move(candidates);
  // Clearing does not touch `candidates`, so the list just stored survives; it must come before
  // linking, which writes the fields that are cleared here.
  clear_decision(line);
  link_document(line, candidate, "manual");
}

// Undoes link_made_record on each line that is linked to the document. A line that merely lists it
// as a candidate is left alone. The two arguments must not refer into a line, as clear_decision
// erases its `candidate_type` and `candidate_id` before they are compared again.
void release_made_record(FakeBankingCompany& co, const Json& record_type, const Json& record_id) {
  for (auto& line : co.lines) {
    if (row_value(line, "candidate_type", Json()) != record_type ||
        row_value(line, "candidate_id", Json()) != record_id)
      continue;
    clear_decision(line);
    Json kept = Json::array();
    for (const auto& other : row_value(line, "candidates", Json::array()))
      if (!(other.value("record_type", Json()) == record_type &&
            other.value("record_id", Json()) == record_id))
        kept.push_back(other);
    line["candidates"] = std::move(kept);
    line["reconciliation_status"] = "unmatched";
  }
}

// Answers whether the line's statement has reached the books. A line with no status yet, or whose
// statement is no longer in the list, is not booked. A true result also means the status key is
// there, which status_of needs.
bool booked(const FakeBankingCompany& co, const Json& line) {
  if (!line.contains("reconciliation_status")) return false;
  for (const auto& s : co.statements)
    if (s["id"] == line["bank_statement_id"]) return in_books(s["status"]);
  return false;
}

void seed_line(FakeBankingState& st, FakeVoucherSeries& series, FakeBankingCompany& co,
               Json& line) {
  (void)co;
  // The line arrives with its status and this fills in the fields that go with it. A status not
  // named below gets empty metadata and nothing else.
  const std::string state = line["reconciliation_status"];
  line["metadata"] = Json::object();
  if (state == "awaiting_matching") {
    set_side(line, "NEFT CR ACME TRADERS 4471", 12500, false);
  } else if (state == "unmatched") {
    set_side(line, "UPI DR OFFICE SUPPLIES STAPLES", 3450, true);
  } else if (state == "ambiguous") {
    // Amount and direction must be set before invoice_candidate is called, because it copies the
    // line's amount into the document.
    set_side(line, "NEFT CR MEHTA FOODS", 56000, false);
    // Two invoices of the same amount make the line ambiguous. One is recommended, so the bulk
    // action "accept_ai" has something to pick, and `confirmable` makes entries_list count the
    // line as acceptable.
    line["candidates"] = Json::array(
        {invoice_candidate(line, 3, 0.93, true), invoice_candidate(line, 7, 0.61, false)});
    line["confirmable"] = true;
    line["match_confidence"] = 0.93;
  } else if (state == "matched") {
    set_side(line, "IMPS CR GUPTA TRADERS", 18000, false);
    Json doc = invoice_candidate(line, 5, 0.97, false);
    // The name is replaced before linking, since link_document copies it into the line's
    // `candidate_details`.
    doc["party_name"] = "Gupta Traders";
    line["candidates"] = Json::array({doc});
    link_document(line, doc, "exact");
  } else if (state == "posted") {
    set_side(line, "NEFT DR RENT APRIL", 45000, true);
    line["account_name"] = "Office Rent";
    // Set by hand because post_line would save the current status, which is already "posted", as
    // the one to return to. With "assigned" stored, undoing this posting gives a line that can be
    // posted again.
    line["status_before_post"] = "assigned";
    // The status is "posted" here, so post_record falls through to its journal entry, which suits
    // a line booked to a ledger.
    line["posted_record"] = post_record(st, series, line);
    line["posted_at"] = kPostedAt;
    line["metadata"]["posted_by_reconciliation"] = true;
  } else if (state == "ignored") {
    set_side(line, "ATM WDL SELF", 10000, true);
    line["ignored_reason"] = "personal";
  }
}

// Needs the lines to be seeded already, as it looks for the rent line by its description. It also
// counts on a company without rules, since it takes the first rule to be the Rent rule.
void seed_rules(FakeBankingState& st, FakeBankingCompany& co) {
  // Returns a copy of the new id, which stays good when later ledgers make the vector move its
  // rows.
  auto ledger = [&](const std::string& name, const std::string& group) {
    co.ledgers.push_back({{"id", st.next_id++},
                          {"name", name},
                          {"account_type", "expense"},
                          {"account_group", group},
                          {"is_active", true},
                          {"children", Json::array()}});
    return co.ledgers.back()["id"];
  };
  const Json rent = ledger("Office Rent", "Indirect Expenses");
  const Json salaries = ledger("Salaries", "Indirect Expenses");
  ledger("Office Supplies", "Indirect Expenses");
  ledger("Suspense", "Suspense A/c");
  auto rule = [&](const std::string& name, const std::string& keyword, const Json& ledger_id) {
    Json r = blank_rule(st.next_id++, "2026-04-01T10:00:00Z");
    r["name"] = name;
    r["position"] = static_cast<int>(co.rules.size()) + 1;
    r["keywords"] = Json::array({keyword});
    r["direction"] = "debit";
    // No cloud state is passed, so the ledger is looked up among the company's own ledgers; it
    // must have been added before the rule that names it.
    apply_rule_fields(nullptr, co, r, {{"account_id", ledger_id}});
    co.rules.push_back(std::move(r));
  };
  rule("Rent", "RENT", rent);
  rule("Salaries", "SALARY", salaries);
  // The posted rent line was booked by the Rent rule, to its ledger.
  for (auto& l : co.lines)
    if (row_value(l, "description", "") == "NEFT DR RENT APRIL") {
      // Completes what seed_line could not know: the ledger id and the rule that booked the line.
      // With both in place the filters of entries_list by ledger and by rule find this line.
      l["account_id"] = rent;
      l["matched_by_rule"] = {{"id", co.rules.front()["id"]},
                              {"name", "Rent"},
                              {"deleted", false},
                              {"posted_by_rule", false},
                              {"outcome", "auto_assign"}};
    }
}

Json entry_view(const FakeBankingCompany& co, const Json& line) {
  Json v = {{"id", line["id"]},
            {"bank_detail_id", line["bank_detail_id"]},
            {"reconciliation_status", line["reconciliation_status"]},
            {"transaction_amount", amount_of(line)},
            {"bank_transaction",
             {{"transaction_date", row_value(line, "transaction_date", "")},
              {"description", row_value(line, "description", "")},
              {"reference", row_value(line, "reference", "")},
              {"debit", row_value(line, "debit", 0.0)}}}};
  // Copied just when present, so a missing key tells the reader there is no such decision.
  // `status_before_post` is not in the list and stays inside the fake cloud; a new line field must
  // be added here to be seen by the screens.
  for (const char* key : {"candidate_type",
                          "candidate_id",
                          "candidate_amount",
                          "candidate_details",
                          "candidates",
                          "confirmable",
                          "match_confidence",
                          "amount_variation",
                          "part_payment",
                          "difference_treatment",
                          "account_id",
                          "account_name",
                          "splits",
                          "party",
                          "narration",
                          "suggested_ledger",
                          "matched_by_rule",
                          "posted_record",
                          "posted_at",
                          "ignored_reason",
                          "ignored_note",
                          "failure_reason",
                          "post_failure_reason",
                          "returned_pair",
                          "metadata"})
    if (line.contains(key)) v[key] = line[key];
  // The statement is shown as a small copy. If no statement has the line's id, the key is left
  // out.
  for (const auto& s : co.statements)
    if (s["id"] == line["bank_statement_id"])
      v["source_statement"] = {{"id", s["id"]},
                               {"file_name", s["file_name"]},
                               {"deleted", false},
                               {"approved_at", row_value(s, "approved_at", Json())}};
  return v;
}

// Works in two passes: all filters but the status come first, then the groups are counted and the
// status filter applied. The counts therefore stay the same whichever status is asked for.
ScriptedReply entries_list(const FakeCall& c, const FakeBankingCompany& co) {
  const auto banks = comma_set(c.query_value("bank_detail_id"));
  const auto statements = comma_set(c.query_value("bank_statement_id"));
  const auto wanted = comma_set(c.query_value("status"));
  const std::string type = c.query_value("transaction_type");
  const std::string term = lower(c.query_value("term"));
  const std::string min_amount = c.query_value("min_amount");
  const std::string max_amount = c.query_value("max_amount");
  const std::string from = iso_day(c.query_value("start_date"));
  const std::string to = iso_day(c.query_value("end_date"));
  const std::string ledger = c.query_value("account_id");
  const auto rules = comma_set(c.query_value("rule_id"));
  std::vector<const Json*> filtered;
  for (const auto& l : co.lines) {
    if (!booked(co, l)) continue;
    const std::string day = row_value(l, "transaction_date", "");
    // ISO days sort as text, so plain comparison works and both bounds are included. A line with
    // no date compares as earlier than any day and drops out once a start is given.
    if (!from.empty() && day < from) continue;
    if (!to.empty() && day > to) continue;
    if (!ledger.empty() && (!l.contains("account_id") || id_text(l["account_id"]) != ledger))
      continue;
    // "any" keeps each line that carries a rule, whichever it is; otherwise the rule's id must be
    // among those asked for.
    if (!rules.empty()) {
      const Json rule = row_value(l, "matched_by_rule", Json());
      if (!rule.is_object()) continue;
      if (!rules.contains("any") && !rules.contains(id_text(rule["id"]))) continue;
    }
    if (!banks.empty() && !banks.contains(id_text(l["bank_detail_id"]))) continue;
    if (!statements.empty() && !statements.contains(id_text(l["bank_statement_id"]))) continue;
    if (!type.empty() && (type == "debit") != is_debit(l)) continue;
    // atof reads text that is no number as 0, so a bad minimum lets every amount from zero up
    // through.
    if (!min_amount.empty() && amount_of(l) < std::atof(min_amount.c_str())) continue;
    if (!max_amount.empty() && amount_of(l) > std::atof(max_amount.c_str())) continue;
    // Description and reference are joined with a space and searched as one lowered text, so a
    // term can also match across the two.
    if (!term.empty() &&
        lower(row_value(l, "description", "") + " " + row_value(l, "reference", "")).find(term) ==
            std::string::npos)
      continue;
    filtered.push_back(&l);
  }
  Json counts = Json::object();
  int all = 0, matchable_new = 0, acceptable = 0;
  // All groups start at zero, so the answer names each of them even when it has no lines.
  for (const auto& [group, members] : groups()) counts[group] = 0;
  std::vector<const Json*> kept;
  for (const Json* l : filtered) {
    ++all;
    const std::string& s = status_of(*l);
    matchable_new += s == "awaiting_matching";
    acceptable += s == "ambiguous" && row_value(*l, "confirmable", false);
    bool keep = wanted.empty();
    // The loop does not stop at the first hit, because a failed line belongs to two groups and
    // either of them may be the one asked for.
    for (const auto& [group, members] : groups())
      if (members.contains(s)) {
        counts[group] = counts[group].get<int>() + 1;
        keep = keep || wanted.contains(group);
      }
    if (keep) kept.push_back(l);
  }
  counts["all"] = all;
  // The sort the list asks for; lines keep their stored order otherwise.
  const std::string column = c.query_value("sort_column");
  const bool desc = c.query_value("sort_direction") == "desc";
  // A stable sort keeps equal lines in stored order, also when descending, since the comparison
  // swaps its sides instead of reversing the result. Other column names are ignored.
  if (column == "transaction_amount" || column == "transaction_date" || column == "description")
    std::stable_sort(kept.begin(), kept.end(), [&](const Json* a, const Json* b) {
      // Keys are JSON values, so amounts compare as numbers (900 before 12500) while dates and
      // descriptions compare as text.
      const auto key = [&](const Json* l) {
        return column == "transaction_amount" ? Json(amount_of(*l))
                                              : Json(l->value(column, std::string()));
      };
      return desc ? key(b) < key(a) : key(a) < key(b);
    });
  // A missing or unreadable page gives 0 from atoi and is raised to 1. A missing page size becomes
  // 25.
  const int page = std::max(1, std::atoi(c.query_value("page").c_str()));
  int per_page = std::atoi(c.query_value("per_page").c_str());
  if (per_page <= 0) per_page = 25;
  Json data = Json::array();
  // Page 2 of 25 starts at index 25. A page past the end gives no rows, but `total_count` still
  // holds the full number after the status filter.
  for (std::size_t i = static_cast<std::size_t>((page - 1) * per_page);
       i < kept.size() && data.size() < static_cast<std::size_t>(per_page); ++i)
    data.push_back(entry_view(co, *kept[i]));
  return json_reply(200, {{"data", data},
                          {"total_count", kept.size()},
                          {"page", page},
                          {"filters_count", counts},
                          {"matchable_new_count", matchable_new},
                          {"ai_acceptable_count", acceptable}});
}

// days_before: the "YYYY-MM-DD" day `days` days before `day`; `day` itself when it is no date.
std::string days_before(const std::string& day, int days) {
  // Going through sys_days lets the calendar carry over months and years: 29 days before
  // "2026-12-16" is "2026-11-17".
  int y = 0;
  unsigned m = 0, d = 0;
  if (std::sscanf(day.c_str(), "%d-%u-%u", &y, &m, &d) != 3) return day;
  const std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month{m},
                                        std::chrono::day{d}};
  // A day that does not exist, such as "2026-02-30", reads as three numbers but fails here and is
  // returned unchanged.
  if (!ymd.ok()) return day;
  const std::chrono::year_month_day back{std::chrono::sys_days{ymd} - std::chrono::days{days}};
  char out[16];
  std::snprintf(out, sizeof out, "%04d-%02u-%02u", static_cast<int>(back.year()),
                static_cast<unsigned>(back.month()), static_cast<unsigned>(back.day()));
  return out;
}

ScriptedReply summary(const FakeCall& c, const FakeBankingCompany& co) {
  const auto banks = comma_set(c.query_value("bank_detail_id"));
  const auto counted = [&](const Json& l) {
    return booked(co, l) && (banks.empty() || banks.contains(id_text(l["bank_detail_id"])));
  };
  // The net cash flow covers the 30 days ending at the latest line.
  std::string last;
  for (const auto& l : co.lines)
    if (counted(l)) last = std::max(last, row_value(l, "transaction_date", std::string()));
  // 29 and not 30, because both ends count: a last day of 2026-12-16 gives 2026-11-17 to
  // 2026-12-16, which is 30 days.
  const std::string first = last.empty() ? std::string() : days_before(last, 29);
  int review = 0, posted = 0, unposted = 0;
  double unposted_amount = 0, net = 0;
  LineTally lines;  // the statements' and the accounts' own count of what is reconciled
  for (const auto& l : co.lines) {
    if (!counted(l)) continue;
    const std::string& s = status_of(l);
    const std::string day = row_value(l, "transaction_date", "");
    lines.add(l);
    review += line_stage(l) == LineStage::to_review;
    // Money out is subtracted here because amounts hold no sign. If no counted line has a date,
    // `first` is empty and all of them are included.
    if (day >= first) net += is_debit(l) ? -amount_of(l) : amount_of(l);
    if (s == "posted") {
      ++posted;
    } else if (s != "ignored") {
      // An ignored line is neither posted nor unposted, so the two counts can add up to less than
      // `lines_count`. Drafted lines count as unposted. The unposted amount adds money in and
      // money out together, without sign.
      ++unposted;
      unposted_amount += amount_of(l);
    }
  }
  // With no lines the posted share is 0, which avoids a division by zero. The period ends are null
  // in that case, not empty text.
  return data_reply({{"needs_review_count", review},
                     {"lines_count", lines.lines},
                     {"posted_count", posted},
                     {"posted_percent", lines.lines ? 100.0 * posted / lines.lines : 0.0},
                     {"reconciled_count", lines.reconciled},
                     {"reconciliation_percent", lines.percent()},
                     {"open_count", lines.open()},
                     {"unposted_amount", unposted_amount},
                     {"unposted_count", unposted},
                     {"net_cash_flow", net},
                     {"period_start", first.empty() ? Json() : Json(first)},
                     {"period_end", last.empty() ? Json() : Json(last)}});
}

// One entry point for the actions on a single line. Each branch makes its checks first, then
// clears the old decision, writes the new one and sets the status.
ScriptedReply entry_write(FakeCall& c, FakeBankingState& st, FakeBankingCompany& co, Json& line,
                          const std::string& action) {
  // Copied, as the branches overwrite the status this value was read from.
  const std::string status = status_of(line);
  const bool in_books = status == "posted" || status == "drafted";
  // Once in the books a line may just be unposted or unmatched; other actions would change a
  // decision that a voucher already rests on.
  if (in_books && action != "unpost" && action != "unmatch")
    return refused("This line is already in your books.");
  const Json& body = c.body.is_object() ? c.body : Json::object();
  if (action == "match") {
    const Json* pick = nullptr;
    const Json candidates = row_value(line, "candidates", Json::array());  // pick points into it
    for (const auto& cand : candidates)
      if (cand["record_type"] == row_value(body, "candidate_type", Json()) &&
          id_text(cand["record_id"]) == id_text(row_value(body, "candidate_id", Json())))
        pick = &cand;
    if (!pick) return refused("That document is not open for this line.");
    const Json chosen = *pick;
    clear_decision(line);
    link_document(line, chosen, "manual");
  } else if (action == "unmatch") {
    // A posted line whose voucher was made here has to be unposted first. One that was merely
    // linked to an existing voucher can be unmatched directly, and clear_decision then also
    // removes `posted_record`. If the record does not say, it is treated as made here.
    if (in_books && row_value(line["posted_record"], "created_by_reconciliation", true))
      return refused("Undo the posting first.");
    clear_decision(line);
    line["reconciliation_status"] = "unmatched";
  } else if (action == "assign") {
    if (body.contains("party_id")) {
      // The party as the books hold it: a supplier or a customer of this id, named as listed.
      // A party the books lack is refused, and the line keeps what it had.
      const std::string type = row_value(body, "party_type", "vendor");
      if (type != "vendor" && type != "client") return refused("Pick a supplier or a customer.");
      auto& books = seeded_uploads(c.state);
      const auto& parties = type == "vendor" ? books.vendors : books.clients;
      const Json* party = nullptr;
      // The map's keys are numbers while the id in the body may be a number or text, so both sides
      // are compared as text.
      for (const auto& [id, p] : parties)
        if (std::to_string(id) == id_text(body["party_id"])) party = &p;
      if (!party)
        return refused(type == "vendor" ? "That supplier is not in your books."
                                        : "That customer is not in your books.");
      const std::string name = type == "client"
                                   ? row_value(*party, "client_name", row_value(*party, "name", ""))
                                   : row_value(*party, "name", "");
      // Cleared after the last refusal, so a wrong party leaves the earlier decision standing.
      // `party` points into the books, not into the line, and is still good afterwards.
      clear_decision(line);
      line["party"] = {{"type", type}, {"id", (*party)["id"]}, {"name", name}};
    } else {
      const Json* ledger = ledger_by_id(&c.state, co, row_value(body, "account_id", Json()));
      if (!ledger) return refused("Pick a ledger for this line.");
      // Here too the clearing waits until the ledger has been found, so a refusal costs the line
      // nothing.
      clear_decision(line);
      line["account_id"] = (*ledger)["id"];
      line["account_name"] = (*ledger)["name"];
      if (body.contains("narration")) line["narration"] = body["narration"];
    }
    // rules_impact reads this mark to count the lines a person decided, which a rule pass leaves
    // alone.
    line["metadata"]["matching_method"] = "manual";
    line["reconciliation_status"] = "assigned";
  } else if (action == "split") {
    clear_decision(line);
    // Each split row carries its ledger's name, as the service sends it.
    Json rows = row_value(body, "lines", Json::array());
    // A row whose ledger is not found stays in the list without a name. The amounts of the rows
    // are stored as sent and are not added up against the line.
    for (auto& r : rows)
      if (const Json* l = ledger_by_id(&c.state, co, row_value(r, "account_id", Json())))
        r["account_name"] = (*l)["name"];
    line["splits"] = rows;
    line["reconciliation_status"] = "split_ledgers";
  } else if (action == "ignore") {
    clear_decision(line);
    line["ignored_reason"] = row_value(body, "reason", "other");
    if (body.contains("note")) line["ignored_note"] = body["note"];
    line["reconciliation_status"] = "ignored";
  } else if (action == "restore") {
    // Any line not in the books goes back to "unmatched" here, whatever its status. The bulk form
    // of this action accepts ignored lines and no others.
    clear_decision(line);
    line["reconciliation_status"] = "unmatched";
  } else if (action == "difference") {
    // Notes how the gap between line and document is to be treated. The match and the status stay
    // as they are; clear_decision drops the note with the match.
    line["difference_treatment"] = row_value(body, "treatment", "");
  } else if (action == "unpost") {
    if (auto why = unpost_line(line)) return refused(*why);
  } else if (action == "set_aside_returned") {
    // Unlike "ignore", this does not clear the decision. `returned_pair` also stays, so the answer
    // still shows which pair the line belongs to.
    line["ignored_reason"] = "returned";
    line["reconciliation_status"] = "ignored";
  } else if (action == "dismiss_returned") {
    line.erase("returned_pair");
  }
  (void)st;
  // Reached by each action that was not refused, so the statement's progress is updated after the
  // line has its new status and before the line is read back for the reply.
  matching_began(co, line, c.state.now);
  return data_reply(entry_view(co, line));
}

ScriptedReply entries_post(FakeCall& c, FakeBankingState& st, FakeBankingCompany& co) {
  // An empty mode means "post", and any value other than "draft" posts as well.
  const std::string mode = c.text("mode").empty() ? "post" : c.text("mode");
  Json results = Json::array();
  Json missing = Json::array();
  int posted = 0, drafted = 0;
  // Each id gets its own result, and one that fails does not stop the rest. Unknown or unbooked
  // ids go to `not_found_ids`, while known lines that cannot be posted are listed with an error.
  for (const auto& id : row_value(c.body, "ids", Json::array())) {
    Json* line = find_id(co.lines, id);
    if (!line || !booked(co, *line)) {
      missing.push_back(id);
      continue;
    }
    if (!postable(*line)) {
      results.push_back({{"id", id}, {"ok", false}, {"error", "This line is not ready to post."}});
      continue;
    }
    post_line(st, c.state.area<FakeVoucherSeries>(), *line, c.state.now);
    matching_began(co, *line, c.state.now);
    // A draft goes through the full posting first, which makes the record and saves the earlier
    // status, and is then marked. Doing this before post_line would be undone by it, since it
    // writes "posted" and a new record.
    if (mode == "draft") {
      (*line)["reconciliation_status"] = "drafted";
      (*line)["posted_record"]["draft"] = true;
      ++drafted;
    } else {
      ++posted;
    }
    results.push_back({{"id", id}, {"ok", true}});
  }
  return data_reply({{"results", results},
                     {"posted", posted},
                     {"drafted", drafted},
                     {"succeeded", posted + drafted},
                     {"not_found_ids", missing}});
}

ScriptedReply entries_bulk(FakeCall& c, FakeBankingState& st, FakeBankingCompany& co) {
  const std::string action = c.text("bulk_action");
  std::vector<Json> ids;
  // Takes all booked lines of the company. The ids are collected up front because "delete" changes
  // the list of lines while the work goes on.
  if (row_value(c.body, "all_matching", false)) {
    for (const auto& l : co.lines)
      if (booked(co, l)) ids.push_back(l["id"]);
  } else {
    for (const auto& id : row_value(c.body, "ids", Json::array())) ids.push_back(id);
  }
  // Checked before the first line is touched, so a request that is too large changes nothing.
  if (ids.size() > 500) return refused("A bulk action takes up to 500 lines.");
  Json results = Json::array();
  Json missing = Json::array();
  int succeeded = 0;
  for (const auto& id : ids) {
    // Looked up afresh for each id, since deleting a line moves the ones after it and makes
    // earlier pointers useless.
    Json* line = find_id(co.lines, id);
    if (!line || !booked(co, *line)) {
      missing.push_back(id);
      continue;
    }
    std::optional<std::string> error;
    // Marks lines the action did not apply to, next to those where it failed. Undoing a line that
    // is not posted is skipped; one whose voucher is still in Tally is an error without this mark.
    bool skipped = false;
    const std::string status = status_of(*line);
    const bool in_books = status == "posted" || status == "drafted";
    if (action == "accept_ai") {
      const Json* pick = nullptr;
      const Json candidates = row_value(*line, "candidates", Json::array());  // pick points into it
      for (const auto& cand : candidates)
        if (row_value(cand, "llm_recommended", false)) pick = &cand;
      // Just ambiguous lines with a recommended candidate can be accepted, so a line decided in
      // the meantime is not overwritten.
      if (status != "ambiguous" || !pick) {
        error = "No AI suggestion to accept.";
        skipped = true;
      } else {
        const Json chosen = *pick;
        clear_decision(*line);
        link_document(*line, chosen, "ai");
      }
    } else if (action == "ignore" || action == "restore" || action == "set_ledger") {
      // The same rule as for single lines: a line in the books is refused for ignoring, restoring
      // and setting a ledger.
      if (in_books) {
        error = "This line is already in your books.";
      } else if (action == "ignore") {
        clear_decision(*line);
        (*line)["ignored_reason"] = row_value(c.body, "reason", "other");
        (*line)["reconciliation_status"] = "ignored";
      } else if (action == "restore") {
        if (status != "ignored") {
          error = "This line is not ignored.";
          skipped = true;
        } else {
          clear_decision(*line);
          (*line)["reconciliation_status"] = "unmatched";
        }
      } else {
        const Json* ledger = ledger_by_id(&c.state, co, row_value(c.body, "account_id", Json()));
        if (!ledger) {
          // The error is given per line, so a wrong ledger yields one error for each line that is
          // not in the books, and those keep their decision.
          error = "Pick a ledger for these lines.";
        } else {
          clear_decision(*line);
          (*line)["account_id"] = (*ledger)["id"];
          (*line)["account_name"] = (*ledger)["name"];
          (*line)["reconciliation_status"] = "assigned";
        }
      }
    } else if (action == "unpost") {
      if (auto why = unpost_line(*line)) {
        error = *why;
        skipped = !in_books;
      }
    } else if (action == "delete") {
      if (in_books) {
        error = "A posted line cannot be deleted.";
        skipped = true;
      } else {
        // The id is copied because erase_if shifts the rows while it runs, and `line` would then
        // point at another line's data.
        const Json keep = (*line)["id"];
        std::erase_if(co.lines, [&](const Json& l) { return l["id"] == keep; });
      }
    } else {
      // The action is the same for all ids, so an unknown one ends the call at the first line
      // found and nothing has been changed by then.
      return refused("Unknown bulk action.");
    }
    if (!error) ++succeeded;
    // After a delete `line` no longer points at the line that was worked on, so it must not be
    // used.
    if (!error && action != "delete") matching_began(co, *line, c.state.now);
    Json r = {{"id", id}, {"ok", !error}};
    if (error) r["error"] = *error;
    if (skipped) r["skipped"] = true;
    results.push_back(std::move(r));
  }
  (void)st;
  return data_reply({{"results", results}, {"succeeded", succeeded}, {"not_found_ids", missing}});
}

// Returns whether the line was matched and always leaves it as matched or unmatched. With a book
// of documents it looks for a real counterpart; without one, money in gets a made-up invoice and
// money out stays unmatched, so the outcome can be told in advance.
bool match_line_now(FakeBankingCompany& co, Json& line) {
  if (!co.book.empty()) {
    // The first document of the book on the line's side with its amount that no other line
    // holds yet.
    const std::string side = is_debit(line) ? "out" : "in";
    for (const Json& doc : co.book) {
      // The side must agree and the amount must lie within half of a hundredth, the same limit
      // link_document uses, so a document found here ends as "matched".
      if (row_value(doc, "side", "") != side ||
          std::abs(row_value(doc, "amount", 0.0) - amount_of(line)) >= 0.005)
        continue;
      // A document can be held by one line at a time. The line itself is left out by its address,
      // so matching again may give it the document it already has; this needs `line` to be an
      // element of co.lines and not a copy.
      const bool taken = std::any_of(co.lines.begin(), co.lines.end(), [&](const Json& other) {
        return &other != &line && row_value(other, "candidate_id", Json()) == doc["record_id"] &&
               row_value(other, "candidate_type", Json()) == doc["record_type"];
      });
      if (taken) continue;
      Json candidate = doc;
      // `side` serves the search in the book and is not part of a candidate, so it is removed from
      // the copy.
      candidate.erase("side");
      candidate["checks"] = {{"amount", true}, {"date", true}, {"reference", false}};
      candidate["reason"] = "Amount matches | Same party";
      candidate["confidence"] = 0.97;
      line["candidates"] = Json::array({candidate});
      clear_decision(line);
      link_document(line, candidate, "exact");
      return true;
    }
    // No document is left for this line, so its old candidates go too and it becomes open for the
    // rules.
    clear_decision(line);
    line["candidates"] = Json::array();
    line["reconciliation_status"] = "unmatched";
    return false;
  }
  if (is_debit(line)) {
    clear_decision(line);
    line["reconciliation_status"] = "unmatched";
    return false;
  }
  // The remainder keeps the number between 0 and 89, where the invoice number has four digits.
  // Line id 1234 gives 64, so record 364 and "2026/INV/0064".
  const Json doc =
      invoice_candidate(line, static_cast<int>(line["id"].get<std::int64_t>() % 90), 0.98, false);
  line["candidates"] = Json::array({doc});
  clear_decision(line);
  link_document(line, doc, "exact");
  return true;
}

// Takes either hand-picked lines or a whole bank account, groups them by account and makes one run
// for each. The matching is done before the reply goes out; the events carry the start and the end
// of each run.
ScriptedReply reconcile(FakeCall& c, FakeBankingState& st, FakeBankingCompany& co) {
  const Json& body = c.body.is_object() ? c.body : Json::object();
  std::set<std::string> picked;
  for (const auto& id : row_value(body, "entry_ids", Json::array())) picked.insert(id_text(id));
  const std::string bank = id_text(row_value(body, "bank_detail_id", Json()));
  // Pointers to the lines are kept while the runs are made, which holds because nothing in between
  // adds or removes lines.
  std::map<std::string, std::vector<Json*>> by_account;
  Json skipped = Json::array();
  for (auto& l : co.lines) {
    if (!booked(co, l)) continue;
    const bool chosen =
        picked.empty() ? id_text(l["bank_detail_id"]) == bank : picked.contains(id_text(l["id"]));
    if (!chosen) continue;
    const std::string& s = status_of(l);
    // These four statuses can be matched again. Others are reported as skipped when the line was
    // picked by hand, and passed over in silence when a whole account was asked for.
    if (s == "awaiting_matching" || s == "unmatched" || s == "failed" || s == "ambiguous")
      by_account[id_text(l["bank_detail_id"])].push_back(&l);
    else if (!picked.empty())
      skipped.push_back({{"id", l["id"]}, {"reason", "It is already decided."}});
  }
  // Picking lines none of which can be matched is refused. A whole account with nothing to do is
  // no error and leads to the "run_skipped" event further down.
  if (!picked.empty() && by_account.empty())
    return refused("None of these lines can be matched now.");
  Json accounts = Json::array();
  int sent = 0;
  for (auto& [account, lines] : by_account) {
    const Json* a = account_by_id(co, lines.front()->at("bank_detail_id"));
    const std::int64_t run_id = st.next_id++;
    Json run = {{"run_id", run_id},
                {"bank_detail_id", lines.front()->at("bank_detail_id")},
                {"bank_name", a ? (*a)["bank_name"] : Json("Bank")},
                {"account_number", a ? (*a)["account_number"] : Json("")},
                {"created_at", kPostedAt},
                {"lines_sent", lines.size()}};
    // A copy goes into the start event, because `run` is completed with its status and figures for
    // the end event.
    Json created = run;
    created["status"] = "in_progress";
    emit(co, "run_created", created);
    int matched = 0, unmatched = 0;
    for (Json* l : lines) {
      // Called for each line before it is matched, while it still has its old status.
      matching_began(co, *l, c.state.now);
      (match_line_now(co, *l) ? matched : unmatched)++;
    }
    run["status"] = "completed";
    // match_line_now knows two outcomes, so nothing is ambiguous and the matched and unmatched
    // counts add up to the total. Two of three matched gives a rate of "66.67".
    run["metrics"] = {{"total_transactions", lines.size()},
                      {"matched_count", matched},
                      {"unmatched_count", unmatched},
                      {"ambiguous_count", 0},
                      {"reconciliation_rate", rate_text(matched, lines.size())}};
    emit(co, "run_completed", run);
    // The run as the service keeps it and reads it back: its figures as flat members.
    Json kept = {{"id", run_id},
                 {"run_id", run_id},
                 {"status", "completed"},
                 {"bank_detail_id", run["bank_detail_id"]},
                 {"bank_name", run["bank_name"]},
                 {"account_number", run["account_number"]},
                 {"lines_sent", run["lines_sent"]},
                 {"error_message", nullptr},
                 {"created_at", kPostedAt},
                 {"completed_at", kPostedAt}};
    // Each figure moves up one level under a longer name: `matched_count` becomes
    // `metrics_matched_count`.
    for (const auto& [key, value] : run["metrics"].items()) kept["metrics_" + key] = value;
    kept["metrics_processing_time_seconds"] = 0;
    co.runs.push_back(std::move(kept));
    accounts.push_back({{"bank_detail_id", run["bank_detail_id"]}, {"lines", lines.size()}});
    sent += static_cast<int>(lines.size());
  }
  if (picked.empty() && by_account.empty()) {
    const Json* a = account_by_id(co, row_value(body, "bank_detail_id", Json()));
    emit(co, "run_skipped",
         {{"bank_detail_id", row_value(body, "bank_detail_id", Json())},
          {"bank_name", a ? (*a)["bank_name"] : Json("Bank")},
          {"account_number", a ? (*a)["account_number"] : Json("")},
          {"message", account_label(co, row_value(body, "bank_detail_id", Json())) +
                          ": there was nothing to match."}});
  }
  return json_reply(202, {{"message", "Matching started."},
                          {"accounts", accounts},
                          {"lines", sent},
                          {"skipped", skipped}});
}

ScriptedReply rule_draft(const FakeBankingCompany& co, const Json& line) {
  (void)co;
  std::string word = row_value(line, "description", "");
  // The narration's longest word, as the service picks a keyword.
  std::string best, cur;
  // The added space closes the last word, which would otherwise never be compared. Digits and
  // signs split words too, since they are not letters.
  for (char ch : word + " ") {
    if (std::isalpha(static_cast<unsigned char>(ch))) {
      cur += ch;
    } else {
      // A longer word replaces the best one and an equal one does not, so the first of equals
      // stays. "UPI DR OFFICE SUPPLIES STAPLES" gives "SUPPLIES"; the names of payment channels
      // are passed over.
      if (cur.size() > best.size() && cur != "NEFT" && cur != "IMPS" && cur != "UPI") best = cur;
      cur.clear();
    }
  }
  return data_reply({{"name", nullptr},
                     {"outcome", "auto_assign"},
                     {"keywords", Json::array({best})},
                     {"direction", is_debit(line) ? "debit" : "credit"},
                     {"bank_detail_id", nullptr},
                     {"account_id", row_value(line, "account_id", Json())},
                     {"account_name", row_value(line, "account_name", Json())},
                     {"position", 1}});
}

ScriptedReply entry_rules(const FakeBankingCompany& co, const Json& line) {
  // The rules that fit the line, in rule order; the first enabled one with a ledger acts.
  Json data = Json::array();
  bool taken = false;
  for (const auto& r : ordered_rules(co)) {
    if (!rule_fits(r, line)) continue;
    const Json ledger = row_value(r, "ledger", Json());
    Json row = {
        {"id", r["id"]},
        {"name", r["name"]},
        {"outcome", r["outcome"]},
        {"ledger", ledger.is_object()
                       ? Json{{"id", ledger["id"]}, {"name", ledger["name"]}, {"usable", true}}
                       : Json(nullptr)},
        {"acts", false},
        {"reason", nullptr}};
    // The first reason that holds is the one shown, so the order of these tests matters. A rule
    // that is off or has no ledger does not set `taken`, and a later rule can still act. At most
    // one row has `acts` true.
    if (!row_value(r, "enabled", false))
      row["reason"] = "This rule is switched off.";
    else if (!open_for_rules(line))
      row["reason"] = "This line is already decided.";
    else if (taken)
      row["reason"] = "An earlier rule takes this line first.";
    else if (!ledger.is_object() && r["outcome"] != "confirm_ai")
      row["reason"] = "This rule has no ledger.";
    else
      row["acts"] = taken = true;
    data.push_back(std::move(row));
  }
  return data_reply(data);
}

ScriptedReply rules_list(const FakeCall& c, const FakeBankingCompany& co) {
  const std::string term = lower(c.query_value("term"));
  Json data = Json::array();
  int active = 0, total = 0, review = 0;
  for (const auto& r : ordered_rules(co)) {
    // Both counts come before the search, so the totals describe all live rules and not just those
    // found.
    ++total;
    active += row_value(r, "enabled", false);
    // The whole rule is searched as JSON text, so a term also finds ledger names, keywords and
    // even field names.
    if (!term.empty() && lower(r.dump()).find(term) == std::string::npos) continue;
    data.push_back(r);
  }
  for (const auto& l : co.lines)
    if (booked(co, l)) review += line_stage(l) == LineStage::to_review;
  return json_reply(
      200, {{"data", data},
            {"stats",
             {{"total_count", total},
              {"active_count", active},
              {"needs_review_count", review},
              {"held_posts_count", 0},
              {"auto_accept_threshold", row_value(co.setting, "auto_accept_threshold", 0.9)}}},
            {"last_application",
             {{"latest", co.last_rule_pass.is_null() ? Json() : co.last_rule_pass},
              {"manual_running", false},
              {"rules_change_pending", false}}}});
}

namespace {

// preview_of: what `rule` would do now at `position` (0: the bottom). A ledger rule's line that an
// enabled ledger rule above it also fits is taken by that rule first, so it is counted as fitting
// but not acted on, and is no sample.
Json preview_of(const FakeBankingCompany& co, const Json& rule, const Json& own_id, int position) {
  std::vector<Json> above;
  // The list of earlier rules stays empty for a "confirm_ai" rule, so none of its lines count as
  // taken.
  if (row_value(rule, "outcome", "") != "confirm_ai")
    for (const auto& r : ordered_rules(co)) {
      // The saved version of the rule is left out, or an edited rule would seem to lose its lines
      // to itself.
      if (!own_id.is_null() && id_text(r["id"]) == id_text(own_id)) continue;
      // Rules at or below the wanted place cannot take a line first. With position 0 this test is
      // off and all other rules count as being above.
      if (position > 0 && r["position"].get<int>() >= position) continue;
      if (row_value(r, "enabled", false) && r["outcome"] != "confirm_ai" && r["ledger"].is_object())
        above.push_back(r);
    }
  int pool = 0, fits = 0, taken = 0;
  Json samples = Json::array();
  for (const auto& l : co.lines) {
    if (!booked(co, l) || !open_for_rules(l)) continue;
    ++pool;
    if (!rule_fits(rule, l)) continue;
    ++fits;
    // `fits` has already been raised, so such a line shows up both as fitting and as taken.
    if (std::any_of(above.begin(), above.end(), [&](const Json& r) { return rule_fits(r, l); })) {
      ++taken;
      continue;
    }
    // At most five samples are kept, but the loop goes on so that the counts cover all open lines.
    if (samples.size() >= 5) continue;
    Json matched = Json::array();
    const Json spans = keyword_matches(rule, row_value(l, "description", ""),
                                       row_value(l, "reference", ""), matched);
    samples.push_back({{"entry_id", l["id"]},
                       {"transaction_date", row_value(l, "transaction_date", "")},
                       {"bank_detail_id", l["bank_detail_id"]},
                       {"direction", is_debit(l) ? "debit" : "credit"},
                       {"amount", amount_of(l)},
                       {"description", row_value(l, "description", "")},
                       {"reference", row_value(l, "reference", "")},
                       {"matches", spans},
                       {"matched_keywords", matched},
                       {"all_entries", row_value(rule, "match_all", false)}});
  }
  // With 4 open lines that fit and 1 of them taken by an earlier rule, the rule would act on 3.
  return {{"would_act_count", fits - taken},
          {"open_lines_count", pool},
          {"taken_by_earlier_rule_count", taken},
          {"fits_count", fits},
          {"sample_lines", samples}};
}

}  // namespace

ScriptedReply rule_create(FakeCall& c, FakeBankingState& st, FakeBankingCompany& co) {
  const Json body = row_value(c.body, "rule", Json::object());
  if (row_value(body, "name", "").empty()) return refused("Give the rule a name.");
  Json rule = blank_rule(st.next_id++, next_stamp(st));
  apply_rule_fields(&c.state, co, rule, body);
  // The pointers are used to move the other rules down and are not touched after the push below,
  // which can make the vector move its rows.
  const auto order = live_rules(co);
  int position = static_cast<int>(order.size()) + 1;
  const Json asked = row_value(c.body, "position", row_value(body, "position", Json()));
  if (asked.is_number()) {
    // A wanted place is held between 1 and one past the last rule: with three rules, 99 becomes 4.
    position = std::clamp(asked.get<int>(), 1, position);
  } else if (!row_value(rule, "match_all", false)) {
    // Without a wanted place a keyword rule goes just above the first enabled `match_all` rule.
    // Below it, it would hardly get a line, as that rule takes whatever its other conditions
    // allow.
    for (const Json* r : order)
      if (row_value((*r), "enabled", false) && row_value((*r), "match_all", false)) {
        position = (*r)["position"].get<int>();
        break;
      }
  }
  // Rules from that place on move down by one before the new rule gets its number, so no two rules
  // share a position when renumber sorts them.
  for (Json* r : order)
    if ((*r)["position"].get<int>() >= position) (*r)["position"] = (*r)["position"].get<int>() + 1;
  rule["position"] = position;
  co.rules.push_back(rule);
  renumber(co);
  // Looked up again because the push stored a copy and renumber may have changed that copy's
  // position.
  Json* saved = find_id(co.rules, rule["id"]);
  return json_reply(
      201, {{"data", *saved},
            {"preview", preview_of(co, *saved, (*saved)["id"], (*saved)["position"].get<int>())}});
}

ScriptedReply rule_update(FakeCall& c, FakeBankingState& st, FakeBankingCompany& co, Json& rule) {
  if (row_value(rule, "deleted", false))
    return json_reply(404, {{"success", false}, {"error", "This rule no longer exists."}});
  // The stamp the caller last saw. If it is left out, the check is skipped and the update goes
  // through.
  const std::string expected = c.text("expected_updated_at");
  if (!expected.empty() && rule["updated_at"] != expected) {
    // The refusal carries their version, so the editor can load it or save over it.
    Json reply = stale("Someone else changed this rule. Reload to see their version.");
    reply["data"] = rule;
    return json_reply(409, reply);
  }
  const Json body = row_value(c.body, "rule", Json::object());
  // Switching a rule to "auto_post" needs a confirmation, found either next to the rule or inside
  // it. A rule that already posts is not asked about again.
  if (body.contains("outcome") && body["outcome"] == "auto_post" &&
      rule["outcome"] != "auto_post" && !row_value(c.body, "confirm_auto_post", false) &&
      !row_value(body, "confirm_auto_post", false))
    return refused("Confirm that this rule may post to your books.");
  apply_rule_fields(&c.state, co, rule, body);
  // Each saved change gets a new stamp, so editors that hold the older one are answered with 409
  // above.
  rule["updated_at"] = next_stamp(st);
  return data_reply(rule);
}

ScriptedReply rule_move(FakeCall& c, FakeBankingState& st, FakeBankingCompany& co, Json& rule) {
  const Json& body = c.body.is_object() ? c.body : Json::object();
  // The stamp is accepted under either name, `updated_at` first.
  const std::string expected =
      row_value(body, "updated_at", row_value(body, "expected_updated_at", ""));
  if (!expected.empty() && rule["updated_at"] != expected)
    return json_reply(409, stale("Someone else changed this rule. Reload to see their version."));
  // A second check next to the stamp: renumbering moves other rules without giving them a new
  // `updated_at`, so a changed order can be seen only by the position.
  const Json from = row_value(body, "from_position", Json());
  if (from.is_number() && from.get<int>() != rule["position"].get<int>())
    return json_reply(409, stale("The order changed since you opened it. Reload to see it."));
  auto order = live_rules(co);
  const int to = std::clamp(row_value(body, "position", 1), 1, static_cast<int>(order.size()));
  const Json id = rule["id"];
  // The rule is taken out before it is put back at its new index. Moving A to 3 in A, B, C, D
  // leaves B, C, D and then gives B, C, A, D, so A ends at exactly the place asked for.
  std::erase_if(order, [&](const Json* r) { return (*r)["id"] == id; });
  order.insert(order.begin() + (to - 1), &rule);
  int n = 0;
  // The pointers lead to the stored rules, so numbering the list in its new order saves that
  // order.
  for (Json* r : order) (*r)["position"] = ++n;
  rule["updated_at"] = next_stamp(st);
  Json data = Json::array();
  for (const auto& r : ordered_rules(co)) data.push_back(r);
  return data_reply(data);
}

ScriptedReply rule_delete(FakeCall& c, FakeBankingCompany& co, Json& rule) {
  const std::string expected = c.query_value("expected_updated_at");
  if (!expected.empty() && rule["updated_at"] != expected)
    return json_reply(409, stale("Someone else changed this rule. Reload to see their version."));
  // The rule is marked and not erased, so it can be restored and references to it stay valid. Its
  // `position` keeps the old place while renumber closes the gap among the others.
  rule["deleted"] = true;
  renumber(co);
  return json_reply(200, {{"message", "Rule deleted"}, {"data", rule}});
}

ScriptedReply rule_restore(FakeBankingState& st, FakeBankingCompany& co, Json& rule) {
  if (!row_value(rule, "deleted", false)) return refused("This rule is not deleted.");
  // Back at its old place when that is still in the order, else at the bottom.
  auto order = live_rules(co);
  // The place is read from the deleted rule itself. One that stood third, with a single live rule
  // left, comes back second.
  const int place =
      std::clamp(row_value(rule, "position", 1), 1, static_cast<int>(order.size()) + 1);
  // The list was taken while the rule was still marked as deleted, so it is not in there yet and
  // the insert below does not put it in twice.
  rule.erase("deleted");
  order.insert(order.begin() + (place - 1), &rule);
  int n = 0;
  for (Json* r : order) (*r)["position"] = ++n;
  rule["updated_at"] = next_stamp(st);
  return data_reply(rule);
}

// Tests a pasted narration against each condition on its own, so that all reasons can be listed,
// not just the first. Conditions that the pasted text cannot answer are marked `untested` and do
// not make the rule fail.
ScriptedReply rule_test(FakeCall& c, const FakeBankingCompany& co, const Json& rule) {
  if (row_value(rule, "deleted", false))
    return json_reply(404, {{"success", false}, {"error", "This rule no longer exists."}});
  const std::string narration = c.text("narration");
  // Any value other than "credit", an empty one included, counts as money out.
  const bool debit = c.text("direction") != "credit";
  const Json amount = row_value(c.body, "amount", Json());
  Json failed = Json::array();
  const Json direction = row_value(rule, "direction", Json());
  if (direction.is_string() && (direction == "debit") != debit)
    failed.push_back({{"condition", "direction"},
                      {"message", direction == "debit" ? "This rule only takes money-out lines."
                                                       : "This rule only takes money-in lines."},
                      {"untested", false}});
  if (row_value(rule, "bank_detail", Json()).is_object())
    failed.push_back({{"condition", "bank_account"},
                      {"message", "The rule's bank account: a pasted line has none."},
                      {"untested", true}});
  const Json min = row_value(rule, "amount_min", Json());
  const Json max = row_value(rule, "amount_max", Json());
  if (min.is_number() || max.is_number()) {
    if (!amount.is_number())
      failed.push_back({{"condition", "amount"},
                        {"message", "The amount range: no amount was given."},
                        {"untested", true}});
    else if ((min.is_number() && amount.get<double>() < min.get<double>()) ||
             (max.is_number() && amount.get<double>() > max.get<double>()))
      failed.push_back({{"condition", "amount"},
                        {"message", "The amount is outside the rule's range."},
                        {"untested", false}});
  }
  Json matched = Json::array();
  const Json spans = keyword_matches(rule, narration, "", matched);
  const bool all = row_value(rule, "match_all", false);
  if (!all && matched.empty())
    failed.push_back({{"condition", "keywords"},
                      {"message", "None of the rule's keywords is in the narration."},
                      {"untested", false}});
  // The rule fits when nothing has really failed, so a list holding just untested conditions still
  // counts as a fit.
  bool fits = true;
  for (const auto& f : failed) fits = fits && row_value(f, "untested", false);
  Json taken = nullptr;
  if (fits) {
    Json line = {{"description", narration},
                 {"reference", ""},
                 {"debit", debit ? 1.0 : 0.0},
                 {"amount", amount.is_number() ? amount.get<double>() : 0.0},
                 {"bank_detail_id", nullptr}};
    for (const auto& r : ordered_rules(co)) {
      // The rules come in order, so stopping at the rule itself leaves just the earlier ones to be
      // tried.
      if (r["id"] == rule["id"]) break;
      if (!row_value(r, "enabled", false) || r["outcome"] == "confirm_ai") continue;
      Json probe = r;
      // The pasted line has no account and maybe no amount, so these conditions are cleared in a
      // copy; otherwise rule_fits would rule the earlier rule out for lack of data.
      probe["bank_detail"] = nullptr;
      if (!amount.is_number()) probe["amount_min"] = probe["amount_max"] = nullptr;
      if (rule_fits(probe, line)) {
        // Tells that the earlier rule had a condition that was cleared for the probe, so on a real
        // line it might not take it.
        const bool untested =
            row_value(r, "bank_detail", Json()).is_object() ||
            (!amount.is_number() && (r["amount_min"].is_number() || r["amount_max"].is_number()));
        taken = {{"id", r["id"]},
                 {"position", r["position"]},
                 {"name", r["name"]},
                 {"untested", untested}};
        break;
      }
    }
  }
  return data_reply({{"fits", fits},
                     {"taken_by", taken},
                     {"matches", spans},
                     {"matched_keywords", matched},
                     {"all_entries", all},
                     {"failed", failed}});
}

ScriptedReply rules_preview(FakeCall& c, const FakeBankingCompany& co) {
  // Starts from an empty object and not from blank_rule, so the rule has just the fields the body
  // sent. That works because preview_of and rule_fits read it with fallbacks. Nothing is saved.
  Json rule = Json::object();
  apply_rule_fields(&c.state, co, rule, row_value(c.body, "rule", Json::object()));
  // The rule being edited does not count against itself; only rules above its place take first.
  const Json at = row_value(c.body, "position", Json());
  return data_reply(
      preview_of(co, rule, row_value(c.body, "id", Json()), at.is_number() ? at.get<int>() : 0));
}

namespace {

// taker: the first rule of `order` that takes the line in a pass (as rules_apply decides).
const Json* taker(const std::vector<Json>& order, const Json& line) {
  // These conditions must stay the same as in rules_apply, or the dry run in rules_impact would
  // foretell something else than a pass does. The result points into `order`, which has to outlive
  // it.
  for (const auto& r : order)
    if (row_value(r, "enabled", false) && r["outcome"] != "confirm_ai" && r["ledger"].is_object() &&
        rule_fits(r, line))
      return &r;
  return nullptr;
}

}  // namespace

ScriptedReply rules_impact(FakeCall& c, const FakeBankingCompany& co) {
  // The dry run: the rules in order before and after the change, and each line a rule pass
  // would now treat differently (open lines, and lines a rule decided that are not posted).
  const Json change = row_value(c.body, "change", Json::object());
  const std::string kind = row_value(change, "kind", "");
  const std::vector<Json> before = ordered_rules(co);
  // The change is made on this copy, so the company's rules stay as they are.
  std::vector<Json> after = before;
  const std::string id = id_text(row_value(change, "id", Json()));
  auto at = std::find_if(after.begin(), after.end(),
                         [&](const Json& r) { return id_text(r["id"]) == id; });
  // A save may name a rule that is not there, as that means a new one. The other kinds need an
  // existing rule.
  if (kind != "save" && at == after.end())
    return json_reply(404, {{"success", false}, {"error", "Rule not found."}});
  if (kind == "move") {
    Json moving = *at;
    after.erase(at);
    const int to =
        std::clamp(row_value(change, "position", 1), 1, static_cast<int>(after.size()) + 1);
    after.insert(after.begin() + (to - 1), moving);
  } else if (kind == "enable" || kind == "disable") {
    (*at)["enabled"] = kind == "enable";
  } else if (kind == "delete") {
    after.erase(at);
  } else if (kind == "save") {
    // The rule is copied before its old entry is erased, since erasing makes `at` invalid. Without
    // a position the saved rule is tried at the bottom.
    Json rule = at != after.end() ? *at : blank_rule(0, "");
    apply_rule_fields(&c.state, co, rule, row_value(change, "rule", Json::object()));
    if (at != after.end()) after.erase(at);
    const int to = std::clamp(row_value(change, "position", static_cast<int>(after.size()) + 1), 1,
                              static_cast<int>(after.size()) + 1);
    after.insert(after.begin() + (to - 1), rule);
  } else {
    return refused("Unknown change.");
  }
  std::map<std::string, Json> moves, takes, posts;
  // A group that is read for the first time is still null and counts as 0.
  const auto count_of = [](const Json& row) {
    return row.is_object() ? row["count"].get<int>() : 0;
  };
  Json sample = Json::array();
  int changed = 0, posted_untouched = 0, manual = 0, assigned = 0, moved = 0, released = 0,
      posted = 0;
  for (const auto& l : co.lines) {
    if (!booked(co, l)) continue;
    const std::string& s = status_of(l);
    if (s == "posted" || s == "drafted") {
      ++posted_untouched;
      continue;
    }
    const bool by_rule = l.contains("matched_by_rule") && l["matched_by_rule"].is_object();
    // A line that is neither open nor decided by a rule is out of a pass's reach. Those decided by
    // hand are counted to be shown as untouched.
    if (!open_for_rules(l) && !by_rule) {
      manual += row_value(l["metadata"], "matching_method", "") == "manual";
      continue;
    }
    const Json* from = taker(before, l);
    const Json* to = taker(after, l);
    const std::string from_id = from ? id_text((*from)["id"]) : "";
    const std::string to_id = to ? id_text((*to)["id"]) : "";
    // Staying with the same rule is no change, except for a save: there the rule may have kept the
    // line while its ledger or outcome is new.
    if (from_id == to_id && kind != "save") continue;
    // With no rule before or after there is nothing to report. This also makes sure that `to` is
    // set further down whenever `from` is not.
    if (from_id == to_id && !to) continue;
    ++changed;
    if (from) {
      // The key joins both rules, such as "12>15"; when the line is let go the second half is
      // empty, "12>". The old count is read while the new row is built, before it replaces the old
      // one.
      Json& m = moves[from_id + ">" + to_id];
      m = {{"from_rule_id", (*from)["id"]},
           {"from_rule_name", (*from)["name"]},
           {"to_rule_id", to ? (*to)["id"] : Json()},
           {"to_rule_name", to ? (*to)["name"] : Json()},
           {"count", count_of(m) + 1}};
      (to ? moved : released)++;
    } else {
      Json& t = takes[to_id];
      t = {{"rule_id", (*to)["id"]},
           {"rule_name", (*to)["name"]},
           {"outcome", (*to)["outcome"]},
           {"count", count_of(t) + 1}};
      ++assigned;
    }
    // Counted on top of the move or the new assignment, so a line can appear in both `posts` and
    // one of the other lists.
    if (to && (*to)["outcome"] == "auto_post") {
      Json& p = posts[to_id];
      p = {{"rule_id", (*to)["id"]}, {"rule_name", (*to)["name"]}, {"count", count_of(p) + 1}};
      ++posted;
    }
    if (sample.size() < 6)
      sample.push_back({{"id", l["id"]},
                        {"date", row_value(l, "transaction_date", "")},
                        {"narration", row_value(l, "description", "")},
                        {"amount", amount_of(l)},
                        {"direction", is_debit(l) ? "debit" : "credit"},
                        {"from_rule_name", from ? (*from)["name"] : Json()},
                        {"to_rule_name", to ? (*to)["name"] : Json()},
                        {"to_outcome", to ? (*to)["outcome"] : Json()}});
  }
  auto values = [](const std::map<std::string, Json>& m) {
    Json out = Json::array();
    for (const auto& [k, v] : m) out.push_back(v);
    return out;
  };
  // Each changed line is either newly assigned, moved or released, so these three add up to
  // `changed`.
  return data_reply({{"changed", changed},
                     {"moves", values(moves)},
                     {"takes", values(takes)},
                     {"posts", values(posts)},
                     {"sample", sample},
                     {"untouched", {{"posted", posted_untouched}, {"manual", manual}}},
                     {"counts",
                      {{"assigned", assigned},
                       {"suggested", 0},
                       {"confirmed", 0},
                       {"posted", posted},
                       {"moved", moved},
                       {"released", released}}}});
}

ScriptedReply rules_apply(FakeCall& c, FakeBankingState& st, FakeBankingCompany& co) {
  const std::string bank = id_text(row_value(c.body, "bank_detail_id", Json()));
  int scanned = 0, assigned = 0, suggested = 0, posted = 0;
  // The pointers stay good through the pass, since it changes lines and adds no rules.
  const auto order = live_rules(co);
  for (auto& l : co.lines) {
    if (!booked(co, l) || !open_for_rules(l)) continue;
    // A missing account arrives here as the text "null", so both that and an empty text mean all
    // accounts.
    if (bank != "null" && !bank.empty() && id_text(l["bank_detail_id"]) != bank) continue;
    ++scanned;
    for (const Json* r : order) {
      if (!row_value((*r), "enabled", false) || (*r)["outcome"] == "confirm_ai" ||
          !(*r)["ledger"].is_object() || !rule_fits(*r, l))
        continue;
      const Json ledger = (*r)["ledger"];
      const Json by = {{"id", (*r)["id"]},
                       {"name", (*r)["name"]},
                       {"deleted", false},
                       {"posted_by_rule", (*r)["outcome"] == "auto_post"},
                       {"outcome", (*r)["outcome"]}};
      // A suggestion leaves the status open, so the line is scanned again by the next pass. It
      // still ends the search, and no later rule gets the line.
      if ((*r)["outcome"] == "suggest") {
        l["suggested_ledger"] = {{"account_id", ledger["id"]},
                                 {"name", ledger["name"]},
                                 {"confidence", 1.0},
                                 {"source", "rule"},
                                 {"reason", "Rule " + (*r)["name"].get<std::string>()},
                                 {"rule_id", (*r)["id"]}};
        ++suggested;
      } else {
        // `matched_by_rule` and the account fields are among those cleared, so they are written
        // afterwards.
        clear_decision(l);
        l["account_id"] = ledger["id"];
        l["account_name"] = ledger["name"];
        l["matched_by_rule"] = by;
        l["metadata"]["matching_method"] = "rule";
        l["reconciliation_status"] = "assigned";
        matching_began(co, l, c.state.now);
        ++assigned;
        if ((*r)["outcome"] == "auto_post") {
          // The line must already be "assigned", because post_line saves that status and
          // post_record chooses the record by it. A line posted this way is counted in `assigned`
          // as well as in `posted`.
          post_line(st, c.state.area<FakeVoucherSeries>(), l, c.state.now);
          ++posted;
        }
      }
      // The first rule that takes the line ends the search, which is what gives the rule order its
      // meaning.
      break;
    }
  }
  const Json counts = {{"scanned", scanned},     {"assigned", assigned}, {"confirmed", 0},
                       {"suggested", suggested}, {"posted", posted},     {"post_failed", 0},
                       {"post_queued", 0}};
  // Kept on the company so that rules_list can show the latest pass; each new pass replaces it.
  co.last_rule_pass = {{"id", st.next_id++},      {"status", "finished"}, {"trigger", "manual"},
                       {"counts", counts},        {"error", nullptr},     {"started_at", kPostedAt},
                       {"finished_at", kPostedAt}};
  emit(co, "rules_applied",
       {{"trigger", "manual"},
        {"counts", counts},
        {"message", "Matching rules: " + std::to_string(assigned) + " matched."}});
  return json_reply(202, {{"data", co.last_rule_pass}});
}

}  // namespace qx::testing::recon
