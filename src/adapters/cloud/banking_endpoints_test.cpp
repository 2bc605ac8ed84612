// The banking pass-through and export against the fake cloud: every operation's request on
// the wire (method, path, query in order, headers, body) as one table, the refusals made
// before anything is sent, the replies passed on as they came, 429 waits and time-outs.
#include <gtest/gtest.h>

#include <set>

#include "adapters/cloud/agent_client.hpp"
#include "adapters/cloud/company_request.hpp"
#include "testing/block_on.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_cloud_banking.hpp"

namespace qx::adapters::cloud {
namespace {

using ports::BankingCall;
using ports::BankingOp;
using ports::BankingRecordKind;
using ports::CloudError;
using qx::testing::block_on;
using qx::testing::FakeCloud;
using namespace std::chrono_literals;

// Shared setup for the tests that need a server: a fake cloud with one signed-in user and company,
// and a real client and gateway pointed at it. The sleeper captures `this`, so a Banking must stay
// at the address where it was built; copying or moving one would leave the client writing to the
// old object's `waits`.
struct Banking {
  FakeCloud cloud;
  std::int64_t company = 0;
  std::string token;
  CloudClientPtr client;
  std::shared_ptr<CloudAgentGateway> agent;
  // The pauses asked for between retries, in order. Filled by the sleeper and kept across calls,
  // so a test that counts them a second time clears it first.
  std::vector<std::chrono::seconds> waits;

  explicit Banking(BankingWaits w = {}) {
    const auto user = cloud.add_user({.email = "asha@firm.in", .password = "pw"});
    company = cloud.add_company(user, {.name = "Acme Traders"}, true);
    token = cloud.sign_in(user).first;
    // The two extra slashes are deliberate: the tests below expect request paths that begin with
    // exactly "/api/v1", so they also prove that trailing slashes on the base address do not reach
    // the wire.
    client = *new_cloud_client(CloudConfig{.base_url = cloud.base_url() + "//"});
    // Stands in for real sleeping: it notes the requested pause and returns at once, so a retry
    // after 2 s and then 5 s costs the test no time. It does not shorten the wait for an answer,
    // which is measured on the steady clock inside banking_call.
    client->set_sleeper([this](std::chrono::seconds s) -> Task<void> {
      waits.push_back(s);
      co_return;
    });
    agent = std::make_shared<CloudAgentGateway>(client, w);
  }

  // Runs the coroutine to its end on the calling thread with the fixture's own token and company.
  // The token is copied into each call, so one Banking can serve many calls in a row.
  Result<ports::BankingReply, CloudError> call(BankingCall c, ports::QueryPairs q = {},
                                               Json body = nullptr) {
    return block_on(agent->banking_call(token, company, c, std::move(q), std::move(body)));
  }
};

// The query every case is sent with: names of every list, a blank value, a name no route has.
const ports::QueryPairs kQuery = {{"status", "open"},
                                  {"bank_detail_id", "9"},
                                  {"term", "a&b=c d"},
                                  {"page", "2"},
                                  {"per_page", "10"},
                                  {"filter", "x"},
                                  {"ref", "r1"},
                                  {"undo_postings", "true"},
                                  {"expected_updated_at", "2026-04-01T10:00:00Z"},
                                  {"entry_ids[]", "7"},
                                  {"entry_ids[]", "9"},
                                  {"foo", "x"},
                                  {"is_active", "true"},
                                  {"upload_type", "bank"},
                                  {"vasp_upload_id", "3"},
                                  {"bank_name", "HDFC"},
                                  {"run_id", "4"},
                                  {"status", "  "}};

TEST(BankingRoutes, EveryOperationsRequestOnTheWire) {
  // The expected queries are what is left of kQuery once a route's allowed names are applied, in
  // kQuery's order. The second "status", which is blank, is dropped, so no "status=" trails at the
  // end, and "foo" appears nowhere. Form encoding turns "a&b=c d" into "a%26b%3Dc+d".
  const std::string A =
      "status=open&bank_detail_id=9&term=a%26b%3Dc+d&page=2&per_page=10&"
      "vasp_upload_id=3";
  const std::string B = "page=2&per_page=10&filter=x";
  const std::string C = "status=open&term=a%26b%3Dc+d&page=2&per_page=10&upload_type=bank";
  // The repeated name must survive: both "entry_ids[]" values, 7 and 9, are sent as separate pairs
  // with the brackets encoded. Gathering the query into a map with unique keys would lose one of
  // them.
  const std::string E =
      "status=open&bank_detail_id=9&term=a%26b%3Dc+d&page=2&per_page=10&"
      "entry_ids%5B%5D=7&entry_ids%5B%5D=9&run_id=4";
  const std::string R = "status=open&bank_detail_id=9&page=2&per_page=10";
  const std::string M = "status=open&term=a%26b%3Dc+d";
  const std::string K = "status=open&term=a%26b%3Dc+d&page=2&per_page=10&bank_name=HDFC";
  const std::string L = "term=a%26b%3Dc+d&page=2&per_page=10&is_active=true";
  struct Case {
    BankingCall call;
    const char* method;
    // May hold the mark "{company}", because the company's id is known only once the fixture has
    // created it; the loop below puts the number in.
    std::string path;  // under /api/v1
    std::string query;
  };
  // For routes with an id in their path; 5 need not exist in the fake cloud, since a refusal still
  // comes back as a reply and the checks are on the request.
  auto id = [](BankingOp op) { return BankingCall{.op = op, .id = 5}; };
  auto op = [](BankingOp o) { return BankingCall{.op = o}; };
  using O = BankingOp;
  // Two rows show more than a plain path. BankAccountShow is given a key with blanks around it and
  // must send "acct-001", so outer blanks are trimmed. CompanyShow is given id 99 and must still
  // ask for the fixture's company, because its path is filled from the company of the call.
  const Case cases[] = {
      {op(O::StatementsList), "GET", "/bank_statements", A},
      {id(O::StatementShow), "GET", "/bank_statements/5", ""},
      {id(O::StatementUpdate), "PATCH", "/bank_statements/5", ""},
      {id(O::StatementLines), "GET", "/bank_statements/5/lines", B},
      {id(O::StatementLinesUpdate), "PATCH", "/bank_statements/5/lines", ""},
      {id(O::StatementLineAdd), "POST", "/bank_statements/5/lines", ""},
      {id(O::StatementApprove), "POST", "/bank_statements/5/approve", ""},
      {id(O::StatementDiscard), "POST", "/bank_statements/5/discard", ""},
      {op(O::StatementsReviewFile), "POST", "/bank_statements/review_file", ""},
      {id(O::StatementDownload), "GET", "/bank_statements/5/download", ""},
      {id(O::StatementStartReconciliation), "POST", "/bank_statements/5/start_reconciliation", ""},
      {id(O::StatementDeletionImpact), "GET", "/bank_statements/5/deletion_impact", ""},
      {id(O::StatementDelete), "DELETE", "/bank_statements/5", "undo_postings=true"},
      {id(O::StatementUnlock), "POST", "/bank_statements/5/unlock", ""},
      {id(O::StatementCategories), "GET", "/bank_statements/5/categories", ""},
      {op(O::UploadsList), "GET", "/vasp_uploads", C},
      {op(O::StatementsImport), "POST", "/vasp_uploads", ""},
      {id(O::UploadShow), "GET", "/vasp_uploads/5", "ref=r1"},
      {id(O::UploadRetryParsing), "POST", "/vasp_uploads/5/retry_parsing", ""},
      {op(O::EntriesList), "GET", "/bank_reconciliations", E},
      {id(O::EntryShow), "GET", "/bank_reconciliations/5", ""},
      {id(O::EntryMatch), "PATCH", "/bank_reconciliations/5/match", ""},
      {id(O::EntryUnmatch), "PATCH", "/bank_reconciliations/5/unmatch", ""},
      {id(O::EntryAssign), "PATCH", "/bank_reconciliations/5/assign", ""},
      {id(O::EntrySplit), "PATCH", "/bank_reconciliations/5/split", ""},
      {id(O::EntryIgnore), "PATCH", "/bank_reconciliations/5/ignore", ""},
      {id(O::EntryRestore), "PATCH", "/bank_reconciliations/5/restore", ""},
      {id(O::EntryDifference), "PATCH", "/bank_reconciliations/5/difference", ""},
      {id(O::EntryUnpost), "POST", "/bank_reconciliations/5/unpost", ""},
      {id(O::EntrySetAsideReturned), "POST", "/bank_reconciliations/5/set_aside_returned", ""},
      {id(O::EntryDismissReturned), "POST", "/bank_reconciliations/5/dismiss_returned", ""},
      {id(O::EntryDelete), "DELETE", "/bank_reconciliations/5", ""},
      {id(O::EntrySearchCandidates), "GET", "/bank_reconciliations/5/search_candidates",
       "term=a%26b%3Dc+d"},
      {id(O::EntryHistory), "GET", "/bank_reconciliations/5/history", ""},
      {id(O::EntryRules), "GET", "/bank_reconciliations/5/rules", ""},
      {id(O::EntryRuleDraft), "GET", "/bank_reconciliations/5/rule_draft", ""},
      {id(O::EntryDraft), "POST", "/bank_reconciliations/5/draft", ""},
      {op(O::EntriesBulk), "POST", "/bank_reconciliations/bulk", ""},
      {op(O::EntriesPost), "POST", "/bank_reconciliations/post", ""},
      {op(O::Reconcile), "POST", "/bank_reconciliations/reconcile", ""},
      {op(O::Summary), "GET", "/bank_reconciliations/summary", "bank_detail_id=9"},
      {op(O::Charts), "GET", "/bank_reconciliations/charts", E},
      {op(O::RunsList), "GET", "/bank_reconciliations/runs", R},
      {id(O::RunShow), "GET", "/bank_reconciliations/runs/5", ""},
      {op(O::SettingShow), "GET", "/reconciliation_setting", ""},
      {op(O::SettingUpdate), "PATCH", "/reconciliation_setting", ""},
      {op(O::RulesList), "GET", "/bank_matching_rules", M},
      {id(O::RuleShow), "GET", "/bank_matching_rules/5", ""},
      {op(O::RuleCreate), "POST", "/bank_matching_rules", ""},
      {id(O::RuleUpdate), "PATCH", "/bank_matching_rules/5", ""},
      {id(O::RuleDelete), "DELETE", "/bank_matching_rules/5",
       "expected_updated_at=2026-04-01T10%3A00%3A00Z"},
      {id(O::RuleRestore), "POST", "/bank_matching_rules/5/restore", ""},
      {id(O::RuleMove), "PATCH", "/bank_matching_rules/5/move", ""},
      {id(O::RuleTest), "POST", "/bank_matching_rules/5/test", ""},
      {op(O::RulesImpact), "POST", "/bank_matching_rules/impact", ""},
      {op(O::RulesPreview), "POST", "/bank_matching_rules/preview", ""},
      {op(O::RulesApply), "POST", "/bank_matching_rules/apply", ""},
      {op(O::BankAccountsList), "GET", "/bank_details", K},
      {BankingCall{.op = O::BankAccountShow, .key = "  acct-001 "}, "GET", "/bank_details/acct-001",
       ""},
      {op(O::BankAccountCreate), "POST", "/bank_details", ""},
      {id(O::BankAccountUpdate), "PATCH", "/bank_details/5", ""},
      {id(O::BankAccountDelete), "DELETE", "/bank_details/5", ""},
      {id(O::BankAccountArchive), "PATCH", "/bank_details/5/archive", ""},
      {id(O::BankAccountRestore), "PATCH", "/bank_details/5/restore", ""},
      {id(O::BankAccountStatementCoverage), "GET", "/bank_details/5/statement_coverage", ""},
      {id(O::BankAccountForgetStatementPassword), "DELETE", "/bank_details/5/statement_password",
       ""},
      {op(O::LedgersList), "GET", "/accounts", L},
      {op(O::LedgerCreate), "POST", "/accounts", ""},
      {id(O::LedgerShow), "GET", "/accounts/5", ""},
      {BankingCall{.op = O::RecordShow, .key = "12", .kind = BankingRecordKind::Vendor}, "GET",
       "/vendors/12", ""},
      {op(O::JournalEntryCreate), "POST", "/journal_entries", ""},
      {op(O::PermissionsShow), "GET", "/permissions_and_roles", ""},
      {BankingCall{.op = O::CompanyShow, .id = 99}, "GET", "/companies/{company}", ""},
      {op(O::TallyLedgerLinks), "GET", "/tally/ledger_links", ""},
  };
  // Works with the check of `seen` after the loop. This one proves the number of rows and that one
  // the number of different operations; with both equal to kBankingOpCount, no operation is listed
  // twice in place of a forgotten one. A new operation therefore needs a row here.
  ASSERT_EQ(std::size(cases), ports::kBankingOpCount);

  Banking b;
  // Given to reads and deletes as well, so that the loop can prove the body is left out where the
  // route sends none.
  const Json body = {{"note", "x"}, {"password", "secret"}};
  std::set<BankingOp> seen;
  for (const auto& c : cases) {
    seen.insert(c.call.op);
    const std::string name = c.call.display();
    std::string path = "/api/v1" + c.path;
    if (auto at = path.find("{company}"); at != std::string::npos)
      path.replace(at, 9, std::to_string(b.company));
    // Clearing before each call lets the size check below mean exactly one request for this
    // operation, with no retry and nothing left over from the row before.
    b.cloud.server().clear_requests();
    auto reply = b.call(c.call, kQuery, body);
    // The error is read only when the assertion fails, as the streamed part is not evaluated
    // otherwise. A refusal such as 404 still passes here, because banking_call returns it as a
    // reply; a 401 or a repeated 429 would not.
    ASSERT_TRUE(reply) << name << ": " << reply.error().display();
    EXPECT_FALSE(reply->timed_out) << name;
    const auto sent = b.cloud.requests();
    ASSERT_EQ(sent.size(), 1u) << name;
    const auto& r = sent[0];
    EXPECT_EQ(r.method, c.method) << name;
    EXPECT_EQ(r.path, path) << name;
    EXPECT_EQ(r.query, c.query) << name;
    EXPECT_EQ(r.header("authorization"), "Bearer " + b.token) << name;
    EXPECT_EQ(r.header("x-company-id"), std::to_string(b.company)) << name;
    // `method` is a C string, so one side of each comparison is made a string type; comparing two
    // plain pointers would compare addresses and not text. DELETE counts as a route without a
    // body, the same as GET.
    const bool with_body = std::string_view(c.method) == "POST" || c.method == std::string("PATCH");
    EXPECT_EQ(r.body, with_body ? body.dump() : "") << name;
    // The content type must come and go with the body: present on POST and PATCH, absent on the
    // others.
    EXPECT_EQ(r.header("content-type").empty(), !with_body) << name;
    // The fake answers every route; none is left unanswered.
    EXPECT_NE(reply->status, 0) << name;
  }
  EXPECT_EQ(seen.size(), ports::kBankingOpCount);
}

// Five bulk routes wait 180 s for their answer, every other one 60 s; the preview of a rule is
// one of the others.
TEST(BankingRoutes, OnlyTheBulkPostsWaitLong) {
  const std::set<BankingOp> long_ones = {BankingOp::EntriesBulk, BankingOp::EntriesPost,
                                         BankingOp::Reconcile, BankingOp::RulesImpact,
                                         BankingOp::RulesApply};
  for (const auto& route : ports::banking_routes()) {
    // One call that satisfies every kind of route: an id of at least 1, a key that can stand in a
    // path, and a record kind. Each route reads just the fields it needs, so the loop can run
    // through the whole table without a special case.
    const BankingCall call{.op = route.op, .id = 5, .key = "k1", .kind = BankingRecordKind::Vendor};
    // Builds the request description without a server or a token. The time-out checked here is the
    // route's own; banking_call picks its wait from BankingWaits by the route's long_wait flag, so
    // this test covers the table and not the waiting itself.
    auto spec = banking_request_spec(call, 7);
    ASSERT_TRUE(spec) << route.name;
    const bool long_one = long_ones.contains(route.op);
    EXPECT_EQ(spec->timeout, long_one ? 180s : 60s) << route.name;
    if (long_one) {
      EXPECT_EQ(spec->method, "POST") << route.name;
      EXPECT_TRUE(spec->allowed_query.empty()) << route.name;
      EXPECT_TRUE(spec->sends_body) << route.name;
    }
  }
  // A POST that acts on rules and yet is not in the long set, so the method alone must not decide
  // the wait.
  EXPECT_EQ(banking_request_spec({.op = BankingOp::RulesPreview}, 7)->method, "POST");
  // The id of 99 is ignored in favour of the company passed as the second argument, which gives
  // "/companies/7".
  EXPECT_EQ(banking_request_spec({.op = BankingOp::CompanyShow, .id = 99}, 7)->path,
            "/companies/7");
}

TEST(BankingRoutes, RefusedBeforeSendingWhenNoSafePathForms) {
  Banking b;
  // The ids fail the "below 1" test. The keys fail safe_path_segment: a slash, a dot, an inner
  // blank, nothing but blanks, 201 characters, empty, and "..". The RecordShow rows take the
  // branch that puts a record kind before the key, which must apply the same check.
  const BankingCall refused[] = {
      {.op = BankingOp::StatementShow, .id = 0},
      {.op = BankingOp::RuleDelete, .id = -4},
      {.op = BankingOp::BankAccountShow, .key = "a/b"},
      {.op = BankingOp::BankAccountShow, .key = "a.b"},
      {.op = BankingOp::BankAccountShow, .key = "a b"},
      {.op = BankingOp::BankAccountShow, .key = "   "},
      {.op = BankingOp::BankAccountShow, .key = std::string(201, 'a')},
      {.op = BankingOp::RecordShow, .key = "", .kind = BankingRecordKind::Client},
      {.op = BankingOp::RecordShow, .key = "..", .kind = BankingRecordKind::Client},
  };
  for (const auto& c : refused) {
    auto r = b.call(c);
    ASSERT_FALSE(r) << c.display();
    EXPECT_EQ(r.error(), CloudError::rejected("This record could not be found.")) << c.display();
  }
  // Checked after the whole loop: a refusal is made from the missing request description, before a
  // request is built, so the fake cloud must have seen none.
  EXPECT_TRUE(b.cloud.requests().empty());
  // company_show names the company of the call, never one of its own; below 1 nothing goes.
  auto none = block_on(b.agent->banking_call(b.token, 0, {.op = BankingOp::CompanyShow}, {}, {}));
  ASSERT_FALSE(none);
  EXPECT_TRUE(b.cloud.requests().empty());
  // The other side of the length limit: 200 characters pass where 201 were refused above. Success
  // here means that an answer came back, not that such an account exists.
  EXPECT_TRUE(b.call({.op = BankingOp::BankAccountShow, .key = std::string(200, 'a')}));
  EXPECT_EQ(b.cloud.requests().back().path, "/api/v1/bank_details/" + std::string(200, 'a'));
  // A route that lets no name through sends no query at all.
  EXPECT_TRUE(b.call({.op = BankingOp::StatementShow, .id = 1}, {{"page", "1"}}));
  // Compares the whole target and not just the path, so even a bare "?" left behind by an empty
  // query would fail.
  EXPECT_EQ(b.cloud.requests().back().target, "/api/v1/bank_statements/1");
  // A write the caller gives no body to goes without one; a read never carries one.
  EXPECT_TRUE(b.call({.op = BankingOp::RuleCreate}));
  const auto created = b.cloud.requests().back();
  EXPECT_EQ(created.method, "POST");
  EXPECT_TRUE(created.body.empty());
  EXPECT_TRUE(created.header("content-type").empty());
  // The body is dropped because the route's sends_body is false, and the call still goes out; a
  // surplus body is not a reason to refuse.
  EXPECT_TRUE(b.call({.op = BankingOp::StatementShow, .id = 1}, {}, Json{{"note", "x"}}));
  EXPECT_TRUE(b.cloud.requests().back().body.empty());
}

TEST(BankingReplies, PassedOnAsTheyCame) {
  Banking b;
  struct Case {
    qx::testing::ScriptedReply reply;
    std::uint16_t status;
    Json body;
  };
  // Refusals with 4xx and 5xx are results here, not errors. The HTML page and the empty 204 both
  // give a null body, one because it does not parse as JSON and the other because it is blank, so
  // a caller must look at the status to tell them apart.
  const Case cases[] = {
      {{.status = 422, .body = R"({"errors":["Amount is wrong"],"code":"x"})"},
       422,
       Json::parse(R"({"errors":["Amount is wrong"],"code":"x"})")},
      {{.status = 404, .body = R"({"error":"No such rule"})"},
       404,
       Json{{"error", "No such rule"}}},
      {{.status = 500, .body = "<html>oops</html>", .content_type = "text/html"}, 500, nullptr},
      {{.status = 204, .body = ""}, 204, nullptr},
      {{.status = 200, .body = R"({"z":1,"a":2})"}, 200, Json::parse(R"({"z":1,"a":2})")},
  };
  for (const auto& c : cases) {
    b.cloud.script("GET", "/api/v1/bank_matching_rules/3", c.reply);
    auto r = b.call({.op = BankingOp::RuleShow, .id = 3});
    ASSERT_TRUE(r) << c.status;
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->body.dump(), c.body.dump()) << c.status;  // member order kept
    EXPECT_FALSE(r->timed_out);
  }
  // The exception among the statuses: 401 is turned into an error before the body is looked at,
  // even though "{}" is valid JSON.
  b.cloud.script("GET", "/api/v1/bank_matching_rules/3", {.status = 401, .body = "{}"});
  auto dead = b.call({.op = BankingOp::RuleShow, .id = 3});
  ASSERT_FALSE(dead);
  EXPECT_EQ(dead.error(), CloudError::unauthenticated());
}

TEST(BankingReplies, RateLimitWaitsThenAnswersOrGivesUp) {
  Banking b;
  // The first 429 names its pause, 2 s; the second has no Retry-After and falls back to 5 s; the
  // third request succeeds. The caller sees just the final 200.
  b.cloud.script_sequence("GET", "/api/v1/bank_reconciliations/summary",
                          {{.status = 429, .body = "{}", .headers = {{"Retry-After", "2"}}},
                           {.status = 429, .body = "{}"},
                           {.status = 200, .body = R"({"data":{"open":3}})"}});
  auto ok = b.call({.op = BankingOp::Summary});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body["data"]["open"], 3);
  EXPECT_EQ(b.waits, (std::vector<std::chrono::seconds>{2s, 5s}));

  // Both records are emptied because the checks below count the waits and requests of the second
  // call alone.
  b.waits.clear();
  b.cloud.server().clear_requests();
  b.cloud.script("GET", "/api/v1/bank_reconciliations/summary",
                 {.status = 429, .body = "{}", .headers = {{"Retry-After", "120"}}});
  auto throttled = b.call({.op = BankingOp::Summary});
  ASSERT_FALSE(throttled);
  // The server asked for 120 s but the error carries 30, so the pause is capped. Three requests
  // with two waits between them also show that nothing is waited for after the last 429.
  EXPECT_EQ(throttled.error(), CloudError::throttled(30));
  EXPECT_EQ(b.waits.size(), 2u);
  EXPECT_EQ(b.cloud.requests().size(), 3u);
}

TEST(BankingReplies, NoAnswerWithinTheWaitIsTimedOutButAnEarlyFailureIsNetwork) {
  // The waits are cut to 200 ms so that a reply delayed by 700 ms is surely late while the test
  // stays short. Reconcile is one of the long routes, so `long_routes` is the value that counts
  // for it.
  Banking b(BankingWaits{.ordinary = 200ms, .long_routes = 200ms, .export_file = 200ms});
  b.cloud.script("POST", "/api/v1/bank_reconciliations/reconcile",
                 {.status = 200, .body = "{}", .delay = 700ms});
  auto late = b.call({.op = BankingOp::Reconcile}, {}, Json{{"bank_detail_id", 1}});
  // A time-out arrives as a successful result with status 0 and a null body, so callers must read
  // `timed_out` before they judge the status.
  ASSERT_TRUE(late) << late.error().display();
  EXPECT_TRUE(late->timed_out);
  EXPECT_EQ(late->status, 0);
  EXPECT_TRUE(late->body.is_null());

  // Nothing listens here: the connection is refused at once, long before the wait ends.
  auto closed = *new_cloud_client(CloudConfig{.base_url = "http://127.0.0.1:1"});
  // Built without waits, so the defaults apply. The refusal comes back well before they run out,
  // and the elapsed-time test in banking_call then leaves it a network error.
  CloudAgentGateway gone(closed);
  auto refused = block_on(gone.banking_call("t", 7, {.op = BankingOp::Summary}, {}, nullptr));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), CloudError::Kind::Network);
}

TEST(BankingExport, FormatFiltersAndFailures) {
  Banking b;
  // The format is compared exactly, so capitals are refused, and this happens before anything is
  // sent.
  auto caps = block_on(b.agent->banking_export(b.token, b.company, "XLSX", {}));
  ASSERT_FALSE(caps);
  EXPECT_EQ(caps.error(), CloudError::rejected("Unknown export format."));
  EXPECT_TRUE(b.cloud.requests().empty());

  // The length of 8 is given because the text has a zero byte inside; without it the string would
  // end after 6 bytes. The file must come back byte for byte, with no text conversion on the way.
  b.cloud.script("GET", "/api/v1/bank_reconciliations",
                 {.status = 200, .body = std::string("a,b\n1,\0x", 8), .content_type = "text/csv"});
  auto file = block_on(b.agent->banking_export(
      b.token, b.company, "csv",
      {{"page", "3"}, {"per_page", "50"}, {"bank_detail_id", "9"}, {"foo", "x"}}));
  ASSERT_TRUE(file) << file.error().display();
  EXPECT_EQ(std::string(file->begin(), file->end()), std::string("a,b\n1,\0x", 8));
  const auto r = b.cloud.requests().back();
  // "page" and "per_page" are allowed for the entry list but removed for an export, "foo" is not
  // allowed at all, and the format is added last.
  EXPECT_EQ(r.query, "bank_detail_id=9&export_format=csv");
  EXPECT_EQ(r.header("authorization"), "Bearer " + b.token);
  EXPECT_EQ(r.header("x-company-id"), std::to_string(b.company));

  b.cloud.script("GET", "/api/v1/bank_reconciliations",
                 {.status = 500, .body = "<html/>", .content_type = "text/html"});
  auto broken = block_on(b.agent->banking_export(b.token, b.company, "xlsx", {}));
  ASSERT_FALSE(broken);
  // Unlike banking_call, which would hand back the 500 as a reply, an export has no place for a
  // status, so a failed answer becomes an error that carries the status in its text.
  EXPECT_EQ(broken.error(), CloudError::network("server returned status 500"));

  b.cloud.server().clear_requests();
  b.cloud.script("GET", "/api/v1/bank_reconciliations", {.status = 429, .body = "{}"});
  auto busy = block_on(b.agent->banking_export(b.token, b.company, "xlsx", {}));
  ASSERT_FALSE(busy);
  // With no Retry-After header the error carries 5 s, the same fallback as for the other calls,
  // but here it is left to the caller to wait.
  EXPECT_EQ(busy.error(), CloudError::throttled(5));
  EXPECT_EQ(b.cloud.requests().size(), 1u);  // not retried
}

}  // namespace
}  // namespace qx::adapters::cloud
