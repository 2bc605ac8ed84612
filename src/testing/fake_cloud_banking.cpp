// The banking endpoints of the fake cloud (see fake_cloud_banking.hpp).
#include "testing/fake_cloud_banking.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>
#include <set>

#include "testing/fake_cloud_agent.hpp"
#include "testing/fake_cloud_reconciliation.hpp"
#include "testing/fake_cloud_statement_progress.hpp"
#include "testing/fake_cloud_uploads.hpp"
#include "testing/fake_storage.hpp"
#include "testing/row_value.hpp"

namespace qx::testing {
namespace {

// Answers the banking calls of an in-memory HTTP service, holding each company's accounts,
// statements, lines, rules and ledgers as JSON rows in one FakeBankingState. A request goes
// through scoped, which picks the company and seeds it on first use, then for most single records
// through on_record, which finds the row, and then to a handler; reconciliation work is passed on
// to the recon functions. Imported files enter through absorb_uploads, wait for review, and join
// an account when approved. Account figures are derived from statements and lines by
// refresh_account. The shared routes must be installed last.
constexpr std::string_view kStorageUpload = "/storage/statements";
// The trailing slash is needed: download_url appends the token straight to this text, and the
// download route appends ":token" to it in the same way.
constexpr std::string_view kStorageDownload = "/storage/files/";

ScriptedReply unauthenticated() { return message_reply(401, "Access token is invalid or expired"); }
ScriptedReply not_found() { return json_reply(404, {{"error", "Not found"}}); }
// The text goes out under both "error" and "message", so a client that reads either key finds the
// reason.
ScriptedReply refused(const std::string& message) {
  return json_reply(422, {{"error", message}, {"message", message}});
}

// Answers the company a request acts for, or nothing both when the bearer token has no user and
// when the x-company-id header names no company of that user. scoped answers 401 in both cases.
// The header is compared as text with the decimal id, so "7" finds company 7 but "07" does not.
std::optional<std::int64_t> company_of(FakeCall& c) {
  FakeUser* user = c.state.bearer_user(c.request);
  if (!user) return std::nullopt;
  const std::string company = c.request.header("x-company-id");
  for (std::int64_t id : user->company_ids)
    if (std::to_string(id) == company) return id;
  return std::nullopt;
}

// Links are built on the Host header of the request itself, so they lead back to whatever address
// and port the client used.
std::string origin(const FakeCall& c) { return "http://" + c.request.header("host"); }

// One counter serves every company and every kind of row, so an account, a statement and a line
// never share an id drawn here. Ids only grow, which lets match_account treat the lowest id as the
// oldest account.
std::int64_t new_id(FakeBankingState& st) { return st.next_id++; }

// account_row: a bank account as the list and the single read answer it.
Json account_row(std::int64_t id, const std::string& bank, const std::string& number,
                 bool archived) {
  // The count and closing figures start at zero and are filled in by refresh_account. The status
  // and archived_at must agree: code here tests archived_at for null to tell whether an account is
  // active, while status is what a client reads. A new active account starts with a saved
  // statement password, an archived one without.
  return {{"id", id},
          {"slug", "acct-" + std::to_string(id)},
          {"bank_name", bank},
          {"account_name", nullptr},
          {"account_number", number},
          {"branch", "Fort, Mumbai"},
          {"ifsc", "HDFC0000123"},
          {"swift", nullptr},
          {"account_type", "Current"},
          {"account_holder_name", "Acme Traders"},
          {"is_primary", false},
          {"account_id", nullptr},
          {"bank_ledger_name", nullptr},
          {"status", archived ? "archived" : "active"},
          {"archived_at", archived ? Json("2026-03-31T10:00:00Z") : Json(nullptr)},
          {"closing_balance", 0},
          {"opening_balance", 0},
          {"last_transaction_date", nullptr},
          {"bank_transactions_count", 0},
          {"open_items_count", 0},
          {"statements_count", 0},
          {"statement_password_saved", !archived},
          {"updated_at", "2026-04-01T10:00:00Z"}};
}

// statement_account: the account object of a statement, read from the kept account or, for a
// file read into an account not kept yet, from what the reader found.
Json statement_account(const FakeBankingCompany& co, const Json& bank_detail_id, Json read) {
  // A kept account wins over anything passed in read. The number must have at least four
  // characters, because last4 is cut at size() - 4 and a shorter one would make substr throw; for
  // "50100012345678" the result is "5678".
  for (const auto& a : co.accounts)
    if (!bank_detail_id.is_null() && a["id"] == bank_detail_id)
      return {{"bank_detail_id", a["id"]},
              {"bank_name", a["bank_name"]},
              {"last4", a["account_number"].get<std::string>().substr(
                            a["account_number"].get<std::string>().size() - 4)},
              {"account_number", a["account_number"]},
              {"ifsc", a["ifsc"]},
              {"branch", a["branch"]},
              {"account_type", a["account_type"]},
              {"account_holder_name", a["account_holder_name"]},
              {"currency", "INR"},
              {"resolution", "existing"},
              {"pinned", false},
              {"mismatch", false},
              {"selected", true}};
  // With no kept account, whatever the reader found stays and only the resolution members are
  // added. An empty object is allowed and gives an account with a null bank_detail_id and no
  // number, which is the form a statement has before its file is read.
  read["bank_detail_id"] = nullptr;
  read["resolution"] = "new";
  read["pinned"] = false;
  read["mismatch"] = false;
  read["selected"] = true;
  return read;
}

// statement_row: a statement as the list item the screens read (details keys included).
Json statement_row(std::int64_t id, std::int64_t upload, const std::string& file,
                   const std::string& status, Json account) {
  // Copied out before account is moved into the row below. The row's own bank_detail_id and the
  // one inside account must stay equal: filters, tallies and account deletion read the outer one,
  // while clients see only the inner one.
  const Json bank = account["bank_detail_id"];
  // Some members follow from the status: only "failed" gets a failure_reason and only "duplicate"
  // gets a duplicate_of. The closing balance starts equal to the opening one, which gives
  // add_lines a number to run on from when the statement has no lines yet.
  return {
      {"id", id},
      {"vasp_upload_id", upload},
      {"account_index", 0},
      {"file_name", file},
      {"status", status},
      {"bank_detail_id", bank},
      {"failure_reason", status == "failed" ? Json("This file could not be read.") : Json(nullptr)},
      {"attention_reasons", Json::array()},
      {"gap_months_before", Json::array()},
      {"duplicate_of", status == "duplicate"
                           ? Json{{"reason", "same_file"}, {"file_name", "april.pdf"}}
                           : Json(nullptr)},
      {"account", std::move(account)},
      {"period", {{"start", "2026-04-01"}, {"end", "2026-04-30"}, {"source", nullptr}}},
      {"lines_count", 0},
      {"credits", {{"amount", 0}, {"count", 0}}},
      {"debits", {{"amount", 0}, {"count", 0}}},
      {"opening_balance", 100000.0},
      {"closing_balance", 100000.0},
      {"progress", nullptr},
      {"parsing_progress", nullptr},
      {"approval", {{"in_progress", false}, {"error", nullptr}}},
      {"deletion", {{"in_progress", false}, {"error", nullptr}}},
      {"uploaded_at", "2026-05-02T09:30:00Z"},
      {"uploaded_by", {{"name", "Asha Rao"}}},
      {"source", "vasp_uploads"},
      {"approved_at", nullptr},
      {"reconciliation_started_at", nullptr},
      {"warnings", Json::array()},
      {"details_missing", Json::array()},
      {"excluded_lines_count", 0},
      {"edited_lines_count", 0},
      {"added_lines_count", 0},
      {"siblings", Json::array()},
      {"has_file", false}};
}

// add_lines: statement lines as the review reads them, which are also the account's bank lines
// (reconciliation entries) once the statement is in the books; each comes after the lines the
// statement already has (its balance runs on from their last), and the statement's figures
// follow.
void add_lines(FakeBankingState& st, FakeBankingCompany& co, Json& statement, int count,
               const std::string& line_status) {
  // The figures are read as numbers, so the statement's closing_balance must not be null here:
  // get<double> throws on null. Starting from the stored totals is what lets several calls add to
  // the same statement.
  double balance = statement["closing_balance"].get<double>();
  double in = statement["credits"]["amount"].get<double>();
  double out = statement["debits"]["amount"].get<double>();
  int credits = statement["credits"]["count"].get<int>();
  int debits = statement["debits"]["count"].get<int>();
  // Odd lines are credits and even ones debits, each 12500 times its place. Three lines on an
  // opening of 100000 give 112500, 87500 and 125000, with 50000 in over two credits and 25000 out
  // over one debit. The place restarts at 1 on each call, so a call with count 1 gives a credit of
  // 12500 dated the 2nd.
  for (int n = 1; n <= count; ++n) {
    const bool credit = n % 2 == 1;
    const double amount = 12500.0 * n;
    balance += credit ? amount : -amount;
    (credit ? in : out) += amount;
    ++(credit ? credits : debits);
    // Every other day of April from the 2nd, two digits each, round again after the 28th.
    const int of_month = (n * 2 - 1) % 28 + 1;
    const std::string day =
        "2026-04-" + std::string(of_month < 10 ? "0" : "") + std::to_string(of_month);
    co.lines.push_back(
        {{"id", new_id(st)},
         {"bank_detail_id", statement["bank_detail_id"]},
         {"bank_statement_id", statement["id"]},
         {"date", day},
         {"transaction_date", day},
         {"value_date", day},
         {"description", (credit ? "NEFT from customer " : "UPI to supplier ") + std::to_string(n)},
         {"reference", "UTR" + std::to_string(4400 + n)},
         {"amount", amount},
         {"debit", credit ? 0.0 : amount},
         {"credit", credit ? amount : 0.0},
         {"balance", balance},
         {"transaction_type", credit ? "credit" : "debit"},
         {"excluded", false},
         {"edited", false},
         {"reconciliation_status", line_status}});
  }
  // Written once after the loop from the running totals, so the statement's count, sums and
  // closing balance match the balance on the last line pushed.
  statement["lines_count"] = credits + debits;
  statement["credits"] = {{"amount", in}, {"count", credits}};
  statement["debits"] = {{"amount", out}, {"count", debits}};
  statement["closing_balance"] = balance;
}

// rework_figures: a statement's count, money in and out and closing balance, and each line's
// balance after it, from its lines as they stand (after a line was given another amount or side).
void rework_figures(FakeBankingCompany& co, Json& statement) {
  // Starts over from opening_balance, ignoring the old totals, and walks the lines in stored
  // order, so co.lines must hold a statement's lines oldest first. The opening balance and both
  // sides of each line must be numbers.
  double balance = statement["opening_balance"].get<double>(), in = 0, out = 0;
  int credits = 0, debits = 0;
  for (auto& l : co.lines) {
    if (l["bank_statement_id"] != statement["id"]) continue;
    const double credit = l["credit"].get<double>(), debit = l["debit"].get<double>();
    balance += credit - debit;
    in += credit, credits += credit > 0;
    out += debit, debits += debit > 0;
    l["balance"] = balance;
  }
  // The count is credits plus debits, so a line with zero on both sides is left out of it, though
  // it still receives a balance.
  statement["lines_count"] = credits + debits;
  statement["credits"] = {{"amount", in}, {"count", credits}};
  statement["debits"] = {{"amount", out}, {"count", debits}};
  statement["closing_balance"] = balance;
}

// refresh_account: an account's figures from its statements in the books and their lines.
void refresh_account(FakeBankingCompany& co, Json& account) {
  // Everything is computed afresh, so repeated calls give the same result and nothing has to be
  // adjusted when a statement is dropped. With no approved statement the closing balance is 0 and
  // the last date null.
  int statements = 0;
  LineTally lines;
  Json last = nullptr;
  double closing = 0;
  for (const auto& s : co.statements) {
    // Two tests apply in turn: in_books decides whose lines are tallied, while approved further
    // decides which statements are counted and may set the closing balance and last date.
    if (s["bank_detail_id"] != account["id"] || !in_books(s["status"])) continue;
    const LineTally t = statement_tally(co, s);
    lines.lines += t.lines, lines.reconciled += t.reconciled;
    if (!approved(s["status"])) continue;
    ++statements;
    // Each approved statement overwrites the one before, so the last one in stored order decides,
    // not the one with the latest period.
    closing = row_value(s, "closing_balance", 0.0);
    if (s.contains("period")) last = row_value(s["period"], "end", Json());
  }
  account["statements_count"] = statements;
  account["bank_transactions_count"] = lines.lines;
  account["open_items_count"] = lines.open();
  account["closing_balance"] = closing;
  account["last_transaction_date"] = last;
}

void seed_company(FakeBankingState& st, FakeVoucherSeries& series, FakeBankingCompany& co) {
  // The flag is set before any row is made, so a company is filled once and its samples come back
  // neither on later requests nor after a test has deleted them.
  if (co.seeded) return;
  co.seeded = true;
  // Returns the id rather than a reference to the row, because the next push_back may move the
  // accounts in memory.
  auto account = [&](const std::string& bank, const std::string& number, bool archived) {
    const std::int64_t id = new_id(st);
    co.accounts.push_back(account_row(id, bank, number, archived));
    return id;
  };
  const std::int64_t main = account("HDFC Bank", "50100012345678", false);
  account("ICICI Bank", "000401234567", false);
  account("State Bank of India", "30012345678", true);
  // A sample's counts and figures are what its lines give. A file not read yet, or one that
  // could not be read, has no lines and no figures. One read and not in the books (waiting for
  // review, or turned away as a copy) has the three lines it was read with. The ready one has a
  // line in each reconciliation state (below); the others in the books are of months without a
  // transaction (no lines, closing where they opened), so the account's bank lines stay the
  // ready statement's.
  for (const auto& status : kFakeStatementStatuses) {
    const std::int64_t id = new_id(st);
    co.statements.push_back(statement_row(id, new_id(st), status + ".pdf", status,
                                          statement_account(co, main, Json::object())));
    // Refers to the element just pushed and is used only within this round, as the next push_back
    // can move the vector's contents.
    Json& row = co.statements.back();
    // The nulls replace the 100000 that statement_row puts in. After this the row can't go through
    // add_lines, which needs a numeric closing balance.
    if (status == "processing" || status == "locked" || status == "failed") {
      row["period"] = {{"start", nullptr}, {"end", nullptr}, {"source", nullptr}};
      row["opening_balance"] = row["closing_balance"] = nullptr;
    } else if (status == "pending_review" || status == "duplicate") {
      add_lines(st, co, row, 3, "awaiting_matching");
    }
  }
  // Taken by position: the seventh row belongs to the seventh entry of kFakeStatementStatuses.
  // Reordering that list, or pushing a statement before the loop above, would give these lines to
  // another sample.
  Json& ready = co.statements[6];  // the ready one
  ready["approved_at"] = "2026-05-03T11:00:00Z";
  int n = 0;
  for (const auto& status : recon::kSeedStates) {
    ++n;
    // Called with count 1 for each state, so every line starts as the same credit of 12500 and
    // gets its own date here and its own details from seed_line.
    add_lines(st, co, ready, 1, status);
    Json& line = co.lines.back();
    // The day is one digit after a fixed zero, so the dates hold for up to nine states: the third
    // line becomes "2026-04-03".
    line["date"] = line["transaction_date"] = "2026-04-0" + std::to_string(n);
    recon::seed_line(st, series, co, line);
  }
  rework_figures(co, ready);  // each state's line has its own amount and side
  co.runs.push_back({{"id", new_id(st)}, {"bank_detail_id", main}, {"status", "completed"}});
  co.ledgers.push_back({{"id", new_id(st)},
                        {"name", "HDFC Bank"},
                        {"account_type", "bank"},
                        {"account_group", "Bank Accounts"},
                        {"is_active", true},
                        {"children", Json::array()}});
  co.ledgers.push_back({{"id", new_id(st)},
                        {"name", "Bank Charges"},
                        {"account_type", "expense"},
                        {"account_group", "Indirect Expenses"},
                        {"is_active", true},
                        {"children", Json::array()}});
  recon::seed_rules(st, co);
  co.setting = {{"amount_tolerance", 0.01},
                {"date_tolerance_days", 2},
                {"fuzzy_ambiguity_gap", 0.05},
                {"fuzzy_match_threshold", 0.8},
                {"auto_accept_threshold", 0.9}};
  // Comes last because it reads the statements and lines made above, whose figures are settled
  // only after rework_figures.
  for (auto& a : co.accounts) refresh_account(co, a);
}

// Declared ahead because absorb_uploads uses both, while their definitions stand further down with
// the other account matching helpers.
std::string last_four_digits(const std::string& n);
const Json* match_account(const FakeBankingCompany& co, const std::string& number,
                          const std::string& ifsc);

// utc_instant: seconds since 1970 as the service's instant text ("2026-12-18T00:15:56Z").
std::string utc_instant(std::int64_t seconds) {
  // gmtime_r fills a local tm instead of shared storage. The text takes 20 characters plus the end
  // mark, so 32 bytes are enough. Its fixed width makes instants sort as text, and
  // statement_coverage cuts the year and month from its first seven characters.
  const std::time_t at = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&at, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// statement_view: a statement as the service writes it out, without what the fake keeps on the
// row for itself (the stored file, when its read is due, the account it is filed under).
Json statement_view(Json row) {
  // The row comes in by value, so these keys leave the copy and not the stored statement. A client
  // still finds the account through account.bank_detail_id. Apply this after any filtering on
  // bank_detail_id, since the outer key is gone afterwards.
  for (const char* own :
       {"has_file", "s3_key", "file_url", "ready_at", "page_count", "bank_detail_id"})
    row.erase(own);
  return row;
}

// line_view: a statement line as the review reads it; the line's place in the account and its
// reconciliation are the reconciliation lines' (entry_view), not the statement's.
Json line_view(const Json& line) {
  // Works from a list of allowed keys, so a new member on a line stays hidden from the review
  // until it is added here. A key the line lacks is left out, not sent as null.
  Json out = Json::object();
  for (const char* key :
       {"id", "transaction_date", "value_date", "description", "reference", "debit", "credit",
        "balance", "excluded", "origin", "edited", "original_values", "already_imported",
        "chain_break", "date_out_of_order", "outside_period"})
    if (line.contains(key)) out[key] = line[key];
  return out;
}

// statement_bytes: an imported file's bytes by its storage key, from the banking storage or the
// object store the uploads area posts to.
std::optional<std::string> statement_bytes(const FakeBankingState& st, const std::string& key) {
  // Nothing found is an ordinary result: absorb_uploads then gives the statement sample lines
  // instead of failing it.
  if (key.empty()) return std::nullopt;
  if (const auto it = st.stored_files.find(key); it != st.stored_files.end())
    return it->second.bytes;
  // object_store is empty until read_statement_files_from sets it, and calling an empty
  // std::function throws, so it is tested first.
  if (st.object_store) return st.object_store(key);
  return std::nullopt;
}

// add_statement_lines: the lines, oldest first, as lines of the account's statement, each with
// the balance after it counted from the opening balance; the statement's count, money in and
// money out from them. Answers the balance after the last line.
double add_statement_lines(FakeBankingState& st, FakeBankingCompany& co, const Json& account_id,
                           Json& statement, const std::vector<FakeBankLineSeed>& lines,
                           double opening) {
  // Unlike add_lines, this overwrites the statement's totals instead of adding to them, and it
  // leaves closing_balance to the caller. With an opening of 1000, a credit of 500 and a debit of
  // 200, the lines carry 1500 and 1300, and 1300 is returned.
  double balance = opening, in = 0, out = 0;
  int credits = 0, debits = 0;
  for (const auto& l : lines) {
    balance += l.credit ? l.amount : -l.amount;
    (l.credit ? in : out) += l.amount;
    ++(l.credit ? credits : debits);
    co.lines.push_back({{"id", new_id(st)},
                        {"bank_detail_id", account_id},
                        {"bank_statement_id", statement["id"]},
                        {"date", l.date},
                        {"transaction_date", l.date},
                        {"value_date", l.date},
                        {"description", l.description},
                        {"reference", l.reference},
                        {"amount", l.amount},
                        {"debit", l.credit ? 0.0 : l.amount},
                        {"credit", l.credit ? l.amount : 0.0},
                        {"balance", balance},
                        {"transaction_type", l.credit ? "credit" : "debit"},
                        {"excluded", false},
                        {"edited", false},
                        {"reconciliation_status", "awaiting_matching"}});
  }
  statement["lines_count"] = lines.size();
  statement["credits"] = {{"amount", in}, {"count", credits}};
  statement["debits"] = {{"amount", out}, {"count", debits}};
  return balance;
}

// add_sheet_lines: a statement sheet's lines as the statement's lines, its figures and period
// from them (the period taken from the first and last line dates).
void add_sheet_lines(FakeBankingState& st, FakeBankingCompany& co, Json& statement,
                     const FakeStatementSheet& sheet) {
  // Without an opening balance the lines still get running balances, counted from 0, but the
  // statement's opening and closing stay null and are named in details_missing. A lone credit of
  // 500 then shows a line balance of 500 under an unknown closing.
  const double opening = sheet.opening_balance.value_or(0.0);
  // Each line is filed under the statement's outer bank_detail_id, so the caller must have set
  // that key before this runs.
  const Json account_id = statement["bank_detail_id"];
  const double balance = add_statement_lines(st, co, account_id, statement, sheet.lines, opening);
  statement["opening_balance"] = sheet.opening_balance ? Json(opening) : Json(nullptr);
  statement["closing_balance"] = sheet.opening_balance ? Json(balance) : Json(nullptr);
  if (!sheet.opening_balance) {
    statement["details_missing"] = Json::array({"opening_balance", "closing_balance"});
  }
  // front and back may not be called on an empty vector, so a sheet with a header and no lines
  // gets a null period. The dates are the first and last as listed, not the smallest and largest.
  if (sheet.lines.empty())
    statement["period"] = {{"start", nullptr}, {"end", nullptr}, {"source", nullptr}};
  else
    statement["period"] = {{"start", sheet.lines.front().date},
                           {"end", sheet.lines.back().date},
                           {"source", "transactions"}};
}

// absorb_uploads: statement files registered through the uploads area become statements of
// the company, read a few seconds (fake clock) after registration into one account with its lines:
// the account the import was for, else a new one the reader found.
void absorb_uploads(FakeCall& c, FakeBankingCompany& co) {
  // Works in two passes: first every new statement upload becomes a "processing" row, then each
  // row whose time has come is read. The list, the single read and the file verdict call it, so no
  // timer is needed; the reading happens at the first such request after the fake clock passes
  // ready_at.
  auto& st = c.state.area<FakeBankingState>();
  auto& uploads = c.state.area<FakeUploadsState>();
  for (const auto& [id, u] : uploads.uploads) {
    if (row_value(u.item, "document_intent", "") != "bank_statement" || st.absorbed.contains(id))
      continue;
    // Remembered apart from the statements, so an upload whose statement was discarded is not
    // turned into a new one on the next request.
    st.absorbed.insert(id);
    // Null when the import named no account. The row then starts with a bare account object whose
    // bank_detail_id is null, which the second pass takes as a request to find the account.
    const Json expected = row_value(u.item, "expected_bank_detail_id", Json());
    Json row = statement_row(new_id(st), id, row_value(u.item, "name", "statement.pdf"),
                             "processing", statement_account(co, expected, Json::object()));
    // The key is kept on the row because the second pass looks up the file's bytes by it, and the
    // download route needs it as well.
    row["s3_key"] = row_value(u.item, "s3_key", "");
    row["has_file"] = true;
    // The uploads area stored the file in its own object store; its link serves the original.
    if (!uploads.storage_url.empty())
      row["file_url"] = uploads.storage_url + row["s3_key"].get<std::string>();
    // Read a few seconds after it was registered (the uploads area marks its own read time).
    row["ready_at"] = u.ready_at - kFakeReadSeconds + kFakeStatementReadSeconds;
    row["page_count"] = row_value(u.item, "page_count", Json());
    // Who sent it and when: the importing user, at the registration (the uploads area's clock).
    const std::int64_t registered = u.ready_at - kFakeReadSeconds;
    row["uploaded_at"] = utc_instant(registered);
    const FakeUser* sender = c.state.user_by_email(u.uploader);
    row["uploaded_by"] = sender ? Json{{"name", sender->full_name}} : Json(nullptr);
    co.statements.push_back(std::move(row));
  }
  for (auto& s : co.statements) {
    // Rows without ready_at stay in "processing": the seeded sample and the statements made by
    // this area's own POST /vasp_uploads have none. A row is due as soon as the clock equals
    // ready_at.
    if (s["status"] != "processing" || !s.contains("ready_at") || s["ready_at"] > c.state.now)
      continue;
    // Both changes together keep a row from being read twice, which would add its lines a second
    // time.
    s.erase("ready_at");
    s["status"] = "pending_review";
    // Stays empty both when no bytes are found and when they are not a sheet read_statement_sheet
    // accepts. Either way the statement goes to review with sample lines.
    std::optional<FakeStatementSheet> sheet;
    if (const auto bytes = statement_bytes(st, row_value(s, "s3_key", "")))
      sheet = read_statement_sheet(*bytes);
    if (sheet && s["account"]["bank_detail_id"].is_null()) {
      // The account the sheet names: a kept one with that number, else a new one.
      const Json* kept = match_account(co, sheet->account_number, "");
      s["account"] = statement_account(co, kept ? (*kept)["id"] : Json(nullptr),
                                       {{"bank_name", nullptr},
                                        {"last4", last_four_digits(sheet->account_number)},
                                        {"account_number", sheet->account_number},
                                        {"ifsc", nullptr},
                                        {"branch", nullptr},
                                        {"account_type", nullptr},
                                        {"account_holder_name", nullptr},
                                        {"currency", "INR"}});
      // Must precede add_sheet_lines, which files the new lines under this outer key.
      s["bank_detail_id"] = s["account"]["bank_detail_id"];
    } else if (s["account"]["bank_detail_id"].is_null()) {
      s["account"] = statement_account(co, nullptr,
                                       {{"bank_name", "Axis Bank"},
                                        {"last4", "7788"},
                                        {"account_number", "917020047117788"},
                                        {"ifsc", "UTIB0000456"},
                                        {"branch", "Andheri East"},
                                        {"account_type", "Current"},
                                        {"account_holder_name", "Acme Traders"},
                                        {"currency", "INR"}});
    }
    // A sheet gives its own lines and figures. Otherwise six sample lines run on from 100000:
    // 112500 in over three credits, 150000 out over three debits, closing at 62500.
    if (sheet)
      add_sheet_lines(st, co, s, *sheet);
    else
      add_lines(st, co, s, 6, "awaiting_matching");
  }
}

// The books behind the sample lines: the sales invoices they are matched to or offered, kept
// with the books' other records so their show route answers them, and the banking ledgers in
// the one chart of accounts (a name already there is the same ledger).
void seed_books_documents(FakeCloudState& state, const FakeBankingCompany& co) {
  // Needs co.ledgers and co.lines already filled, since it copies from them. Nothing is replaced:
  // a ledger whose name is known and an invoice whose id is present are both left as they are, so
  // a second call adds nothing for the same data.
  auto& books = seeded_uploads(state);
  for (const auto& ledger : co.ledgers) {
    const bool known = std::any_of(books.accounts.begin(), books.accounts.end(),
                                   [&](const Json& a) { return a["name"] == ledger["name"]; });
    if (!known)
      books.accounts.push_back({{"id", ledger["id"]},
                                {"name", ledger["name"]},
                                {"account_group", "expense"},
                                {"account_type", row_value(ledger, "account_type", "")},
                                {"parent_id", nullptr},
                                {"is_active", true}});
  }
  auto& invoices = books.records["sales_invoices"];
  for (const auto& line : co.lines)
    for (const auto& doc : row_value(line, "candidates", Json::array())) {
      if (row_value(doc, "record_type", "") != "SalesInvoice") continue;
      const auto id = row_value(doc, "record_id", std::int64_t{0});
      // Several lines may offer the same invoice; the first one seen makes the record and the rest
      // are passed over.
      if (invoices.contains(id)) continue;
      const Json amount = row_value(doc, "amount", Json(0));
      invoices[id] = {{"id", id},
                      {"invoice_number", row_value(doc, "record_number", "")},
                      {"issued_date", row_value(doc, "document_date", "")},
                      {"client_name", row_value(doc, "party_name", "")},
                      {"status", "sent"},
                      {"invoice_amount", amount},
                      {"total_amount", amount},
                      {"balance_due", amount},
                      {"notes", "Thank you for your business."},
                      {"attachments", Json::array()},
                      {"line_items", Json::array({{{"item_name", "Goods supplied"},
                                                   {"quantity", 1},
                                                   {"unit_price", amount},
                                                   {"amount", amount},
                                                   {"account_name", "Sales"}}})}};
    }
}

// seeded_company: a company's banking state, seeded with its sample data on first use.
FakeBankingCompany& seeded_company(FakeCloudState& state, std::int64_t company) {
  auto& st = state.area<FakeBankingState>();
  // operator[] makes an empty company on first access. If its seeded flag was already set, by
  // no_banking_samples or seed_bank_account, the samples are skipped and the state is answered as
  // it stands.
  auto& co = st.companies[company];
  if (!co.seeded) {
    seed_company(st, state.area<FakeVoucherSeries>(), co);
    seed_books_documents(state, co);
  }
  return co;
}

FakeBankingCompany& company_state(FakeCall& c, std::int64_t company) {
  return seeded_company(c.state, company);
}

// The id is compared through its JSON text, so the number 12 matches "12", while an id stored as a
// string would carry quotes and not match. A slug such as "acct-12" finds the row too. The pointer
// leads into rows and ends when that vector grows or loses elements.
Json* find_by(std::vector<Json>& rows, const std::string& id) {
  for (auto& r : rows)
    if (r["id"].dump() == id || (r.contains("slug") && r["slug"] == id)) return &r;
  return nullptr;
}

// filtered: the rows whose members equal every given filter (a comma list for "ids"
// filters), then one page of them with the list's meta.
ScriptedReply page_of(const FakeCall& c, const std::vector<Json>& rows,
                      const std::vector<std::string>& filters) {
  std::vector<Json> kept;
  for (const auto& r : rows) {
    bool keep = true;
    for (const auto& f : filters) {
      const std::string want = c.query_value(f);
      // An absent or empty filter lets every row through, and so does a filter on a member the row
      // doesn't have.
      if (want.empty() || !r.contains(f)) continue;
      const std::string have = r[f].is_string() ? r[f].get<std::string>() : r[f].dump();
      bool any = false;
      // Cuts the wanted value at commas and looks for one whole piece equal to the row's text:
      // "12,15" accepts 15 but not 1. When no comma is left, find gives npos, min turns that into
      // the end, and the next start lies past the size, which ends the loop.
      for (std::size_t at = 0; at <= want.size();) {
        const std::size_t comma = std::min(want.find(',', at), want.size());
        any = any || want.substr(at, comma - at) == have;
        at = comma + 1;
      }
      keep = keep && any;
    }
    // The search runs over the row's whole JSON text, so it is case sensitive and can hit member
    // names as well as values.
    const std::string term = c.query_value("term");
    if (keep && !term.empty()) keep = r.dump().find(term) != std::string::npos;
    if (keep) kept.push_back(r);
  }
  // atoi gives 0 for missing or non-numeric text, which max turns into page 1 and the test below
  // into 25 rows a page.
  const int page = std::max(1, std::atoi(c.query_value("page").c_str()));
  int per_page = std::atoi(c.query_value("per_page").c_str());
  if (per_page <= 0) per_page = 25;
  Json data = Json::array();
  // Page 2 of 25 starts at index 25. A page past the end gives an empty list, while total_count
  // still tells how many rows passed the filters.
  for (std::size_t i = static_cast<std::size_t>((page - 1) * per_page);
       i < kept.size() && data.size() < static_cast<std::size_t>(per_page); ++i)
    data.push_back(kept[i]);
  return json_reply(
      200, {{"data", data},
            {"meta", {{"page", page}, {"per_page", per_page}, {"total_count", kept.size()}}}});
}

// Route helpers: a company-scoped handler, and one acting on the record named by ":id".
using Scoped = std::function<ScriptedReply(FakeCall&, FakeBankingCompany&)>;
using OnRecord = std::function<ScriptedReply(FakeCall&, FakeBankingCompany&, Json&)>;

// The handler is copied into the route's closure and runs only once the company is known. Looking
// the company up also seeds it, so handlers can count on its data being in place.
void scoped(FakeCloud& cloud, const std::string& method, const std::string& path, Scoped fn) {
  cloud.route(method, "/api/v1" + path, [fn](FakeCall& c) {
    auto company = company_of(c);
    if (!company) return unauthenticated();
    return fn(c, company_state(c, *company));
  });
}

// rows is a pointer to the member vector to search, so one helper serves accounts, statements,
// lines, rules, runs and uploads. The handler receives the stored row itself, and its changes stay
// after the reply.
void on_record(FakeCloud& cloud, const std::string& method, const std::string& path,
               std::vector<Json> FakeBankingCompany::*rows, OnRecord fn) {
  scoped(cloud, method, path, [rows, fn](FakeCall& c, FakeBankingCompany& co) {
    Json* row = find_by(co.*rows, c.params["id"]);
    if (!row) return not_found();
    return fn(c, co, *row);
  });
}

// own_account: a route of one bank account, ahead of the uploads area's routes of the same
// path; an id that is no account of the company passes on to them.
void own_account(FakeCloud& cloud, const std::string& method, OnRecord fn) {
  // Differs from on_record in passing the request on where that one would answer 401 or 404, so
  // another area's record at the same path can still be reached.
  cloud.route_first(method, "/api/v1/bank_details/:id", [fn](FakeCall& c) {
    auto company = company_of(c);
    if (!company) return FakeCloud::pass();
    auto& co = company_state(c, *company);
    Json* row = find_by(co.accounts, c.params["id"]);
    if (!row) return FakeCloud::pass();
    return fn(c, co, *row);
  });
}

// set_status: a route that moves a record to `status` and answers it.
void merge_body(Json& row, const Json& body) {
  // Copies each member of an object body over the row, adding those the row lacked, and keeps the
  // row's id. A body that is not an object changes nothing.
  if (!body.is_object()) return;
  for (const auto& [k, v] : body.items())
    if (k != "id") row[k] = v;
}

// The passed row holds the defaults, the request body goes over them, and the id is given last.
// POST /accounts, for instance, gets the "bank" type unless the body names another.
ScriptedReply created(FakeCall& c, std::vector<Json>& rows, Json row) {
  merge_body(row, c.body);
  row["id"] = new_id(c.state.area<FakeBankingState>());
  rows.push_back(row);
  return json_reply(201, {{"data", row}});
}

void erase(std::vector<Json>& rows, const Json& row) {
  // Copied first because row may be an element of rows itself: erase_if moves elements while it
  // works, and a reference to row["id"] would then read another value. The caller's row reference
  // is no longer usable afterwards.
  const Json id = row["id"];
  std::erase_if(rows, [&](const Json& r) { return r["id"] == id; });
}

// multipart_parts: the named parts of a multipart/form-data body (name -> content), and the
// file part's own name and content type.
struct Multipart {
  // Holds the uploaded file's bytes as well, under "file", next to the plain form fields.
  std::map<std::string, std::string> fields;
  std::string file_name;
  std::string content_type;
  // Set by the part named "file", even if its content is empty, so an empty upload can be told
  // from a missing one.
  bool has_file = false;
};

// Walks from delimiter to delimiter and stops at the closing one, marked by two dashes, or at the
// first part that is cut short. Parts read up to then are kept, so the caller must check for the
// fields it needs.
Multipart read_multipart(const RecordedRequest& req) {
  Multipart out;
  const std::string type = req.header("content-type");
  const std::size_t b = type.find("boundary=");
  if (b == std::string::npos) return out;
  std::string boundary = type.substr(b + 9);
  // A boundary may be written in quotes; only the text between them appears in the body.
  if (!boundary.empty() && boundary.front() == '"')
    boundary = boundary.substr(1, boundary.find('"', 1) - 1);
  const std::string delim = "--" + boundary;
  std::size_t at = req.body.find(delim);
  while (at != std::string::npos) {
    at += delim.size();
    if (req.body.compare(at, 2, "--") == 0) break;
    at += 2;  // CRLF
    const std::size_t head_end = req.body.find("\r\n\r\n", at);
    // The line break before a delimiter belongs to the delimiter, so searching for both together
    // keeps it out of the content, and file bytes come out unchanged.
    const std::size_t next = req.body.find("\r\n" + delim, head_end);
    if (head_end == std::string::npos || next == std::string::npos) break;
    const std::string head = req.body.substr(at, head_end - at);
    std::string content = req.body.substr(head_end + 4, next - head_end - 4);
    // Takes the first place where the key and an opening quote occur. As filename=" ends in
    // name=", the name must stand before the file name in the part's header for the lookup of
    // "name" to be right.
    auto quoted = [&](const std::string& key) {
      const std::size_t k = head.find(key + "=\"");
      if (k == std::string::npos) return std::string();
      const std::size_t s = k + key.size() + 2;
      return head.substr(s, head.find('"', s) - s);
    };
    const std::string name = quoted("name");
    if (name == "file") {
      out.has_file = true;
      out.file_name = quoted("filename");
      // Fourteen is the length of the text searched for. When this is the last header there is no
      // line break after it, and substr simply runs to the end.
      const std::size_t ct = head.find("Content-Type: ");
      if (ct != std::string::npos)
        out.content_type = head.substr(ct + 14, head.find("\r\n", ct) - ct - 14);
      out.fields["file"] = std::move(content);
    } else {
      out.fields[name] = std::move(content);
    }
    // Skips only the line break, leaving the position on the next delimiter, as the top of the
    // loop expects.
    at = next + 2;
  }
  return out;
}

// Turns every character that is not a letter or digit into an underscore: "a/b.pdf" becomes
// "a_b_pdf". The key can't be recovered from the token, so the download route applies this to each
// stored key and compares.
std::string download_url(const FakeCall& c, const std::string& key) {
  std::string token;
  for (char ch : key) token += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return origin(c) + std::string(kStorageDownload) + token;
}

// The review's account rule, as the service has it: a number is its letters and digits upper
// cased; a masked one (or one no kept account has) matches by its last four digits and the IFSC;
// among several accounts the oldest wins.
std::string normal_number(const std::string& n) {
  std::string out;
  for (char ch : n)
    if (std::isalnum(static_cast<unsigned char>(ch)))
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return out;
}
// Ignores everything but digits: "XX-XX 5678" gives "5678". With fewer than four digits it returns
// those it has, so a caller that needs four must check the size.
std::string last_four_digits(const std::string& n) {
  std::string digits;
  for (char ch : n)
    if (std::isdigit(static_cast<unsigned char>(ch))) digits += ch;
  return digits.size() > 4 ? digits.substr(digits.size() - 4) : digits;
}
// One such mark anywhere is enough, and a plain letter X counts as one. A masked number skips the
// whole-number comparison in match_account.
bool masked(const std::string& n) {
  for (const std::string_view mark : {"X", "x", "*", "#", "\u2022", "\u25CF", "\u00B7", "\u2219"})
    if (n.find(mark) != std::string::npos) return true;
  return false;
}
// Answers a pointer into co.accounts, or null when no active account fits; archived ones are left
// out. Adding an account may move the vector, so use the result before doing that.
const Json* match_account(const FakeBankingCompany& co, const std::string& number,
                          const std::string& ifsc) {
  const std::string wanted = normal_number(number);
  if (wanted.empty()) return nullptr;
  std::vector<const Json*> active;
  for (const auto& a : co.accounts)
    if (a["archived_at"].is_null()) active.push_back(&a);
  // Ids come from a growing counter, so sorting by id puts the oldest first, and the first hit in
  // either loop below is the oldest one that fits.
  std::sort(active.begin(), active.end(),
            [](const Json* a, const Json* b) { return (*a)["id"] < (*b)["id"]; });
  if (!masked(number))
    for (const Json* a : active)
      if (normal_number((*a)["account_number"].get<std::string>()) == wanted) return a;
  // Reached by masked numbers and by full ones that matched nothing. "XXXX5678" with "hdfc0000123"
  // finds the sample account 50100012345678. Only the given code is upper-cased; the kept one is
  // compared as stored. An empty code ends the search, so a sheet, which is matched without one,
  // can match by its whole number alone.
  const std::string four = last_four_digits(number);
  std::string code = ifsc;
  for (auto& ch : code) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (four.size() < 4 || code.empty()) return nullptr;
  for (const Json* a : active)
    if (last_four_digits((*a)["account_number"].get<std::string>()) == four &&
        row_value((*a), "ifsc", Json("")).is_string() && (*a)["ifsc"].get<std::string>() == code)
      return a;
  return nullptr;
}

// fill_details: the keys the single read adds to a statement, worked out from the lines and
// the kept account it joins.
void fill_details(const FakeBankingCompany& co, Json& row) {
  // Changes only the statement row, working from its lines, so run it after any change to lines or
  // account and before the row is answered.
  int excluded = 0, edited = 0, added = 0, lines = 0, credits = 0, debits = 0;
  double in = 0, out = 0;
  Json last_balance = nullptr;
  Json largest_credit = nullptr, largest_debit = nullptr;  // the first of the largest
  // The >= keeps the earlier line when two amounts are equal.
  auto largest = [](Json& kept, const Json& l, double amount) {
    if (!kept.is_null() && kept["amount"].get<double>() >= amount) return;
    kept = {{"line_id", l["id"]},
            {"date", row_value(l, "date", Json())},
            {"description", row_value(l, "description", Json())},
            {"amount", amount}};
  };
  for (const auto& l : co.lines) {
    if (l["bank_statement_id"] != row["id"]) continue;
    edited += row_value(l, "edited", false);
    added += row_value(l, "origin", Json("")) == "added";
    // A line left out still counts as edited or added, which is why those two are summed first,
    // but it adds nothing to the figures, the largest lines or the last balance.
    if (row_value(l, "excluded", false)) {
      ++excluded;
      continue;
    }
    ++lines;
    const double credit = row_value(l, "credit", 0.0), debit = row_value(l, "debit", 0.0);
    if (credit > 0) in += credit, ++credits, largest(largest_credit, l, credit);
    if (debit > 0) out += debit, ++debits, largest(largest_debit, l, debit);
    last_balance = row_value(l, "balance", Json());
  }
  row["largest_lines"] = {{"credit", largest_credit}, {"debit", largest_debit}};
  const std::string status = row["status"];
  // Only a statement under review has its totals rewritten from its lines; one in the books keeps
  // the figures stored with it. If the last counted line has no balance, the stored closing
  // balance stays.
  if (status == "pending_review" || status == "duplicate") {
    row["lines_count"] = lines;
    row["credits"] = {{"amount", in}, {"count", credits}};
    row["debits"] = {{"amount", out}, {"count", debits}};
    if (!last_balance.is_null()) row["closing_balance"] = last_balance;
  }
  // The reader's balance check: the opening plus the credits less the debits against the
  // closing, and each line's balance against the one before it moved by the line.
  const Json opening = row_value(row, "opening_balance", Json()),
             closing = row_value(row, "closing_balance", Json());
  // After a break the walk goes on from the balance the line states, so a single gap doesn't flag
  // every line after it. Lines without a balance are stepped over. With no opening balance the
  // walk starts at 0, which agrees with how add_sheet_lines counts such a sheet.
  int breaks = 0;
  double before = opening.is_number() ? opening.get<double>() : 0.0;
  for (const auto& l : co.lines) {
    if (l["bank_statement_id"] != row["id"] || row_value(l, "excluded", false)) continue;
    const Json balance = row_value(l, "balance", Json());
    if (!balance.is_number()) continue;
    const double moved = row_value(l, "credit", 0.0) - row_value(l, "debit", 0.0);
    breaks += std::abs(before + moved - balance.get<double>()) > 0.005;
    before = balance.get<double>();
  }
  // Take the three sample lines, opening 100000 and balances 112500, 87500, 125000. Leaving out
  // the debit of 25000 gives 100000 + 50000 - 0 - 125000 = 25000, a mismatch, and one chain break
  // at the last line, where 150000 was due. The 0.005 margin absorbs rounding of the double sums.
  if (opening.is_number() && closing.is_number()) {
    const double difference = opening.get<double>() + row_value(row["credits"], "amount", 0.0) -
                              row_value(row["debits"], "amount", 0.0) - closing.get<double>();
    const bool even = std::abs(difference) < 0.005;
    row["tally"] = {{"status", even ? "balanced" : "mismatch"},
                    {"difference", even ? 0.0 : difference},
                    {"chain_breaks", breaks}};
  } else {
    row["tally"] = {{"status", "unknown"}, {"difference", nullptr}, {"chain_breaks", breaks}};
  }
  row["excluded_lines_count"] = excluded;
  row["edited_lines_count"] = edited;
  row["added_lines_count"] = added;
  row["existing_account"] = nullptr;
  // Taken from the inner account object, which a review can change. The copied figures are those
  // last written by refresh_account, and an archived account is shown as well, marked by its
  // archived member.
  const Json id = row_value(row["account"], "bank_detail_id", Json());
  for (const auto& a : co.accounts)
    if (!id.is_null() && a["id"] == id)
      row["existing_account"] = {{"account_name", a["account_name"]},
                                 {"bank_name", a["bank_name"]},
                                 {"account_number", a["account_number"]},
                                 {"ifsc", a["ifsc"]},
                                 {"branch", a["branch"]},
                                 {"account_type", a["account_type"]},
                                 {"archived", !a["archived_at"].is_null()},
                                 {"statements_count", a["statements_count"]},
                                 {"last_period_end", a["last_transaction_date"]},
                                 {"closing_balance", a["closing_balance"]},
                                 {"added_on", "2026-01-05"}};
}

// update_statement: a review's change of a statement: its tick, its name, the account fields
// the reader read (which match the account again unless it was attached by hand), and a pin to
// a kept account or, with "", off it.
void update_statement(FakeBankingCompany& co, Json& row, const Json& body) {
  // The steps have an order: read fields first, then the pin, then matching. A body that both
  // changes the number and pins an account therefore ends on the pinned one.
  if (!body.is_object()) return;
  Json& account = row["account"];
  bool rematch = false;
  for (const char* key :
       {"account_number", "ifsc", "bank_name", "branch", "account_holder_name", "account_type"})
    if (body.contains(key)) {
      account[key] = body[key];
      rematch = true;
    }
  // last4 is derived, so it has to follow each new account number.
  if (body.contains("account_number") && body["account_number"].is_string())
    account["last4"] = last_four_digits(body["account_number"].get<std::string>());
  if (body.contains("opening_balance")) row["opening_balance"] = body["opening_balance"];
  if (body.contains("file_name")) row["file_name"] = body["file_name"];
  if (body.contains("selected")) account["selected"] = body["selected"];
  if (body.contains("bank_detail_id")) {
    const Json pin = body["bank_detail_id"];
    // An integer pins the account with that id, and an id that belongs to no account changes
    // nothing. Anything else, such as "" or null, takes the pin off and asks for a new match by
    // number and IFSC.
    if (pin.is_number_integer()) {
      for (const auto& a : co.accounts)
        if (a["id"] == pin) {
          account["bank_detail_id"] = pin;
          account["resolution"] = "existing";
          account["pinned"] = true;
          // The pinned account's details fill in only where the reader found no number; what was
          // read from the file otherwise stays visible beside the pin.
          if (row_value(account, "account_number", Json("")).get<std::string>().empty()) {
            account["account_number"] = a["account_number"];
            account["ifsc"] = a["ifsc"];
            account["bank_name"] = a["bank_name"];
            account["branch"] = a["branch"];
          }
        }
    } else {
      account["pinned"] = false;
      rematch = true;
    }
  }
  // A pinned account is left alone even when its number or IFSC is edited. Without a pin, no match
  // turns the statement back to "new" with a null account id.
  if (rematch && !row_value(account, "pinned", false)) {
    const Json* kept = match_account(
        co, row_value(account, "account_number", Json("")).get<std::string>(),
        row_value(account, "ifsc", Json("")).is_string() ? account["ifsc"].get<std::string>()
                                                         : std::string());
    account["bank_detail_id"] = kept ? (*kept)["id"] : Json(nullptr);
    account["resolution"] = kept ? "existing" : "new";
  }
  // Brings the outer key in line with the account object after either path.
  row["bank_detail_id"] = account["bank_detail_id"];
}

// edit_line: one line change of the review; the fields changed keep what was read.
void edit_line(Json& line, const Json& edit) {
  // Leaving a line out or taking it back is not an edit: it sets neither edited nor
  // original_values.
  if (edit.contains("excluded")) line["excluded"] = edit["excluded"];
  bool changed = false;
  for (const char* key : {"transaction_date", "value_date", "description", "reference", "debit",
                          "credit", "balance"}) {
    // A value equal to the present one is skipped, so sending a whole line back unchanged doesn't
    // mark it as edited.
    if (!edit.contains(key) || line.value(key, Json()) == edit[key]) continue;
    if (!line.contains("original_values") || !line["original_values"].is_object())
      line["original_values"] = Json::object();
    // Only the first change of a field records the old value. A debit read as 25000 and changed to
    // 26000 and then 27000 still shows 25000 as the original.
    if (!line["original_values"].contains(key))
      line["original_values"][key] = line.value(key, Json());
    line[key] = edit[key];
    changed = true;
  }
  // The running balance is not worked out again for an edited amount, so the line can show up as a
  // break in the balance check until its balance is edited too.
  if (changed) line["edited"] = true;
  // amount, transaction_type and date repeat what credit, debit and transaction_date say and must
  // follow them. This runs even for an empty edit, and the route that adds a line relies on that
  // to fill the three in.
  if (line.contains("credit") && line.contains("debit")) {
    const double credit = row_value(line, "credit", 0.0), debit = row_value(line, "debit", 0.0);
    line["amount"] = credit > 0 ? credit : debit;
    line["transaction_type"] = credit > 0 ? "credit" : "debit";
    line["date"] = row_value(line, "transaction_date", Json());
  }
}

void install_statement_routes(FakeCloud& cloud) {
  using Co = FakeBankingCompany;
  // Uploads are absorbed and progress refreshed before anything is read, since both can change
  // what the filter and the counts below see.
  scoped(cloud, "GET", "/bank_statements", [](FakeCall& c, Co& co) {
    absorb_uploads(c, co);
    for (auto& s : co.statements) refresh_statement_progress(co, s);
    // The status filter's values, with its two groups: open (in the books, not reconciled)
    // and attention (anything to look at).
    std::set<std::string> wanted;
    const std::string status = c.query_value("status");
    for (std::size_t at = 0; at < status.size();) {
      const std::size_t comma = std::min(status.find(',', at), status.size());
      wanted.insert(status.substr(at, comma - at));
      at = comma + 1;
    }
    // Group names and plain statuses can be mixed: "open,locked" keeps ready, reconciling and
    // matching_failed statements as well as locked ones. No status at all keeps everything.
    const auto keep = [&](const Json& s) {
      if (wanted.empty()) return true;
      const std::string st = s["status"];
      if (wanted.contains(st)) return true;
      if (wanted.contains("open") &&
          (st == "ready" || st == "reconciling" || st == "matching_failed"))
        return true;
      return wanted.contains("attention") &&
             (st == "failed" || st == "locked" || st == "duplicate" || st == "matching_failed" ||
              !row_value(s, "attention_reasons", Json::array()).empty());
    };
    // Newest first, the only order the service gives.
    std::vector<Json> newest;
    // Statements are pushed in the order they are made, so walking backwards gives the newest
    // first without comparing dates.
    for (auto it = co.statements.rbegin(); it != co.statements.rend(); ++it)
      if (keep(*it)) newest.push_back(*it);
    // Paging comes after the status filter, so the total in its meta counts just the rows that
    // passed it.
    ScriptedReply reply = page_of(c, newest, {"bank_detail_id", "vasp_upload_id"});
    // The figures of the views, counted over the accounts asked for but before the status.
    const std::string bank = "," + c.query_value("bank_detail_id") + ",";
    int all = 0, attention = 0, review = 0, approved = 0, reconciled = 0;
    int lines = 0, to_reconcile = 0;
    std::set<std::string> files;
    for (const auto& s : co.statements) {
      if (bank != ",," && bank.find("," + s["bank_detail_id"].dump() + ",") == std::string::npos)
        continue;
      const std::string st = s["status"];
      ++all;
      // A set, because one uploaded file can hold several statements and must be counted once.
      files.insert(s["vasp_upload_id"].dump());
      const int count = row_value(s, "lines_count", 0);
      lines += count;
      if (st == "ready" || st == "reconciling" || st == "matching_failed") {
        // The row is const here, so the member has to exist already; statement_row puts it in, as
        // null at first. Without progress figures all the statement's lines count as open.
        const Json& progress = s["progress"];
        to_reconcile += progress.is_object() ? row_value(progress, "open_count", count) : count;
      }
      attention += st == "failed" || st == "locked" || st == "duplicate" || st == "matching_failed";
      review += st == "pending_review" || st == "duplicate";
      // The groups overlap on purpose of their tests: a duplicate is in both attention and review,
      // and a reconciled statement is in both approved and reconciled. The counts therefore need
      // not add up to the total.
      approved += st == "ready" || st == "reconciling" || st == "matching_failed" ||
                  st == "reconciled" || st == "deleting";
      reconciled += st == "reconciled";
    }
    Json body = Json::parse(reply.body);
    // Done only now because page_of filters on the row's outer bank_detail_id, which
    // statement_view removes. page_of has already made text of the reply, hence the parse before
    // and the dump after.
    for (auto& row : body["data"]) row = statement_view(row);
    body["total_count"] = body["meta"]["total_count"];
    body["stats"] = {{"total_files", files.size()},
                     {"statements_count", all},
                     {"total_lines", lines},
                     {"lines_to_reconcile", to_reconcile},
                     {"needs_attention_count", attention},
                     {"pending_review_count", review},
                     {"approved_count", approved},
                     {"reconciled_count", reconciled}};
    reply.body = body.dump();
    return reply;
  });
  // The file's verdict: approve adds every ticked reviewable account of the file (a new one is
  // made a kept account) and drops the unticked ones; discard drops them all.
  scoped(cloud, "POST", "/bank_statements/review_file", [](FakeCall& c, Co& co) {
    absorb_uploads(c, co);
    const Json upload = row_value(c.body, "vasp_upload_id", Json());
    const std::string decision = c.text("decision");
    // Checked before the loop, so an unknown decision leaves every statement untouched.
    if (decision != "approve" && decision != "discard")
      return refused("decision must be approve or discard");
    auto& st = c.state.area<FakeBankingState>();
    // Ids are gathered and the rows removed after the loop, since erasing from co.statements while
    // walking it would break the walk.
    std::vector<Json> dropped;
    Json left = Json::array();
    for (auto& s : co.statements) {
      if (s["vasp_upload_id"] != upload) continue;
      const bool reviewable = s["status"] == "pending_review" || s["status"] == "duplicate";
      // Statements of the file that are already in the books, or not read yet, are answered as
      // they are and not decided again.
      if (!reviewable) {
        left.push_back(s);
        continue;
      }
      if (decision == "discard" || !row_value(s["account"], "selected", true)) {
        dropped.push_back(s["id"]);
        continue;
      }
      // The new account must be in co.accounts before statement_account is called, because that
      // looks it up there by id. The reader's values are used up first, as the assignment to
      // s["account"] replaces the object that read refers to.
      if (s["account"]["bank_detail_id"].is_null()) {
        const Json& read = s["account"];
        Json made = account_row(new_id(st), row_value(read, "bank_name", "Bank"),
                                row_value(read, "account_number", "0000"), false);
        made["ifsc"] = row_value(read, "ifsc", Json());
        made["branch"] = row_value(read, "branch", Json());
        co.accounts.push_back(made);
        s["account"] = statement_account(co, made["id"], Json::object());
      }
      s["bank_detail_id"] = s["account"]["bank_detail_id"];
      // Lines left out in review never reach the account.
      std::erase_if(co.lines, [&](const Json& l) {
        return l["bank_statement_id"] == s["id"] && row_value(l, "excluded", false);
      });
      // Lines read for an account not yet kept were filed under null, so they need the account's
      // id now to count among its bank lines.
      for (auto& l : co.lines)
        if (l["bank_statement_id"] == s["id"]) l["bank_detail_id"] = s["bank_detail_id"];
      s["status"] = "ready";
      s["approved_at"] = utc_instant(c.state.now);
      s["imported_lines_count"] = s["lines_count"];
      s["skipped_lines_count"] = 0;
      left.push_back(s);
    }
    for (auto& row : left) row = statement_view(row);
    // Statements go first and their lines after; both are picked by the gathered ids, so neither
    // step needs the other's rows.
    std::erase_if(co.statements, [&](const Json& s) {
      return std::find(dropped.begin(), dropped.end(), s["id"]) != dropped.end();
    });
    std::erase_if(co.lines, [&](const Json& l) {
      return std::find(dropped.begin(), dropped.end(), l["bank_statement_id"]) != dropped.end();
    });
    // Approved statements and removed lines change the accounts' figures, so all accounts are
    // worked out again before the reply.
    for (auto& a : co.accounts) refresh_account(co, a);
    return data_reply(left);
  });
  on_record(cloud, "GET", "/bank_statements/:id", &Co::statements,
            [](FakeCall& c, Co& co, Json& row) {
              absorb_uploads(c, co);
              refresh_statement_progress(co, row);
              fill_details(co, row);
              return data_reply(statement_view(row));
            });
  // fill_details follows the update because the existing_account it adds depends on the account
  // the update settled on.
  on_record(cloud, "PATCH", "/bank_statements/:id", &Co::statements,
            [](FakeCall& c, Co& co, Json& row) {
              update_statement(co, row, c.body);
              fill_details(co, row);
              return data_reply(statement_view(row));
            });
  on_record(cloud, "GET", "/bank_statements/:id/lines", &Co::statements,
            [](FakeCall& c, Co& co, Json& row) {
              const std::string filter = c.query_value("filter");
              // The running balance, as the balance check walks it: a line whose balance is not
              // the one before it moved by the line breaks the chain.
              std::set<std::string> broken;
              // Walked over the whole statement, before the filter and the page are applied;
              // starting from a page's first line would lack the balance before it. The rule is
              // the same as in fill_details, so the lines marked here agree with its chain_breaks
              // count.
              double before = row_value(row, "opening_balance", Json()).is_number()
                                  ? row_value(row, "opening_balance", 0.0)
                                  : 0.0;
              for (const auto& l : co.lines) {
                if (l["bank_statement_id"] != row["id"] || row_value(l, "excluded", false))
                  continue;
                const Json balance = row_value(l, "balance", Json());
                if (!balance.is_number()) continue;
                const double moved = row_value(l, "credit", 0.0) - row_value(l, "debit", 0.0);
                if (std::abs(before + moved - balance.get<double>()) > 0.005)
                  broken.insert(l["id"].dump());
                before = balance.get<double>();
              }
              // A break worked out just now and one stored on the line count alike, next to the
              // three other marks a line may carry.
              const auto flagged = [&](const Json& l) {
                return broken.contains(l["id"].dump()) || row_value(l, "chain_break", false) ||
                       row_value(l, "already_imported", false) ||
                       row_value(l, "date_out_of_order", false) ||
                       row_value(l, "outside_period", false);
              };
              std::vector<Json> mine;
              for (const auto& l : co.lines) {
                if (l["bank_statement_id"] != row["id"]) continue;
                const bool excluded = row_value(l, "excluded", false);
                // The credit and debit filters pass over excluded lines, whereas "edited", "added"
                // and "issues" can show them. An unknown or empty filter gives every line.
                const bool keep = filter == "credit"  ? row_value(l, "credit", 0.0) > 0 && !excluded
                                  : filter == "debit" ? row_value(l, "debit", 0.0) > 0 && !excluded
                                  : filter == "excluded" ? excluded
                                  : filter == "edited"   ? row_value(l, "edited", false)
                                  : filter == "added"  ? row_value(l, "origin", Json("")) == "added"
                                  : filter == "issues" ? flagged(l)
                                                       : true;
                if (keep) mine.push_back(l);
              }
              Json data = Json::array();
              const int page = std::max(1, std::atoi(c.query_value("page").c_str()));
              int per = std::atoi(c.query_value("per_page").c_str());
              // A page holds at most 100 lines, which is also the default, so page 2 starts at
              // index 100 unless a smaller size is asked for.
              if (per <= 0 || per > 100) per = 100;
              for (std::size_t i = static_cast<std::size_t>((page - 1) * per);
                   i < mine.size() && data.size() < static_cast<std::size_t>(per); ++i) {
                Json one = line_view(mine[i]);
                // The mark goes on the copy being sent, not on the stored line, so it disappears
                // by itself once the balances agree.
                if (broken.contains(mine[i]["id"].dump())) one["chain_break"] = true;
                data.push_back(std::move(one));
              }
              return json_reply(200, {{"data", data}, {"total_count", mine.size()}});
            });
  on_record(cloud, "PATCH", "/bank_statements/:id/lines", &Co::statements,
            [](FakeCall& c, Co& co, Json& row) {
              // Only a statement still under review can have its lines changed; after that they
              // count in the account's figures.
              if (row["status"] != "pending_review" && row["status"] != "duplicate")
                return refused("These lines are in your books and can no longer change.");
              Json changed = Json::array();
              if (c.body.is_object() && c.body.contains("lines") && c.body["lines"].is_array())
                for (const auto& edit : c.body["lines"])
                  if (Json* line = find_by(co.lines, row_value(edit, "id", Json()).dump())) {
                    // Ids are looked up among all the company's lines, so a line that belongs to
                    // another statement has to be passed over here.
                    if (row_value(*line, "bank_statement_id", Json()) != row["id"]) continue;
                    // Turning a debit into a credit needs both sides in one edit, such as a debit
                    // of 0 with a credit of 500. Otherwise the line would hold money on both
                    // sides.
                    if (row_value(*line, "debit", 0.0) > 0 &&
                        row_value(edit, "credit", Json(0)).is_number() &&
                        row_value(edit, "credit", 0.0) > 0 && !edit.contains("debit"))
                      return refused("A line is either money out or money in, not both.");
                    edit_line(*line, edit);
                    changed.push_back(line_view(*line));
                  }
              // Once for all the edits, so the statement sent back carries totals and a balance
              // check that include every one of them.
              fill_details(co, row);
              return json_reply(200, {{"data", changed}, {"statement", statement_view(row)}});
            });
  on_record(
      cloud, "POST", "/bank_statements/:id/lines", &Co::statements,
      [](FakeCall& c, Co& co, Json& row) {
        if (row["status"] != "pending_review" && row["status"] != "duplicate")
          return refused("These lines are in your books and can no longer change.");
        // The sides start at 0 rather than null, because edit_line needs both members to derive
        // the amount and the direction.
        Json line = {{"bank_statement_id", row["id"]},
                     {"bank_detail_id", row["bank_detail_id"]},
                     {"transaction_date", nullptr},
                     {"value_date", nullptr},
                     {"description", nullptr},
                     {"reference", nullptr},
                     {"debit", 0.0},
                     {"credit", 0.0},
                     {"balance", nullptr},
                     {"excluded", false},
                     {"edited", false},
                     {"origin", "added"},
                     {"reconciliation_status", "awaiting_matching"}};
        merge_body(line, c.body);
        line["id"] = new_id(c.state.area<FakeBankingState>());
        // Called with no changes just to derive amount, transaction_type and date from the merged
        // fields; edited stays as it was.
        edit_line(line, Json::object());
        // Goes to the end of all lines, so it is the last in the balance walk whatever its date.
        // Added without a balance, it is skipped there and the closing stays: a credit of 500 on
        // the three sample lines then shows a difference of 500 and no chain break.
        co.lines.push_back(line);
        fill_details(co, row);
        return json_reply(201, {{"data", line_view(line)}, {"statement", statement_view(row)}});
      });
  // Changes the status and the approval time only. The account's figures catch up at the next
  // refresh, for example when the account list is read.
  on_record(cloud, "POST", "/bank_statements/:id/approve", &Co::statements,
            [](FakeCall& c, Co&, Json& row) {
              const std::string status = row["status"];
              if (status != "pending_review" && status != "duplicate")
                return refused("This statement cannot be approved now.");
              row["status"] = "ready";
              row["approved_at"] = utc_instant(c.state.now);
              return data_reply(statement_view(row), "Statement approved.");
            });
  on_record(cloud, "POST", "/bank_statements/:id/discard", &Co::statements,
            [](FakeCall&, Co& co, Json& row) {
              erase(co.statements, row);
              return message_reply(200, "Statement discarded.");
            });
  on_record(
      cloud, "GET", "/bank_statements/:id/download", &Co::statements,
      [](FakeCall& c, Co&, Json& row) {
        if (!row_value(row, "has_file", false) || !row.contains("s3_key"))
          return json_reply(404, {{"error", "This statement has no file."}});
        const Json file_name = row_value(row, "file_name", Json());
        // A file from the uploads area lives in that area's store and has its own link. Files
        // posted to the banking storage have no file_url and are served by the download route in
        // this area.
        if (row.contains("file_url"))
          return json_reply(200, {{"url", row["file_url"]}, {"file_name", file_name}});
        return json_reply(200, {{"url", download_url(c, row["s3_key"])}, {"file_name", file_name}});
      });
  on_record(cloud, "POST", "/bank_statements/:id/start_reconciliation", &Co::statements,
            [](FakeCall& c, Co&, Json& row) {
              row["status"] = "reconciling";
              // Starting again keeps the time of the first start.
              if (row_value(row, "reconciliation_started_at", Json()).is_null())
                row["reconciliation_started_at"] = utc_instant(c.state.now);
              // Accepted: matching has no run yet when the service answers.
              ScriptedReply accepted = data_reply(statement_view(row));
              // data_reply sets its own status, so the 202 is put over it afterwards.
              accepted.status = 202;
              return accepted;
            });
  on_record(cloud, "GET", "/bank_statements/:id/deletion_impact", &Co::statements,
            [](FakeCall&, Co& co, Json& row) {
              // What a delete touches, counted over the statement's lines: the lines matched,
              // given a ledger or split (reconciled), the posted ones, the documents a match
              // holds (open again after the delete), the Create drafts journals, the lines
              // matching runs on, and the postings that the delete can undo (those
              // reconciliation created) or keeps whatever (payments recorded by hand).
              int lines = 0, reconciled = 0, posted = 0, documents = 0, drafted = 0, running = 0,
                  undoable = 0, kept = 0;
              for (const auto& l : co.lines) {
                if (l["bank_statement_id"] != row["id"]) continue;
                ++lines;
                const std::string status = row_value(l, "reconciliation_status", "");
                // A match, a manual match or an invoice payment each count as one held document,
                // so a posted line can add to both the posted and the document count.
                const Json made = row_value(l, "posted_record", Json());
                const bool by_reconciliation =
                    made.is_object() && row_value(made, "created_by_reconciliation", false);
                reconciled += status == "matched" || status == "manual_match" ||
                              status == "assigned" || status == "split_ledgers";
                posted += status == "posted";
                documents += status == "matched" || status == "manual_match" ||
                             (made.is_object() && row_value(made, "type", "") == "InvoicePayment");
                drafted += status == "drafted";
                running += status == "pending";
                // Each posted line falls into exactly one of these two, so their sum equals
                // posted_count.
                undoable += status == "posted" && by_reconciliation;
                kept += status == "posted" && !by_reconciliation;
              }
              return data_reply({{"lines_count", lines},
                                 {"reconciled_count", reconciled},
                                 {"posted_count", posted},
                                 {"matched_documents_count", documents},
                                 {"drafted_count", drafted},
                                 {"in_progress_count", running},
                                 {"undoable_postings_count", undoable},
                                 {"kept_postings_count", kept}});
            });
  on_record(
      cloud, "DELETE", "/bank_statements/:id", &Co::statements, [](FakeCall& c, Co& co, Json& row) {
        const bool undo = c.query_value("undo_postings") == "true";
        // A copy, as the lines are filtered by it and the row itself is about to go.
        const Json id = row["id"];
        // Posted lines stay unless undo_postings is "true", and keep the id of the removed
        // statement. The lines are handled before the statement because row is dead once erase has
        // run.
        std::erase_if(co.lines, [&](const Json& l) {
          return l["bank_statement_id"] == id && (undo || l["reconciliation_status"] != "posted");
        });
        erase(co.statements, row);
        return message_reply(200, "Statement deleted.");
      });
  on_record(cloud, "POST", "/bank_statements/:id/unlock", &Co::statements,
            [](FakeCall& c, Co&, Json& row) {
              // Right and wrong passwords both end in a 202, so the caller learns the outcome only
              // by reading the statement again: "pending_review" after success, still "locked"
              // with a reason after failure.
              if (row["status"] != "locked") return refused("This statement is not locked.");
              // Accepted, and the file read again in the background: a wrong password brings
              // the statement back locked with the reader's reason, never a refusal here.
              if (c.text("password") != c.state.area<FakeBankingState>().locked_password)
                row["failure_reason"] = "That password did not open the file.";
              else {
                row["status"] = "pending_review";
                row["failure_reason"] = nullptr;
              }
              return message_reply(202, "Opening the statement.");
            });
  on_record(cloud, "GET", "/bank_statements/:id/categories", &Co::statements,
            [](FakeCall&, Co& co, Json& row) {
              // The fake books no line to a ledger by a rule and none to a document: every
              // line that would import is not covered.
              int lines = 0;
              double in = 0, out = 0;
              for (const auto& l : co.lines) {
                if (l["bank_statement_id"] != row["id"] || row_value(l, "excluded", false))
                  continue;
                ++lines;
                in += row_value(l, "credit", 0.0);
                out += row_value(l, "debit", 0.0);
              }
              std::size_t rules = 0;
              // Deleted rules stay in the list with a flag, so they have to be left out of the
              // count here.
              for (const auto& r : co.rules) rules += !row_value(r, "deleted", false);
              // The total is net: the three sample lines, with 50000 in and 25000 out, give 25000.
              const auto part = [](int n, double in, double out) {
                return Json{
                    {"lines_count", n}, {"money_in", in}, {"money_out", out}, {"total", in - out}};
              };
              // Built from the same helper with zeros, so that it has the same members as
              // not_covered, plus estimated.
              Json documents = part(0, 0, 0);
              documents["estimated"] = false;
              return data_reply({{"categories", Json::array()},
                                 {"documents", documents},
                                 {"not_covered", part(lines, in, out)},
                                 {"rules_count", rules}});
            });
}

void install_entry_routes(FakeCloud& cloud) {
  using Co = FakeBankingCompany;
  scoped(cloud, "GET", "/bank_reconciliations",
         [](FakeCall& c, Co& co) { return recon::entries_list(c, co); });
  // Fixed paths before ":id".
  scoped(cloud, "GET", "/bank_reconciliations/summary",
         [](FakeCall& c, Co& co) { return recon::summary(c, co); });
  // The fixed path has to be registered ahead of "/bank_reconciliations/:id" further down, which
  // would otherwise take "charts" for an id.
  scoped(cloud, "GET", "/bank_reconciliations/charts", [](FakeCall&, Co& co) {
    return data_reply({{"points", co.lines.size()}});
  });
  scoped(cloud, "GET", "/bank_reconciliations/runs", [](FakeCall& c, Co& co) {
    return page_of(c, co.runs, {"bank_detail_id", "status"});
  });
  on_record(cloud, "GET", "/bank_reconciliations/runs/:id", &Co::runs,
            [](FakeCall&, Co&, Json& row) { return data_reply(row); });
  scoped(cloud, "POST", "/bank_reconciliations/bulk", [](FakeCall& c, Co& co) {
    return recon::entries_bulk(c, c.state.area<FakeBankingState>(), co);
  });
  scoped(cloud, "POST", "/bank_reconciliations/post", [](FakeCall& c, Co& co) {
    return recon::entries_post(c, c.state.area<FakeBankingState>(), co);
  });
  scoped(cloud, "POST", "/bank_reconciliations/reconcile", [](FakeCall& c, Co& co) {
    return recon::reconcile(c, c.state.area<FakeBankingState>(), co);
  });
  on_record(cloud, "GET", "/bank_reconciliations/:id", &Co::lines,
            [](FakeCall&, Co& co, Json& row) { return data_reply(recon::entry_view(co, row)); });
  // One handler serves all these paths; the last part of the path is handed to entry_write as the
  // action, so adding a name here also needs a case there.
  for (const char* action :
       {"match", "unmatch", "assign", "split", "ignore", "restore", "difference"})
    on_record(cloud, "PATCH", std::string("/bank_reconciliations/:id/") + action, &Co::lines,
              [action = std::string(action)](FakeCall& c, Co& co, Json& row) {
                return recon::entry_write(c, c.state.area<FakeBankingState>(), co, row, action);
              });
  // These go through the same entry_write but answer to POST, where the group above answers to
  // PATCH.
  for (const char* action : {"unpost", "set_aside_returned", "dismiss_returned"})
    on_record(cloud, "POST", std::string("/bank_reconciliations/:id/") + action, &Co::lines,
              [action = std::string(action)](FakeCall& c, Co& co, Json& row) {
                return recon::entry_write(c, c.state.area<FakeBankingState>(), co, row, action);
              });
  on_record(cloud, "DELETE", "/bank_reconciliations/:id", &Co::lines,
            [](FakeCall&, Co& co, Json& row) {
              // After this row no longer refers to the deleted line, so the reply uses nothing
              // from it.
              erase(co.lines, row);
              return message_reply(200, "Line deleted.");
            });
  on_record(cloud, "GET", "/bank_reconciliations/:id/search_candidates", &Co::lines,
            [](FakeCall&, Co&, Json& row) {
              // The candidates stored on the line are answered as they are; a line without any
              // gives an empty list.
              return data_reply(row_value(row, "candidates", Json::array()));
            });
  on_record(cloud, "GET", "/bank_reconciliations/:id/rule_draft", &Co::lines,
            [](FakeCall&, Co& co, Json& row) { return recon::rule_draft(co, row); });
  on_record(cloud, "GET", "/bank_reconciliations/:id/history", &Co::lines,
            [](FakeCall&, Co&, Json&) { return data_reply(Json::array()); });
  on_record(cloud, "GET", "/bank_reconciliations/:id/rules", &Co::lines,
            [](FakeCall&, Co& co, Json& row) { return recon::entry_rules(co, row); });
  on_record(cloud, "POST", "/bank_reconciliations/:id/draft", &Co::lines,
            [](FakeCall& c, Co&, Json& row) {
              // A draft of the agent rails, one per line and kind: asked again, the same one.
              const std::string kind = c.text("kind");
              if (kind != "sales_invoice" && kind != "purchase_invoice" &&
                  kind != "journal_entry" && kind != "payment")
                return refused("Choose what to create from this line.");
              // Only a pending draft is reused. Once it has been decided, or for another kind, the
              // same line gets a new one.
              for (const auto& [id, d] : c.state.area<FakeAgentState>().drafts)
                if (d.value("bank_reconciliation_id", Json()) == row["id"] &&
                    d.value("kind", "") == kind && d.value("status", "") == "pending")
                  return data_reply({{"staged_resource_id", id}});
              {
                // A line has money on one side, so the amount is the debit when that is above zero
                // and the credit otherwise: 0 out and 12500 in gives 12500.
                Json document = {
                    {"date", row_value(row, "transaction_date", Json())},
                    {"amount", row_value(row, "debit", 0.0) > 0 ? row_value(row, "debit", 0.0)
                                                                : row_value(row, "credit", 0.0)},
                    {"description", row_value(row, "description", Json())}};
                const std::int64_t id =
                    stage_agent_draft(c.state, {{"kind", kind},
                                                {"bank_reconciliation_id", row["id"]},
                                                {"document", std::move(document)}});
                return data_reply({{"staged_resource_id", id}});
              }
            });
  scoped(cloud, "GET", "/reconciliation_setting",
         [](FakeCall&, Co& co) { return data_reply(co.setting); });
  scoped(cloud, "PATCH", "/reconciliation_setting", [](FakeCall& c, Co& co) {
    // Only members under "reconciliation_setting" are merged; a body without it changes nothing.
    // Settings not mentioned keep their values, and the whole setting is answered.
    merge_body(co.setting, row_value(c.body, "reconciliation_setting", Json::object()));
    return data_reply(co.setting);
  });
}

void install_rule_routes(FakeCloud& cloud) {
  using Co = FakeBankingCompany;
  scoped(cloud, "GET", "/bank_matching_rules",
         [](FakeCall& c, Co& co) { return recon::rules_list(c, co); });
  scoped(cloud, "POST", "/bank_matching_rules", [](FakeCall& c, Co& co) {
    return recon::rule_create(c, c.state.area<FakeBankingState>(), co);
  });
  // preview, impact and apply are fixed words under the collection and act on the company's rules
  // as a whole, unlike the ":id" routes that follow.
  scoped(cloud, "POST", "/bank_matching_rules/preview",
         [](FakeCall& c, Co& co) { return recon::rules_preview(c, co); });
  scoped(cloud, "POST", "/bank_matching_rules/impact",
         [](FakeCall& c, Co& co) { return recon::rules_impact(c, co); });
  scoped(cloud, "POST", "/bank_matching_rules/apply", [](FakeCall& c, Co& co) {
    return recon::rules_apply(c, c.state.area<FakeBankingState>(), co);
  });
  on_record(cloud, "GET", "/bank_matching_rules/:id", &Co::rules,
            [](FakeCall&, Co&, Json& row) { return data_reply(row); });
  on_record(cloud, "PATCH", "/bank_matching_rules/:id", &Co::rules,
            [](FakeCall& c, Co& co, Json& row) {
              return recon::rule_update(c, c.state.area<FakeBankingState>(), co, row);
            });
  on_record(cloud, "DELETE", "/bank_matching_rules/:id", &Co::rules,
            [](FakeCall& c, Co& co, Json& row) { return recon::rule_delete(c, co, row); });
  // Found through on_record like any other rule, so restoring works only while the deleted rule's
  // row is still in co.rules.
  on_record(cloud, "POST", "/bank_matching_rules/:id/restore", &Co::rules,
            [](FakeCall& c, Co& co, Json& row) {
              return recon::rule_restore(c.state.area<FakeBankingState>(), co, row);
            });
  on_record(cloud, "PATCH", "/bank_matching_rules/:id/move", &Co::rules,
            [](FakeCall& c, Co& co, Json& row) {
              return recon::rule_move(c, c.state.area<FakeBankingState>(), co, row);
            });
  on_record(cloud, "POST", "/bank_matching_rules/:id/test", &Co::rules,
            [](FakeCall& c, Co& co, Json& row) { return recon::rule_test(c, co, row); });
}

void install_account_routes(FakeCloud& cloud) {
  using Co = FakeBankingCompany;
  // The list: status "all" (or none) gives every account; the summary counts the active ones.
  scoped(cloud, "GET", "/bank_details", [](FakeCall& c, Co& co) {
    const std::string status = c.query_value("status");
    Json data = Json::array();
    int active = 0, statements = 0;
    double balance = 0;
    for (auto& a : co.accounts) {
      // Refreshed before the row is copied into the reply or the summary, so the list is right
      // even after changes that didn't update the account.
      refresh_account(co, a);
      statements += row_value(a, "statements_count", 0);
      const bool archived = !a["archived_at"].is_null();
      if (!archived) {
        ++active;
        balance += row_value(a, "closing_balance", 0.0);
      }
      // For "active" the test is true != archived, which keeps accounts not archived. Any other
      // word, such as "archived", gives false != archived and keeps the archived ones.
      if (status.empty() || status == "all" || (status == "active") != archived) data.push_back(a);
    }
    int waiting = 0;
    // Counted from the statements themselves, because the account figures cover only those in the
    // books.
    for (const auto& s : co.statements)
      waiting += s["status"] == "pending_review" || s["status"] == "duplicate";
    return json_reply(200, {{"data", data},
                            {"total_count", data.size()},
                            {"summary",
                             {{"active_count", active},
                              {"total_count", co.accounts.size()},
                              {"total_bank_balance", balance},
                              {"statements_count", statements},
                              {"total_transactions", co.lines.size()},
                              {"statements_awaiting_review_count", waiting}}}});
  });
  scoped(cloud, "POST", "/bank_details", [](FakeCall& c, Co& co) {
    // The fields may come wrapped in "bank_detail" or bare.
    const Json body =
        c.body.is_object() && c.body.contains("bank_detail") ? c.body["bank_detail"] : c.body;
    if (!body.is_object() || row_value(body, "bank_name", "").empty())
      return refused("Enter the bank name.");
    const std::string number = row_value(body, "account_number", "");
    // Four characters are the least that statement_account can cut a last4 from.
    if (number.size() < 4) return refused("Enter the full account number.");
    Json row = account_row(new_id(c.state.area<FakeBankingState>()),
                           row_value(body, "bank_name", ""), number, false);
    for (const char* k : {"account_name", "branch", "ifsc", "account_type", "is_primary",
                          "account_id", "account_holder_name"})
      if (body.contains(k)) row[k] = body[k];
    // The ledger's name is stored next to its id for display. A null account_id, or one that is no
    // ledger of this company, leaves the name null.
    for (const auto& l : co.ledgers)
      if (!row["account_id"].is_null() && l["id"] == row["account_id"])
        row["bank_ledger_name"] = l["name"];
    co.accounts.push_back(row);
    return json_reply(201, {{"data", row}, {"message", "Bank account added."}});
  });
  // A bank account's own paths come before the uploads area's review records of the same
  // collection; an id that is no account of the company is left to them.
  own_account(cloud, "GET", [](FakeCall&, Co&, Json& row) { return data_reply(row); });
  on_record(cloud, "PATCH", "/bank_details/:id", &Co::accounts, [](FakeCall& c, Co& co, Json& row) {
    merge_body(
        row, c.body.is_object() && c.body.contains("bank_detail") ? c.body["bank_detail"] : c.body);
    // Cleared first, so that unlinking the account or linking it to an unknown ledger doesn't
    // leave the old name standing.
    row["bank_ledger_name"] = nullptr;
    for (const auto& l : co.ledgers)
      if (!row["account_id"].is_null() && l["id"] == row["account_id"])
        row["bank_ledger_name"] = l["name"];
    return data_reply(row);
  });
  own_account(cloud, "DELETE", [](FakeCall&, Co& co, Json& row) {
    // A statement in any state holds the account, including one still under review. The check runs
    // before erase, so a refusal changes nothing.
    for (const auto& s : co.statements)
      if (s["bank_detail_id"] == row["id"])
        return refused("This account has statements. Archive it instead.");
    erase(co.accounts, row);
    return message_reply(200, "Bank account deleted.");
  });
  on_record(cloud, "PATCH", "/bank_details/:id/archive", &Co::accounts,
            [](FakeCall&, Co&, Json& row) {
              // status and archived_at change together, as the list tests archived_at. From here
              // on match_account no longer offers the account for new statements, though those it
              // has stay with it.
              row["status"] = "archived";
              row["archived_at"] = "2026-05-04T10:00:00Z";
              return data_reply(row);
            });
  on_record(cloud, "PATCH", "/bank_details/:id/restore", &Co::accounts,
            [](FakeCall&, Co&, Json& row) {
              row["status"] = "active";
              row["archived_at"] = nullptr;
              return data_reply(row);
            });
  on_record(cloud, "GET", "/bank_details/:id/statement_coverage", &Co::accounts,
            [](FakeCall& c, Co& co, Json& row) {
              // The financial year (April to March) of the cloud's today, the last full month of
              // it looked at (none in its first month), and the months up to that one that no
              // statement in the account's books covers.
              const std::string today = utc_instant(c.state.now).substr(0, 7);
              // A year runs from April, so January to March belong to the one begun the year
              // before: "2027-02" gives first = 2026, and "2026-06" also gives 2026.
              const int year = std::stoi(today.substr(0, 4));
              const int first = std::stoi(today.substr(5, 2)) >= 4 ? year : year - 1;
              const auto month = [](int y, int m) {
                char text[16];
                std::snprintf(text, sizeof text, "%04d-%02d", y, m);
                return std::string(text);
              };
              Json through = nullptr;
              Json missing = Json::array();
              // Steps from April to March: i = 0 gives month 4, and i = 9 gives month 1 of the
              // next year. The loop stops at the current month, so in "2026-06" it looks at April
              // and May and leaves through at "2026-05"; in April it stops at once and through
              // stays null.
              for (int i = 0; i < 12; ++i) {
                const std::string key = month(first + (i >= 9), (i + 3) % 12 + 1);
                if (key >= today) break;
                through = key;
                bool covered = false;
                for (const auto& s : co.statements) {
                  const std::string status = row_value(s, "status", "");
                  if (s["bank_detail_id"] != row["id"] || status == "processing" ||
                      status == "locked" || status == "failed" || status == "pending_review" ||
                      status == "duplicate" || !s.contains("period"))
                    continue;
                  const std::string from = row_value(s["period"], "start", "");
                  const std::string to = row_value(s["period"], "end", "");
                  // Compared as "YYYY-MM" text, which sorts like the dates. A month counts as
                  // covered if the period touches it: 2026-04-01 to 2026-05-15 covers both April
                  // and May.
                  covered |= !from.empty() && !to.empty() && from.substr(0, 7) <= key &&
                             key <= to.substr(0, 7);
                }
                if (!covered) missing.push_back(key);
              }
              // The label takes the last two digits of the closing year, so 2026 gives "2026-27",
              // running from 2026-04-01 to 2027-03-31.
              return data_reply(
                  {{"financial_year",
                    {{"label", std::to_string(first) + "-" + month(first + 1, 1).substr(2, 2)},
                     {"start", std::to_string(first) + "-04-01"},
                     {"end", std::to_string(first + 1) + "-03-31"}}},
                   {"through", through},
                   {"missing_months", missing}});
            });
  on_record(cloud, "DELETE", "/bank_details/:id/statement_password", &Co::accounts,
            [](FakeCall&, Co&, Json& row) {
              // Removing twice gives 404 the second time, as the flag is already off.
              if (!row_value(row, "statement_password_saved", false))
                return message_reply(404, "No saved statement password for this account.");
              row["statement_password_saved"] = false;
              return message_reply(200, "The saved password is removed.");
            });
  // The owner's rights: full access, and the rows a narrower role would be read by.
  scoped(cloud, "GET", "/permissions_and_roles", [](FakeCall&, Co&) {
    const auto row = [](const char* resource) {
      return Json{{"resource", resource}, {"create", true}, {"read", true},
                  {"update", true},       {"delete", true}, {"enabled", true}};
    };
    return data_reply({{"role", "company_owner"},
                       {"full_access", true},
                       {"permissions", Json::array({row("bank_details"), row("vasp_uploads")})}});
  });
  scoped(cloud, "GET", "/tally/ledger_links", [](FakeCall&, Co& co) {
    Json links = Json::array();
    for (const auto& l : co.ledgers)
      links.push_back({{"account_id", l["id"]}, {"ledger_name", l["name"]}});
    return data_reply(links);
  });
  cloud.route("GET", "/api/v1/companies/:id", [](FakeCall& c) {
    auto company = company_of(c);
    if (!company) return unauthenticated();
    // The path must name the same company as the x-company-id header; another one gives 404 even
    // if the user belongs to it.
    if (c.params["id"] != std::to_string(*company)) return not_found();
    const FakeCompany& co = c.state.companies.at(*company);
    return data_reply({{"id", co.id}, {"name", co.name}, {"company_seo", co.company_seo}});
  });
}

// The routes the uploads and books areas may answer first: registered last.
void install_shared_routes(FakeCloud& cloud) {
  using Co = FakeBankingCompany;
  scoped(cloud, "GET", "/vasp_uploads/presigned_url", [](FakeCall& c, Co&) {
    const std::string key = c.query_value("key");
    if (key.empty()) return refused("key is required");
    if (!upload_key_has_shape(key)) return refused("key is not a valid upload key");
    // Each accepted key is recorded in order, and a refused one is not, so fake_banking_state
    // shows which uploads were prepared.
    c.state.area<FakeBankingState>().presigned_keys.push_back(key);
    // The form fields returned here are what the storage route checks: it wants the key and this
    // policy value sent back along with the file.
    return json_reply(
        200,
        {{"presigned_url",
          {{"url", origin(c) + std::string(kStorageUpload) + "/"},
           {"url_fields",
            {{"key", key}, {"policy", "fake-policy"}, {"x-amz-signature", "fake-signature"}}}}}});
  });
  scoped(cloud, "GET", "/vasp_uploads", [](FakeCall& c, Co& co) {
    return page_of(c, co.uploads, {"status", "upload_type"});
  });
  // The statement import: each file becomes an upload being read and a statement in
  // "processing" (a page reads it as a statement as soon as its row exists).
  scoped(cloud, "POST", "/vasp_uploads", [](FakeCall& c, Co& co) {
    if (!c.body.is_object() || !c.body.contains("vasp_uploads") ||
        !c.body["vasp_uploads"].is_array() || c.body["vasp_uploads"].empty())
      return refused("Add at least one file.");
    auto& st = c.state.area<FakeBankingState>();
    Json made = Json::array();
    for (const auto& item : c.body["vasp_uploads"]) {
      // The upload gets its id before its statement, and the statement refers to it by
      // vasp_upload_id, which is how review_file later finds all statements of one file.
      const std::int64_t upload = new_id(st);
      Json row = {{"id", upload},
                  {"name", row_value(item, "name", "")},
                  {"s3_key", row_value(item, "s3_key", "")},
                  {"document_intent", row_value(item, "document_intent", "")},
                  {"status", "processing"}};
      co.uploads.push_back(row);
      const std::string key = row_value(item, "s3_key", "");
      Json statement =
          statement_row(new_id(st), upload, row_value(item, "name", ""), "processing",
                        statement_account(co, row_value(item, "expected_bank_detail_id", Json()),
                                          Json::object()));
      statement["s3_key"] = key;
      // True only if the object was posted to the storage beforehand, so upload the file first and
      // register it after; nothing sets this later. These rows get no ready_at either, so
      // absorb_uploads leaves them in "processing".
      statement["has_file"] = st.stored_files.contains(key);
      co.statements.push_back(std::move(statement));
      made.push_back(row);
    }
    return json_reply(201, {{"data", made}, {"message", "Files queued for reading."}});
  });
  on_record(cloud, "GET", "/vasp_uploads/:id", &Co::uploads,
            [](FakeCall&, Co&, Json& row) { return data_reply(row); });
  on_record(cloud, "POST", "/vasp_uploads/:id/retry_parsing", &Co::uploads,
            [](FakeCall&, Co&, Json& row) {
              // Only the upload's row goes back to "processing"; the statement made from it is not
              // changed here.
              row["status"] = "processing";
              return json_reply(200, {{"queued", true},
                                      {"data", row},
                                      {"message", "The file is queued to be read again."},
                                      {"success", true}});
            });
  scoped(cloud, "GET", "/accounts",
         [](FakeCall& c, Co& co) { return page_of(c, co.ledgers, {"is_active"}); });
  scoped(cloud, "POST", "/accounts", [](FakeCall& c, Co& co) {
    if (c.text("name").empty()) return refused("Enter the ledger name.");
    // The name is checked before anything is stored, and the type given here applies only when the
    // body brings none.
    return created(c, co.ledgers, {{"account_type", "bank"}});
  });
  // One ledger's figures: what is posted to it from the lines of the bank accounts linked to it.
  // Any other path under /accounts (a named list, an id that is no ledger here) passes on.
  cloud.route_first("GET", "/api/v1/accounts/:id", [](FakeCall& c) {
    // A named list (settlement_accounts and the like) is no ledger: it passes on before the
    // company's banking state is touched, since seeding that adds its ledgers to the chart.
    const std::string id = c.params["id"];
    // The empty test is needed as well, because all_of is true for an empty text.
    if (id.empty() ||
        !std::all_of(id.begin(), id.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
      return FakeCloud::pass();
    auto company = company_of(c);
    if (!company) return FakeCloud::pass();
    auto& co = company_state(c, *company);
    // The company's banking ledgers are searched first, then the chart of accounts shared with the
    // books, which also holds ledgers the banking area knows nothing of.
    Json* ledger = find_by(co.ledgers, id);
    if (!ledger) ledger = find_by(seeded_uploads(c.state).accounts, id);  // the one chart
    if (!ledger) return FakeCloud::pass();
    double balance = 0;
    int entries = 0;
    Json last = nullptr;
    for (const auto& a : co.accounts) {
      // A ledger no bank account is linked to still gets an answer, with a zero balance, no
      // transactions and a null date.
      if (a["account_id"] != (*ledger)["id"]) continue;
      for (const auto& l : co.lines) {
        if (l["bank_detail_id"] != a["id"] || l["reconciliation_status"] != "posted") continue;
        // Money in raises the balance and money out lowers it, for posted lines only: 12500 in and
        // 25000 out give -12500.
        balance += row_value(l, "credit", 0.0) - row_value(l, "debit", 0.0);
        ++entries;
        const Json day = row_value(l, "date", Json());
        // Dates are "YYYY-MM-DD" text, so the greater text is the later day. The null test comes
        // first because get<std::string> would throw on the starting null.
        if (last.is_null() || (day.is_string() && day.get<std::string>() > last.get<std::string>()))
          last = day;
      }
    }
    return data_reply({{"id", (*ledger)["id"]},
                       {"name", (*ledger)["name"]},
                       {"code", row_value(*ledger, "code", Json())},
                       {"parent_name", row_value(*ledger, "account_group", Json())},
                       {"account_type", row_value(*ledger, "account_type", Json())},
                       {"closing_balance", balance},
                       {"transaction_count", entries},
                       {"last_transaction_date", last},
                       {"is_active", row_value(*ledger, "is_active", true)}});
  });
  scoped(cloud, "POST", "/journal_entries", [](FakeCall& c, Co&) {
    // The entry is answered as posted but not kept; the id drawn is the only trace it leaves in
    // the state.
    Json entry = c.body.is_object() ? c.body : Json::object();
    entry["id"] = new_id(c.state.area<FakeBankingState>());
    entry["status"] = "posted";
    return json_reply(201, {{"data", entry}});
  });
  // A plain stand-by answer that echoes the kind and the id, as text, for records nothing else
  // answers. As these routes are installed last, a route registered earlier for the same path gets
  // the first chance.
  for (const char* kind : {"sales_invoices", "purchase_invoices", "journal_entries",
                           "payment_vouchers", "vendors", "clients"})
    scoped(cloud, "GET", std::string("/") + kind + "/:id",
           [kind = std::string(kind)](FakeCall& c, Co&) {
             return data_reply({{"id", c.params["id"]}, {"kind", kind}});
           });
}

void install_storage_routes(FakeCloud& cloud) {
  // The presigned target: a multipart form whose "key" field names the object.
  cloud.route("POST", std::string(kStorageUpload), [](FakeCall& c) {
    Multipart form = read_multipart(c.request);
    // All three are required: a file part, a key and the policy handed out by presigned_url. A
    // missing field reads as an empty string, since operator[] adds it, and so ends in the 403.
    if (!form.has_file || form.fields["key"].empty() || form.fields["policy"] != "fake-policy")
      return ScriptedReply{
          .status = 403, .body = "<Error>AccessDenied</Error>", .content_type = "application/xml"};
    auto& st = c.state.area<FakeBankingState>();
    const std::string key = form.fields["key"];
    // Posting to a key again replaces the earlier file with its name and type.
    st.stored_files[key] = {key, form.file_name, form.content_type, form.fields["file"]};
    return ScriptedReply{.status = 204, .body = "", .content_type = "text/plain"};
  });
  cloud.route("GET", std::string(kStorageDownload) + ":token", [](FakeCall& c) {
    // The slash before the token makes it match the whole last part of the link, not merely its
    // end: token "b_pdf" doesn't find "a_b_pdf".
    for (const auto& [key, file] : c.state.area<FakeBankingState>().stored_files)
      if (download_url(c, key).ends_with("/" + c.params["token"]))
        return ScriptedReply{.status = 200, .body = file.bytes, .content_type = file.content_type};
    return ScriptedReply{
        .status = 404, .body = "<Error>NoSuchKey</Error>", .content_type = "application/xml"};
  });
}

// add_bank_ledgers: a seeded account's bank ledger, Bank Charges and the matching setting.
void add_bank_ledgers(FakeBankingState& st, FakeBankingCompany& co, const std::string& ledger) {
  co.ledgers.push_back({{"id", new_id(st)},
                        {"name", ledger},
                        {"account_type", "bank"},
                        {"account_group", "Bank Accounts"},
                        {"is_active", true},
                        {"children", Json::array()}});
  co.ledgers.push_back({{"id", new_id(st)},
                        {"name", "Bank Charges"},
                        {"account_type", "expense"},
                        {"account_group", "Indirect Expenses"},
                        {"is_active", true},
                        {"children", Json::array()}});
  // The same values as in seed_company, which never runs for a company set up through
  // seed_bank_account; a change to the defaults belongs in both places.
  co.setting = {{"amount_tolerance", 0.01},
                {"date_tolerance_days", 2},
                {"fuzzy_ambiguity_gap", 0.05},
                {"fuzzy_match_threshold", 0.8},
                {"auto_accept_threshold", 0.9}};
}

// csv_fields: one CSV row's fields (double quotes around a field, "" inside one).
std::vector<std::string> csv_fields(std::string_view row) {
  // Begins with one empty field, so a row has one field more than it has separating commas. A row
  // ending in a comma therefore still has its last, empty field, which the sheet reader relies on
  // for a line without a credit.
  std::vector<std::string> out(1);
  bool quoted = false;
  for (std::size_t i = 0; i < row.size(); ++i) {
    const char ch = row[i];
    if (quoted) {
      // Two quotes inside a quoted field stand for one and don't end it, so the second is skipped
      // by the extra step. Commas there are plain text: "Rent, April" in quotes stays one field.
      if (ch == '"' && i + 1 < row.size() && row[i + 1] == '"') {
        out.back() += '"';
        ++i;
      } else if (ch == '"') {
        quoted = false;
      } else {
        out.back() += ch;
      }
    } else if (ch == '"') {
      quoted = true;
    } else if (ch == ',') {
      out.emplace_back();
    } else {
      out.back() += ch;
    }
  }
  // Spaces are trimmed from both ends after the quotes are resolved, so those inside quotes go
  // too.
  for (auto& f : out) {
    while (!f.empty() && std::isspace(static_cast<unsigned char>(f.back()))) f.pop_back();
    while (!f.empty() && std::isspace(static_cast<unsigned char>(f.front()))) f.erase(0, 1);
  }
  return out;
}

// money: an amount as written in a sheet ("1,25,000.50"); nothing for an empty or bad one.
std::optional<double> money(std::string text) {
  // Commas are dropped wherever they stand, so Indian and western grouping read alike:
  // "1,25,000.50" and "125,000.50" both give 125000.5.
  std::erase(text, ',');
  if (text.empty()) return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars stops at the first character it can't use, so the end is checked to refuse text
  // such as "12abc". Negative amounts are refused because the column tells the direction.
  if (ec != std::errc() || end != text.data() + text.size() || v < 0) return std::nullopt;
  return v;
}

// Checks the shape of ten characters with digits and dashes in place, not whether the day exists.
// The fixed shape is what lets periods and dates be compared as text elsewhere.
bool is_day(const std::string& d) {
  if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!std::isdigit(static_cast<unsigned char>(d[i]))) return false;
  return true;
}

}  // namespace

// Accepts the file as a whole or not at all: one bad row gives nothing, and no lines are kept from
// it. Optional account number and opening balance rows come first, in either order, then the exact
// column header, then the lines.
std::optional<FakeStatementSheet> read_statement_sheet(const std::string& bytes) {
  FakeStatementSheet sheet;
  bool header = false;
  std::size_t at = 0;
  while (at < bytes.size()) {
    // A last row without a line break runs to the end of the bytes; the next start then lies past
    // the size and ends the loop.
    std::size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    std::string_view row(bytes.data() + at, end - at);
    at = end + 1;
    // Files with Windows line ends leave a carriage return on each row. It is removed before the
    // empty test, so a blank row in such a file is skipped as well.
    if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
    if (row.empty()) continue;
    const auto f = csv_fields(row);
    if (!header) {
      if (f.size() == 2 && f[0] == "Account number") {
        sheet.account_number = f[1];
      } else if (f.size() == 2 && f[0] == "Opening balance") {
        sheet.opening_balance = money(f[1]);
        // Leaving the row out is allowed, but an opening balance that can't be read turns the
        // whole file away, since money answers nothing for it.
        if (!sheet.opening_balance) return std::nullopt;
      } else if (f ==
                 std::vector<std::string>{"Date", "Description", "Reference", "Debit", "Credit"}) {
        header = true;
      } else {
        return std::nullopt;
      }
      continue;
    }
    // A line: a day, and exactly one of money out and money in.
    if (f.size() != 5 || !is_day(f[0])) return std::nullopt;
    // An empty amount means the side is not used. A written 0 is an amount, so a row with 0 debit
    // and 500 credit has both sides and is refused below.
    const auto debit = money(f[3]);
    const auto credit = money(f[4]);
    // Equal means both sides given or neither. Past this point exactly one holds a value, so
    // dereferencing the debit when there is no credit is valid.
    if (debit.has_value() == credit.has_value()) return std::nullopt;
    sheet.lines.push_back({.date = f[0],
                           .description = f[1],
                           .reference = f[2],
                           .amount = credit ? *credit : *debit,
                           .credit = credit.has_value()});
  }
  // A file without the column header is no sheet, even if its first rows were fine. With the
  // header and no lines it is accepted as an empty statement.
  if (!header) return std::nullopt;
  return sheet;
}

// Sets the second place statement_bytes looks, after the banking storage. Set it before an upload
// falls due: a statement read without its bytes gets sample lines and isn't read again.
void read_statement_files_from(
    FakeCloud& cloud, std::function<std::optional<std::string>(const std::string&)> object_store) {
  cloud.with_state([&](FakeCloudState& s) {
    s.area<FakeBankingState>().object_store = std::move(object_store);
  });
}

// Beyond the shared routes coming last, fixed paths are registered ahead of the ":id" ones within
// each group, so keep that order when adding a route.
void install_banking_routes(FakeCloud& cloud) {
  install_statement_routes(cloud);
  install_entry_routes(cloud);
  install_rule_routes(cloud);
  install_account_routes(cloud);
  install_storage_routes(cloud);
  install_shared_routes(cloud);
}

// Returns a copy, so it shows the state at this moment; later requests don't change it, and
// changing it doesn't affect the cloud.
FakeBankingState fake_banking_state(FakeCloud& cloud) {
  return cloud.with_state([](FakeCloudState& s) { return s.area<FakeBankingState>(); });
}

// Seeds at once instead of at the first request, which helps when a test needs the samples in
// place before any call. On a seeded company it does nothing.
void seed_banking(FakeCloud& cloud, std::int64_t company_id) {
  cloud.with_state([&](FakeCloudState& s) { seeded_company(s, company_id); });
}

// Builds one account with the given data in place of the samples and returns its id. Lines, when
// given, go into one statement that is already in the books.
std::int64_t seed_bank_account(FakeCloud& cloud, std::int64_t company_id,
                               FakeBankAccountSeed seed) {
  return cloud.with_state([&](FakeCloudState& s) {
    auto& st = s.area<FakeBankingState>();
    auto& co = st.companies[company_id];
    // Set before anything is added so that a later request doesn't put the sample accounts and
    // statements beside this one. Samples already there are not removed.
    co.seeded = true;
    const std::int64_t id = new_id(st);
    Json account = account_row(id, seed.bank_name, seed.account_number, false);
    account["account_holder_name"] = seed.holder;
    account["bank_ledger_name"] = seed.ledger_name;
    account["opening_balance"] = seed.opening_balance;
    co.accounts.push_back(account);
    co.book = std::move(seed.book);
    add_bank_ledgers(st, co, seed.ledger_name);
    // The ledgers and the book are in place by now, so only the account's figures and the chart of
    // accounts remain to be brought up to date.
    if (seed.lines.empty()) {  // the account alone: its statement comes by import
      for (auto& a : co.accounts) refresh_account(co, a);
      seed_books_documents(s, co);
      return id;
    }
    Json row = statement_row(new_id(st), new_id(st), seed.file_name, "ready",
                             statement_account(co, id, Json::object()));
    row["approved_at"] = "2026-04-02T10:00:00Z";
    row["opening_balance"] = seed.opening_balance;
    // add_statement_lines fills the totals on the row but only returns the closing balance. The
    // lines take the statement's id from the row, so the row must exist first.
    row["closing_balance"] =
        add_statement_lines(st, co, Json(id), row, seed.lines, seed.opening_balance);
    if (!seed.lines.empty())
      row["period"] = {
          {"start", seed.lines.front().date}, {"end", seed.lines.back().date}, {"source", nullptr}};
    co.statements.push_back(std::move(row));
    // Has to follow the push_back, as the figures are drawn from co.statements and not from the
    // local row.
    for (auto& a : co.accounts) refresh_account(co, a);
    seed_books_documents(s, co);
    return id;
  });
}

// Marks the company as seeded without giving it data. Call it before the first request or seeding
// for the company, as samples that are already there stay.
void no_banking_samples(FakeCloud& cloud, std::int64_t company_id) {
  cloud.with_state(
      [&](FakeCloudState& s) { s.area<FakeBankingState>().companies[company_id].seeded = true; });
}

// Puts a ready statement without lines on the company's first account and returns its id. At least
// one account must exist, because front may not be called on an empty list; after
// no_banking_samples, one has to be added first.
std::int64_t add_statement_with_file(FakeCloud& cloud, std::int64_t company_id,
                                     FakeStoredFile file) {
  return cloud.with_state([&](FakeCloudState& s) {
    auto& st = s.area<FakeBankingState>();
    auto& co = seeded_company(s, company_id);
    const std::int64_t id = new_id(st);
    Json row = statement_row(id, new_id(st), file.file_name, "ready",
                             statement_account(co, co.accounts.front()["id"], Json::object()));
    row["s3_key"] = file.key;
    row["has_file"] = true;
    co.statements.push_back(std::move(row));
    // The key and file name were copied to the row before this, since the move empties file. With
    // no file_url on the row, the download route points to the banking storage, where the bytes
    // are kept under this key.
    st.stored_files[file.key] = std::move(file);
    return id;
  });
}

// Hands out the events gathered since the last call and empties the list, so each one is seen
// once. It doesn't seed the company: one never used simply gives an empty list.
std::vector<Json> take_live_events(FakeCloud& cloud, std::int64_t company_id) {
  return cloud.with_state([&](FakeCloudState& s) {
    auto& co = s.area<FakeBankingState>().companies[company_id];
    // A moved-from vector is valid but its contents are not specified, so the clear makes it
    // surely empty.
    std::vector<Json> out = std::move(co.live_events);
    co.live_events.clear();
    return out;
  });
}

// Calls the reconcile function directly, without the route and its bearer and company checks, so
// no signed-in user is needed. The body names the first account, so the company must have one.
void run_matching_elsewhere(FakeCloud& cloud, std::int64_t company_id) {
  cloud.with_state([&](FakeCloudState& s) {
    auto& st = s.area<FakeBankingState>();
    auto& co = seeded_company(s, company_id);
    RecordedRequest request;
    request.method = "POST";
    FakeCall call{request, s, {}, {}, {{"bank_detail_id", co.accounts.front()["id"]}}};
    recon::reconcile(call, st, co);
  });
}

// Goes through the same rule_update as the PATCH route, with a body of the same kind, so the
// rename has all the effects a client's would have. An unknown name changes nothing.
void rename_rule_elsewhere(FakeCloud& cloud, std::int64_t company_id, const std::string& name,
                           const std::string& to) {
  cloud.with_state([&](FakeCloudState& s) {
    auto& st = s.area<FakeBankingState>();
    auto& co = seeded_company(s, company_id);
    for (Json& rule : co.rules) {
      if (row_value(rule, "name", "") != name || row_value(rule, "deleted", false)) continue;
      RecordedRequest request;
      request.method = "PATCH";
      FakeCall call{request, s, {}, {}, Json{{"rule", Json{{"name", to}}}}};
      recon::rule_update(call, st, co, rule);
      // Stops at the first rule with that name that isn't deleted, so others sharing the name keep
      // it.
      return;
    }
  });
}

}  // namespace qx::testing
