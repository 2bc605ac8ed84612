#include "testing/fake_cloud_reconciliation.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "common/text/time_text.hpp"
#include "testing/fake_cable_server.hpp"

namespace qx::testing {
namespace {

// The banking side of the fake cloud, reached through the live channel's server as the program
// reaches it: a line resolved, an account matched with its run's events, and rules reordered.
class FakeReconciliation : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto user = cloud_.add_user({.email = "o@x.test", .password = "pw", .full_name = "O"});
    cloud_.add_company(user, {.id = 1, .name = "Acme", .gst = "27AAPFU0939F1ZV"}, true);
    token_ = cloud_.sign_in(user).first;
    cable_.forward_to(cloud_.base_url());
  }

  Json call(const std::string& method, const std::string& path, const Json& body = nullptr,
            int* status = nullptr) {
    httplib::Client http(cable_.base_url());
    const httplib::Headers headers = {{"Authorization", "Bearer " + token_}, {"X-Company-Id", "1"}};
    const std::string text = body.is_null() ? "" : body.dump();
    auto r = method == "GET"     ? http.Get("/api/v1" + path, headers)
             : method == "POST"  ? http.Post("/api/v1" + path, headers, text, "application/json")
             : method == "PATCH" ? http.Patch("/api/v1" + path, headers, text, "application/json")
                                 : http.Delete("/api/v1" + path, headers);
    EXPECT_TRUE(r);
    if (!r) return nullptr;
    if (status) *status = r->status;
    return Json::parse(r->body, nullptr, false);
  }

  Json line(const std::string& description) {
    const Json list = call("GET", "/bank_reconciliations?per_page=50");  // held, not a temporary
    for (const auto& l : list["data"])
      if (l["bank_transaction"]["description"] == description) return l;
    ADD_FAILURE() << "no line " << description;
    return nullptr;
  }

  FakeCloud cloud_;
  FakeCableServer cable_;
  std::string token_;
};

TEST_F(FakeReconciliation, LinesAreResolvedAndMatchedAndTheRunIsHeardLive) {
  const Json list = call("GET", "/bank_reconciliations?status=needs_review");
  EXPECT_EQ(list["total_count"], 2);
  EXPECT_EQ(list["filters_count"]["all"], 6);
  EXPECT_EQ(list["matchable_new_count"], 1);  // New lines under the other filters

  const Json open = line("UPI DR OFFICE SUPPLIES STAPLES");
  EXPECT_EQ(open["reconciliation_status"], "unmatched");
  const Json ledgers = call("GET", "/accounts?per_page=100")["data"];
  Json supplies;
  for (const auto& l : ledgers)
    if (l["name"] == "Purchases") supplies = l;
  const Json assigned = call("PATCH", "/bank_reconciliations/" + open["id"].dump() + "/assign",
                             {{"account_id", supplies["id"]}});
  EXPECT_EQ(assigned["data"]["reconciliation_status"], "assigned");
  EXPECT_EQ(assigned["data"]["account_name"], "Purchases");

  int status = 0;
  const Json posted = line("NEFT DR RENT APRIL");
  call("PATCH", "/bank_reconciliations/" + posted["id"].dump() + "/assign",
       {{"account_id", supplies["id"]}}, &status);
  EXPECT_EQ(status, 422);  // a posted line is in the books

  (void)take_live_events(cloud_, 1);
  call("POST", "/bank_reconciliations/reconcile", {{"bank_detail_id", open["bank_detail_id"]}},
       &status);
  EXPECT_EQ(status, 202);
  EXPECT_EQ(line("NEFT CR ACME TRADERS 4471")["reconciliation_status"], "matched");
  const auto events = take_live_events(cloud_, 1);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["event"], "run_created");
  EXPECT_EQ(events[1]["event"], "run_completed");
  // The suggested line was open too, so both went into the run.
  EXPECT_EQ(events[1]["metrics"]["total_transactions"], 2);
  EXPECT_EQ(events[1]["metrics"]["matched_count"], 2);
  EXPECT_TRUE(take_live_events(cloud_, 1).empty());
  // The run read back carries its figures as flat members, as the service answers it.
  const Json run = call("GET", "/bank_reconciliations/runs/" + events[1]["run_id"].dump())["data"];
  EXPECT_EQ(run["id"], events[1]["run_id"]);
  EXPECT_EQ(run["status"], "completed");
  EXPECT_EQ(run["metrics_total_transactions"], 2);
  EXPECT_EQ(run["metrics_matched_count"], 2);
  EXPECT_EQ(run["metrics_unmatched_count"], 0);
  EXPECT_EQ(run["metrics_ambiguous_count"], 0);
  EXPECT_EQ(run["metrics_reconciliation_rate"], events[1]["metrics"]["reconciliation_rate"]);
  EXPECT_TRUE(run.contains("completed_at"));
  EXPECT_FALSE(run.contains("metrics"));

  // Nothing left to match: the run is skipped, and says so.
  call("POST", "/bank_reconciliations/reconcile", {{"bank_detail_id", open["bank_detail_id"]}});
  const auto skipped = take_live_events(cloud_, 1);
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_EQ(skipped[0]["message"], "HDFC Bank: there was nothing to match.");
}

TEST_F(FakeReconciliation, RulesAreCreatedInPlaceAndMovedWithTheirStamp) {
  const Json created = call("POST", "/bank_matching_rules",
                            {{"rule", {{"name", "Charges"}, {"keywords", {"CHARGES"}}}}});
  EXPECT_EQ(created["data"]["position"], 3);
  EXPECT_EQ(created["preview"]["would_act_count"], 0);
  const std::string id = created["data"]["id"].dump();

  int status = 0;
  const Json stale = call("PATCH", "/bank_matching_rules/" + id + "/move",
                          {{"position", 1}, {"updated_at", "2020-01-01T00:00:00Z"}}, &status);
  EXPECT_EQ(status, 409);
  EXPECT_EQ(stale["code"], "stale_rule");

  const Json moved =
      call("PATCH", "/bank_matching_rules/" + id + "/move",
           {{"position", 2}, {"updated_at", created["data"]["updated_at"]}, {"from_position", 3}},
           &status);
  EXPECT_EQ(status, 200);
  std::vector<std::string> order;
  for (const auto& r : moved["data"]) order.push_back(r["name"]);
  EXPECT_EQ(order, (std::vector<std::string>{"Rent", "Charges", "Salaries"}));

  const Json listed = call("GET", "/bank_matching_rules");
  EXPECT_EQ(listed["stats"]["total_count"], 3);
  EXPECT_EQ(listed["data"][1]["name"], "Charges");

  // An edit against an old stamp is refused with their version, so the editor can load it.
  const Json theirs = call(
      "PATCH", "/bank_matching_rules/" + id,
      {{"rule", {{"name", "Mine"}}}, {"expected_updated_at", "2020-01-01T00:00:00Z"}}, &status);
  EXPECT_EQ(status, 409);
  EXPECT_EQ(theirs["code"], "stale_rule");
  EXPECT_EQ(theirs["data"]["name"], "Charges");
  // A deleted rule is gone for an edit.
  call("DELETE", "/bank_matching_rules/" + id);
  call("PATCH", "/bank_matching_rules/" + id, {{"rule", {{"name", "Mine"}}}}, &status);
  EXPECT_EQ(status, 404);
}

TEST_F(FakeReconciliation, ALineListsTheRulesThatFitItAndAChangeIsDryRun) {
  // The posted rent line fits "Rent", which no longer acts on it.
  const Json rent = line("NEFT DR RENT APRIL");
  const Json fitting = call("GET", "/bank_reconciliations/" + rent["id"].dump() + "/rules")["data"];
  ASSERT_EQ(fitting.size(), 1u);
  EXPECT_EQ(fitting[0]["name"], "Rent");
  EXPECT_EQ(fitting[0]["acts"], false);
  EXPECT_EQ(fitting[0]["reason"], "This line is already decided.");

  // A rule on the open line's narration acts on it, with a ledger it can be booked to.
  Json purchases;
  const Json ledgers = call("GET", "/accounts?per_page=100");  // held, not a temporary
  for (const auto& l : ledgers["data"])
    if (l["name"] == "Purchases") purchases = l;
  const Json created = call("POST", "/bank_matching_rules",
                            {{"rule",
                              {{"name", "Stationery"},
                               {"keywords", {"STAPLES"}},
                               {"direction", "debit"},
                               {"account_id", purchases["id"]}}}});
  const Json open = line("UPI DR OFFICE SUPPLIES STAPLES");
  const Json acting = call("GET", "/bank_reconciliations/" + open["id"].dump() + "/rules")["data"];
  ASSERT_EQ(acting.size(), 1u);
  EXPECT_EQ(acting[0]["acts"], true);
  EXPECT_EQ(acting[0]["ledger"]["name"], "Purchases");
  EXPECT_EQ(acting[0]["ledger"]["usable"], true);

  // Pausing it would hand the line back to Needs review; the posted line stays.
  const Json impact =
      call("POST", "/bank_matching_rules/impact",
           {{"change", {{"kind", "disable"}, {"id", created["data"]["id"]}}}})["data"];
  EXPECT_EQ(impact["changed"], 1);
  ASSERT_EQ(impact["moves"].size(), 1u);
  EXPECT_EQ(impact["moves"][0]["from_rule_name"], "Stationery");
  EXPECT_TRUE(impact["moves"][0]["to_rule_id"].is_null());
  EXPECT_EQ(impact["counts"]["released"], 1);
  EXPECT_EQ(impact["untouched"]["posted"], 1);

  int status = 0;
  const Json gone = call("POST", "/bank_matching_rules/impact",
                         {{"change", {{"kind", "delete"}, {"id", 999999}}}}, &status);
  EXPECT_EQ(status, 404);
  EXPECT_EQ(gone["success"], false);
}

TEST_F(FakeReconciliation, LinesFilterByPeriodLedgerAndRuleAndARuleIsTestedAndRestored) {
  // The period's days (DD/MM/YYYY), the ledger a line was booked to and the rule that acted.
  EXPECT_EQ(
      call("GET", "/bank_reconciliations?start_date=01/04/2026&end_date=31/03/2027")["total_count"],
      6);
  EXPECT_EQ(
      call("GET", "/bank_reconciliations?start_date=01/04/2025&end_date=31/03/2026")["total_count"],
      0);
  const Json rules = call("GET", "/bank_matching_rules")["data"];
  ASSERT_EQ(rules.size(), 2u);
  const std::string rent = rules[0]["id"].dump();
  const Json by_rule = call("GET", "/bank_reconciliations?rule_id=" + rent);
  ASSERT_EQ(by_rule["total_count"], 1);
  EXPECT_EQ(by_rule["data"][0]["bank_transaction"]["description"], "NEFT DR RENT APRIL");
  EXPECT_EQ(call("GET", "/bank_reconciliations?rule_id=any")["total_count"], 1);
  EXPECT_EQ(call("GET", "/bank_reconciliations?rule_id=" + rules[1]["id"].dump())["total_count"],
            0);
  const Json ledger = by_rule["data"][0]["account_id"];
  EXPECT_EQ(call("GET", "/bank_reconciliations?account_id=" + ledger.dump())["total_count"], 1);

  // The tester: a fit with the keyword's span in code points, a miss with its reason.
  const Json fits = call("POST", "/bank_matching_rules/" + rent + "/test",
                         {{"narration", "NEFT DR RENT MAY"}, {"direction", "debit"}})["data"];
  EXPECT_EQ(fits["fits"], true);
  EXPECT_TRUE(fits["taken_by"].is_null());
  ASSERT_EQ(fits["matches"].size(), 1u);
  EXPECT_EQ(fits["matches"][0]["start"], 8);
  EXPECT_EQ(fits["matches"][0]["end"], 12);
  EXPECT_EQ(fits["matched_keywords"], Json::array({"RENT"}));
  const Json misses = call("POST", "/bank_matching_rules/" + rent + "/test",
                           {{"narration", "SALARY MAY"}, {"direction", "credit"}})["data"];
  EXPECT_EQ(misses["fits"], false);
  EXPECT_EQ(misses["failed"].size(), 2u);

  // Deleted, the rule's tester says so; restored, it is back at its old place.
  int status = 0;
  call("DELETE", "/bank_matching_rules/" + rent);
  call("POST", "/bank_matching_rules/" + rent + "/test", {{"narration", "RENT"}}, &status);
  EXPECT_EQ(status, 404);
  EXPECT_EQ(call("GET", "/bank_matching_rules")["data"][0]["position"], 1);
  const Json back = call("POST", "/bank_matching_rules/" + rent + "/restore", Json::object());
  EXPECT_EQ(back["data"]["position"], 1);
  const Json order = call("GET", "/bank_matching_rules")["data"];
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[0]["name"], "Rent");
  EXPECT_EQ(order[1]["position"], 2);
}

// The record drawer reads a line's document from the books' own show routes: the invoice a
// matched line points at, and the voucher posting wrote with its two ledger rows.
// A line matched to a receipt already in the books (one that came from Tally) is only linked
// when posted: nothing is created, so nothing is waiting to go to Tally; a line matched to an
// invoice still records its payment.
TEST_F(FakeReconciliation, PostingAMatchToAReceiptInTheBooksOnlyLinksIt) {
  const auto account = seed_bank_account(
      cloud_, 1,
      {.bank_name = "HDFC Bank",
       .account_number = "50100012340421",
       .holder = "Acme",
       .ledger_name = "HDFC Bank",
       .file_name = "hdfc.pdf",
       .lines =
           {{.date = "2026-12-20", .description = "NEFT CR RAVI", .amount = 1180, .credit = true}},
       .book = {Json{{"record_type", "PaymentVoucher"},
                     {"record_id", 60042},
                     {"record_number", "Receipt 42"},
                     {"party_name", "Ravi Traders"},
                     {"amount", 1180.0},
                     {"document_date", "2026-12-20"},
                     {"side", "in"}}}});
  call("POST", "/bank_reconciliations/reconcile", {{"bank_detail_id", account}});
  const Json matched = line("NEFT CR RAVI");
  ASSERT_EQ(matched["reconciliation_status"], "matched");
  call("POST", "/bank_reconciliations/post", {{"ids", Json::array({matched["id"]})}});
  const Json posted = line("NEFT CR RAVI");
  EXPECT_EQ(posted["reconciliation_status"], "posted");
  EXPECT_EQ(posted["posted_record"]["type"], "PaymentVoucher");
  EXPECT_EQ(posted["posted_record"]["id"], 60042);
  EXPECT_EQ(posted["posted_record"]["number"], "Receipt 42");
  EXPECT_EQ(posted["posted_record"]["created_by_reconciliation"], false);
  EXPECT_EQ(posted["metadata"]["posted_by_reconciliation"], false);
}

TEST_F(FakeReconciliation, TheDocumentsOfTheSampleLinesAreInTheBooks) {
  const Json matched = line("IMPS CR GUPTA TRADERS");
  int status = 0;
  const Json invoice =
      call("GET", "/sales_invoices/" + matched["candidate_id"].dump(), nullptr, &status);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(invoice["data"]["invoice_number"], matched["candidate_details"]["record_number"]);
  EXPECT_EQ(invoice["data"]["client_name"], "Gupta Traders");
  EXPECT_EQ(invoice["data"]["total_amount"], 18000);

  const Json posted = line("NEFT DR RENT APRIL");
  const Json entry =
      call("GET", "/journal_entries/" + posted["posted_record"]["id"].dump(), nullptr, &status);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(entry["data"]["journal_number"], posted["posted_record"]["number"]);
  const Json& rows = entry["data"]["journal_entry_line_items"];
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["account_id"], posted["account_id"]);  // money out: the rent is the debit
  EXPECT_EQ(rows[0]["debit_amount"], 45000);
  EXPECT_EQ(rows[1]["credit_amount"], 45000);
  // Both ledgers are in the chart of accounts the drawer names them from.
  const Json chart = call("GET", "/accounts?per_page=1000")["data"];
  for (const auto& row : rows)
    EXPECT_TRUE(std::any_of(chart.begin(), chart.end(), [&](const Json& a) {
      return a["id"] == row["account_id"];
    })) << row.dump();

  call("GET", "/sales_invoices/999999", nullptr, &status);
  EXPECT_EQ(status, 404);
}

// Each sample statement's counts and figures are what its lines give, in the list and in its
// own read: one not read yet (or unreadable) has no lines and no figures; one read has its
// count, its money in and out, and a closing that is its opening moved by them.
TEST_F(FakeReconciliation, TheSampleStatementsCountTheirOwnLines) {
  struct Case {
    const char* status;
    bool read;       // the file was read: it has an opening and a closing balance
    bool has_lines;  // and lines
  };
  const Case cases[] = {
      {"processing", false, false},
      {"locked", false, false},
      {"failed", false, false},
      {"pending_review", true, true},
      {"duplicate", true, true},
      {"importing", true, false},
      {"ready", true, true},
      {"reconciling", true, false},
      {"matching_failed", true, false},
      {"reconciled", true, false},
      {"deleting", true, false},
  };
  const Json list = call("GET", "/bank_statements?per_page=100")["data"];
  ASSERT_EQ(list.size(), std::size(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const Json& s) { return s["status"] == c.status; });
    ASSERT_NE(it, list.end());
    const Json& listed = *it;
    const Json own = call("GET", "/bank_statements/" + listed["id"].dump())["data"];
    const Json lines = call("GET", "/bank_statements/" + listed["id"].dump() + "/lines");
    double in = 0, out = 0;
    int credits = 0, debits = 0;
    for (const auto& l : lines["data"]) {
      in += l["credit"].get<double>(), credits += l["credit"].get<double>() > 0;
      out += l["debit"].get<double>(), debits += l["debit"].get<double>() > 0;
      // Each line's balance is the opening moved by it and every line before it.
      EXPECT_NEAR(l["balance"].get<double>(), listed["opening_balance"].get<double>() + in - out,
                  0.005)
          << l["description"];
    }
    EXPECT_EQ(lines["total_count"].get<int>() > 0, c.has_lines);
    for (const Json* s : {&listed, &own}) {
      EXPECT_EQ((*s)["lines_count"], lines["total_count"]);
      EXPECT_EQ((*s)["credits"]["count"], credits);
      EXPECT_EQ((*s)["debits"]["count"], debits);
      EXPECT_DOUBLE_EQ((*s)["credits"]["amount"].get<double>(), in);
      EXPECT_DOUBLE_EQ((*s)["debits"]["amount"].get<double>(), out);
      EXPECT_EQ((*s)["opening_balance"].is_number(), c.read);
      EXPECT_EQ((*s)["closing_balance"].is_number(), c.read);
      EXPECT_EQ((*s)["period"]["start"].is_string(), c.read);
      if (c.read)
        EXPECT_NEAR((*s)["closing_balance"].get<double>(),
                    (*s)["opening_balance"].get<double>() + in - out, 0.005);
    }
  }
}

// A line added to a statement under review carries no reference (null, as the service writes
// it): once the statement is approved, every list of bank lines still answers, and the
// statements list, the accounts and a matching run count what the lines give.
TEST_F(FakeReconciliation, ALineAddedInReviewIsListedOnceApprovedAndTheCountsFollowTheLines) {
  const Json before = call("GET", "/bank_statements?per_page=100")["data"];
  const auto review = std::find_if(before.begin(), before.end(),
                                   [](const Json& s) { return s["status"] == "pending_review"; });
  ASSERT_NE(review, before.end());
  const std::string id = (*review)["id"].dump();
  int status = 0;
  const Json added = call("POST", "/bank_statements/" + id + "/lines",
                          {{"transaction_date", "2026-04-09"},
                           {"description", "CASH DEPOSIT BRANCH"},
                           {"credit", 5000}},
                          &status);
  ASSERT_EQ(status, 201);
  EXPECT_TRUE(added["data"]["reference"].is_null());
  call("POST", "/bank_statements/" + id + "/approve", nullptr, &status);
  ASSERT_EQ(status, 200);

  for (const std::string query : {"", "?status=new", "?status=needs_review", "?status=reconciled",
                                  "?per_page=100&search=CASH"}) {
    SCOPED_TRACE(query);
    const Json list = call("GET", "/bank_reconciliations" + query, nullptr, &status);
    EXPECT_EQ(status, 200);
    EXPECT_TRUE(list["data"].is_array());
  }
  const Json listed = line("CASH DEPOSIT BRANCH");
  EXPECT_EQ(listed["bank_transaction"]["reference"], "");
  const Json own = call("GET", "/bank_statements/" + id + "/lines", nullptr, &status);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(own["total_count"], 4);

  // Match the account's open lines, then count: the run's rate is its own counts' (to two
  // decimals), and the statements' lines to reconcile are the accounts' open lines.
  (void)take_live_events(cloud_, 1);
  call("POST", "/bank_reconciliations/reconcile", {{"bank_detail_id", listed["bank_detail_id"]}},
       &status);
  EXPECT_EQ(status, 202);
  const auto events = take_live_events(cloud_, 1);
  ASSERT_FALSE(events.empty());
  const Json metrics = events.back()["metrics"];
  const double total = metrics["total_transactions"].get<double>();
  ASSERT_GT(total, 0);
  char rate[16];
  std::snprintf(rate, sizeof rate, "%.2f", 100.0 * metrics["matched_count"].get<double>() / total);
  EXPECT_EQ(metrics["reconciliation_rate"], rate);

  const Json statements = call("GET", "/bank_statements?per_page=100");
  int open_lines = 0;
  for (const auto& a : call("GET", "/bank_details")["data"])
    open_lines += a["open_items_count"].get<int>();
  EXPECT_EQ(statements["stats"]["lines_to_reconcile"], open_lines);
  for (const auto& s : statements["data"]) {
    if (s["id"].dump() != id) continue;
    EXPECT_EQ(s["progress"]["lines_count"], 4);
    EXPECT_EQ(s["progress"]["open_count"].get<int>() + s["progress"]["reconciled_count"].get<int>(),
              4);
  }
}

// One statement's figures as the three screens read them: the statements list (its progress and
// status), the bank accounts (the account's lines and its open ones) and the reconciliation
// totals. A line counts as reconciled once it is posted, a confirmed match included; one matching
// linked that nobody confirmed yet is to review, and the statement is under way, not "ready".
TEST_F(FakeReconciliation, AStatementsProgressIsTheSameOnEveryScreen) {
  const auto receipt = [](int id, double amount) {
    return Json{{"record_type", "PaymentVoucher"},
                {"record_id", id},
                {"record_number", "Receipt " + std::to_string(id)},
                {"party_name", "Ravi Traders"},
                {"amount", amount},
                {"document_date", "2026-12-20"},
                {"side", "in"}};
  };
  const auto account = seed_bank_account(
      cloud_, 1,
      {.bank_name = "HDFC Bank",
       .account_number = "50100012340421",
       .holder = "Acme",
       .ledger_name = "HDFC Bank",
       .file_name = "hdfc.csv",
       .lines =
           {{.date = "2026-12-20", .description = "NEFT CR RAVI", .amount = 1180, .credit = true},
            {.date = "2026-12-21", .description = "NEFT CR MEHTA", .amount = 2360, .credit = true},
            {.date = "2026-12-22", .description = "BANK CHARGES", .amount = 118},
            {.date = "2026-12-23", .description = "NEFT CR KAVYA", .amount = 700, .credit = true}},
       .book = {receipt(60042, 1180), receipt(60043, 2360)}});
  const Json charges = fake_banking_state(cloud_).companies.at(1).ledgers.at(1)["id"];
  const auto id_of = [&](const char* narration) { return line(narration)["id"]; };
  const auto post = [&](const char* narration) {
    call("POST", "/bank_reconciliations/post", {{"ids", Json::array({id_of(narration)})}});
  };
  const auto post_to_charges = [&](const char* narration) {
    call("PATCH", "/bank_reconciliations/" + id_of(narration).dump() + "/assign",
         {{"account_id", charges}});
    post(narration);
  };
  struct Step {
    const char* what;
    std::function<void()> act;
    const char* status;
    int reconciled;
    int to_review;
  };
  const Step steps[] = {
      {"added, nothing matched yet", [] {}, "ready", 0, 0},
      {"matched: two linked, two with nothing found",
       [&] {
         call("POST", "/bank_reconciliations/reconcile", {{"bank_detail_id", account}});
       },
       "reconciling", 0, 2},
      {"one match confirmed", [&] { post("NEFT CR RAVI"); }, "reconciling", 1, 2},
      {"a line given a ledger and posted", [&] { post_to_charges("BANK CHARGES"); }, "reconciling",
       2, 1},
      {"every line posted",
       [&] {
         post("NEFT CR MEHTA");
         post_to_charges("NEFT CR KAVYA");
       },
       "reconciled", 4, 0},
      {"a posting undone",
       [&] { call("POST", "/bank_reconciliations/" + id_of("NEFT CR RAVI").dump() + "/unpost"); },
       "reconciling", 3, 0},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    const Json statements = call("GET", "/bank_statements?per_page=100");
    ASSERT_EQ(statements["data"].size(), 1u);
    const Json& statement = statements["data"][0];
    const Json& progress = statement["progress"];
    const Json accounts = call("GET", "/bank_details")["data"];
    ASSERT_EQ(accounts.size(), 1u);
    const Json summary = call(
        "GET", "/bank_reconciliations/summary?bank_detail_id=" + std::to_string(account))["data"];
    const int open = 4 - step.reconciled;

    EXPECT_EQ(statement["status"], step.status);
    EXPECT_EQ(progress["lines_count"], 4);
    EXPECT_EQ(progress["reconciled_count"], step.reconciled);
    EXPECT_EQ(progress["needs_review_count"], step.to_review);
    EXPECT_EQ(progress["open_count"], open);
    EXPECT_DOUBLE_EQ(progress["reconciliation_percent"].get<double>(), 25.0 * step.reconciled);
    EXPECT_EQ(statements["stats"]["lines_to_reconcile"], open);
    EXPECT_EQ(statements["stats"]["reconciled_count"], step.reconciled == 4 ? 1 : 0);

    EXPECT_EQ(accounts[0]["bank_transactions_count"], 4);
    EXPECT_EQ(accounts[0]["open_items_count"], open);

    EXPECT_EQ(summary["lines_count"], 4);
    EXPECT_EQ(summary["posted_count"], step.reconciled);
    EXPECT_EQ(summary["reconciled_count"], step.reconciled);
    EXPECT_EQ(summary["open_count"], open);
    // "to review" is what the reconciliation page's Needs review card counts: lines with nothing
    // found or a choice to make, never a match waiting for its confirmation.
    EXPECT_EQ(summary["needs_review_count"], step.to_review);
    EXPECT_DOUBLE_EQ(summary["posted_percent"].get<double>(), 25.0 * step.reconciled);
  }
}

// A statement added to the books is added on the day it was confirmed, by either way in: its
// own approval or the verdict on its file.
TEST_F(FakeReconciliation, AStatementIsAddedToTheBooksToday) {
  const std::int64_t now = cloud_.with_state([](FakeCloudState& s) { return s.now; });
  const std::string today =
      text::rfc3339(std::chrono::system_clock::time_point(std::chrono::seconds(now)),
                    text::Fraction::None, text::Offset::Z);
  const Json before = call("GET", "/bank_statements?per_page=100")["data"];
  const auto sample = [&](const char* status) {
    return *std::find_if(before.begin(), before.end(),
                         [&](const Json& s) { return s["status"] == status; });
  };
  const Json approved = sample("pending_review"), reviewed = sample("duplicate");
  int status = 0;
  call("POST", "/bank_statements/" + approved["id"].dump() + "/approve", nullptr, &status);
  EXPECT_EQ(status, 200);
  call("POST", "/bank_statements/review_file",
       {{"vasp_upload_id", reviewed["vasp_upload_id"]}, {"decision", "approve"}}, &status);
  EXPECT_EQ(status, 200);
  for (const Json& s : {approved, reviewed}) {
    SCOPED_TRACE(s["file_name"].get<std::string>());
    const Json own = call("GET", "/bank_statements/" + s["id"].dump())["data"];
    EXPECT_EQ(own["status"], "ready");
    EXPECT_EQ(own["approved_at"], today);
  }
}

// What a bank line's post made is in Tally while the cloud holds its registration, for each kind
// the desktop sends: the journal entry of a line given a ledger, the payment of a line matched to
// an invoice, and the money a line booked to a customer on account. The line's `in_tally` and the
// record's own read follow a registration and its withdrawal; a line is undone only once its
// voucher is out of Tally, and posted again it makes a new record, not in Tally. A post is stamped
// with the cloud's clock.
TEST_F(FakeReconciliation, APostedRecordIsInTallyWhileItsRegistrationIsHeld) {
  Json purchases;
  for (const auto& l : call("GET", "/accounts?per_page=100")["data"])
    if (l["name"] == "Purchases") purchases = l;
  ASSERT_TRUE(purchases.is_object());
  struct Case {
    const char* line;
    Json decision;  // the assign body, or null for a line already matched
    const char* record_type;
    const char* registered_as;  // the registration's resource type
    const char* unlinked_as;    // the record's class, as an unlink names it
  };
  const std::vector<Case> cases = {
      {"UPI DR OFFICE SUPPLIES STAPLES",
       {{"account_id", purchases["id"]}},
       "JournalEntry",
       "journal_entry",
       "JournalEntry"},
      {"IMPS CR GUPTA TRADERS", nullptr, "InvoicePayment", "invoice_payment", "InvoicePayment"},
      {"NEFT CR ACME TRADERS 4471",
       {{"party_type", "client"}, {"party_id", 601}},
       "PaymentVoucher",
       "invoice_payment",
       "InvoicePayment"}};
  cloud_.advance_clock(std::chrono::seconds(90));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string id = line(c.line)["id"].dump();
    if (!c.decision.is_null()) call("PATCH", "/bank_reconciliations/" + id + "/assign", c.decision);
    const auto post = [&] {
      call("POST", "/bank_reconciliations/post", {{"ids", Json::array({line(c.line)["id"]})}});
      const Json posted = line(c.line);
      EXPECT_EQ(posted["reconciliation_status"], "posted");
      EXPECT_EQ(posted["posted_record"]["type"], c.record_type);
      EXPECT_EQ(posted["posted_record"]["created_by_reconciliation"], true);
      return posted;
    };
    const Json posted = post();
    EXPECT_EQ(posted["posted_at"], "2025-10-09T08:54:50Z");  // the fake clock, 90 s on
    const Json& record = posted["posted_record"];
    // The record as its own read gives it, and what Tally takes of it.
    const auto read = [&](const Json& r) {
      return std::string(c.record_type) == "JournalEntry"
                 ? call("GET", "/journal_entries/" + r["id"].dump())["data"]
                 : call("GET",
                        "/payment_vouchers/" + (std::string(c.record_type) == "InvoicePayment"
                                                    ? r["payment_voucher_id"].dump()
                                                    : r["id"].dump()))["data"];
    };
    const auto read_in_tally = [&](const Json& r) {
      const Json own = read(r);
      if (std::string(c.record_type) == "JournalEntry")
        return own.value("tally_state", "") == "in_tally";
      const Json& part = own["allocations"].empty() ? own["on_account"] : own["allocations"][0];
      return part["in_tally"] == true;
    };
    const Json own = read(record);
    ASSERT_TRUE(own.is_object()) << own.dump();
    const std::string registered =
        std::string(c.record_type) == "JournalEntry" ? record["id"].dump()
        : own["allocations"].empty() ? own["on_account"]["invoice_payment_id"].dump()
                                     : own["allocations"][0]["invoice_payment_id"].dump();
    EXPECT_EQ(record["in_tally"], false);
    EXPECT_FALSE(read_in_tally(record));

    int status = 0;
    const Json answer = call("POST", "/tally/push_registrations",
                             {{"integration_id", "17"},
                              {"registrations", Json::array({{{"resource_type", c.registered_as},
                                                              {"record_id", registered},
                                                              {"remote_id", "QX-" + registered},
                                                              {"pushed_at", "t+1"}}})}},
                             &status);
    EXPECT_EQ(answer["results"][0]["status"], "registered") << answer.dump();
    EXPECT_EQ(line(c.line)["posted_record"]["in_tally"], true);
    EXPECT_TRUE(read_in_tally(record));
    if (std::string(c.record_type) == "JournalEntry")
      EXPECT_EQ(read(record)["tally_pushed_at"], "t+1");
    const Json kept = call("POST", "/bank_reconciliations/" + id + "/unpost", nullptr, &status);
    EXPECT_EQ(status, 422);
    EXPECT_EQ(kept["error"], "Its voucher is still in Tally. Take it out of Tally first.");

    call("POST", "/tally/push_registrations/unlink",
         {{"resource_type", c.unlinked_as}, {"record_id", registered}, {"reason", "undone"}},
         &status);
    EXPECT_EQ(status, 204);
    EXPECT_EQ(line(c.line)["posted_record"]["in_tally"], false);
    EXPECT_FALSE(read_in_tally(record));
    call("POST", "/bank_reconciliations/" + id + "/unpost", nullptr, &status);
    EXPECT_EQ(status, 200);
    const Json again = post()["posted_record"];
    EXPECT_NE(again["id"], record["id"]);
    EXPECT_EQ(again["in_tally"], false);
    EXPECT_FALSE(read_in_tally(again));
  }

  // A document the desktop registers is in Tally on its own read too.
  const std::string invoice = line("IMPS CR GUPTA TRADERS")["candidate_id"].dump();
  EXPECT_FALSE(call("GET", "/sales_invoices/" + invoice)["data"].contains("tally_state"));
  call("POST", "/tally/push_registrations",
       {{"integration_id", "17"},
        {"registrations", Json::array({{{"resource_type", "sales_invoice"},
                                        {"record_id", invoice},
                                        {"remote_id", "QX-SI-" + invoice}}})}});
  EXPECT_EQ(call("GET", "/sales_invoices/" + invoice)["data"]["tally_state"], "in_tally");
}

// A line booked on account goes to the supplier or customer named, as the books hold them; the
// payment voucher its post makes carries that party too. A party the books lack is refused.
TEST_F(FakeReconciliation, ALineBookedOnAccountGoesToThePartyNamed) {
  struct Case {
    Json body;
    int status;
    const char* name;  // the party's name on the line, or the refusal
  };
  const std::vector<Case> cases = {
      {{{"party_type", "vendor"}, {"party_id", 502}}, 200, "Bharat & Sons"},
      {{{"party_type", "client"}, {"party_id", "601"}}, 200, "Zenith Retail"},
      {{{"party_type", "vendor"}, {"party_id", 601}}, 422, "That supplier is not in your books."},
      {{{"party_type", "client"}, {"party_id", 999}}, 422, "That customer is not in your books."},
      {{{"party_type", "ledger"}, {"party_id", 501}}, 422, "Pick a supplier or a customer."},
  };
  const std::string advance = "NEFT CR ACME TRADERS 4471";
  const std::string id = line(advance)["id"].dump();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    int status = 0;
    const Json reply = call("PATCH", "/bank_reconciliations/" + id + "/assign", c.body, &status);
    EXPECT_EQ(status, c.status) << reply;
    if (c.status != 200) {
      EXPECT_EQ(reply["message"], c.name);
      continue;
    }
    const Json booked = line(advance);
    EXPECT_EQ(booked["reconciliation_status"], "assigned");
    EXPECT_EQ(booked["party"]["type"], c.body["party_type"]);
    EXPECT_EQ(booked["party"]["name"], c.name);
  }
  // The last party taken (the customer) is the one the payment voucher is made out to.
  call("POST", "/bank_reconciliations/post", {{"ids", Json::array({line(advance)["id"]})}});
  const Json record = line(advance)["posted_record"];
  ASSERT_EQ(record["type"], "PaymentVoucher");
  const Json voucher = call("GET", "/payment_vouchers/" + record["id"].dump())["data"];
  EXPECT_EQ(voucher["party_type"], "Client");
  EXPECT_EQ(voucher["party_id"], 601);
  EXPECT_EQ(voucher["party_name"], "Zenith Retail");
}

TEST_F(FakeReconciliation, APreviewCountsTheLinesARuleAboveTakesFirst) {
  Json purchases;
  const Json ledgers = call("GET", "/accounts?per_page=100");  // held, not a temporary
  for (const auto& l : ledgers["data"])
    if (l["name"] == "Purchases") purchases = l;
  const Json staples = {{"keywords", {"STAPLES"}}, {"account_id", purchases["id"]}};
  const auto preview = [&](Json body) {
    body["rule"] = staples;
    return call("POST", "/bank_matching_rules/preview", body)["data"];
  };
  // Alone, the rule acts on the open staples line.
  Json alone = preview(Json::object());
  EXPECT_EQ(alone["fits_count"], 1);
  EXPECT_EQ(alone["would_act_count"], 1);
  EXPECT_EQ(alone["taken_by_earlier_rule_count"], 0);
  ASSERT_EQ(alone["sample_lines"].size(), 1u);

  // A rule on OFFICE at the bottom takes it before a new rule placed under it...
  const Json office = call(
      "POST", "/bank_matching_rules",
      {{"rule", {{"name", "Office"}, {"keywords", {"OFFICE"}}, {"account_id", purchases["id"]}}}});
  Json under = preview(Json::object());
  EXPECT_EQ(under["fits_count"], 1);
  EXPECT_EQ(under["would_act_count"], 0);
  EXPECT_EQ(under["taken_by_earlier_rule_count"], 1);
  EXPECT_TRUE(under["sample_lines"].empty());
  // ...but not before one placed at the top, nor the rule itself when it is the one edited.
  EXPECT_EQ(preview({{"position", 1}})["would_act_count"], 1);
  EXPECT_EQ(preview({{"id", office["data"]["id"]},
                     {"position", office["data"]["position"]}})["would_act_count"],
            1);
}

}  // namespace
}  // namespace qx::testing
