// The uploads, books, masters and bulk-import endpoints of the fake cloud.
#include "testing/fake_cloud_uploads.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <sstream>

#include "testing/fake_cloud_agent.hpp"
#include "testing/fake_cloud_push.hpp"
#include "testing/fake_storage.hpp"
#include "testing/row_value.hpp"

namespace qx::testing {
namespace {

using Reply = ScriptedReply;

// install_records sets up the same group of routes for each of these names, and the name is also
// the key into the state's records. Dropping the last letter gives the singular under which a
// record's Tally side is registered, except for bank_details, which has none.
const std::vector<std::string> kCollections = {"purchase_invoices", "sales_invoices",
                                               "bank_details", "credit_notes", "debit_notes"};

// Also the answer for a live bearer with a company that is not the user's, because authorised()
// returns one bool for both checks.
Reply unauthenticated() { return message_reply(401, "Access token is invalid or expired"); }
Reply not_found() { return message_reply(404, "Not found"); }
Reply no_content() { return {.status = 204, .body = "", .content_type = "application/json"}; }
// The code lets a client tell apart refusals that share status 409: "stale_version" when the
// expected version no longer matches, "bill_has_file" when the original bill already holds a file.
Reply conflict(const std::string& code, const std::string& message) {
  return json_reply(409, Json{{"code", code}, {"message", message}});
}

// authorised: a live bearer and an "X-Company-Id" of one of the user's companies.
bool authorised(FakeCall& c) {
  // The user is looked up first because the company check needs the user's own list. Company ids
  // are compared as decimal text, so a header of "007" does not match company 7, and an empty one
  // matches no company.
  FakeUser* user = c.state.bearer_user(c.request);
  if (!user) return false;
  const std::string company = c.request.header("x-company-id");
  return std::any_of(user->company_ids.begin(), user->company_ids.end(),
                     [&](std::int64_t id) { return std::to_string(id) == company; });
}

// Accepts plain digits alone: a sign, a space or a decimal point gives no id. The limit of 18
// digits keeps stoll within 64 bits, whose largest value has 19 digits, so a long string gives
// nullopt instead of an exception. Leading zeros pass: "007" gives 7.
std::optional<std::int64_t> id_of(const std::string& text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  if (!std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
    return std::nullopt;
  return std::stoll(text);
}

// Empty parts are dropped, so "a,,b" gives a and b, and "," gives an empty list, which the filters
// treat as no filter. Parts are not trimmed: "a, b" gives "a" and " b".
std::vector<std::string> split_list(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, ',');)
    if (!part.empty()) out.push_back(part);
  return out;
}

// Both strings are taken by value because they are lowered in place. The cast to unsigned char is
// needed since tolower is undefined for negative char values, which bytes of UTF-8 text can be. An
// empty needle is found in every text, so a search without a term lists everything.
bool contains_ci(std::string hay, std::string needle) {
  auto lower = [](std::string& s) {
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  };
  lower(hay);
  lower(needle);
  return hay.find(needle) != std::string::npos;
}

// Declared ahead of its definition because area() below calls it.
void seed(FakeUploadsState& s);

// area: the uploads state, with its parties, books and masters seeded on first use.
FakeUploadsState& area(FakeCall& c) {
  // Handlers should reach the state through here and not through state.area directly, which
  // returns it without seeding. The reference points at the shared state, so changes made through
  // it are seen by later requests.
  auto& s = c.state.area<FakeUploadsState>();
  seed(s);
  return s;
}

void seed(FakeUploadsState& s) {
  // The flag makes repeated calls harmless: parties edited or accounts added by a test are not put
  // back. The first call does overwrite, since the lists below are assigned whole, so accounts or
  // items added before seeding would be lost.
  if (s.seeded) return;
  s.seeded = true;
  // A vendor is named under "name", a client under "client_name"; either's GSTIN is its
  // "gst_number" (null when it holds none).
  s.vendors[501] = {{"id", 501}, {"name", "Acme Traders"}, {"gst_number", "27AAACA1234F1Z5"}};
  // This vendor holds a null GSTIN, the case a party's adopted GSTIN fills. Two of the three
  // vendors share the word "Acme", so a search for "acme" finds 501 and 503 and leaves this one
  // out.
  s.vendors[502] = {{"id", 502}, {"name", "Bharat & Sons"}, {"gst_number", nullptr}};
  s.vendors[503] = {{"id", 503}, {"name", "Acme Logistics"}, {"gst_number", "29AAACL9876K1Z2"}};
  s.clients[601] = {
      {"id", 601}, {"client_name", "Zenith Retail"}, {"gst_number", "07AAACZ1111A1Z9"}};
  // The names matter as well as the ids: book() files bills under the journal named "Purchase" and
  // sales under the one named "Sales", and read_type() takes "SI/" from the latter to recognise
  // the company's own invoice numbers.
  s.journals[1] = {{"id", 1}, {"name", "Purchase"}, {"number_prefix", nullptr}};
  s.journals[2] = {{"id", 2}, {"name", "Sales"}, {"number_prefix", "SI/"}};
  // book() refers to account 3 by its number for purchases, so that id has to stay with the
  // purchase account. There is no income account in this chart, so a sale is booked to the bare
  // name "Sales" until one is added.
  s.accounts = {
      {{"id", 1},
       {"name", "Cash"},
       {"account_group", "asset"},
       {"account_type", "cash"},
       {"parent_id", nullptr}},
      {{"id", 2},
       {"name", "HDFC Bank"},
       {"account_group", "asset"},
       {"account_type", "bank"},
       {"parent_id", nullptr}},
      {{"id", 3},
       {"name", "Purchases"},
       {"account_group", "expense"},
       {"account_type", "purchase"},
       {"parent_id", nullptr}},
  };
  s.inventories = {
      {{"id", 1}, {"item_name", "Steel rod"}, {"inventory_type", "product"}},
      {{"id", 2}, {"item_name", "Freight"}, {"inventory_type", "service"}},
  };
}

// read_ended: the uploads channel's frame for a read that has just ended.
void read_ended(FakeUploadsState& s, const FakeUpload& u, const char* event) {
  // The frame takes its parser_status from the upload, so the caller has to set the new status
  // before calling this. Frames pile up here until take_upload_live_events drains them.
  s.live_events.push_back({{"event", event},
                           {"vasp_upload_id", u.id},
                           {"name", row_value(u.item, "name", "")},
                           {"parser_status", u.status}});
}

// read_due: uploads whose reading time has come are read (a protected file waits unlocked).
void read_due(FakeCloudState& st) {
  // There is no timer behind reading. Handlers that look at uploads call this first, so a file is
  // read at the first such request at or after its ready_at; between requests it simply stays in
  // processing.
  auto& s = st.area<FakeUploadsState>();
  for (auto& [id, u] : s.uploads) {
    // An upload in another status is passed over, so a finished one is not read twice. Putting it
    // back to processing with a new ready_at is how a re-read is asked for.
    if (u.status != "processing" || st.now < u.ready_at) continue;
    const std::string name = row_value(u.item, "name", "");
    // The outcome is chosen by the file's name: one containing "locked" stops here until the
    // unlock route has put "unlocked" into its document. The match is case sensitive and looks
    // anywhere in the name.
    if (name.find("locked") != std::string::npos && !u.document.contains("unlocked")) {
      u.status = "locked";
      read_ended(s, u, "parsing_locked");
      continue;
    }
    u.changed = ++s.changes;
    // A hook set by the test replaces the built-in reading. No result means the read failed, and
    // the upload leaves the loop before any document fields are written.
    if (s.read_file) {
      const auto read = s.read_file(u);
      if (!read) {
        u.status = "failed";
        read_ended(s, u, "parsing_failed");
        continue;
      }
      u.status = "parsed";
      // The read fills in a party or an amount only where there is none yet, so values a reviewer
      // has entered survive a re-read.
      if (u.vendor.empty()) u.vendor = read->party;
      if (u.amount == 0) u.amount = read->amount;
    } else {
      // Without a hook, a name containing "blank" fails and other names are parsed.
      u.status = name.find("blank") != std::string::npos ? "failed" : "parsed";
      u.vendor = u.vendor.empty() ? "Acme Traders" : u.vendor;
      // The amount depends on the id, so that uploads differ but a given id repeats its figure: id
      // 10 gives 10 % 7 = 3, hence 1180 + 300 = 1480. An amount other than zero is kept.
      u.amount = u.amount == 0 ? 1180.0 + static_cast<double>(id % 7) * 100 : u.amount;
    }
    // These three are written again on each read. The vendor and total come from the upload's own
    // fields, which hold earlier edits; the number is built from the id and replaces whatever the
    // document held.
    u.document["invoice_number"] = "INV-" + std::to_string(id);
    u.document["vendor_name"] = u.vendor;
    u.document["total_amount"] = u.amount;
    read_ended(s, u, u.status == "failed" ? "parsing_failed" : "parsing_completed");
  }
}

Json upload_json(const FakeUpload& u) {
  Json j = Json::object();
  // Members of the original request are copied over when they were sent and left out otherwise,
  // while resource_id is present from the start as null and gets its value on booking. The version
  // goes out as text, such as "v3", the same form the expected_version checks compare with.
  j["id"] = u.id;
  for (const char* k : {"name", "file_path", "s3_key", "document_intent", "import_batch_id"})
    if (u.item.contains(k)) j[k] = u.item[k];
  j["status"] = u.status;
  j["review_status"] = u.review_status;
  j["upload_type"] = u.upload_type;
  j["vendor"] = u.vendor;
  j["uploader"] = u.uploader;
  j["amount"] = u.amount;
  j["version"] = "v" + std::to_string(u.version);
  j["resource_id"] = u.record_id ? Json(*u.record_id) : Json(nullptr);
  j["in_tally"] = u.in_tally;
  return j;
}

Json staged_json(const FakeUploadsState& s, const FakeUpload& u) {
  // Builds on the list row, so the staged document has the row's members plus what a reviewer
  // works on. stock_from_bills is a setting of the whole state and not of this upload, so changing
  // it alters the next read of every document.
  Json j = upload_json(u);
  j["document"] = u.document;
  j["account_overrides"] = u.overrides;
  // Staged until it is booked; a booked upload is read as its record.
  j["staged"] = !u.record_id.has_value();
  j["classification_state"] = u.classification_state;
  j["stock_from_bills"] = s.stock_from_bills;
  // The document it looks like a copy of, while the reviewer has not decided.
  j["duplicate_of"] = nullptr;
  // The id may outlive the upload it points to, because deleting one does not touch the others.
  // The lookup covers that: a vanished original leaves duplicate_of null.
  if (u.duplicate_of)
    if (auto it = s.uploads.find(*u.duplicate_of); it != s.uploads.end())
      j["duplicate_of"] = {
          {"id", it->second.id},
          {"name", row_value(it->second.item, "name", "")},
          {"vendor", it->second.vendor},
          {"amount", it->second.amount},
          {"review_status", it->second.review_status},
          {"resource_id", it->second.record_id ? Json(*it->second.record_id) : Json(nullptr)},
          {"document", it->second.document}};
  return j;
}

// The reply of a review answer: its toast, the staged document as it now stands, success.
Reply answered(FakeCall& c, const FakeUpload& u, const std::string& message, Json extra = {}) {
  // The document is rendered after the handler has made its changes. Members of extra are added
  // last and replace ones of the same name; the default extra is null and not an object, so it
  // adds nothing.
  Json j = {{"success", true}, {"message", message}, {"data", staged_json(area(c), u)}};
  if (extra.is_object())
    for (auto it = extra.begin(); it != extra.end(); ++it) j[it.key()] = it.value();
  return json_reply(200, std::move(j));
}

// matches: the list's filters, as query pairs or as the members of a bulk request.
bool matches(const FakeUpload& u, const std::function<std::string(const std::string&)>& get) {
  // The filters are joined by "and": the first that fails returns false, and an absent one passes.
  // Taking a getter instead of a request lets the list and the bulk operations share these rules.
  // An unknown view name filters nothing.
  const std::string view = get("view");
  if (view == "review" && !(u.status == "parsed" && u.review_status == "pending")) return false;
  if (view == "booked" && u.review_status != "approved") return false;
  if (view == "rejected" && u.review_status != "denied") return false;
  if (view == "failed" && u.status != "failed") return false;
  if (view == "in_tally" && !u.in_tally) return false;
  if (view == "duplicates" && !(u.duplicate_of && u.review_status == "pending")) return false;
  // Ready for Tally: booked bills, invoices and notes whose voucher is not in Tally yet.
  if (view == "ready_for_tally" &&
      (u.review_status != "approved" || (u.in_tally && u.listed_in_tally <= 0) || !u.record_id ||
       (u.upload_type != "purchase_invoices" && u.upload_type != "sales_invoices" &&
        u.upload_type != "credit_notes" && u.upload_type != "debit_notes")))
    return false;
  if (auto term = get("term"); !term.empty() && !contains_ci(row_value(u.item, "name", ""), term))
    return false;
  if (auto review = get("review_status"); !review.empty() && review != u.review_status)
    return false;
  // Values inside one filter are alternatives: status "parsed,failed" passes either one. An empty
  // list means the filter was not given and passes as well.
  auto in_list = [&](const std::string& key, const std::string& value) {
    const auto wanted = split_list(get(key));
    return wanted.empty() || std::find(wanted.begin(), wanted.end(), value) != wanted.end();
  };
  if (!in_list("status", u.status) || !in_list("upload_type", u.upload_type) ||
      !in_list("vendor", u.vendor) || !in_list("uploader", u.uploader))
    return false;
  // Both bounds are inclusive: an amount of 1180 passes with either bound at 1180. Text that is
  // not a number is read as 0 by atof.
  if (auto min = get("min_amount"); !min.empty() && u.amount < std::atof(min.c_str())) return false;
  if (auto max = get("max_amount"); !max.empty() && u.amount > std::atof(max.c_str())) return false;
  return true;
}

std::vector<FakeUpload*> matching(FakeUploadsState& s,
                                  const std::function<std::string(const std::string&)>& get) {
  // The pointers refer to entries of the state's own map, so a caller can change uploads through
  // them but must not erase one while it still means to use its pointer.
  std::vector<FakeUpload*> out;
  for (auto& [id, u] : s.uploads)
    if (matches(u, get)) out.push_back(&u);
  // Sorted by the column asked for (ids grow as uploads are made), then by id.
  const std::string by = get("sort_by");
  // A column not handled here gives 0 for every upload, which leaves the id to decide.
  // "updated_at" sorts by the change counter and not by a time, so two changes within one second
  // of the fake clock still have an order.
  auto key = [&by](const FakeUpload* u) {
    if (by == "updated_at") return static_cast<double>(u->changed);
    if (by == "amount") return u->amount;
    return 0.0;
  };
  std::stable_sort(out.begin(), out.end(), [&](const FakeUpload* a, const FakeUpload* b) {
    // Different names settle the order at once. Equal names fall through to the key, which is 0 on
    // both sides for this column, and so to the id.
    if (by == "name" && row_value(a->item, "name", "") != row_value(b->item, "name", ""))
      return row_value(a->item, "name", "") < row_value(b->item, "name", "");
    return key(a) != key(b) ? key(a) < key(b) : a->id < b->id;
  });
  // Reversing the finished list turns the ties round too: in descending order, uploads with equal
  // amounts come with the higher id first.
  if (get("direction") == "desc") std::reverse(out.begin(), out.end());
  return out;
}

Json list_page(FakeCall& c, std::vector<FakeUpload*> found) {
  // An absent, malformed or zero value takes the fallback, so page and per_page are at least 1 and
  // the division below has no zero divisor.
  auto number = [&](const char* key, std::int64_t fallback) {
    auto v = id_of(c.query_value(key));
    return v && *v > 0 ? *v : fallback;
  };
  const std::int64_t page = number("page", 1), per_page = number("per_page", 25);
  Json data = Json::array();
  const auto total = static_cast<std::int64_t>(found.size());
  // With 30 found and 25 to a page, page 2 runs from index 25 up to min(30, 50) and gives 5 rows.
  // A page past the end starts beyond the bound and gives an empty list, still with the right
  // totals.
  for (std::int64_t i = (page - 1) * per_page; i < std::min(total, page * per_page); ++i)
    data.push_back(upload_json(*found[static_cast<std::size_t>(i)]));
  return Json{{"data", std::move(data)},
              {"meta",
               {{"page", page},
                {"per_page", per_page},
                {"total_count", total},
                {"total_pages", (total + per_page - 1) / per_page}}}};
}

// An unknown id gives an empty name, so callers do not have to check for one before writing it
// into a line.
std::string account_name(const FakeUploadsState& s, std::int64_t id) {
  for (const auto& a : s.accounts)
    if (row_value(a, "id", std::int64_t{0}) == id) return row_value(a, "name", "");
  return "";
}

// book: approving an upload books it as a record of its collection, with its journal voucher.
Json book(FakeCloudState& st, FakeUpload& u) {
  auto& s = st.area<FakeUploadsState>();
  // Two ids are drawn from the shared counter: one for the record in its collection, one for the
  // voucher. The voucher points to the record through source_id, and unbook() depends on that
  // link.
  const std::int64_t record = st.new_id(), voucher = st.new_id();
  // A bill (or a note received) puts its amount to the purchase account against the party; a
  // sale (or a note issued) to the party against the first income account of the chart.
  const bool issued = u.upload_type == "sales_invoices" || u.upload_type == "credit_notes";
  // The chart's account of that side, when it holds one; a sale names "Sales" without one.
  Json other_id = issued ? Json(nullptr) : Json("3");
  std::string other_name = issued ? "Sales" : account_name(s, 3);
  // The first income account in chart order is used, so an income account added through the
  // accounts route receives the sales approved after it.
  if (issued)
    for (const auto& a : s.accounts)
      if (row_value(a, "account_group", "") == "income") {
        other_id = std::to_string(row_value(a, "id", std::int64_t{0}));
        other_name = row_value(a, "name", "Sales");
        break;
      }
  // The party takes the debit of a sale and of a note received (whose amount it owes back).
  const bool party_debit = u.upload_type == "sales_invoices" || u.upload_type == "debit_notes";
  // The GST the document carries goes to its own heads, as a trader books it: the output tax
  // of what the company issues, the input tax of what it receives; the rest to the other side.
  Json tax_lines = Json::array();
  // For a bill of 1180 with CGST 90 and SGST 90, taxes come to 180 and the rest to 1000: the
  // expense is debited 1000, the two input heads 90 each, and the party is credited 1180. The
  // sides agree because the rest is worked out by subtraction.
  double taxes = 0;
  for (const auto& [key, head] :
       {std::pair{"cgst", "CGST"}, std::pair{"sgst", "SGST"}, std::pair{"igst", "IGST"}}) {
    const Json& tax = row_value(u.document, key, Json());
    // A head that is absent, not an object or not above zero makes no line, so an upload without
    // tax details ends with two lines.
    const double amount = tax.is_object() ? row_value(tax, "amount", 0.0) : 0.0;
    if (amount <= 0) continue;
    taxes += amount;
    tax_lines.push_back({{"role", "tax"},
                         {"account_name", std::string(issued ? "Output " : "Input ") + head},
                         {"debit", party_debit ? 0.0 : amount},
                         {"credit", party_debit ? amount : 0.0}});
  }
  // Taxes that reach or exceed the total would leave nothing, or a negative sum, for the main
  // line. They are then dropped together and the whole amount goes to it: a total of 100 with tax
  // of 100 is booked as 100 against 100.
  if (taxes >= u.amount) taxes = 0, tax_lines = Json::array();
  const double rest = u.amount - taxes;
  Json main_line = {{"role", issued ? "income" : "expense"},
                    {"account_id", other_id},
                    {"account_name", other_name},
                    {"debit", party_debit ? 0.0 : rest},
                    {"credit", party_debit ? rest : 0.0}};
  Json party_line = {{"role", "party"},
                     {"party", u.vendor},
                     {"account_name", u.vendor},
                     {"debit", party_debit ? u.amount : 0.0},
                     {"credit", party_debit ? 0.0 : u.amount}};
  Json lines = Json::array();
  // Lines saved by a reviewer replace the computed ones entirely. Otherwise the debit side is
  // written first: the party leads when it is debited and closes the list when it is credited.
  if (!u.lines.empty()) {
    lines = u.lines;
  } else {
    if (party_debit) lines.push_back(party_line);
    lines.push_back(main_line);
    for (auto& t : tax_lines) lines.push_back(std::move(t));
    if (!party_debit) lines.push_back(party_line);
  }
  static const std::map<std::string, std::string> source_of = {
      {"purchase_invoices", "PurchaseInvoice"},
      {"sales_invoices", "SalesInvoice"},
      {"credit_notes", "CreditNote"},
      {"debit_notes", "DebitNote"}};
  // An upload type outside the table is booked all the same, with a null source_type on its
  // voucher.
  const auto source = source_of.find(u.upload_type);
  // Filed in the book of its kind, where the company keeps one.
  static const std::map<std::string, std::string> book_of = {{"purchase_invoices", "Purchase"},
                                                             {"sales_invoices", "Sales"}};
  // Credit and debit notes are not in book_of, so their vouchers keep a null journal_id. The same
  // holds for a bill or sale when no journal has the expected name.
  Json book = nullptr;
  if (const auto named = book_of.find(u.upload_type); named != book_of.end())
    for (const auto& [id, j] : s.journals)
      if (row_value(j, "name", "") == named->second) book = id;
  s.journal_vouchers[voucher] = {
      {"id", voucher},
      {"number", "JV-" + std::to_string(voucher)},
      {"voucher_date", row_value(u.document, "issued_date", "")},
      {"status", "posted"},
      {"source_type", source == source_of.end() ? Json() : Json(source->second)},
      {"source_id", record},
      {"journal_id", book},
      {"lines", lines}};
  // The record names its voucher nowhere: the register finds it by its source. A bill carries
  // its number as its bill number, a note as its note number, a sale as its invoice number.
  const std::string number = row_value(u.document, "invoice_number", "");
  Json booked_record = {{"id", record},
                        {"vendor_name", u.vendor},
                        {"total_amount", u.amount},
                        {"approval_status", "approved"},
                        {"invoice_payments", Json::array()}};
  // The number goes under a different member for each collection; a type not in the table uses
  // "invoice_number". undo_preview_json tries these same four names to find it again, so a new one
  // has to be added in both places.
  static const std::map<std::string, std::string> number_member = {
      {"purchase_invoices", "bill_number"},
      {"sales_invoices", "invoice_number"},
      {"credit_notes", "credit_note_number"},
      {"debit_notes", "debit_note_number"}};
  const auto member = number_member.find(u.upload_type);
  booked_record[member == number_member.end() ? "invoice_number" : member->second] = number;
  // The record holds what the reviewer approved: the document's date, figures, lines and the
  // party of the books it is linked to; a bill keeps its number as its bill number.
  for (const char* key :
       {"issued_date", "sub_total", "invoice_amount", "cgst", "sgst", "igst", "line_items",
        "place_of_supply", "vendor_id", "client_id", "client_name", "vendor_gst", "client_gst"})
    if (u.document.contains(key) && !u.document[key].is_null())
      booked_record[key] = u.document[key];
  // The record is stored under the type the upload has now, and unbook() looks it up under the
  // same type. Changing upload_type while a booking exists would make the two miss each other.
  s.records[u.upload_type][record] = std::move(booked_record);
  u.record_id = record;
  u.review_status = "approved";
  return Json{{"id", record}, {"slug", "PI-" + std::to_string(record)}};
}

void unbook(FakeUploadsState& s, FakeUpload& u) {
  // The vouchers are found by comparing source_id with record_id, so record_id has to be reset
  // after they are erased. Without a booking this just puts the review back to pending.
  if (u.record_id) {
    auto& recs = s.records[u.upload_type];
    if (auto r = recs.find(*u.record_id); r != recs.end()) {
      std::erase_if(s.journal_vouchers, [&](const auto& entry) {
        return row_value(entry.second, "source_id", std::int64_t{0}) == *u.record_id;
      });
      recs.erase(r);
    }
  }
  u.record_id.reset();
  u.review_status = "pending";
}

// undo_preview_json: what an undo of the upload's booking takes back, as the cloud previews it:
// the booked record, the payments recorded against it, and the entries (removed; the fake has
// no locked periods).
Json undo_preview_json(FakeUploadsState& s, const FakeUpload& u) {
  // Reads the record itself, so it has to run before unbook() removes it; the undo route keeps its
  // result for that reason. With no booking, the record stays null and the payments stay an empty
  // list.
  Json record = nullptr;
  Json payments = Json::array();
  if (u.record_id) {
    const Json& r = s.records[u.upload_type][*u.record_id];
    std::string number;
    // A record carries its number under one of four names according to its collection; the first
    // that is not empty is taken.
    for (const char* key :
         {"bill_number", "invoice_number", "credit_note_number", "debit_note_number"})
      if (number.empty()) number = row_value(r, key, std::string());
    record = {{"id", *u.record_id},
              {"slug", "PI-" + std::to_string(*u.record_id)},
              {"type", u.upload_type},
              {"number", number},
              {"currency", "INR"},
              {"total_amount", r.contains("total_amount") ? r["total_amount"] : Json(u.amount)}};
    if (r.contains("invoice_payments") && r["invoice_payments"].is_array())
      for (const Json& p : r["invoice_payments"])
        payments.push_back({{"id", p.contains("id") ? p["id"] : Json(nullptr)},
                            {"payment_number", row_value(p, "payment_number", std::string())},
                            {"amount", p.contains("amount") ? p["amount"] : Json(0)},
                            {"currency", "INR"},
                            {"payment_mode", row_value(p, "payment_mode", std::string())},
                            {"payment_type", row_value(p, "payment_type", std::string("full"))}});
  }
  return Json{{"kind", "booking"},  {"record", std::move(record)}, {"payments", payments},
              {"ledger", "remove"}, {"period_locked", false},      {"replaced_file", false}};
}

// two_decimals: an amount as the books write it in a voucher's detail, "1180.00".
std::string two_decimals(double amount) {
  // snprintf writes at most the buffer's size with its ending zero, so an extremely large amount
  // is cut short and does not run past the array.
  char out[32];
  std::snprintf(out, sizeof out, "%.2f", amount);
  return out;
}

// Amounts reach a voucher's lines as numbers from booking and as text from journal entries; both
// are read here, so 1180 and "1180.00" give the same figure. Null and other kinds count as 0.
double amount_of(const Json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) return std::strtod(v.get<std::string>().c_str(), nullptr);
  return 0;
}

// voucher_detail: one voucher of the books as its detail is read: its number, date, status and
// lines (account, description, debit, credit), with the totals and whether they balance.
Json voucher_detail(const Json& id, const Json& number, const Json& date, const Json& status,
                    const Json& narration, const Json& lines) {
  Json out_lines = Json::array();
  double debits = 0, credits = 0;
  std::int64_t at = 0;
  // A value that is not an array is treated as having no lines: the totals are then "0.00" and the
  // voucher counts as balanced.
  for (const Json& l : lines.is_array() ? lines : Json::array()) {
    const double debit = amount_of(row_value(l, "debit", Json(0)));
    const double credit = amount_of(row_value(l, "credit", Json(0)));
    debits += debit;
    credits += credit;
    // A line without its own id gets its position. The counter moves on for each line, including
    // those that have an id, so the third line gets 3 whatever came before it.
    out_lines.push_back({{"id", row_value(l, "id", Json(++at))},
                         {"account_id", row_value(l, "account_id", Json())},
                         {"account_name", row_value(l, "account_name", Json())},
                         {"description", row_value(l, "description", Json())},
                         {"debit", two_decimals(debit)},
                         {"credit", two_decimals(credit)}});
  }
  return Json{{"id", id},
              {"number", number},
              {"status", status},
              {"voucher_date", date},
              {"narration", narration},
              {"currency", "INR"},
              {"lines", std::move(out_lines)},
              {"debit_total", two_decimals(debits)},
              {"credit_total", two_decimals(credits)},
              {"balanced", std::abs(debits - credits) < 0.005}};
}

// The upload of the route's ":id", read on the fake clock first.
FakeUpload* upload_of(FakeCall& c) {
  // Reading comes before the lookup so that the handler sees the present status: a file whose time
  // came a moment ago is already parsed when a review arrives. A malformed id and an unknown one
  // both give null, hence the same 404.
  read_due(c.state);
  auto id = id_of(c.params["id"]);
  if (!id) return nullptr;
  auto& s = area(c);
  auto it = s.uploads.find(*id);
  return it == s.uploads.end() ? nullptr : &it->second;
}

using UploadHandler = std::function<Reply(FakeCall&, FakeUpload&)>;

// Wraps a handler with the checks its routes share, in a fixed order: authorisation, the ref
// marker where one is needed, then the upload. A handler can therefore rely on an upload that
// exists. An empty action puts the route on the upload itself.
void upload_route(FakeCloud& cloud, const std::string& method, const std::string& action,
                  UploadHandler handler, bool needs_ref = false) {
  const std::string pattern = "/api/v1/vasp_uploads/:id" + (action.empty() ? "" : "/" + action);
  cloud.route(method, pattern, [handler, needs_ref](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    if (needs_ref && c.query_value("ref") != "upload")
      return message_reply(422, "ref=upload is required");
    FakeUpload* u = upload_of(c);
    if (!u) return not_found();
    // Copied before the handler runs because the delete handler erases the upload, after which the
    // reference is dangling. The entry is looked up again by this id for the same reason.
    const std::int64_t id = u->id;
    Reply reply = handler(c, *u);
    // A change moves it up a list sorted by its last change (a deleted one is gone).
    auto& s = area(c);
    if (auto it = s.uploads.find(id); it != s.uploads.end() && c.request.method != "GET")
      it->second.changed = ++s.changes;
    return reply;
  });
}

Reply upload_reply(const FakeUpload& u) { return data_reply(upload_json(u)); }

void install_documents(FakeCloud& cloud) {
  // Added before install_reviews adds GET on ":id", whose pattern has as many segments and would
  // also fit "presigned_url". The same goes for the review_queue route below.
  cloud.route("GET", "/api/v1/vasp_uploads/presigned_url", [](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    const std::string key = c.query_value("key");
    if (key.empty()) return message_reply(422, "key is required");
    if (!upload_key_has_shape(key)) return message_reply(422, "key is not a valid upload key");
    auto& s = area(c);
    // The key is remembered so that a test can see which uploads were prepared. The address comes
    // from use_fake_storage, which has to be called before a client asks for a place to send its
    // file.
    s.presigned_keys.push_back(key);
    Json fields = {{"key", key}, {"policy", FakeStorage::kPolicy}, {"x-amz-signature", "sig"}};
    return json_reply(200,
                      Json{{"presigned_url", {{"url", s.storage_url}, {"url_fields", fields}}}});
  });

  cloud.route("POST", "/api/v1/vasp_uploads", [](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    if (!c.body.is_object() || !c.body["vasp_uploads"].is_array())
      return message_reply(422, "vasp_uploads is required");
    auto& s = area(c);
    FakeUser* user = c.state.bearer_user(c.request);
    Json made = Json::array();
    // The items are checked in a pass of their own before any upload is made, so one bad item
    // refuses the whole request and leaves the state as it was.
    for (const auto& item : c.body["vasp_uploads"]) {
      if (!item.is_object() || !item.contains("s3_key") || !item.contains("name"))
        return message_reply(422, "every upload needs a name and an s3_key");
    }
    for (const auto& item : c.body["vasp_uploads"]) {
      FakeUpload u;
      u.id = c.state.new_id();
      u.item = item;
      u.uploader = user->email;
      // Reading is set for kFakeReadSeconds ahead on the fake clock, so a test can see the upload
      // waiting and then advance the clock to have it read.
      u.ready_at = c.state.now + kFakeReadSeconds;
      u.changed = ++s.changes;
      // The intent sent with the file decides its type here; without this one the upload keeps the
      // default type until a retry or a classification answer changes it.
      if (row_value(item, "document_intent", "") == "bank_statement")
        u.upload_type = "bank_details";
      // The row is rendered before the upload is moved into the map, because a moved-from upload
      // can no longer be relied on for its values.
      made.push_back(upload_json(u));
      s.uploads[u.id] = std::move(u);
    }
    return json_reply(201, Json{{"data", std::move(made)}, {"success", true}});
  });

  cloud.route("GET", "/api/v1/vasp_uploads", [](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    read_due(c.state);
    auto found = matching(area(c), [&](const std::string& k) { return c.query_value(k); });
    // The page is built first, so the countdown below takes effect from the next read. It covers
    // everything the filters found and not just the rows of this page.
    Json page = list_page(c, found);
    // An upload whose voucher went into Tally a moment ago is listed one read fewer from now.
    for (FakeUpload* u : found)
      if (u->in_tally && u->listed_in_tally > 0) --u->listed_in_tally;
    return json_reply(200, std::move(page));
  });

  cloud.route("GET", "/api/v1/vasp_uploads/review_queue", [](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    read_due(c.state);
    // Every document under the list's tab, search and filters, in its order; at most 500.
    Json rows = Json::array();
    bool truncated = false;
    for (FakeUpload* u :
         matching(area(c), [&](const std::string& k) { return c.query_value(k); })) {
      // The flag is set when a 501st row turns up, so exactly 500 matches are returned whole with
      // truncated false. This route does not page: page and per_page are not read.
      if (rows.size() == 500) {
        truncated = true;
        break;
      }
      rows.push_back({{"id", u->id},
                      {"upload_type", u->upload_type},
                      {"parser_status", u->status},
                      {"review_status", u->review_status},
                      {"resource_id", u->record_id ? Json(*u->record_id) : Json(nullptr)},
                      {"import_batch_id", row_value(u->item, "import_batch_id", Json(nullptr))}});
    }
    return json_reply(200,
                      Json{{"data", std::move(rows)}, {"truncated", truncated}, {"success", true}});
  });

  // A booked file is refused, because a new type or new figures would no longer agree with its
  // record. The three settings are optional, and each one not sent keeps its earlier value.
  upload_route(cloud, "POST", "retry_parsing", [](FakeCall& c, FakeUpload& u) {
    if (u.review_status == "approved") return message_reply(422, "This file is already booked.");
    if (c.body.contains("force_type"))
      u.upload_type = row_value(c.body, "force_type", u.upload_type);
    if (c.body.contains("read_level")) u.read_level = row_value(c.body, "read_level", "");
    if (c.body.contains("reread_note")) u.note = row_value(c.body, "reread_note", "");
    // Both assignments are needed: read_due() takes uploads in processing whose time has come, and
    // a leftover ready_at in the past would have it read at once.
    u.status = "processing";
    u.ready_at = c.state.now + kFakeReadSeconds;
    // The reader takes it up later: the answer says it is queued, with the upload as it stands.
    return json_reply(200, Json{{"queued", true},
                                {"data", upload_json(u)},
                                {"message", "The file is queued to be read again."},
                                {"success", true}});
  });
  upload_route(cloud, "POST", "replace_existing", [](FakeCall&, FakeUpload& u) {
    u.status = "replaced";
    return upload_reply(u);
  });
  upload_route(cloud, "DELETE", "", [](FakeCall& c, FakeUpload& u) {
    // An approved upload owns a record and a voucher that are found through it, so the booking has
    // to be undone first.
    if (u.review_status == "approved")
      return message_reply(422, "Undo the booking before deleting this file.");
    // The reference is gone after this line, so the reply is built without it.
    area(c).uploads.erase(u.id);
    return no_content();
  });
}

void install_reviews(FakeCloud& cloud) {
  upload_route(cloud, "POST", "hand_to_auditor", [](FakeCall&, FakeUpload& u) {
    if (u.review_status == "approved")
      return message_reply(422, "Something from this file is already in the books.");
    const std::string name = row_value(u.item, "name", std::string());
    // The last dot counts, so "march.v2.XLSX" gives "xlsx" after lowering. A name without a dot
    // gives an empty extension, which is not in the list and is refused.
    const auto dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const bool sheet = ext == "xlsx" || ext == "xls" || ext == "csv" || ext == "xlsm" ||
                       ext == "ods" || ext == "tsv";
    // Both conditions have to hold: a spreadsheet extension and one of the three types. A PDF
    // statement and a spreadsheet read as a single bill are each refused.
    if (!sheet || (u.upload_type != "bulk_invoices" && u.upload_type != "bulk_journals" &&
                   u.upload_type != "bank_details"))
      return message_reply(422,
                           "Only a spreadsheet read as a bulk import or a bank statement can go to "
                           "the auditor.");
    u.status = "with_auditor";
    return upload_reply(u);
  });
  upload_route(
      cloud, "POST", "duplicate_decision",
      [](FakeCall& c, FakeUpload& u) {
        const std::string decision = c.text("decision");
        if (decision != "not_a_copy" && decision != "rejected")
          return message_reply(422, "decision must be not_a_copy or rejected");
        // The reason has to be present, but its content is not looked at. Being checked before the
        // changes, a missing one leaves the upload undecided.
        if (!c.body.contains("reason")) return message_reply(422, "reason is required");
        if (decision == "rejected") u.review_status = "denied";
        // Either answer clears the link, which takes the upload out of the duplicates view and
        // makes duplicate_of null in the reply. A rejected copy is also denied; one that is kept
        // stays as it was under review.
        u.duplicate_of.reset();
        return answered(c, u,
                        decision == "rejected" ? "Marked as a copy." : "Kept as its own document.");
      },
      true);
  upload_route(cloud, "POST", "attach_to_existing", [](FakeCall& c, FakeUpload& u) {
    if (!c.body.contains("replace_file") || !c.body["replace_file"].is_boolean())
      return message_reply(422, "replace_file is required");
    // A booked bill already holds the file it was booked from: only a replacement goes on.
    auto& s = area(c);
    // The conflict needs an original that still exists, is booked, and a request that would not
    // replace its file. When the original was deleted or is not booked yet, either value of
    // replace_file attaches.
    const auto bill = u.duplicate_of ? s.uploads.find(*u.duplicate_of) : s.uploads.end();
    if (bill != s.uploads.end() && bill->second.review_status == "approved" &&
        !c.body["replace_file"].get<bool>())
      return conflict("bill_has_file", "This bill already has a file.");
    u.status = "attached";
    return upload_reply(u);
  });
  upload_route(
      cloud, "POST", "adopt_party_gstin",
      [](FakeCall& c, FakeUpload& u) {
        // The id is looked up among the vendors, so a client's id is refused as unknown. The GSTIN
        // is written to the shared vendor, and later reads of that party show it.
        auto id = id_of(c.text("party_id"));
        auto& s = area(c);
        if (!id || !s.vendors.contains(*id)) return message_reply(422, "Unknown party.");
        s.vendors[*id]["gst_number"] = c.text("gstin");
        return answered(c, u, "GSTIN added to " + row_value(s.vendors[*id], "name", "") + ".");
      },
      true);
  upload_route(
      cloud, "POST", "classification_answer",
      [](FakeCall& c, FakeUpload& u) {
        const std::string answer = c.text("answer");
        // The old type is kept to tell whether the answer moved the document, since upload_type is
        // overwritten below.
        const std::string before = u.upload_type;
        std::string outcome = "answered";
        if (answer == "issued") {
          // Notes swap between the two kinds and stay notes: a debit note answered "issued"
          // becomes a credit note. Other types become a sale when issued and a bill when received.
          u.upload_type = before == "debit_notes"    ? "credit_notes"
                          : before == "credit_notes" ? "credit_notes"
                                                     : "sales_invoices";
        } else if (answer == "received") {
          u.upload_type = before == "credit_notes"  ? "debit_notes"
                          : before == "debit_notes" ? "debit_notes"
                                                    : "purchase_invoices";
        } else if (answer == "not_ours") {
          u.review_status = "denied";
          outcome = "denied";
        } else {
          return message_reply(422, "answer must be issued, received or not_ours");
        }
        // A bill answered "received" stays a bill and reports "answered"; the same bill answered
        // "issued" becomes a sale and reports "remapped". Clearing the state afterwards marks the
        // question as settled.
        if (outcome == "answered" && u.upload_type != before) outcome = "remapped";
        u.classification_state.clear();
        return answered(
            c, u, outcome == "denied" ? "Left out: not this company's document." : "Thanks, noted.",
            {{"outcome", outcome}});
      },
      true);
  upload_route(cloud, "POST", "unlock", [](FakeCall& c, FakeUpload& u) {
    if (u.status != "locked") return message_reply(422, "This file is not protected.");
    if (c.text("password") != kFakeDocumentPassword)
      return message_reply(422, "The password is not right.");
    // This mark is what lets read_due() past its name check; without it the file would be locked
    // again on the next read.
    u.document["unlocked"] = true;
    u.status = "processing";
    // The file is due at once, but the reply still shows it in processing: the reading happens at
    // the next request that calls read_due().
    u.ready_at = c.state.now;
    return upload_reply(u);
  });

  upload_route(
      cloud, "GET", "",
      [](FakeCall& c, FakeUpload& u) { return data_reply(staged_json(area(c), u)); }, true);
  upload_route(
      cloud, "PATCH", "",
      [](FakeCall& c, FakeUpload& u) {
        if (!c.body.is_object()) return message_reply(422, "an object of fields is required");
        // After booking, the record is a copy of its own, so editing the document here would make
        // the two differ. The "correct" route changes both together.
        if (u.review_status == "approved")
          return message_reply(422, "This file is booked: edit the booking instead.");
        // The cloud keeps no per-line Tally choices.
        for (auto it = c.body.begin(); it != c.body.end(); ++it)
          if (it.key() != "tally_line_meta") u.document[it.key()] = it.value();
        // The vendor and amount are also held on the upload itself, where the list, its filters
        // and book() read them, so an edit has to reach both places. When both names are sent, the
        // client's wins because it is applied last. Values of another kind change the document
        // alone.
        if (c.body.contains("vendor_name") && c.body["vendor_name"].is_string())
          u.vendor = c.text("vendor_name");
        if (c.body.contains("client_name") && c.body["client_name"].is_string())
          u.vendor = c.text("client_name");
        if (c.body.contains("total_amount") && c.body["total_amount"].is_number())
          u.amount = c.body["total_amount"].get<double>();
        // The new version turns away a review based on the old text: someone who opened v1 and
        // approves with it after this edit gets the conflict.
        ++u.version;
        return data_reply(staged_json(area(c), u));
      },
      true);
  upload_route(
      cloud, "PATCH", "review",
      [](FakeCall& c, FakeUpload& u) {
        const std::string status = c.text("review_status");
        // The checks run before anything changes: the status word, then the version, then whether
        // the file has been read. The version is compared when it is sent; a request without one
        // is taken as it is.
        if (status != "approved" && status != "denied" && status != "pending")
          return message_reply(422, "review_status must be approved, denied or pending");
        if (c.body.contains("expected_version") &&
            c.text("expected_version") != "v" + std::to_string(u.version))
          return conflict("stale_version", "This document changed since you opened it.");
        if (u.status != "parsed") return message_reply(422, "This file has not been read yet.");
        if (status == "approved") {
          // Without this a second approval would make another record and voucher and leave the
          // upload pointing to the newer pair.
          if (u.review_status == "approved") return message_reply(422, "Already booked.");
          const Json booked = book(c.state, u);
          // The booked record at the top level, as the cloud answers an approval.
          Json made = {{"resource_id", booked["id"]}, {"resource_slug", booked["slug"]}};
          made["success"] = true;
          made["data"] = upload_json(u);
          return json_reply(200, made);
        }
        // An approved document that is denied or put back to pending loses its record and voucher
        // first. unbook() leaves the review pending, so the status asked for has to be set after
        // it.
        if (u.review_status == "approved") unbook(area(c), u);
        u.review_status = status;
        return json_reply(200, Json{{"success", true}, {"data", upload_json(u)}});
      },
      true);

  upload_route(cloud, "GET", "undo_preview", [](FakeCall& c, FakeUpload& u) {
    if (u.review_status != "approved") return message_reply(422, "This file is not booked.");
    return data_reply(undo_preview_json(area(c), u));
  });
  upload_route(cloud, "POST", "undo", [](FakeCall& c, FakeUpload& u) {
    if (u.review_status != "approved") return message_reply(422, "This file is not booked.");
    // Taken before unbook(), which removes the record this reads from. The reply thus shows what
    // was taken back beside the upload as it stands afterwards.
    Json preview = undo_preview_json(area(c), u);
    unbook(area(c), u);
    if (c.body.contains("note")) u.note = c.text("note");
    return json_reply(200, Json{{"message", "The booking was undone."},
                                {"data", std::move(preview)},
                                {"vasp_upload", staged_json(area(c), u)},
                                {"success", true}});
  });
  upload_route(cloud, "GET", "correction_eligibility", [](FakeCall&, FakeUpload& u) {
    const bool booked = u.review_status == "approved";
    return json_reply(200,
                      Json{{"allowed", booked},
                           {"reason", booked ? Json(nullptr) : Json("This file is not booked.")},
                           {"success", true}});
  });
  upload_route(cloud, "POST", "correct", [](FakeCall& c, FakeUpload& u) {
    if (u.review_status != "approved") return message_reply(422, "This file is not booked.");
    if (c.text("reason").empty()) return message_reply(422, "A reason is required.");
    // The record_id can be dereferenced because an approved upload has been through book(). The
    // reference is to the stored record, so the loop below edits it in place.
    auto& record = area(c).records[u.upload_type][*u.record_id];
    for (auto it = c.body.begin(); it != c.body.end(); ++it) {
      // Lines are kept on the upload, and the reason is stored nowhere. Other members go into both
      // the record and the document so that the two stay alike.
      if (it.key() == "lines") {
        u.lines = it.value();
      } else if (it.key() != "reason") {
        record[it.key()] = it.value();
        u.document[it.key()] = it.value();
      }
    }
    ++u.version;
    // The count lives on the record and gives the suffix. With number INV-7, the first correction
    // answers INV-7-R1 in place of INV-7, and the second INV-7-R2 in place of INV-7-R1.
    const int corrections = row_value(record, "corrections", 0) + 1;
    record["corrections"] = corrections;
    if (c.body.contains("total_amount") && c.body["total_amount"].is_number())
      u.amount = c.body["total_amount"].get<double>();
    const std::string number = row_value(u.document, "invoice_number", "");
    const std::string superseded =
        corrections == 1 ? number : number + "-R" + std::to_string(corrections - 1);
    return json_reply(200, Json{{"success", true},
                                {"corrected", true},
                                {"voucher_number", number + "-R" + std::to_string(corrections)},
                                {"superseded_number", superseded},
                                {"message", "The booking was corrected."},
                                {"data", upload_json(u)}});
  });
  upload_route(
      cloud, "PUT", "account_overrides",
      [](FakeCall& c, FakeUpload& u) {
        // The account is expected as text, so a plain number is refused. There is one account for
        // each role, and a later choice replaces the earlier one.
        if (!c.body["account_id"].is_string() || c.text("line_role").empty())
          return message_reply(422, "line_role and account_id (text) are required");
        u.overrides[c.text("line_role")] = c.text("account_id");
        return json_reply(
            200, Json{{"data", u.overrides}, {"message", "Account changed."}, {"success", true}});
      },
      true);
}

void install_records(FakeCloud& cloud) {
  for (const std::string& coll : kCollections) {
    // Gives a pointer to the stored record, so handlers that write through it change the state. A
    // malformed id and an unknown one both give null. The collection is captured by value because
    // the lambdas are kept by the routes after the loop has ended.
    auto record_of = [coll](FakeCall& c) -> Json* {
      auto id = id_of(c.params["id"]);
      auto& recs = area(c).records[coll];
      auto it = id ? recs.find(*id) : recs.end();
      return it == recs.end() ? nullptr : &it->second;
    };
    const std::string base = "/api/v1/" + coll;
    cloud.route("GET", base + "/bulk_show", [coll](FakeCall& c) {
      if (!authorised(c)) return unauthenticated();
      Json data = Json::array();
      // The records follow the order of the ids in the query, and an id that is malformed or
      // unknown is left out without an error. The route is added before ":id", which would fit
      // "bulk_show" as well.
      auto& recs = area(c).records[coll];
      for (auto [k, v] = c.query.equal_range("ids[]"); k != v; ++k)
        if (auto id = id_of(k->second); id && recs.contains(*id)) data.push_back(recs[*id]);
      return data_reply(data);
    });
    // A bill, invoice or note carries its Tally side, as its registration has it
    // ("purchase_invoices" are registered as "purchase_invoice").
    const std::string registered = coll == "bank_details" ? "" : coll.substr(0, coll.size() - 1);
    cloud.route("GET", base + "/:id", [record_of, registered](FakeCall& c) {
      if (!authorised(c)) return unauthenticated();
      Json* r = record_of(c);
      if (!r) return not_found();
      // This is a copy, so the Tally side and the rebuilt payments exist in the reply alone and
      // the stored record does not grow with each read.
      Json data = registered.empty() ? *r
                                     : with_tally_side(c.state, *r, registered,
                                                       std::to_string(*id_of(c.params["id"])));
      // A bill's or an invoice's recorded payments, each with its own Tally side.
      if (data.is_object() && data.contains("invoice_payments") &&
          data["invoice_payments"].is_array()) {
        Json payments = Json::array();
        for (const auto& p : data["invoice_payments"])
          payments.push_back(with_tally_side(c.state, p, "invoice_payment",
                                             std::to_string(row_value(p, "id", std::int64_t{0}))));
        data["invoice_payments"] = std::move(payments);
      }
      return json_reply(200, Json{{"data", std::move(data)}, {"success", true}});
    });
    cloud.route("PUT", base + "/:id", [record_of](FakeCall& c) {
      if (!authorised(c)) return unauthenticated();
      Json* r = record_of(c);
      if (!r) return not_found();
      if (!c.body.is_object()) return message_reply(422, "an object of fields is required");
      // A merge: members that are not sent keep their values, and one sent as null is stored as
      // null.
      for (auto it = c.body.begin(); it != c.body.end(); ++it) (*r)[it.key()] = it.value();
      return data_reply(*r);
    });
    cloud.route("DELETE", base + "/:id", [coll](FakeCall& c) {
      if (!authorised(c)) return unauthenticated();
      auto id = id_of(c.params["id"]);
      auto& s = area(c);
      // Erasing and testing are one step: a count of 0 means there was no such record. What
      // follows runs only after a record was really removed.
      if (!id || s.records[coll].erase(*id) == 0) return not_found();
      // The upload it was booked from holds no booking any more.
      for (auto& [uid, u] : s.uploads)
        if (u.upload_type == coll && u.record_id == *id) {
          u.record_id.reset();
          u.review_status = "pending";
          u.in_tally = false;
        }
      // Its postings are reversed: the record's vouchers in the register are out of the books.
      static const std::map<std::string, std::string> source_of = {
          {"purchase_invoices", "PurchaseInvoice"},
          {"sales_invoices", "SalesInvoice"},
          {"credit_notes", "CreditNote"},
          {"debit_notes", "DebitNote"}};
      // The vouchers are marked and stay in the register, unlike in unbook(), which erases them.
      // The erasure routes accept just such "removed" vouchers. Both type and id are compared,
      // because vouchers of another source may carry the same id. Bank accounts have no source
      // type and skip this.
      if (const auto type = source_of.find(coll); type != source_of.end())
        for (auto& [vid, v] : s.journal_vouchers)
          if (row_value(v, "source_type", "") == type->second &&
              row_value(v, "source_id", std::int64_t{0}) == *id)
            v["status"] = "removed";
      return no_content();
    });
    cloud.route("PATCH", base + "/:id/change_approval_status", [record_of](FakeCall& c) {
      if (!authorised(c)) return unauthenticated();
      Json* r = record_of(c);
      if (!r) return not_found();
      const std::string status = c.text("approval_status");
      if (status != "approved" && status != "denied" && status != "pending")
        return message_reply(422, "approval_status must be approved, denied or pending");
      (*r)["approval_status"] = status;
      return data_reply(*r);
    });
    cloud.route("POST", base + "/:id/create_payment", [record_of](FakeCall& c) {
      if (!authorised(c)) return unauthenticated();
      Json* r = record_of(c);
      if (!r) return not_found();
      if (!c.body["payment"].is_object()) return message_reply(422, "payment is required");
      // The new payment, numbered on the record's own series, as the record lists its payments:
      // the account it went through by its name.
      const Json& asked = c.body["payment"];
      // An id sent by the caller is used as it is, which lets a test choose it; otherwise one
      // comes from the shared counter.
      Json payment = {{"id", asked.contains("id") ? asked["id"] : Json(c.state.new_id())}};
      for (const char* key : {"amount", "gross_amount", "tds_amount", "payment_date",
                              "payment_mode", "payment_ref_number", "payment_type"})
        if (asked.contains(key)) payment[key] = asked[key];
      // The account may be sent as text or as a number: dump() turns 3 into "3", so both go
      // through id_of(). A value that is no id leaves the payment without an account name, and an
      // unknown account gives an empty one.
      if (const auto account =
              asked.contains("account_id")
                  ? id_of(asked["account_id"].is_string() ? asked["account_id"].get<std::string>()
                                                          : asked["account_id"].dump())
                  : std::nullopt)
        payment["account_name"] = account_name(area(c), *account);
      // Numbered by how many payments the record holds: the first on record 1001 is "PAY-1/1001".
      // A record without the list works too, since a JSON null has size 0 and becomes an array on
      // the first push.
      payment["payment_number"] = "PAY-" + std::to_string((*r)["invoice_payments"].size() + 1) +
                                  "/" + std::to_string(row_value(*r, "id", std::int64_t{0}));
      (*r)["invoice_payments"].push_back(payment);
      return data_reply(payment);
    });
  }
  cloud.route("PATCH", "/api/v1/sales_invoices/:id/set_client", [](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    auto id = id_of(c.params["id"]);
    auto& recs = area(c).records["sales_invoices"];
    if (!id || !recs.contains(*id)) return not_found();
    // The name has to hold text, while the GSTIN need only be present: a client without one is set
    // by sending it as null.
    if (c.text("client_name").empty() || !c.body.contains("client_gst"))
      return message_reply(422, "client_name and client_gst are required");
    recs[*id]["client_name"] = c.body["client_name"];
    recs[*id]["client_gst"] = c.body["client_gst"];
    return data_reply(recs[*id]);
  });
}

void install_books(FakeCloud& cloud) {
  cloud.route("POST", "/api/v1/vasp_uploads/bulk_operations", [](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    // Uploads that are due are read first, so an approval sees them as parsed and does not refuse
    // them as still being read.
    read_due(c.state);
    auto& s = area(c);
    const std::string op = c.text("operation");
    if (op != "delete" && op != "approve" && op != "reject" && op != "retry")
      return message_reply(422, "Unknown operation " + op);
    std::vector<FakeUpload*> targets;
    // skipped: the ids asked for that match no upload of the company.
    Json processed = Json::array(), skipped = Json::array();
    std::size_t failed = 0;
    if (row_value(c.body, "all_matching", false)) {
      // The filters come from the body under the same names as in the list's query, so "all
      // matching" picks what the list shows. A member that is not text counts as not given.
      auto get = [&](const std::string& k) {
        return c.body.contains(k) && c.body[k].is_string() ? c.body[k].get<std::string>()
                                                           : std::string();
      };
      std::vector<std::int64_t> except;
      if (c.body["except_ids"].is_array()) except = c.body["except_ids"].get<decltype(except)>();
      for (FakeUpload* u : matching(s, get))
        if (std::find(except.begin(), except.end(), u->id) == except.end()) targets.push_back(u);
    } else {
      // Unknown ids are reported as skipped and do not make the operation fail; an upload that is
      // found but refused counts as failed.
      if (!c.body["ids"].is_array()) return message_reply(422, "ids or all_matching is required");
      for (const auto& id : c.body["ids"])
        if (id.is_number_integer() && s.uploads.contains(id.get<std::int64_t>()))
          targets.push_back(&s.uploads[id.get<std::int64_t>()]);
        else
          skipped.push_back(id);
    }
    // Deletions are collected and done after the loop, because the targets are pointers into the
    // map and an entry has to live until its turn is over.
    std::vector<std::int64_t> erase;
    for (FakeUpload* u : targets) {
      bool done = true;
      if (op == "delete") {
        // Each operation has its own condition: delete and retry leave booked uploads alone,
        // approve takes parsed ones that are pending, and reject takes pending ones. One that does
        // not meet it is counted and the others still go through.
        done = u->review_status != "approved";
        if (done) erase.push_back(u->id);
      } else if (op == "approve") {
        done = u->status == "parsed" && u->review_status == "pending";
        if (done) book(c.state, *u);
      } else if (op == "reject") {
        done = u->review_status == "pending";
        if (done) u->review_status = "denied";
      } else {
        done = u->review_status != "approved";
        if (done) {
          u->status = "processing";
          u->ready_at = c.state.now + kFakeReadSeconds;
        }
      }
      if (done)
        processed.push_back(u->id);
      else
        ++failed;
    }
    for (auto id : erase) s.uploads.erase(id);
    // The status is 200 even when some were refused: the body's success and failed_count tell a
    // partial result from a full one.
    return json_reply(200, Json{{"success", failed == 0},
                                {"processed_count", processed.size()},
                                {"failed_count", failed},
                                {"processed_ids", processed},
                                {"skipped_ids", skipped}});
  });
  cloud.route("GET", "/api/v1/vasp_uploads/active_bulk_operation", [](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    // Bulk operations finish within their own request, so there is none in progress to report.
    return json_reply(200, Json{{"data", nullptr}, {"success", true}});
  });
  cloud.route("POST", "/api/v1/vasp_uploads/journal_preview", [](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    read_due(c.state);
    if (!c.body["vasp_upload_ids"].is_array())
      return message_reply(422, "vasp_upload_ids is required");
    auto& s = area(c);
    Json previews = Json::array();
    for (const auto& id : c.body["vasp_upload_ids"]) {
      // An id that is not an integer or not known is passed over, so the reply can hold fewer
      // previews than ids were sent; the vasp_upload_id in each one tells which it is.
      auto it = id.is_number_integer() ? s.uploads.find(id.get<std::int64_t>()) : s.uploads.end();
      if (it == s.uploads.end()) continue;
      const FakeUpload& u = it->second;
      // Without saved lines, the preview is one debit and one credit of the full amount, and
      // nothing is stored. Lines saved by the reviewer are shown as they are.
      Json lines = u.lines.empty() ? Json::array({{{"role", "expense"}, {"debit", u.amount}},
                                                  {{"role", "party"}, {"credit", u.amount}}})
                                   : u.lines;
      previews.push_back({{"vasp_upload_id", u.id},
                          {"version", "v" + std::to_string(u.version)},
                          {"lines", lines}});
    }
    return data_reply(previews);
  });
  upload_route(
      cloud, "GET", "journal_lines",
      [](FakeCall&, FakeUpload& u) {
        return data_reply(Json{{"lines", u.lines}, {"version", "v" + std::to_string(u.version)}});
      },
      true);
  upload_route(
      cloud, "PUT", "journal_lines",
      [](FakeCall& c, FakeUpload& u) {
        if (!c.body["lines"].is_array()) return message_reply(422, "lines must be a list");
        if (c.body.contains("expected_version") &&
            c.text("expected_version") != "v" + std::to_string(u.version))
          return conflict("stale_version", "This document changed since you opened it.");
        // These lines take the place of the computed ones when the upload is booked. An empty list
        // goes back to the computed lines, because book() tests for lines being empty.
        u.lines = c.body["lines"];
        ++u.version;
        return data_reply(Json{{"lines", u.lines}, {"version", "v" + std::to_string(u.version)}});
      },
      true);
  cloud.route("GET", "/api/v1/journal_vouchers/:id", [](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    auto id = id_of(c.params["id"]);
    auto& s = area(c);
    if (id && s.journal_vouchers.contains(*id)) {
      // The books' vouchers are held as register rows; a synced one names its number and date
      // as the register lists them.
      const Json& v = s.journal_vouchers[*id];
      // The first name is the one book() writes and the inner one the register's name for the same
      // thing, so a voucher from either source gives its number and date.
      return data_reply(
          voucher_detail(v["id"], row_value(v, "number", row_value(v, "voucher_number", Json())),
                         row_value(v, "voucher_date", row_value(v, "date", Json())),
                         row_value(v, "status", Json()), row_value(v, "narration", Json()),
                         row_value(v, "lines", Json::array())));
    }
    // A journal entry made in Quorvane (an approved draft) is a voucher of the books too, read
    // with its number, date, type and lines.
    const auto& made = c.state.area<FakeAgentState>().journal_entries;
    // The register is searched first and the journal entries second, so an id present in both is
    // answered from the register.
    const auto entry = id ? made.find(*id) : made.end();
    if (entry == made.end()) return not_found();
    const Json& e = entry->second;
    Json lines = Json::array();
    // The entry's line items name their sides debit_amount and credit_amount; they are renamed
    // here so that voucher_detail() can total both sources alike. A missing side becomes "0".
    for (const auto& l : row_value(e, "journal_entry_line_items", Json::array()))
      lines.push_back({{"id", row_value(l, "id", Json())},
                       {"account_id", row_value(l, "account_id", Json())},
                       {"account_name", row_value(l, "account_name", Json())},
                       {"description", row_value(l, "description", Json())},
                       {"debit", row_value(l, "debit_amount", Json("0"))},
                       {"credit", row_value(l, "credit_amount", Json("0"))}});
    return data_reply(voucher_detail(
        e["id"], row_value(e, "journal_number", Json()), row_value(e, "journal_date_iso", Json()),
        row_value(e, "status", Json()), row_value(e, "notes", Json()), lines));
  });
  cloud.route("GET", "/api/v1/accounts/settlement_accounts", [](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    Json list = Json::array();
    for (const auto& a : area(c).accounts)
      if (a["account_type"] == "cash" || a["account_type"] == "bank") list.push_back(a);
    return data_reply(list);
  });
  cloud.route("PUT", "/api/v1/journals/:id", [](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    auto id = id_of(c.params["id"]);
    auto& s = area(c);
    if (!id || !s.journals.contains(*id)) return not_found();
    // The prefix of the Sales book also feeds read_type(), so changing it can change how an import
    // sheet without a confirmed type is read. An empty one is refused.
    if (!c.body["number_prefix"].is_string() || c.text("number_prefix").empty())
      return message_reply(422, "number_prefix is required");
    s.journals[*id]["number_prefix"] = c.body["number_prefix"];
    return data_reply(s.journals[*id]);
  });
}

// Works like list_page() on plain JSON rows but puts page, per_page and total_count beside the
// data and not under "meta". A page of 0 or a malformed one is taken as 1, and a per_page of 0 as
// 25.
Json page_of(const std::vector<Json>& all, FakeCall& c) {
  std::int64_t page = id_of(c.query_value("page")).value_or(1);
  const auto per = id_of(c.query_value("per_page"));
  const std::int64_t per_page = per && *per > 0 ? *per : 25;
  if (page < 1) page = 1;
  Json data = Json::array();
  const auto total = static_cast<std::int64_t>(all.size());
  for (std::int64_t i = (page - 1) * per_page; i < std::min(total, page * per_page); ++i)
    data.push_back(all[static_cast<std::size_t>(i)]);
  return Json{
      {"data", std::move(data)}, {"page", page}, {"per_page", per_page}, {"total_count", total}};
}

void install_parties_and_masters(FakeCloud& cloud) {
  for (const char* kind : {"vendors", "clients"}) {
    // Turned into a flag before the lambda is made, so each route keeps its own value after the
    // loop has moved on.
    const bool vendors = std::string(kind) == "vendors";
    cloud.route("GET", std::string("/api/v1/") + kind + "/:id", [vendors](FakeCall& c) {
      if (!authorised(c)) return unauthenticated();
      auto& s = area(c);
      seed(s);
      auto& parties = vendors ? s.vendors : s.clients;
      auto id = id_of(c.params["id"]);
      if (!id || !parties.contains(*id)) return not_found();
      return data_reply(parties[*id]);
    });
  }
  cloud.route("GET", "/api/v1/vendors", [](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    auto& s = area(c);
    seed(s);
    std::vector<Json> found;
    // The search looks at names alone. Without a term all vendors pass, since an empty needle is
    // found in each name.
    for (const auto& [id, v] : s.vendors)
      if (contains_ci(row_value(v, "name", ""), c.query_value("term"))) found.push_back(v);
    return json_reply(200, page_of(found, c));
  });
  cloud.route("PUT", "/api/v1/vasp_upload_settings", [](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    const std::string mode = c.text("stock_from_bills");
    if (mode != "suggest" && mode != "always" && mode != "never")
      return message_reply(422, "stock_from_bills must be suggest, always or never");
    area(c).stock_from_bills = mode;
    return data_reply(Json{{"stock_from_bills", mode}});
  });

  cloud.route("GET", "/api/v1/party_aliases", [](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    return data_reply(area(c).party_aliases);
  });
  cloud.route("POST", "/api/v1/party_aliases/bulk", [](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    if (!c.body["aliases"].is_array()) return message_reply(422, "aliases is required");
    auto& list = area(c).party_aliases;
    // A refused batch changes nothing.
    for (const auto& in : c.body["aliases"]) {
      const std::string decision = row_value(in, "decision", "");
      if (decision != "merge" && decision != "keep")
        return message_reply(422, "decision must be merge or keep");
      const std::string type = row_value(in, "party_type", "");
      if (type != "client" && type != "vendor")
        return message_reply(422, "party_type must be client or vendor");
    }
    for (const auto& in : c.body["aliases"]) {
      const std::string decision = row_value(in, "decision", "");
      const std::string type = row_value(in, "party_type", "");
      // An alias is identified by its party type and exact spelling, so the same spelling can
      // exist once for clients and once for vendors. Sending it again updates the entry and keeps
      // its id; within one batch the later of two equal entries wins.
      auto same = [&](const Json& a) {
        return a["party_type"] == in["party_type"] && a["alias_name"] == in["alias_name"];
      };
      auto it = std::find_if(list.begin(), list.end(), same);
      // An alias holds its own members only; a way of writing kept as its own party is its own
      // canonical name.
      Json alias = Json::object();
      alias["id"] = it == list.end() ? Json(c.state.new_id()) : (*it)["id"];
      alias["party_type"] = type;
      alias["alias_name"] = row_value(in, "alias_name", Json());
      alias["canonical_name"] = row_value(in, "canonical_name", alias["alias_name"]);
      alias["party_id"] = row_value(in, "party_id", Json());
      alias["decision"] = decision;
      // A mark made from the fake clock, such as "t+120", and not a calendar time, so a test can
      // predict it.
      alias["updated_at"] = "t+" + std::to_string(c.state.now);
      if (it == list.end())
        list.push_back(std::move(alias));
      else
        *it = std::move(alias);
    }
    return data_reply(list);
  });
  cloud.route("GET", "/api/v1/accounts", [](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    auto& s = area(c);
    seed(s);
    return json_reply(200, page_of(s.accounts, c));
  });
  cloud.route("POST", "/api/v1/accounts", [](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    auto& s = area(c);
    seed(s);
    const std::string name = c.text("name"), group = c.text("account_group");
    static const std::vector<std::string> groups = {"asset", "liability", "equity", "income",
                                                    "expense"};
    if (name.empty() || std::find(groups.begin(), groups.end(), group) == groups.end())
      return message_reply(422, "name and a known account_group are required");
    // Names are compared exactly, so "cash" can be added beside "Cash". An account in the income
    // group matters beyond this list: book() uses the first one it finds for sales.
    for (const auto& a : s.accounts)
      if (a["name"] == name) return message_reply(422, "Name has already been taken");
    Json node = {{"id", c.state.new_id()},
                 {"name", name},
                 {"account_group", group},
                 {"account_type", c.text("account_type")},
                 {"parent_id", row_value(c.body, "parent_id", Json(nullptr))},
                 {"is_active", true}};
    s.accounts.push_back(node);
    return data_reply(node);
  });
  cloud.route("POST", "/api/v1/cost_centres", [](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    if (c.text("name").empty()) return message_reply(422, "name is required");
    const std::int64_t id = c.state.new_id();
    Json centre = {{"id", id},
                   {"name", c.text("name")},
                   {"made_in_tally", row_value(c.body, "made_in_tally", false)}};
    area(c).cost_centres.push_back(centre);
    // The id is text at the top and a number inside the attributes. The list route returns the
    // stored centre, which has the number.
    return data_reply(Json{{"id", std::to_string(id)}, {"attributes", centre}});
  });
  cloud.route("GET", "/api/v1/inventories", [](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    auto& s = area(c);
    seed(s);
    Json page = page_of(s.inventories, c);
    // This list answers with data and total_count alone, so the two members page_of() added are
    // taken out again.
    page.erase("page");
    page.erase("per_page");
    return json_reply(200, page);
  });
}

// Bulk import ------------------------------------------------------------------------------

const std::vector<std::string> kImportFields = {"invoice_number", "date", "party", "amount"};

// A number or a digit string is written as a JSON number, as the cloud writes its ids.
Json id_json(const std::string& id) {
  // The round trip through the number has to give back the same text: "42" becomes 42, while "042"
  // stays text because it would come back as "42". An id such as "imp-5" is not a number and stays
  // text as well.
  if (auto n = id_of(id); n && std::to_string(*n) == id) return *n;
  return id;
}

// missing_fields: the fields a mapping leaves without a column of the sheet.
Json missing_fields(const FakeImportSheet& sh, const Json& mapping) {
  Json missing = Json::array();
  for (const auto& field : kImportFields) {
    bool found = false;
    // The field has to be named by a column the sheet really has: a mapping left over from other
    // headers does not count, and its field is reported as missing. An empty result is what marks
    // a sheet's mapping as good.
    for (auto it = mapping.begin(); it != mapping.end(); ++it)
      found = found || (it.value() == field && std::find(sh.columns.begin(), sh.columns.end(),
                                                         it.key()) != sh.columns.end());
    if (!found) missing.push_back(field);
  }
  return missing;
}

// The index counts from 0 and the sheet's row 1 holds the headers, so the first data row is "r2".
// The key comes from the position in the file and stays the same when other rows are deleted.
std::string group_key(std::size_t row_index) { return "r" + std::to_string(row_index + 2); }

// guessed_mapping: the fields the sheet's headers name, as the column matching reads them.
Json guessed_mapping(const std::vector<std::string>& columns) {
  Json mapping = Json::object();
  for (const auto& col : columns) {
    // The tests are not exclusive, and a later one overwrites an earlier: "Invoice Date" is first
    // taken as the number and ends as the date, and "Invoice Total" ends as the amount. A header
    // that fits none is left out of the mapping.
    if (contains_ci(col, "invoice") || contains_ci(col, "no")) mapping[col] = "invoice_number";
    if (contains_ci(col, "date")) mapping[col] = "date";
    if (contains_ci(col, "party") || contains_ci(col, "vendor")) mapping[col] = "party";
    if (contains_ci(col, "amount") || contains_ci(col, "total")) mapping[col] = "amount";
  }
  return mapping;
}

// A party's name as names are compared: trimmed, in small letters, without a closing full stop.
std::string party_key(std::string name) {
  // Lowers first, then strips spaces and full stops from the end together, so "Acme Ltd. " becomes
  // "acme ltd". Stops inside the name stay: "A.B. Co." becomes "a.b. co".
  for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  while (!name.empty() && name.front() == ' ') name.erase(name.begin());
  return name;
}

// read_type: what the cloud reads an invoice sheet as: "sales" when most of its rows are the
// company's own invoices (to one of its clients, under a client's remembered spelling, or
// numbered in its Sales book's series) and more of them are that than bills from its vendors;
// else "purchase".
std::string read_type(const FakeUploadsState& s, const FakeImportSheet& sh) {
  // A sheet that has not been mapped yet is judged by the guessed columns, so a type can be shown
  // before the user has confirmed the mapping.
  const Json mapping = sh.mapping.empty() ? guessed_mapping(sh.columns) : sh.mapping;
  auto column_of = [&](const char* field) -> std::optional<std::size_t> {
    // When two columns are mapped to one field, the first in sheet order is used.
    for (std::size_t c = 0; c < sh.columns.size(); ++c)
      if (mapping.contains(sh.columns[c]) && mapping[sh.columns[c]] == field) return c;
    return std::nullopt;
  };
  std::set<std::string> clients, vendors;
  for (const auto& [id, c] : s.clients) clients.insert(party_key(row_value(c, "client_name", "")));
  for (const auto& [id, v] : s.vendors) vendors.insert(party_key(row_value(v, "name", "")));
  // Remembered spellings count whatever was decided about them, merged or kept. An alias that is
  // not a client's goes to the vendors.
  for (const auto& a : s.party_aliases)
    (row_value(a, "party_type", "") == "client" ? clients : vendors)
        .insert(party_key(row_value(a, "alias_name", "")));
  // Stays empty when there is no Sales book. That has to be tested before use, since every text
  // starts with an empty prefix and each row would count as a sale.
  std::string series;
  for (const auto& [id, book] : s.journals)
    if (row_value(book, "name", "") == "Sales") series = row_value(book, "number_prefix", "");
  const auto party = column_of("party"), number = column_of("invoice_number");
  std::size_t sales = 0, bills = 0;
  for (const auto& row : sh.rows) {
    // Rows can be shorter than the header, so the column is checked against each row; a missing
    // cell reads as empty and counts for neither side.
    const std::string who = party && *party < row.size() ? party_key(row[*party]) : std::string();
    const std::string no = number && *number < row.size() ? row[*number] : std::string();
    // A row counts once, and the signs of a sale are tried first: a number in the Sales series
    // makes it a sale even when the party is also a vendor.
    if ((!who.empty() && clients.contains(who)) || (!series.empty() && no.starts_with(series)))
      ++sales;
    else if (!who.empty() && vendors.contains(who))
      ++bills;
  }
  // More than half of all rows have to be sales, and unrecognised rows weigh against it: of 4
  // rows, 2 sales give 4 > 4, which is false, so "purchase"; 3 give "sales". A sheet without rows
  // is "purchase".
  return 2 * sales > sh.rows.size() && sales > bills ? "sales" : "purchase";
}

// The sheet's type: the user's, once confirmed, else the cloud's reading.
std::string type_of(const FakeUploadsState& s, const FakeImportSheet& sh) {
  // An unconfirmed type is worked out afresh at each call, so new aliases, clients or a changed
  // series can alter it until the user settles it.
  return sh.confirmed_type.empty() ? read_type(s, sh) : sh.confirmed_type;
}

// A date written day first ("31/03/2026", "31-03-2026") in the year-first form, when the sheet
// says its dates are day first; anything else is left as it is.
std::string read_date(const std::string& date, const Json& edits) {
  // The length test comes first, since the fixed positions below rely on 10 characters. With both
  // separators alike, "31/03/2026" gives "2026" + "03" + "31", joined as "2026-03-31".
  if (row_value(edits, "date_format", std::string()) != "DD-MM-YYYY" || date.size() != 10)
    return date;
  if ((date[2] != '/' && date[2] != '-') || date[5] != date[2]) return date;
  return date.substr(6, 4) + "-" + date.substr(3, 2) + "-" + date.substr(0, 2);
}

// The projection's issues and status of one invoice.
void judge(Json& inv, const Json& edits) {
  Json issues = Json::array();
  if (inv["invoice_number"] == "")
    issues.push_back({{"field", "invoice_number"}, {"message", "The invoice number is missing"}});
  const std::string date = inv["date"];
  // The form alone is checked: 10 characters with dashes at positions 4 and 7. A date still
  // written day first has its separators elsewhere and becomes an issue.
  if (date.size() != 10 || date[4] != '-' || date[7] != '-')
    issues.push_back({{"field", "date"}, {"message", "The date is not a date"}});
  if (inv["amount"] == "")
    issues.push_back({{"field", "amount"}, {"message", "The amount is missing"}});
  bool skipped = false;
  // Skipping outranks the issues in the status, so a skipped invoice with a missing amount is
  // "skipped"; its issues are still listed.
  for (const auto& g : row_value(edits, "skipped_groups", Json::array()))
    skipped = skipped || g == inv["group_key"];
  inv["status"] = skipped ? "skipped" : issues.empty() ? "ready" : "issue";
  inv["issues"] = std::move(issues);
}

void apply_overrides(Json& inv, const Json& edits) {
  // Overrides are kept by group key, so they stay with their row. Values that are not text are
  // passed over, which keeps the fields as strings; judge() and the amount parsing read them as
  // such.
  const std::string key = inv["group_key"];
  const Json& overrides = row_value(edits, "field_overrides", Json::object());
  if (overrides.is_object() && overrides.contains(key) && overrides[key].is_object())
    for (auto it = overrides[key].begin(); it != overrides[key].end(); ++it)
      if (it.value().is_string()) inv[it.key()] = it.value();
}

bool listed(const Json& edits, const char* list, const std::string& key) {
  // A missing list gives an empty array and a value of another kind counts as not listed, so
  // malformed edits leave the rows in place.
  const Json& l = edits.value(list, Json::array());
  return l.is_array() && std::find(l.begin(), l.end(), Json(key)) != l.end();
}

// invoice_of: one source row as the invoice it projects to, with the overlays applied (the
// edits of a preview body win over the saved ones).
Json invoice_of(const FakeImportSheet& sh, std::size_t index, const Json& edits,
                const std::string& type) {
  const auto& row = sh.rows[index];
  const std::string key = group_key(index);
  Json inv = {{"group_key", key},
              {"sheet_id", id_json(sh.id)},
              {"row_numbers", Json::array({index + 2})},
              {"update", false},
              {"invoice_type", type}};
  // The fields are set to empty text first, so one without a column is still a string for judge()
  // to report as missing.
  for (const auto& field : kImportFields) inv[field] = "";
  // Bounded by both the header and the row because a row may have fewer or more cells than there
  // are columns. Unmapped columns are left out of the invoice.
  for (std::size_t col = 0; col < sh.columns.size() && col < row.size(); ++col)
    if (sh.mapping.contains(sh.columns[col]) && sh.mapping[sh.columns[col]].is_string())
      inv[sh.mapping[sh.columns[col]].get<std::string>()] = row[col];
  // The order matters: the sheet's date is brought to the year-first form, then the user's
  // corrections go on top as typed, and the judging comes last so that it sees the final values.
  inv["date"] = read_date(inv["date"].get<std::string>(), sh.edits);
  apply_overrides(inv, edits);
  judge(inv, edits);
  return inv;
}

// The invoices the user added to a sheet, from what was typed into them alone.
std::vector<Json> added_of(const FakeImportSheet& sh, const Json& edits, const std::string& type) {
  std::vector<Json> out;
  for (const auto& a : row_value(edits, "added_invoices", Json::array())) {
    // An entry without a text key is passed over, because its typed values are found in
    // field_overrides under that key.
    if (!a.is_object() || !a["group_key"].is_string()) continue;
    Json inv = {{"group_key", a["group_key"]},
                {"sheet_id", id_json(sh.id)},
                {"row_numbers", Json::array()},
                {"update", false},
                {"invoice_type", type}};
    for (const auto& field : kImportFields) inv[field] = "";
    apply_overrides(inv, edits);
    judge(inv, edits);
    out.push_back(std::move(inv));
  }
  return out;
}

// Every invoice a sheet projects to: its rows less the deleted ones, then the added ones, each
// of the sheet's type.
std::vector<Json> invoices_of(const FakeUploadsState& s, const FakeImportSheet& sh,
                              const Json& edits) {
  // Worked out once for the sheet and passed down, so the invoices of one sheet share a type and
  // the rows are not counted again for each of them.
  const std::string type = type_of(s, sh);
  std::vector<Json> out;
  for (std::size_t r = 0; r < sh.rows.size(); ++r)
    if (!listed(edits, "deleted_groups", group_key(r)))
      out.push_back(invoice_of(sh, r, edits, type));
  for (auto& inv : added_of(sh, edits, type)) out.push_back(std::move(inv));
  return out;
}

Json edits_of(const FakeImportSheet& sh, const Json& body) {
  const Json& all =
      body.is_object() ? row_value(body, "sheet_edits", Json::object()) : Json::object();
  // The discarded value serves as "nothing given": it is not an object, so the saved edits are
  // used. Edits that are given replace the saved ones for this sheet completely; the two are not
  // merged.
  const Json given =
      all.is_object() && all.contains(sh.id) ? all[sh.id] : Json(Json::value_t::discarded);
  return given.is_object() ? given : sh.edits;
}

Json batch_json(const FakeUploadsState& s, const FakeImportBatch& b) {
  Json sheets = Json::array();
  Json import_sheets = Json::array();
  std::size_t total = 0;
  for (std::size_t i = 0; i < b.sheet_ids.size(); ++i) {
    // at() throws for an unknown sheet, so a batch has to list sheets that exist; the delete route
    // removes both together.
    const auto& sh = s.sheets.at(b.sheet_ids[i]);
    total += sh.rows.size();
    sheets.push_back({{"id", sh.id},
                      {"columns", sh.columns},
                      {"mapping", sh.mapping},
                      {"row_count", sh.rows.size()},
                      {"model_ok", sh.model_ok}});
    Json sample = Json::array();
    // At most 20 rows are shown as a sample; row_count holds the full number.
    for (std::size_t r = 0; r < sh.rows.size() && r < 20; ++r) sample.push_back(sh.rows[r]);
    Json sheet = {{"id", id_json(sh.id)},
                  {"sheet_index", i},
                  {"sheet_name", sh.name},
                  {"sheet_kind", "invoice"},
                  {"confirmed_type", type_of(s, sh)},
                  {"headers", sh.columns},
                  {"sample_rows", std::move(sample)},
                  {"row_count", sh.rows.size()},
                  {"column_mapping", sh.mapping},
                  {"skipped", sh.skipped},
                  {"status", sh.model_ok ? "mapped" : "awaiting_mapping"}};
    // The saved edits are laid out as members of the sheet itself, under the names the update
    // route stored them by.
    for (auto it = sh.edits.begin(); it != sh.edits.end(); ++it) sheet[it.key()] = it.value();
    import_sheets.push_back(std::move(sheet));
  }
  return {{"id", b.id},
          {"status", b.status},
          {"import_kind", "invoices"},
          {"file_name", b.file_name},
          {"total_sheets", b.sheet_ids.size()},
          {"invoice_import_sheets", std::move(import_sheets)},
          {"totals",
           {{"total_rows", total},
            {"success_count", b.created.size()},
            {"failed_count", b.failed.size()},
            {"skipped_count", b.skipped_rows},
            {"updated_count", 0},
            {"expected_count", b.expected_count},
            {"undo_expected_count", 0},
            {"undo_success_count", 0}}},
          {"import_elapsed_ms", 0},
          {"undo_report", nullptr},
          // the fake's own shorthands, read by the adapter tests
          {"sheets", std::move(sheets)},
          {"processed_rows", b.processed_rows},
          {"created_count", b.created.size()},
          {"failed_count", b.failed.size()}};
}

// The invoices a create goes through: every sheet's projection with its saved overlays.
std::size_t total_invoices(const FakeUploadsState& s, const FakeImportBatch& b) {
  std::size_t n = 0;
  for (const auto& id : b.sheet_ids) {
    const auto& sh = s.sheets.at(id);
    // Counts projected invoices and not source rows: deleted rows are out and added ones are in. A
    // sheet of 10 rows with 2 deleted and 1 added gives 9.
    n += invoices_of(s, sh, sh.edits).size();
  }
  return n;
}

// advance: a processing batch takes one more row each time it is read.
void advance(FakeCloudState& st, FakeImportBatch& b) {
  auto& s = st.area<FakeUploadsState>();
  if (b.status != "processing") return;
  // The number already processed serves as a position running through the sheets one after
  // another. With sheets of 3 and 2 invoices and 3 processed, the first sheet takes off 3 and
  // leaves 0, the first invoice of the second.
  std::size_t at = b.processed_rows;
  for (const auto& id : b.sheet_ids) {
    const auto& sh = s.sheets.at(id);
    const std::vector<Json> invoices = invoices_of(s, sh, sh.edits);
    if (at >= invoices.size()) {
      at -= invoices.size();
      continue;
    }
    const Json& inv = invoices[at];
    const bool sales = inv["invoice_type"] == "sales";
    if (inv["status"] == "skipped") {
      ++b.skipped_rows;
    } else if (inv["amount"] == "") {
      b.failed.push_back({{"row", b.processed_rows + 2}, {"error", "amount is missing"}});
    } else {
      Json made = Json::object();
      // The fields are copied as the sheet had them and then again under the names a created
      // invoice is listed by. made["type"] is what the undo route uses to find the collection.
      for (const auto& field : kImportFields) made[field] = inv[field];
      made["id"] = st.new_id();
      made["type"] = sales ? "sales_invoice" : "purchase_invoice";
      made["invoice_type"] = sales ? "sales" : "purchase";
      made["document_number"] = inv["invoice_number"];
      made["party_name"] = inv["party"];
      made["issued_date"] = inv["date"];
      made["total_amount"] = inv["amount"];
      made["posting_mode"] = b.posting_mode;
      made["derived_status"] = b.posting_mode == "book_immediately" ? "booked" : "in_review";
      made["reversible"] = true;
      made["updated"] = false;
      // The invoice or bill itself, in the books as a booked upload's would be, so that it can
      // be posted.
      const double amount = std::strtod(inv["amount"].get<std::string>().c_str(), nullptr);
      if (sales) {
        s.records["sales_invoices"][made["id"].get<std::int64_t>()] = {
            {"id", made["id"]},
            {"invoice_number", inv["invoice_number"]},
            {"issued_date", inv["date"].get<std::string>() + "T00:00:00Z"},
            {"status", "approved"},
            {"approval_status", "approved"},
            {"client", {{"name", inv["party"]}}},
            {"client_name", inv["party"]},
            {"invoice_amount", amount},
            {"total_amount", amount},
            {"invoice_payments", Json::array()}};
        // The new id is used for the record above before the entry is moved into the list. The
        // break leaves the loop after one invoice, as the one at its end does for the other
        // outcomes.
        b.created.push_back(std::move(made));
        break;
      }
      s.records["purchase_invoices"][made["id"].get<std::int64_t>()] = {
          {"id", made["id"]},
          {"bill_number", inv["invoice_number"]},
          {"issued_date", inv["date"].get<std::string>() + "T00:00:00Z"},
          {"status", "approved"},
          {"approval_status", "approved"},
          {"vendor", {{"name", inv["party"]}}},
          {"vendor_name", inv["party"]},
          {"invoice_amount", amount},
          {"total_amount", amount},
          {"invoice_payments", Json::array()}};
      b.created.push_back(std::move(made));
    }
    break;
  }
  // Counts the invoice whether it was made, skipped or failed, so the batch comes to an end. Three
  // invoices take three reads; with none to make, the first read completes it. One failure is
  // enough for "partially_completed".
  if (++b.processed_rows >= total_invoices(s, b))
    b.status = b.failed.empty() ? "completed" : "partially_completed";
}

using BatchHandler = std::function<Reply(FakeCall&, FakeImportBatch&)>;

void batch_route(FakeCloud& cloud, const std::string& method, const std::string& action,
                 BatchHandler handler) {
  const std::string pattern = "/api/v1/invoice_imports/:id" + (action.empty() ? "" : "/" + action);
  cloud.route(method, pattern, [handler](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    auto& s = area(c);
    // Batch ids are text such as "imp-12", so the path's id is looked up as it stands, without
    // id_of(). Handlers receive a batch that exists.
    auto it = s.batches.find(c.params["id"]);
    if (it == s.batches.end()) return not_found();
    return handler(c, it->second);
  });
}

using SheetHandler = std::function<Reply(FakeCall&, FakeImportSheet&)>;

void sheet_route(FakeCloud& cloud, const std::string& method, const std::string& action,
                 SheetHandler handler) {
  const std::string pattern =
      "/api/v1/invoice_import_sheets/:id" + (action.empty() ? "" : "/" + action);
  cloud.route(method, pattern, [handler](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    auto& s = area(c);
    // Sheets are also keyed by text: the digits in the path are compared as they are, so "07" does
    // not find sheet "7".
    auto it = s.sheets.find(c.params["id"]);
    if (it == s.sheets.end()) return not_found();
    return handler(c, it->second);
  });
}

// mark_ready: a batch whose every sheet has a good model (or is skipped) is ready to commit.
void mark_ready(FakeUploadsState& s, FakeImportBatch& b) {
  // Applies just before a commit. Without this guard, a change to a sheet of a running or finished
  // batch would put it back to "ready" and let it be committed again. A ready batch can fall back
  // when a sheet's mapping stops being good.
  if (b.status != "awaiting_mapping" && b.status != "ready") return;
  bool all = true;
  for (const auto& id : b.sheet_ids)
    all = all && (s.sheets.at(id).model_ok || s.sheets.at(id).skipped);
  b.status = all ? "ready" : "awaiting_mapping";
}

void install_bulk_import(FakeCloud& cloud) {
  // Reading the batch is what drives it: there is no worker, so a client polling this route sees
  // one more invoice done each time. The advance comes first, so the reply already shows it.
  batch_route(cloud, "GET", "", [](FakeCall& c, FakeImportBatch& b) {
    advance(c.state, b);
    return data_reply(batch_json(area(c), b));
  });
  batch_route(cloud, "DELETE", "", [](FakeCall& c, FakeImportBatch& b) {
    if (b.status == "processing") return message_reply(422, "Pause or cancel the import first.");
    auto& s = area(c);
    // The sheets go first because their ids are read from the batch, which no longer exists after
    // the next line. Invoices it has already made stay in the records.
    for (const auto& id : b.sheet_ids) s.sheets.erase(id);
    s.batches.erase(b.id);
    return no_content();
  });
  // A dry run: the invoices the rows make with their issues; nothing is saved.
  batch_route(cloud, "POST", "preview", [](FakeCall& c, FakeImportBatch& b) {
    auto& s = area(c);
    Json sheets = Json::array();
    Json invoices = Json::array();
    std::size_t rows = 0, ready = 0, issues = 0, skipped = 0;
    double computed = 0;
    // With only_groups the reply is limited to those invoices, but the counts still cover all of
    // them, so a screen can refresh one row and keep its totals right. "partial" tells the two
    // replies apart.
    const Json only = c.body.is_object() ? row_value(c.body, "only_groups", Json(nullptr)) : Json();
    for (const auto& id : b.sheet_ids) {
      const auto& sh = s.sheets.at(id);
      if (sh.skipped) continue;
      // A sheet whose mapping has not passed stops the whole preview, while a skipped one is left
      // out before this check and cannot block it.
      if (!sh.model_ok) return message_reply(422, "Check the sheet's columns first.");
      const Json edits = edits_of(sh, c.body);
      std::size_t sheet_ready = 0, sheet_issues = 0, sheet_skipped = 0;
      for (Json& inv : invoices_of(s, sh, edits)) {
        // The status and the amount are read before the invoice may be moved into the reply. The
        // computed total adds up ready invoices alone.
        const std::string status = inv["status"];
        ++rows;
        if (status == "ready") {
          ++ready, ++sheet_ready;
          computed += std::strtod(inv["amount"].get<std::string>().c_str(), nullptr);
        }
        if (status == "issue") ++issues, ++sheet_issues;
        if (status == "skipped") ++skipped, ++sheet_skipped;
        bool wanted = !only.is_array();
        if (only.is_array())
          for (const auto& g : only) wanted = wanted || g == inv["group_key"];
        if (wanted) invoices.push_back(std::move(inv));
      }
      sheets.push_back({{"sheet_id", id_json(sh.id)},
                        {"sheet_name", sh.name},
                        {"rows", sh.rows.size()},
                        {"invoices", sh.rows.size()},
                        {"ready", sheet_ready},
                        {"issues", sheet_issues},
                        {"skipped", sheet_skipped},
                        {"updates", 0}});
    }
    return data_reply(Json{{"batch_id", b.id},
                           {"file_name", b.file_name},
                           {"posting_mode", row_value(c.body, "posting_mode", b.posting_mode)},
                           {"sheets", std::move(sheets)},
                           {"invoices", std::move(invoices)},
                           {"totals",
                            {{"rows", rows},
                             {"invoices", rows},
                             {"ready", ready},
                             {"issues", issues},
                             {"skipped", skipped},
                             {"updates", 0},
                             {"computed_total", computed},
                             {"stated_total", nullptr}}},
                           {"partial", only.is_array()}});
  });
  batch_route(cloud, "POST", "process_batch", [](FakeCall& c, FakeImportBatch& b) {
    // A commit is taken from "ready" alone, so sending it twice does not start the import a second
    // time. The invoices themselves are made by later reads of the batch.
    if (b.status != "ready")
      return message_reply(422, b.status == "awaiting_mapping"
                                    ? "Map every sheet's columns first."
                                    : "This import was committed before. Reopen it first.");
    b.status = "processing";
    if (c.body.is_object()) {
      // The posting mode is kept when the body does not name one, whereas the expected count goes
      // back to 0.
      b.posting_mode = row_value(c.body, "posting_mode", b.posting_mode);
      b.expected_count = row_value(c.body, "expected_count", std::size_t{0});
    }
    return data_reply(batch_json(area(c), b));
  });
  batch_route(cloud, "GET", "created_invoices", [](FakeCall& c, FakeImportBatch& b) {
    std::vector<Json> found;
    const std::string type = c.query_value("type"), q = c.query_value("q");
    for (const auto& inv : b.created)
      if ((type.empty() || inv["type"] == type || inv["invoice_type"] == type) &&
          (q.empty() ||
           contains_ci(row_value(inv, "party", "") + " " + row_value(inv, "invoice_number", ""),
                       q)))
        found.push_back(inv);
    Json page = page_of(found, c);
    // Counted over all created invoices and not the filtered ones, so the totals by kind stay the
    // same while the user searches.
    Json counts = Json::object();
    for (const auto& inv : b.created) {
      const std::string kind = row_value(inv, "invoice_type", "");
      counts[kind] = row_value(counts, kind.c_str(), std::size_t{0}) + 1;
    }
    page["counts"] = std::move(counts);
    return json_reply(200, page);
  });
  batch_route(cloud, "POST", "undo", [](FakeCall& c, FakeImportBatch& b) {
    if (b.status == "processing") return message_reply(422, "Pause or cancel the import first.");
    std::vector<Json> kept;
    Json deleted = Json::object();  // by kind
    // A list of ids undoes those alone; without one the whole batch is undone.
    const bool some = c.body.is_object() && c.body["invoice_ids"].is_array();
    for (auto& inv : b.created) {
      bool listed = !some;
      if (some)
        for (const auto& id : c.body["invoice_ids"]) listed = listed || id == inv["id"];
      if (listed) {
        const std::string kind = row_value(inv, "invoice_type", "");
        deleted[kind] = row_value(deleted, kind.c_str(), std::size_t{0}) + 1;
        // The record is removed from the books together with its entry here, from the collection
        // its type names. Entries not chosen move to kept, which then replaces the list.
        area(c)
            .records[row_value(inv, "type", "") == "sales_invoice" ? "sales_invoices"
                                                                   : "purchase_invoices"]
            .erase(inv["id"].get<std::int64_t>());
      } else {
        kept.push_back(std::move(inv));
      }
    }
    b.created = std::move(kept);
    // The batch counts as undone once no created invoice is left, so undoing the last ones by id
    // has the same effect as a whole undo.
    if (b.created.empty()) b.status = "undone";
    if (!some) return data_reply(batch_json(area(c), b));  // a whole undo answers the batch
    // A partial undo answers its report: what it deleted by kind and what it kept with the reason.
    return data_reply(Json{{"deleted", std::move(deleted)}, {"skipped", Json::array()}});
  });
  batch_route(cloud, "POST", "reopen", [](FakeCall& c, FakeImportBatch& b) {
    if (b.status != "undone" && b.status != "cancelled")
      return message_reply(422, "Only an undone or cancelled import can be reopened.");
    b.status = "ready";
    // advance() takes processed_rows as its position, so it has to go back to 0 for the next
    // commit to start from the first invoice. Skips and failures are counted afresh with it.
    b.processed_rows = 0;
    b.skipped_rows = 0;
    b.failed.clear();
    return data_reply(batch_json(area(c), b));
  });
  batch_route(cloud, "POST", "pause", [](FakeCall& c, FakeImportBatch& b) {
    if (b.status != "processing") return message_reply(422, "The import is not running.");
    // The position is kept, so a resumed import goes on with the next invoice. Reads made while it
    // is paused do not move it, since advance() acts on "processing" alone.
    b.status = "paused";
    return data_reply(batch_json(area(c), b));
  });
  batch_route(cloud, "POST", "resume", [](FakeCall& c, FakeImportBatch& b) {
    if (b.status != "paused") return message_reply(422, "The import is not paused.");
    b.status = "processing";
    return data_reply(batch_json(area(c), b));
  });
  batch_route(cloud, "POST", "cancel", [](FakeCall& c, FakeImportBatch& b) {
    if (b.status != "processing" && b.status != "paused")
      return message_reply(422, "This import has already finished.");
    // What was created so far stays, and the undo route can remove it afterwards because it
    // refuses a running batch alone.
    b.status = "cancelled";
    return data_reply(batch_json(area(c), b));
  });

  sheet_route(cloud, "POST", "ai_match", [](FakeCall&, FakeImportSheet& sh) {
    // A suggestion only: the guess is returned and the sheet is not changed. The client saves it
    // through evaluate_model or the update route.
    Json mapping = guessed_mapping(sh.columns);
    Json header = Json::object();
    for (auto it = mapping.begin(); it != mapping.end(); ++it) header[it.key()] = it.value();
    return data_reply(Json{{"mapping", mapping},
                           {"header", std::move(header)},
                           {"line", Json::object()},
                           {"confidence", 0.9}});
  });
  sheet_route(cloud, "POST", "evaluate_model", [](FakeCall& c, FakeImportSheet& sh) {
    // A mapping in the body is tried in place of the saved one.
    const Json mapping =
        c.body.is_object() && c.body["mapping"].is_object() ? c.body["mapping"] : sh.mapping;
    Json missing = missing_fields(sh, mapping);
    sh.model_ok = missing.empty();
    // It is saved only if it covers all the fields. A failed trial keeps the earlier mapping but
    // marks the sheet as not good, which also takes a ready batch back to awaiting its mapping.
    if (sh.model_ok) sh.mapping = mapping;
    mark_ready(area(c), area(c).batches[sh.batch_id]);
    return data_reply(Json{{"ok", sh.model_ok},
                           {"missing", std::move(missing)},
                           {"rows", sh.rows.size()},
                           {"column_mapping", mapping},
                           {"arithmetic", nullptr},
                           {"evaluation", nullptr},
                           {"questions", Json::array()}});
  });
  sheet_route(cloud, "PUT", "", [](FakeCall& c, FakeImportSheet& sh) {
    if (!c.body.is_object()) return message_reply(422, "an object of fields is required");
    // A sheet of invoices holds the company's sales or its purchases.
    if (c.body.contains("confirmed_type") && c.body["confirmed_type"] != "sales" &&
        c.body["confirmed_type"] != "purchase")
      return message_reply(422, "confirmed_type must be sales or purchase");
    // The two names behave differently: "mapping" is stored unchecked and needs evaluate_model
    // before the batch can be ready, while "column_mapping" is checked on the spot. When both are
    // sent, the second is applied last and decides.
    if (c.body["mapping"].is_object()) {
      sh.mapping = c.body["mapping"];
      sh.model_ok = false;  // a changed mapping is checked again
    }
    // The wizard's Step 1 saves the column mapping it shows; one that names every field is good.
    if (c.body.contains("column_mapping") && c.body["column_mapping"].is_object()) {
      sh.mapping = c.body["column_mapping"];
      sh.model_ok = missing_fields(sh, sh.mapping).empty();
    }
    if (c.body.contains("skipped") && c.body["skipped"].is_boolean())
      sh.skipped = c.body["skipped"];
    if (c.body.contains("confirmed_type")) sh.confirmed_type = c.body["confirmed_type"];
    for (const char* k :
         {"field_overrides", "row_overrides", "added_invoices", "deleted_groups", "skipped_groups",
          "update_groups", "split_groups", "skipped_rows", "date_format", "ledger_column_map"})
      if (c.body.contains(k)) sh.edits[k] = c.body[k];
    // Run after the fields are in place, since both the mapping and the skipped flag decide
    // whether the batch is ready.
    mark_ready(area(c), area(c).batches[sh.batch_id]);
    return data_reply(
        Json{{"id", id_json(sh.id)}, {"mapping", sh.mapping}, {"model_ok", sh.model_ok}});
  });
  sheet_route(cloud, "GET", "failed_rows.csv", [](FakeCall& c, FakeImportSheet& sh) {
    std::string csv = "row,error\n";
    // Failures are recorded on the batch, so the file lists those of the whole batch whichever of
    // its sheets it is asked for.
    for (const auto& f : area(c).batches[sh.batch_id].failed)
      csv +=
          std::to_string(f["row"].get<std::size_t>()) + "," + f["error"].get<std::string>() + "\n";
    return Reply{.status = 200, .body = csv, .content_type = "text/csv"};
  });
}

// The company's books as the vouchers screens read them: the voucher register, the voucher
// books, the cost centres, a voucher's erasure check and erasure, a journal entry deleted and a
// payment taken off an invoice.
void install_ledger_books(FakeCloud& cloud) {
  // The register, narrowed as the cloud narrows it: by voucher book ("journal_id") and cost
  // centre ("cost_centre_id"), each a comma-separated list of ids.
  cloud.route("GET", "/api/v1/journal_vouchers", [](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    read_due(c.state);
    const auto among = [](const std::string& list, std::int64_t id) {
      // Walks the commas without building a list: for "3,5" it tests "3", moves to 2, tests "5",
      // moves to 4 and stops past the end. The min() turns "no further comma" into the end of the
      // text. A part that is no id equals none.
      for (std::size_t at = 0; at <= list.size();) {
        const auto comma = std::min(list.find(',', at), list.size());
        if (id_of(list.substr(at, comma - at)) == id) return true;
        at = comma + 1;
      }
      return false;
    };
    const std::string books = c.query_value("journal_id"),
                      centres = c.query_value("cost_centre_id");
    // One source record's vouchers: its class name and id go together.
    const std::string source_type = c.query_value("source_type");
    const auto source_id = id_of(c.query_value("source_id"));
    // Both halves are needed. A type alone or an id alone does not narrow the register, because
    // ids of different kinds of records may be the same.
    const bool by_source = !source_type.empty() && source_id && *source_id > 0;
    std::vector<Json> all;
    for (const auto& [id, v] : area(c).journal_vouchers) {
      if (!books.empty() && !among(books, row_value(v, "journal_id", std::int64_t{0}))) continue;
      if (by_source && (row_value(v, "source_type", "") != source_type ||
                        row_value(v, "source_id", std::int64_t{0}) != *source_id))
        continue;
      if (!centres.empty()) {
        // A voucher can belong to several centres and passes when one of them is in the list; one
        // without centres fails as soon as a centre is asked for.
        const Json held = row_value(v, "cost_centre_ids", Json::array());
        if (!std::ranges::any_of(held, [&](const Json& cc) {
              return cc.is_number_integer() && among(centres, cc.get<std::int64_t>());
            }))
          continue;
      }
      all.push_back(v);
    }
    Json reply = page_of(all, c);
    reply["facets"] = Json::object();
    return json_reply(200, reply);
  });
  // The voucher books, each with the count of its vouchers in the register.
  cloud.route("GET", "/api/v1/journals", [](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    auto& s = area(c);
    Json data = Json::array();
    // Walks the books from the highest id down, so the newest comes first. The count and the lock
    // flag are added to a copy and not stored, which keeps the count in step with the register.
    for (auto it = s.journals.rbegin(); it != s.journals.rend(); ++it) {
      Json j = it->second;
      std::int64_t held = 0;
      for (const auto& [vid, v] : s.journal_vouchers)
        held += row_value(v, "journal_id", std::int64_t{0}) == it->first ? 1 : 0;
      j["vouchers_count"] = held;
      if (!j.contains("is_locked")) j["is_locked"] = false;
      data.push_back(std::move(j));
    }
    return data_reply(data);
  });
  cloud.route("GET", "/api/v1/cost_centres", [](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    // A page of them, a hundred at most, with the count of all.
    return json_reply(200, page_of(area(c).cost_centres, c));
  });
  // Erasing a voucher's history: only a voucher already out of the books ("removed") goes, with
  // the vouchers of its erase group (its reversal); one the books still hold, or one a lock
  // keeps ("erase_refusal"), is refused with the reason.
  const auto erasure_of = [](FakeUploadsState& s, std::int64_t id) {
    // The voucher has to exist, which both routes check first: the [] lookup would otherwise add
    // an empty one.
    const Json& v = s.journal_vouchers[id];
    std::string refusal = row_value(v, "erase_refusal", "");
    // A lock's own reason is given before the general one, so a locked voucher reports its lock
    // even when it is still in the books.
    if (refusal.empty() && row_value(v, "status", "") != "removed")
      refusal = "Only a voucher that is out of the books can be erased. Delete its record first.";
    Json vouchers = Json::array();
    const std::string group = row_value(v, "erase_group", "");
    for (const auto& [other, w] : s.journal_vouchers)
      if (other == id || (!group.empty() && row_value(w, "erase_group", "") == group))
        vouchers.push_back({{"id", other},
                            {"number", row_value(w, "voucher_number", Json())},
                            {"kind", row_value(w, "voucher_type", Json())},
                            {"status", row_value(w, "status", Json())}});
    return Json{{"voucher_id", id},
                {"erasable", refusal.empty()},
                {"refusal", refusal.empty() ? Json() : Json(refusal)},
                {"vouchers", std::move(vouchers)}};
  };
  cloud.route("GET", "/api/v1/journal_vouchers/:id/erasure", [erasure_of](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    auto id = id_of(c.params["id"]);
    auto& s = area(c);
    if (!id || !s.journal_vouchers.contains(*id)) return not_found();
    return data_reply(erasure_of(s, *id));
  });
  cloud.route("DELETE", "/api/v1/journal_vouchers/:id/erasure", [erasure_of](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    auto id = id_of(c.params["id"]);
    auto& s = area(c);
    if (!id || !s.journal_vouchers.contains(*id)) return not_found();
    // The same check as the preview, made again at the moment of erasing, because the voucher may
    // have changed since the client looked. It is a copy, so its list can be walked while the
    // entries are erased.
    const Json check = erasure_of(s, *id);
    if (!check["erasable"].get<bool>())
      return message_reply(422, check["refusal"].get<std::string>());
    Json gone = Json::array();
    for (const auto& v : check["vouchers"]) {
      s.journal_vouchers.erase(v["id"].get<std::int64_t>());
      gone.push_back(v["id"]);
    }
    return json_reply(200, Json{{"message", "The voucher was erased."},
                                {"data", {{"vouchers", std::move(gone)}}}});
  });
  // A journal entry deleted: its postings are reversed, and its voucher (the register's row of
  // that id, or the one whose source it is) is out of the books, there to be erased.
  cloud.route("DELETE", "/api/v1/journal_entries/:id", [](FakeCall& c) {
    if (!authorised(c)) return unauthenticated();
    auto id = id_of(c.params["id"]);
    auto& s = area(c);
    if (!id) return not_found();
    bool found = false;
    // Goes through the whole register without stopping at the first match, so further vouchers of
    // the same entry are marked too. They stay in the register as "removed", the status the
    // erasure route asks for.
    for (auto& [vid, v] : s.journal_vouchers)
      if (vid == *id || (row_value(v, "source_type", "") == "JournalEntry" &&
                         row_value(v, "source_id", std::int64_t{0}) == *id)) {
        v["status"] = "removed";
        found = true;
      }
    if (!found) return not_found();
    return json_reply(200, Json{{"message", "The journal entry was deleted."}});
  });
  for (const char* coll : {"sales_invoices", "purchase_invoices"}) {
    const std::string name = coll;
    cloud.route("DELETE", "/api/v1/" + name + "/:id/destroy_payment/:payment", [name](FakeCall& c) {
      if (!authorised(c)) return unauthenticated();
      auto id = id_of(c.params["id"]);
      auto payment = id_of(c.params["payment"]);
      auto& recs = area(c).records[name];
      if (!id || !payment || !recs.contains(*id)) return not_found();
      Json& payments = recs[*id]["invoice_payments"];
      for (auto it = payments.begin(); it != payments.end(); ++it)
        if (row_value(*it, "id", std::int64_t{0}) == *payment) {
          // The iterator is no longer valid after the erase, so the handler returns at once. The
          // reply carries the record with the payments that remain.
          payments.erase(it);
          return json_reply(200,
                            Json{{"message", "The payment was removed."}, {"data", recs[*id]}});
        }
      return not_found();
    });
  }
}

}  // namespace

// The order of the calls matters where a fixed path and an ":id" pattern have the same number of
// segments: the fixed one has to be added first to be reached.
void install_uploads_routes(FakeCloud& cloud) {
  install_ledger_books(cloud);
  install_documents(cloud);
  install_books(cloud);  // before the upload's own ":id" routes of the same length
  install_reviews(cloud);
  install_records(cloud);
  install_parties_and_masters(cloud);
  install_bulk_import(cloud);
}

void use_fake_storage(FakeCloud& cloud, const std::string& storage_url) {
  // Sets the address in the raw state without seeding it; the first request does that later and
  // leaves the address alone.
  cloud.with_state(
      [&](FakeCloudState& st) { st.area<FakeUploadsState>().storage_url = storage_url; });
}

std::pair<std::string, std::string> add_fake_import_batch(
    FakeCloud& cloud, std::vector<std::string> columns,
    std::vector<std::vector<std::string>> rows) {
  return cloud.with_state([&](FakeCloudState& st) {
    auto& s = st.area<FakeUploadsState>();
    FakeImportBatch b;
    // The batch and its sheet refer to each other: the batch lists the sheet's id and the sheet
    // holds the batch's. Routes follow both links, so the two have to be stored together.
    b.id = "imp-" + std::to_string(st.new_id());
    FakeImportSheet sh;
    sh.id = std::to_string(st.new_id());
    sh.batch_id = b.id;
    sh.columns = std::move(columns);
    sh.rows = std::move(rows);
    b.sheet_ids.push_back(sh.id);
    // Copied before the moves below, after which the local batch and sheet can no longer be read
    // for their ids.
    auto ids = std::make_pair(b.id, sh.id);
    s.sheets[sh.id] = std::move(sh);
    s.batches[b.id] = std::move(b);
    return ids;
  });
}

FakeUploadsState& seeded_uploads(FakeCloudState& state) {
  // For callers that hold the state and not a request. Using this before adding their own parties
  // or accounts keeps the seeding from overwriting them later.
  auto& s = state.area<FakeUploadsState>();
  seed(s);
  return s;
}

void add_fake_record(FakeCloud& cloud, const std::string& collection, Json record) {
  cloud.with_state([&](FakeCloudState& st) {
    auto& s = st.area<FakeUploadsState>();
    seed(s);
    // Read before the record is moved. An existing record with the same id in the collection is
    // replaced, and a record without an id is stored under 0, so give each its own.
    const std::int64_t id = row_value(record, "id", std::int64_t{0});
    s.records[collection][id] = std::move(record);
    return 0;
  });
}

FakeUploadsState fake_uploads_state(FakeCloud& cloud) {
  return cloud.with_state([](FakeCloudState& st) {
    // Uploads that are due are read first, so the snapshot agrees with what a request at this
    // moment would show. It is a copy: changing it does not change the cloud.
    read_due(st);
    return st.area<FakeUploadsState>();
  });
}

std::vector<Json> take_upload_live_events(FakeCloud& cloud) {
  return cloud.with_state([](FakeCloudState& st) {
    if (st.wall_clock) {
      const auto real = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
      // With the wall clock on, real time moves the fake clock forward but not back, so a clock
      // that a test has advanced past the present keeps its lead.
      st.now = std::max<std::int64_t>(st.now, real);
    }
    // Reading comes before the list is taken, so files that have just become due have their frames
    // in this batch and not in the next.
    read_due(st);
    auto& s = st.area<FakeUploadsState>();
    // Each frame is handed out once. The clear() is needed because a moved-from vector is valid
    // but not guaranteed to be empty.
    std::vector<Json> out = std::move(s.live_events);
    s.live_events.clear();
    return out;
  });
}

}  // namespace qx::testing
