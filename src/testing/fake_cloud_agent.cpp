// The agent-rails endpoints of the fake cloud.
#include "testing/fake_cloud_agent.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "testing/fake_cloud_banking.hpp"
#include "testing/fake_cloud_push.hpp"
#include "testing/fake_cloud_reconciliation.hpp"
#include "testing/fake_cloud_uploads.hpp"
#include "testing/row_value.hpp"

namespace qx::testing {
namespace {

// Also the answer to a valid token whose X-Company-Id names a company the user does not belong to:
// authorised folds both cases into one, and every route below asks it first.
ScriptedReply unauthenticated() { return message_reply(401, "Access token is invalid or expired"); }
ScriptedReply not_found() { return message_reply(404, "Record not found"); }

// Company ids are compared as text, so the header must be written exactly as the number prints:
// "7" matches company 7, "07" does not.
bool authorised(FakeCall& c) {
  FakeUser* user = c.state.bearer_user(c.request);
  if (!user) return false;
  const std::string company = c.request.header("x-company-id");
  return std::ranges::any_of(user->company_ids,
                             [&](std::int64_t id) { return std::to_string(id) == company; });
}

// The whole text must be used up by the number: "42" gives 42, while "42a" stops early and gives
// no value. Empty text, words and numbers beyond 64 bits give no value either.
std::optional<std::int64_t> int_of(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::size_t used = 0;
  try {
    const long long v = std::stoll(text, &used);
    if (used != text.size()) return std::nullopt;
    return v;
  } catch (...) {
    return std::nullopt;
  }
}

// Takes a number or its text form, so 3 and "3" are the same version or id; a missing member, a
// fraction or null gives no value.
std::optional<std::int64_t> int_member(const Json& v, const char* key) {
  if (!v.is_object() || !v.contains(key)) return std::nullopt;
  const Json& m = v[key];
  if (m.is_number_integer()) return m.get<std::int64_t>();
  if (m.is_string()) return int_of(m.get<std::string>());
  return std::nullopt;
}

// Reads an amount written as a number or as text with thousands commas: "1,250.50" gives 1250.5.
// What is missing or cannot be read counts as 0, so sums over lines need no check of their own.
double money(const Json& line, const char* key) {
  if (!line.is_object() || !line.contains(key)) return 0;
  const Json& m = line[key];
  if (m.is_number()) return m.get<double>();
  if (m.is_string()) {
    std::string t;
    for (char ch : m.get<std::string>())
      if (ch != ',') t += ch;
    try {
      return std::stod(t);
    } catch (...) {
      return 0;
    }
  }
  return 0;
}

// Elements that are not whole numbers are passed over. A body without an "ids" array gives an
// empty list, so the group routes then change nothing and still answer 200.
std::vector<std::int64_t> ids_of(const Json& body) {
  std::vector<std::int64_t> ids;
  if (!body.is_object() || !body.contains("ids") || !body["ids"].is_array()) return ids;
  for (const auto& e : body["ids"])
    if (e.is_number_integer()) ids.push_back(e.get<std::int64_t>());
  return ids;
}

// summarise: the draft's summary from its document, as the API keeps it up to date.
void summarise(Json& draft) {
  // The summary is built from nothing each time, so a member removed from the document leaves it
  // as well. It has to be run again after each change to the document.
  const Json& doc = draft["document"];
  Json summary = Json::object();
  if (doc.contains("number")) summary["document_number"] = doc["number"];
  if (doc.contains("date"))
    summary["document_date"] = doc["date"];
  else if (doc.contains("journal_date"))
    summary["document_date"] = doc["journal_date"];
  summary["currency"] = row_value(doc, "currency", "INR");
  double total = 0;
  std::int64_t count = 0;
  if (doc.contains("line_items") && doc["line_items"].is_array()) {
    for (const auto& l : doc["line_items"]) {
      // Debits and plain amounts are added, credits are not: a journal with 500 debited on one
      // line and 500 credited on another totals 500, not 1000.
      total += money(l, "debit_amount") + money(l, "amount");
      ++count;
    }
  }
  summary["total_amount"] = total;
  summary["line_item_count"] = count;
  if (doc.contains("party_name")) summary["party_name"] = doc["party_name"];
  draft["summary"] = std::move(summary);
}

// Applies the groups in a fixed order: remove, update, add, then order. Since ordering comes last,
// an order list can name lines added in the same call. Ids that match no line are passed over.
void apply_line_ops(Json& doc, const Json& ops) {
  Json& lines = doc["line_items"];
  if (!lines.is_array()) lines = Json::array();
  // Searches afresh at each call, because an erase or an append makes earlier iterators into the
  // array unusable.
  auto find = [&](const Json& id) {
    return std::find_if(lines.begin(), lines.end(), [&](const Json& l) {
      return l.is_object() && row_value(l, "line_id", Json()) == id;
    });
  };
  if (ops.contains("remove")) {
    for (const auto& id : ops["remove"]) {
      auto it = find(id);
      if (it != lines.end()) lines.erase(it);
    }
  }
  if (ops.contains("update")) {
    for (const auto& u : ops["update"]) {
      auto it = find(row_value(u, "line_id", Json()));
      if (it == lines.end()) continue;
      for (const auto& [k, v] : u.items()) {
        // Null deletes the member from the line; members the update does not name keep their
        // value.
        if (v.is_null()) {
          it->erase(k);
        } else {
          (*it)[k] = v;
        }
      }
    }
  }
  if (ops.contains("add"))
    for (const auto& a : ops["add"]) lines.push_back(a);
  if (ops.contains("order")) {
    Json ordered = Json::array();
    for (const auto& id : ops["order"]) {
      auto it = find(id);
      if (it != lines.end()) ordered.push_back(*it);
    }
    // The new order is taken only when it gathered as many lines as the document has. With three
    // lines, an order naming two of them is dropped whole, since using it would lose the third.
    if (ordered.size() == lines.size()) lines = std::move(ordered);
  }
}

// journal_from_draft: the journal entry an approved journal entry draft makes: posted when the
// draft's document says "posted", else a draft in the books, to be posted. Unless the draft
// names its number, it takes the next of its voucher type's series.
Json journal_from_draft(std::int64_t id, const Json& draft, FakeVoucherSeries& series) {
  const Json& doc = draft["document"];
  Json lines = Json::array();
  if (doc.contains("line_items") && doc["line_items"].is_array()) {
    for (const auto& l : doc["line_items"]) {
      Json line = l;
      line.erase("line_id");
      lines.push_back(std::move(line));
    }
  }
  const Json type = row_value(doc, "voucher_type", Json("Journal"));
  // A number in the document is kept and does not move the series on. A missing, empty or non-text
  // number draws the next one, and a voucher type that is not text counts in the Journal series.
  Json number = row_value(doc, "number", Json());
  if (!number.is_string() || number.get<std::string>().empty())
    number = series.next(type.is_string() ? type.get<std::string>() : "");
  return Json{
      {"id", id},
      {"journal_number", std::move(number)},
      {"journal_date_iso", row_value(doc, "journal_date", row_value(doc, "date", Json(nullptr)))},
      {"notes", row_value(doc, "notes", Json(nullptr))},
      {"voucher_type", type},
      {"currency", row_value(doc, "currency", Json("INR"))},
      {"status", row_value(doc, "status", Json("draft")) == "posted" ? "posted" : "draft"},
      {"journal_entry_line_items", std::move(lines)}};
}

// in_bank_book: journal entry `id` (null once it is gone) in the books the company's bank lines
// are matched to: a posted entry that moves the ledger of one of the company's bank accounts is
// there as the voucher it is ("Payment 12"), money out of the bank where it credits that ledger;
// a draft, or an entry undone, is not.
void in_bank_book(FakeCall& c, std::int64_t id, const Json& entry) {
  const auto company = int_of(c.request.header("x-company-id"));
  auto& banking = c.state.area<FakeBankingState>();
  const auto co = company ? banking.companies.find(*company) : banking.companies.end();
  if (co == banking.companies.end()) return;
  // Old rows of the entry go first whatever its state, so calling this again replaces them instead
  // of adding a second set, and a null or draft entry simply ends up removed.
  std::erase_if(co->second.book, [id](const Json& doc) {
    return row_value(doc, "record_type", "") == "JournalEntry" &&
           row_value(doc, "record_id", Json()) == id;
  });
  if (!entry.is_object() || row_value(entry, "status", "") != "posted") return;
  const Json& lines = row_value(entry, "journal_entry_line_items", Json::array());
  if (!lines.is_array()) return;
  const auto bank_of = [&](const Json& line) {
    const std::string name = row_value(line, "account_name", "");
    return !name.empty() && std::ranges::any_of(co->second.accounts, [&](const Json& a) {
      return row_value(a, "bank_ledger_name", "") == name;
    });
  };
  // The party: the first line that is no bank's (its vendor or client, else its ledger).
  std::string party;
  // Lines without a name are passed over until one gives a party. A transfer between two of the
  // company's own banks has none, so the party stays empty.
  for (const auto& l : lines)
    if (!bank_of(l) && party.empty())
      party = row_value(l, "vendor_name",
                        row_value(l, "client_name", row_value(l, "account_name", "")));
  // Each bank line with an amount gets a row, so a transfer between two of the company's banks
  // shows on both. Rent of 500 debited to its ledger and credited to the bank gives a single row:
  // amount 500, side "out", party the rent ledger.
  for (const auto& l : lines) {
    if (!bank_of(l)) continue;
    const double in = money(l, "debit_amount"), out = money(l, "credit_amount");
    if (in == 0 && out == 0) continue;
    co->second.book.push_back(
        {{"record_type", "JournalEntry"},
         {"record_id", id},
         {"record_number", row_value(entry, "voucher_type", std::string("Journal")) + " " +
                               row_value(entry, "journal_number", std::string())},
         {"party_name", party},
         {"amount", in > 0 ? in : out},
         {"document_date", row_value(entry, "journal_date_iso", Json())},
         {"side", in > 0 ? "in" : "out"}});
  }
}

// calling_banking_company: the banking side of the company the call names, if it has one.
FakeBankingCompany* calling_banking_company(FakeCall& c) {
  // The pointer leads into the banking state. It is null when the header is not a number or names
  // a company without banking data, so each caller tests it.
  const auto company = int_of(c.request.header("x-company-id"));
  auto& banking = c.state.area<FakeBankingState>();
  const auto co = company ? banking.companies.find(*company) : banking.companies.end();
  return co == banking.companies.end() ? nullptr : &co->second;
}

// line_record_type: the kind of document a bank line names for the record a draft of this
// kind becomes.
Json line_record_type(const std::string& kind) {
  if (kind == "sales_invoice") return "SalesInvoice";
  if (kind == "purchase_invoice") return "PurchaseInvoice";
  if (kind == "journal_entry") return "JournalEntry";
  if (kind == "payment") return "PaymentVoucher";
  return nullptr;
}

// link_to_its_line: a draft started on a bank line, once approved, has its record linked to
// that line.
void link_to_its_line(FakeCall& c, const Json& draft, const Json& record_number) {
  const Json line_id = row_value(draft, "bank_reconciliation_id", Json());
  const Json type = line_record_type(row_value(draft, "kind", ""));
  FakeBankingCompany* co = calling_banking_company(c);
  // Drafts that did not start on a bank line stop here. The draft's resource must be set before
  // this call, since its id is read through a const lookup that requires the member to exist.
  if (line_id.is_null() || type.is_null() || !co) return;
  for (auto& line : co->lines)
    if (line["id"] == line_id)
      recon::link_made_record(line, type, draft["resource"]["id"], record_number);
}

bool balances(const Json& entry) {
  double debits = 0;
  double credits = 0;
  for (const auto& l : entry["journal_entry_line_items"]) {
    debits += money(l, "debit_amount");
    credits += money(l, "credit_amount");
  }
  // Compared in whole hundredths, because sums of doubles such as 0.1 + 0.2 and 0.3 differ in
  // their last bits. An entry with no amounts balances, at 0 on both sides.
  return std::llround(debits * 100) == std::llround(credits * 100);
}

ScriptedReply ref_list(Json rows) { return json_reply(200, Json{{"data", std::move(rows)}}); }

void install_draft_routes(FakeCloud& cloud) {
  cloud.route("GET", "/api/v1/staged_resources", [](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    auto& s = c.state.area<FakeAgentState>();
    std::vector<Json> found;
    for (const auto& [id, d] : s.drafts) {
      // query: the filter's name in the query; member: the draft's member it is compared to.
      auto matches = [&](const char* query, const char* member = nullptr) {
        const std::string want = c.query_value(query);
        // A filter absent from the query, or given empty, lets every draft through. Number members
        // are compared by their printed form, so an upload id stored as 42 fits
        // "vasp_upload_id=42".
        if (want.empty()) return true;
        const Json& have = d.value(member ? member : query, Json());
        return have.is_string() ? have.get<std::string>() == want
                                : have.is_number() && have.dump() == want;
      };
      if (matches("vasp_upload_id") && matches("status") && matches("conversation_id") &&
          matches("group_key") && matches("resource_kind", "kind"))
        found.push_back(d);
    }
    // Page and page size fall back to 1 and 25 when unreadable and are raised to at least 1. With
    // 30 drafts, page 2 covers indexes 25 to 29; a page past the end is empty, while total_count
    // still says 30.
    const std::int64_t page = std::max<std::int64_t>(1, int_of(c.query_value("page")).value_or(1));
    const std::int64_t per =
        std::max<std::int64_t>(1, int_of(c.query_value("per_page")).value_or(25));
    Json rows = Json::array();
    const auto total = static_cast<std::int64_t>(found.size());
    for (std::int64_t i = (page - 1) * per; i < std::min(total, page * per); ++i)
      rows.push_back(found[static_cast<std::size_t>(i)]);
    return json_reply(200, Json{{"staged_resources", std::move(rows)},
                                {"page", page},
                                {"per_page", per},
                                {"total_count", total}});
  });

  cloud.route("GET", "/api/v1/staged_resources/:id", [](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    auto& s = c.state.area<FakeAgentState>();
    auto id = int_of(c.params["id"]);
    if (!id || !s.drafts.contains(*id)) return not_found();
    return json_reply(200, Json{{"staged_resource", s.drafts[*id]}});
  });

  cloud.route("PATCH", "/api/v1/staged_resources/:id", [](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    auto& s = c.state.area<FakeAgentState>();
    auto id = int_of(c.params["id"]);
    if (!id || !s.drafts.contains(*id)) return not_found();
    Json& d = s.drafts[*id];
    if (d["status"] != "pending") return message_reply(422, "This draft can no longer be changed.");
    // A caller that sends the version it last saw is refused when the draft has moved on, and gets
    // the current draft back to start from. Without a version the edit goes through unchecked.
    if (auto v = int_member(c.body, "version"); v && *v != d["version"].get<std::int64_t>()) {
      return json_reply(409, Json{{"code", "version_conflict"}, {"staged_resource", d}});
    }
    // A full copy, compared at the end: sending values the draft already has leaves the version,
    // the summary and the recorded edits as they were.
    const Json before = d["document"];
    Json& doc = d["document"];
    Json edits = row_value(d, "user_edits", Json::object());
    for (const auto& [k, v] : c.body.items()) {
      if (k == "version" || k == "line_ops") continue;
      // Null is stored as a value here, unlike in a line update, where it deletes the member.
      doc[k] = v;
      edits["header"][k] = v;
    }
    if (c.body.contains("line_ops")) {
      apply_line_ops(doc, c.body["line_ops"]);
      edits["lines"] = true;
    }
    // The edits were gathered in a copy and are kept only if the document really differs. Version
    // 1 then becomes 2, so a client still sending 1 gets the 409 above.
    const bool changed = doc != before;
    if (changed) {
      d["version"] = d["version"].get<std::int64_t>() + 1;
      d["user_edits"] = std::move(edits);
      summarise(d);
    }
    return json_reply(
        200, Json{{"staged_resource", d}, {"changed", changed}, {"warnings", Json::array()}});
  });

  cloud.route("POST", "/api/v1/staged_resources/approve_group", [](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    auto& s = c.state.area<FakeAgentState>();
    Json approved = Json::array();
    Json failed = Json::array();
    Json skipped = Json::array();
    Json warnings = Json::array();
    Json item_warnings = Json::array();
    // Each id is settled by itself and nothing is rolled back: drafts approved before a failing
    // one stay approved, even though the reply is then 422. An id without a draft appears in none
    // of the lists, and a repeated id is approved once and then listed as skipped.
    for (auto id : ids_of(c.body)) {
      if (!s.drafts.contains(id)) continue;
      Json& d = s.drafts[id];
      if (d["status"] != "pending") {
        skipped.push_back(Json{{"id", id}, {"status", d["status"]}});
        continue;
      }
      const Json needed = row_value(d, "still_needed", Json());  // a copy: d grows below
      // A draft with needs left becomes failed and is no longer pending, so a second attempt lists
      // it as skipped. The first need is the error; the whole list goes to item_warnings.
      if (needed.is_array() && !needed.empty()) {
        d["status"] = "failed";
        d["error_message"] = needed[0];
        failed.push_back(Json{{"id", id}, {"error", needed[0]}});
        item_warnings.push_back(Json{{"id", id}, {"warnings", needed}});
        continue;
      }
      const std::int64_t record = s.next_id++;
      if (d["kind"] == "journal_entry") {
        Json entry = journal_from_draft(record, d, c.state.area<FakeVoucherSeries>());
        d["resource"] =
            Json{{"type", "JournalEntry"}, {"id", record}, {"number", entry["journal_number"]}};
        // Done before the entry is moved into the books below, which would leave nothing to read.
        in_bank_book(c, record, entry);
        s.journal_entries[record] = std::move(entry);
      } else {
        // Other kinds get a reference only: no record is stored, and having no number, the bank
        // line is linked with null for it.
        d["resource"] = Json{{"type", d["kind"]}, {"id", record}};
      }
      link_to_its_line(c, d, row_value(d["resource"], "number", Json()));
      d["status"] = "approved";
      approved.push_back(d);
    }
    if (!failed.empty())
      warnings.push_back(std::to_string(failed.size()) + " draft(s) could not be approved.");
    // The service answers 422 when some or all of the drafts failed.
    Json reply = Json::object();
    reply["approved"] = approved;
    reply["failed"] = failed;
    reply["skipped"] = skipped;
    reply["warnings"] = warnings;
    reply["item_warnings"] = item_warnings;
    return json_reply(failed.empty() ? 200 : 422, reply);
  });

  cloud.route("POST", "/api/v1/staged_resources/discard_group", [](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    auto& s = c.state.area<FakeAgentState>();
    Json discarded = Json::array();
    for (auto id : ids_of(c.body)) {
      if (!s.drafts.contains(id) || s.drafts[id]["status"] != "pending") continue;
      s.drafts[id]["status"] = "discarded";
      discarded.push_back(s.drafts[id]);
    }
    return json_reply(200, Json{{"discarded", std::move(discarded)}});
  });

  cloud.route("POST", "/api/v1/staged_resources/:id/undo", [](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    auto& s = c.state.area<FakeAgentState>();
    auto id = int_of(c.params["id"]);
    if (!id || !s.drafts.contains(*id)) return not_found();
    Json& d = s.drafts[*id];
    if (d["status"] != "approved")
      return message_reply(422, "Only an approved draft can be undone.");
    // The record's id must be read before the resource is erased below. What approval made is
    // taken back: the journal entry, its rows in the bank book (a null entry removes them) and the
    // link on the bank line. Since drafts of all kinds draw record ids from one counter, undoing
    // another kind does not hit a journal entry that a draft made.
    if (auto record = int_member(row_value(d, "resource", Json()), "id")) {
      s.journal_entries.erase(*record);
      in_bank_book(c, *record, Json());
      const Json type = line_record_type(row_value(d, "kind", ""));
      if (FakeBankingCompany* co = calling_banking_company(c); co && !type.is_null())
        recon::release_made_record(*co, type, *record);
    }
    // The number drawn at approval is not given back: an entry that took Payment 12, undone and
    // approved again, gets a new record id and the series' next number, such as Payment 13, unless
    // the draft names its own.
    d.erase("resource");
    d["status"] = "pending";
    return json_reply(200, Json{{"staged_resource", d}});
  });

  cloud.route("GET", "/api/v1/vasp_uploads/:id/agent_lane", [](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    auto& s = c.state.area<FakeAgentState>();
    auto upload = int_of(c.params["id"]);
    Json steps = Json::array();
    // Drafts of every status get a step; the record is there only once approval has given the
    // draft a resource, and goes again on undo. A draft must have its kind as text to be listed
    // here.
    for (const auto& [id, d] : s.drafts) {
      if (int_member(d, "vasp_upload_id") != upload) continue;
      Json step{{"action", d["kind"]}, {"label", "Review the " + d["kind"].get<std::string>()}};
      if (d.contains("resource"))
        step["record"] = Json{{"resource_kind", d["kind"]},
                              {"resource_type", d["resource"]["type"]},
                              {"resource_id", d["resource"]["id"]}};
      steps.push_back(std::move(step));
    }
    return data_reply(Json{{"next_steps", std::move(steps)}, {"can_use_auditor", true}});
  });
}

// BankLedger: the books' ledger of a bank line's account (its id and name; the chart's first
// bank account when the account names none).
struct BankLedger {
  Json id;
  Json name;
};

BankLedger bank_ledger_of(FakeCloudState& state, const FakeBankingCompany& co, const Json& line) {
  // Stays empty when no account has the line's bank id or the account names no ledger; the search
  // below then settles for the first bank account in the chart.
  std::string bank_name;
  for (const Json& a : co.accounts)
    if (a["id"] == row_value(line, "bank_detail_id", Json()))
      bank_name = row_value(a, "bank_ledger_name", "");
  BankLedger out;
  for (const Json& l : seeded_uploads(state).accounts)
    if (bank_name.empty() ? row_value(l, "account_type", "") == "bank"
                          : row_value(l, "name", "") == bank_name) {
      out.id = l["id"];
      out.name = l["name"];
      break;
    }
  // A ledger the account names but the chart lacks still gives its name; only the id stays null.
  if (out.name.is_null() && !bank_name.empty()) out.name = bank_name;
  return out;
}

// LinePost: what a bank line's post made a record of: the record, the amount, whether the money
// went out, and the bank ledger.
struct LinePost {
  Json record;
  Json amount;
  bool out = false;
  BankLedger bank;
};

// Gathers what the journal and the payment voucher are both written from. Money went out when the
// line's debit is above 0; otherwise it counts as money in.
LinePost line_post(FakeCloudState& state, const FakeBankingCompany& co, const Json& line) {
  return {.record = row_value(line, "posted_record", Json()),
          .amount = row_value(line, "amount", Json()),
          .out = row_value(line, "debit", 0.0) > 0,
          .bank = bank_ledger_of(state, co, line)};
}

// line_journal: the journal entry a bank line's post made, as the API writes it: its two rows,
// each with its ledger's id and name (the line's ledger and the bank ledger of the line's
// account), debit on the side the money went to.
Json line_journal(FakeCloudState& state, const FakeBankingCompany& co, const Json& line,
                  std::int64_t id) {
  const auto [r, amount, out, bank] = line_post(state, co, line);
  // The amount goes on one side and 0 on the other. For 500 paid out, the line's ledger is debited
  // 500 and the bank ledger credited 500; for money in, the two swap.
  const auto row = [&](const Json& account, const Json& name, bool debit) {
    return Json{{"account_id", account},
                {"account_name", name},
                {"debit_amount", debit ? amount : Json(0)},
                {"credit_amount", debit ? Json(0) : amount}};
  };
  return {
      {"id", id},
      {"journal_number", row_value(r, "number", "")},
      {"voucher_number", row_value(r, "number", "")},
      {"voucher_type", row_value(r, "voucher_type", Json())},
      {"journal_date", row_value(line, "transaction_date", Json())},
      {"date", row_value(line, "transaction_date", Json())},
      {"debit_amount", amount},
      {"credit_amount", amount},
      {"total_amount", amount},
      {"notes", row_value(line, "description", Json())},
      {"narration", row_value(line, "description", Json())},
      {"journal_entry_line_items", Json::array({row(row_value(line, "account_id", Json()),
                                                    row_value(line, "account_name", Json()), out),
                                                row(bank.id, bank.name, !out)})},
      {"status", row_value(r, "draft", false) ? "draft" : "posted"}};
}

// line_payment: the payment voucher a bank line's post made (a document's payment, or money
// booked to a party on account), as the API writes it; each invoice payment in it is in Tally
// while its registration is held.
Json line_payment(FakeCloudState& state, const FakeBankingCompany& co, const Json& line,
                  std::int64_t id) {
  const auto [r, amount, out, bank] = line_post(state, co, line);
  const auto in_tally = [&](const Json& payment) {
    return tally_push_of(state, "invoice_payment", id_text(payment)) != nullptr;
  };
  Json v = {{"id", id},
            {"voucher_number", row_value(r, "number", "")},
            {"voucher_date", row_value(line, "transaction_date", Json())},
            {"direction", out ? "payment_made" : "payment_received"},
            {"payment_mode", "bank_transfer"},
            {"amount", amount},
            {"account_id", bank.id},
            {"account_name", bank.name},
            {"allocations", Json::array()},
            {"on_account", nullptr},
            {"charges", Json::array()}};
  // Settling a document fills one allocation with the whole amount and leaves on_account null. Any
  // other record is treated as money on account, with the party taken from the line and no
  // allocations.
  if (row_value(r, "type", "") == "InvoicePayment") {
    const std::string document = row_value(r, "document_type", "");
    const Json details = row_value(line, "candidate_details", Json::object());
    v["party_type"] = document == "PurchaseInvoice" ? "Vendor" : "Client";
    v["party_id"] = nullptr;
    v["party_name"] = row_value(details, "client_name", Json());
    v["allocations"].push_back({{"document_type", document},
                                {"document_id", row_value(r, "document_id", Json())},
                                {"document_number", row_value(details, "record_number", Json())},
                                {"amount", amount},
                                {"invoice_payment_id", row_value(r, "id", Json())},
                                {"in_tally", in_tally(row_value(r, "id", Json()))}});
  } else {
    const Json party = row_value(line, "party", Json::object());
    v["party_type"] = row_value(party, "type", "") == "vendor" ? "Vendor" : "Client";
    v["party_id"] = row_value(party, "id", Json());
    v["party_name"] = row_value(party, "name", Json());
    const Json held = row_value(line, "on_account_payment_id", Json());
    v["on_account"] = {
        {"amount", amount}, {"invoice_payment_id", held}, {"in_tally", in_tally(held)}};
  }
  return v;
}

// line_record: the bank line of the company whose post made the record (a journal entry or a
// payment voucher) of this id, with its company; a payment voucher only when the post made it,
// not when the line was linked to one already in the books.
std::pair<const FakeBankingCompany*, const Json*> line_record(FakeCloudState& state,
                                                              const std::string& company,
                                                              bool journal, std::int64_t id) {
  // The pointers lead into the banking state, so they are good only under the lock and while its
  // lines stay unchanged. Both are null when no line fits.
  for (const auto& [key, co] : state.area<FakeBankingState>().companies) {
    if (std::to_string(key) != company) continue;
    for (const Json& line : co.lines) {
      const Json r = row_value(line, "posted_record", Json());
      if (!r.is_object()) continue;
      const std::string type = row_value(r, "type", "");
      Json made;
      if (journal && type == "JournalEntry") made = row_value(r, "id", Json());
      // An invoice payment and the voucher that carries it have separate ids, so the voucher is
      // looked for by payment_voucher_id; for a payment voucher record its own id serves. A line
      // merely linked to an existing voucher fails the created_by_reconciliation test.
      if (!journal && row_value(r, "created_by_reconciliation", false))
        made = type == "InvoicePayment"   ? row_value(r, "payment_voucher_id", Json())
               : type == "PaymentVoucher" ? row_value(r, "id", Json())
                                          : Json();
      if (!made.is_null() && id_text(made) == std::to_string(id)) return {&co, &line};
    }
  }
  return {nullptr, nullptr};
}

void install_journal_routes(FakeCloud& cloud) {
  cloud.route("GET", "/api/v1/journal_entries/:id", [](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    auto& s = c.state.area<FakeAgentState>();
    auto id = int_of(c.params["id"]);
    if (!id) return not_found();
    const std::string key = std::to_string(*id);
    // Entries held in the agent state win over a bank line's post with the same id.
    if (s.journal_entries.contains(*id))
      return data_reply(with_tally_side(c.state, s.journal_entries[*id], "journal_entry", key));
    // A voucher the bank reconciliation posted is read from the line that wrote it.
    const auto [co, line] = line_record(c.state, c.request.header("x-company-id"), true, *id);
    if (!line) return not_found();
    return data_reply(
        with_tally_side(c.state, line_journal(c.state, *co, *line, *id), "journal_entry", key));
  });

  cloud.route("POST", "/api/v1/journal_entries/bulk_update_status", [](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    auto& s = c.state.area<FakeAgentState>();
    Json unbalanced = Json::array();
    for (auto id : ids_of(c.body)) {
      if (!s.journal_entries.contains(id)) continue;
      Json& e = s.journal_entries[id];
      // An entry whose debits and credits differ keeps its status and is reported; the rest change
      // regardless, and the reply is 200 either way. The bank book follows each change: "posted"
      // puts the entry's bank rows in, any other status takes them out.
      if (balances(e)) {
        e["status"] = c.text("status");
        in_bank_book(c, id, e);
      } else {
        unbalanced.push_back(id);
      }
    }
    return json_reply(200, Json{{"updated", true}, {"unbalanced_ids", std::move(unbalanced)}});
  });
}

void install_reference_routes(FakeCloud& cloud) {
  cloud.route("GET", "/api/v1/clients", [](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    Json rows = Json::array();
    // An empty term lists every client; otherwise the name must contain it with the same capitals.
    const std::string term = c.query_value("term");
    for (const auto& [id, client] : c.state.area<FakeUploadsState>().clients) {
      const std::string name = row_value(client, "client_name", row_value(client, "name", ""));
      if (term.empty() || name.find(term) != std::string::npos) rows.push_back(client);
    }
    return ref_list(std::move(rows));
  });
  cloud.route("GET", "/api/v1/categories", [](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    return ref_list(Json::array(
        {Json{{"id", 1}, {"name", "Office supplies"}}, Json{{"id", 2}, {"name", "Travel"}}}));
  });
  cloud.route("GET", "/api/v1/tds_sections", [](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    // A bare list, as the API writes this one.
    return json_reply(200, Json::array({Json{{"id", 194}, {"code", "194C"}, {"rate", "1.0"}}}));
  });
  cloud.route("GET", "/api/v1/tds_sections/:id/estimate", [](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    // Wrapped in an object so that money reads it, commas and all. The tax is a flat 1 percent
    // whatever section the path names: "25,000" gives "250.000000", as to_string writes six
    // decimals.
    const double amount = money(Json{{"a", c.query_value("amount")}}, "a");
    return json_reply(200, Json{{"tds_amount", std::to_string(amount / 100)},
                                {"rate_applied", "1.0"},
                                {"section_code", "194C"},
                                {"reason", nullptr}});
  });
  cloud.route("GET", "/api/v1/company_tds_profiles", [](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    return data_reply(Json{{"company_tds_profile", Json{{"tds_enabled", true}}}});
  });
  cloud.route("GET", "/api/v1/luts", [](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    return ref_list(Json::array());
  });
  for (const char* path :
       {"/api/v1/accounts/sales_line_accounts", "/api/v1/accounts/bill_line_accounts",
        "/api/v1/accounts/sales_discount_accounts",
        "/api/v1/accounts/payment_application_accounts"}) {
    cloud.route("GET", path, [](FakeCall& c) {
      if (!authorised(c)) return unauthenticated();
      Json rows = Json::array();
      for (const auto& a : c.state.area<FakeUploadsState>().accounts) rows.push_back(a);
      return json_reply(
          200, Json{{"data", std::move(rows)}, {"meta", {{"default_account_id", nullptr}}}});
    });
  }
  // Must be added before the ":id" route below, which has the same length and would take
  // "open_documents" for an id and answer 404.
  cloud.route("GET", "/api/v1/payment_vouchers/open_documents", [](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    return ref_list(Json::array());
  });
  // The payment vouchers bank lines' posts made; no other is held.
  cloud.route("GET", "/api/v1/payment_vouchers/:id", [](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    const auto id = int_of(c.params["id"]);
    if (!id) return not_found();
    const auto [co, line] = line_record(c.state, c.request.header("x-company-id"), false, *id);
    if (!line) return not_found();
    return data_reply(line_payment(c.state, *co, *line, *id));
  });
  cloud.route("POST", "/api/v1/accounts/card_ledger", [](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    auto& s = c.state.area<FakeAgentState>();
    const std::int64_t id = int_member(c.body, "account_id").value_or(s.next_id++);
    // A name that is not text gives way to card_name. The ledger is only described in the reply,
    // not added to the chart.
    const std::string name =
        row_value(c.body, "name", Json()).is_string() ? c.text("name") : c.text("card_name");
    return data_reply(Json{{"id", id}, {"name", name}, {"account_type", "credit_card"}});
  });
}

}  // namespace

// Types are counted apart once their case is evened out: "credit note" and "CREDIT NOTE" both draw
// from "Credit Note". An empty type counts as Journal.
std::string FakeVoucherSeries::next(const std::string& voucher_type) {
  // As Tally names its types: each word's first letter in capitals ("Credit Note").
  std::string type = voucher_type.empty() ? std::string("Journal") : voucher_type;
  for (std::size_t i = 0; i < type.size(); ++i) {
    // Goes through unsigned char because toupper and tolower are undefined for negative values,
    // which a plain char may hold in non-ASCII text.
    const auto c = static_cast<unsigned char>(type[i]);
    type[i] = static_cast<char>(i == 0 || type[i - 1] == ' ' ? std::toupper(c) : std::tolower(c));
  }
  return std::to_string(++last[type]);
}

// Replaces all the counts, so a type left out starts again at 1. Keys must be written as next()
// forms them: {"Payment", 11} makes the next payment 12, while a count under "payment" would not
// be read.
void number_vouchers_on_from(FakeCloud& cloud, std::map<std::string, std::int64_t> last) {
  cloud.with_state(
      [&](FakeCloudState& st) { st.area<FakeVoucherSeries>().last = std::move(last); });
}

// Each route takes the cloud's lock as it is added, so this must be called outside with_state and
// outside a handler.
void install_agent_routes(FakeCloud& cloud) {
  install_draft_routes(cloud);
  install_journal_routes(cloud);
  install_reference_routes(cloud);
}

// Works on state already under the lock, so a handler can stage a draft. An id in the given draft
// is overwritten; status, version and document are filled in only when missing.
std::int64_t stage_agent_draft(FakeCloudState& st, Json draft) {
  auto& s = st.area<FakeAgentState>();
  const std::int64_t id = s.next_id++;
  draft["id"] = id;
  if (!draft.contains("status")) draft["status"] = "pending";
  if (!draft.contains("version")) draft["version"] = 1;
  if (!draft.contains("document")) draft["document"] = Json::object();
  summarise(draft);
  s.drafts[id] = std::move(draft);
  return id;
}

// Takes the lock itself; a handler, which already holds it, must call stage_agent_draft instead.
std::int64_t add_agent_draft(FakeCloud& cloud, Json draft) {
  return cloud.with_state(
      [&](FakeCloudState& st) { return stage_agent_draft(st, std::move(draft)); });
}

// Stored as given apart from the id: even a posted entry does not reach the bank book here, only
// when bulk_update_status runs on it. The balance check of that route needs the
// journal_entry_line_items array.
std::int64_t add_journal_entry(FakeCloud& cloud, Json entry) {
  return cloud.with_state([&](FakeCloudState& st) {
    auto& s = st.area<FakeAgentState>();
    const std::int64_t id = s.next_id++;
    entry["id"] = id;
    s.journal_entries[id] = std::move(entry);
    return id;
  });
}

// Returns a copy made under the lock: later requests do not show in it, and changes to it do not
// reach the fake.
FakeAgentState fake_agent_state(FakeCloud& cloud) {
  return cloud.with_state([](FakeCloudState& st) { return st.area<FakeAgentState>(); });
}

}  // namespace qx::testing
