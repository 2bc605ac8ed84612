// The agent rails' readers and request builders: drafts read leniently (ids and money as text,
// a summary of the wrong kind, hints that say nothing), the proposals' duplicate flag, the
// approval answer, the save body and its refusals, and the reference-list requests.
#include "adapters/cloud/agent_readers.hpp"

#include <gtest/gtest.h>

#include "adapters/cloud/agent_client.hpp"
#include "adapters/cloud/auditor_request.hpp"
#include "adapters/cloud/cloud_config.hpp"
#include "adapters/cloud/uploads_client.hpp"
#include "testing/block_on.hpp"
#include "testing/fake_cloud.hpp"

namespace qx::adapters::cloud {
namespace {

TEST(AgentReaders, DraftRowsAreReadLeniently) {
  // Text around an integer id may have blanks, but 42.0 is refused although its value is whole: a
  // JSON float is no id.
  EXPECT_EQ(draft_row_from_json(Json{{"id", " 42 "}})->draft_id, 42);
  EXPECT_FALSE(draft_row_from_json(Json{{"id", 42.0}}));
  EXPECT_FALSE(draft_row_from_json(Json{{"kind", "vendor"}}));

  // One reply mixes the awkward cases: counts and amounts as text, a null matched id, a resource
  // without an id and a list with elements of several kinds. The raw string keeps the JSON
  // readable without escapes.
  auto row = *draft_row_from_json(Json::parse(R"({
    "id": 7, "summary": {"total_amount": "1,20,000.50", "party_name": "Ravi Stores",
                         "line_item_count": "3"},
    "party": {"matched_id": null, "pinned_id": 9, "would_create": true},
    "resource": {"type": "SalesInvoice", "number": "SI/1"},
    "created_party": {"id": "12", "type": "Client", "name": "Ravi Stores"},
    "changes": ["a", "", 3, null]})"));
  EXPECT_EQ(row.status, "pending");
  EXPECT_EQ(row.kind, "");
  // Commas are dropped whatever the grouping, so "1,20,000.50" gives 120000.5.
  EXPECT_EQ(row.total_amount, 120000.5);
  EXPECT_EQ(row.line_item_count, 3);
  // "matched_id" is null here, so the reader falls through to "pinned_id".
  EXPECT_EQ(row.party->id, 9);
  EXPECT_TRUE(row.party->is_new);
  EXPECT_FALSE(row.display_title);  // a party object keeps the summary's name out
  EXPECT_FALSE(row.created);        // a resource without an integer id made nothing
  // A created party has its name in `number`; the test would fail if created_ref were called
  // without its party flag.
  EXPECT_EQ(row.created_party->number, "Ravi Stores");
  // The empty text and the null are skipped, while the number 3 comes back as the text "3".
  EXPECT_EQ(row.changes, (std::vector<std::string>{"a", "3"}));

  auto bare = *draft_row_from_json(Json::parse(R"({"id": 8, "summary": {"party_name": "Asha"}})"));
  EXPECT_EQ(bare.display_title, "Asha");
  // An array as summary must neither throw nor refuse the draft: the row is read, with its summary
  // fields absent.
  auto array_summary = *draft_row_from_json(Json::parse(R"({"id": 8, "summary": [1]})"));
  EXPECT_FALSE(array_summary.display_title);
  EXPECT_FALSE(array_summary.total_amount);

  // The detail reader replaces a document of the wrong kind with {}, so the caller never sees the
  // text "x".
  auto detail = *draft_detail_from_json(Json::parse(R"({"id": 8, "document": "x"})"));
  EXPECT_EQ(detail.document, Json::object());
}

TEST(AgentReaders, SummaryAmountsPartyIdsAndFallbacks) {
  // Wraps one amount in the smallest draft that can be read: without the id there would be no row
  // to take total_amount from.
  auto total = [](Json amount) {
    return draft_row_from_json(Json{{"id", 1}, {"summary", {{"total_amount", amount}}}})
        ->total_amount;
  };
  EXPECT_EQ(total(1500), 1500.0);
  EXPECT_EQ(total(" 1,000.25 "), 1000.25);
  // Only a decimal number is an amount: words a float parser also takes are not.
  for (const char* text : {"n/a", "nan", "NaN", "inf", "-infinity", "", "1.2.3"})
    EXPECT_FALSE(total(text)) << text;

  auto row = *draft_row_from_json(Json::parse(R"({
    "id": 5, "summary": {"notice": "From the summary", "party_name": "Ravi"},
    "party": {"matched_id": 7, "pinned_id": 9, "name": "Asha", "gstin": 27},
    "resource": {"id": "31", "type": "SalesInvoice", "slug": "si-1", "number": "SI/1"}})"));
  // Both ids are given, so this pins their order: matched before pinned.
  EXPECT_EQ(row.party->id, 7);
  // The tax number arrives as the JSON number 27 and is turned into text by the field reader.
  EXPECT_EQ(row.party->gstin, "27");
  EXPECT_FALSE(row.party->is_new);
  // The draft has no notice of its own, which is the one case where the summary's is used.
  EXPECT_EQ(row.notice, "From the summary");
  ASSERT_TRUE(row.created);
  // Here the resource has an id, as text, so the reference is kept along with its slug and number.
  EXPECT_EQ(row.created->id, 31);
  EXPECT_EQ(row.created->slug, "si-1");
  EXPECT_EQ(row.created->number, "SI/1");
  // A party that is not an object is no party, so the summary's name titles the row.
  auto no_party = *draft_row_from_json(
      Json::parse(R"({"id": 6, "party": "Ravi", "summary": {"party_name": "Ravi Stores"}})"));
  EXPECT_FALSE(no_party.party);
  EXPECT_EQ(no_party.display_title, "Ravi Stores");
}

TEST(AgentReaders, APossibleDuplicateIsMarkedByTrueOrByNamingTheRecord) {
  auto hints = draft_review_hints_from_json(Json::parse(R"({"proposed_accounts": [
      {"name": "  Rent  ", "account_type": "expense", "possible_duplicate": true},
      {"name": "   "},
      {"name": "Travel", "possible_duplicate": 17},
      {"name": "Fuel", "possible_duplicate": false},
      {"name": "Tea", "possible_duplicate": {"id": 3}},
      {"name": "Milk", "possible_duplicate": null},
      {"name": "Salt"}]})"));
  ASSERT_TRUE(hints);
  // Seven proposals are sent and six remain, because the name of blanks is dropped. The places
  // after it shift by one: index 1 is Travel, not the blank entry.
  ASSERT_EQ(hints->new_ledgers.size(), 6u);
  EXPECT_EQ(hints->new_ledgers[0].name, "Rent");
  EXPECT_EQ(hints->new_ledgers[0].kind, "expense");
  // In order: Rent with true, Travel with 17, Fuel with false, Tea with an object, Milk with null
  // and Salt with no mark. Keep this list in step with the JSON above.
  const bool marked[] = {true, true, false, true, false, false};
  for (std::size_t i = 0; i < 6; ++i)
    EXPECT_EQ(hints->new_ledgers[i].possible_duplicate, marked[i]) << hints->new_ledgers[i].name;
  // Members that are present but say nothing give no hints at all, whereas a single true flag is
  // enough to give some.
  EXPECT_FALSE(draft_review_hints_from_json(
      Json::parse(R"({"proposed_accounts": [], "document_number_taken": false})")));
  EXPECT_TRUE(draft_review_hints_from_json(Json::parse(R"({"document_number_taken": true})")));
}

TEST(AgentReaders, ApprovalAnswer) {
  auto r = approve_result_from_json(Json::parse(R"({
    "failed": [{"id": "5"}, {"id": 1.5}, {"id": 6, "error": "", "message": "No vendor."}],
    "skipped": [7, {"id": "8", "status": "approved"}, {"status": "x"}],
    "item_warnings": [{"id": "9", "warnings": ["  ", " dropped link ", 7, {}]}],
    "warnings": [{"message": "m"}, {"warning": "w"}, "", " kept "], "total": "4"})"),
                                    false);
  // The id 1.5 is no integer, so the second entry is dropped and index 1 below is the draft with
  // id 6.
  ASSERT_EQ(r.failed.size(), 2u);
  EXPECT_EQ(r.failed[0].error, "It could not be approved.");
  // An empty "error" counts as absent, so the reader moves on to "message" before it would use the
  // fallback.
  EXPECT_EQ(r.failed[1].error, "No vendor.");
  ASSERT_EQ(r.skipped.size(), 2u);
  // The first skipped entry is the bare number 7, which has no place for a status. The last one
  // has a status but no id and is dropped.
  EXPECT_FALSE(r.skipped[0].status);
  EXPECT_EQ(r.skipped[1].status, "approved");
  // Of four warnings two survive: the blank text and the {} give nothing. Both remaining entries
  // belong to item 9.
  ASSERT_EQ(r.item_warnings.size(), 2u);
  EXPECT_EQ(r.item_warnings[0].message, "dropped link");
  EXPECT_EQ(r.item_warnings[1].message, "7");
  // These texts are not trimmed, unlike the item warnings above: " kept " keeps its blanks, and
  // only the empty string goes.
  EXPECT_EQ(r.warnings, (std::vector<std::string>{"m", "w", " kept "}));
  EXPECT_EQ(r.total, 4);
}

TEST(AgentReaders, LaneSkipsStepsWithoutALabel) {
  auto lane = lane_from_json(Json::parse(R"({"next_steps": [
      {"action": "vendor"}, {"action": "client", "label": "Add client",
       "record": {"resource_id": 4}}, {"action": 5, "label": "x",
       "record": {"resource_kind": "journal_entry", "resource_id": " 12 "}}],
      "can_use_auditor": "true"})"));
  // The step "vendor" has no label and is dropped, so index 0 is the client step. That step stays
  // without a record, since its record has no "resource_kind".
  ASSERT_EQ(lane.next_steps.size(), 2u);
  EXPECT_FALSE(lane.next_steps[0].record);
  EXPECT_EQ(lane.next_steps[1].action, "5");
  EXPECT_EQ(lane.next_steps[1].record->resource_id, 12);
  // The text "true" is not a JSON true, so the right to use the auditor is not granted.
  EXPECT_FALSE(lane.can_use_auditor);
}

TEST(AgentRequests, SaveBodyAndItsRefusals) {
  // An array is refused as a patch, but null on the next check is taken as no changes and gives an
  // empty object.
  EXPECT_EQ(staged_update_body(Json::array(), std::nullopt, std::nullopt).error().text(),
            "A draft change must be an object of fields.");
  EXPECT_EQ(*staged_update_body(nullptr, std::nullopt, std::nullopt), Json::object());
  ports::LineOps remove_only;
  remove_only.remove = std::vector<std::string>{"a"};
  const Json patch = {{"line_items", Json::array()}, {"title", "x"}};
  // Both sides are needed for this refusal: `line_items` in the patch, even as an empty array, and
  // line operations that do something.
  EXPECT_EQ(staged_update_body(patch, remove_only, std::nullopt).error().text(),
            "Send line_items or line_ops, not both.");
  // A LineOps with nothing set does not count as line operations, so the same patch passes through
  // unchanged.
  EXPECT_EQ(*staged_update_body(patch, ports::LineOps{}, std::nullopt), patch);
  // The version argument wins over the one in the patch, 4 over 3, and a "line_ops" member inside
  // the patch is removed: operations get into the body through their own argument.
  EXPECT_EQ(
      *staged_update_body(Json{{"version", 3}, {"line_ops", Json::object()}}, std::nullopt, 4),
      Json({{"version", 4}}));
  // Only the operation that was set appears in the body; the others are left out rather than sent
  // as null.
  EXPECT_EQ(staged_update_body(Json::object(), remove_only, std::nullopt)->at("line_ops"),
            Json({{"remove", {"a"}}}));
}

TEST(AgentRequests, ReferenceListsAndDraftQuery) {
  // Each row gives a list kind, the caller's text and the request expected. Search texts are
  // trimmed and left out when blank. A voucher id must be a whole integer that fits: "4x2", "+-5"
  // and 9223372036854775808, one above the largest signed 64-bit value, give id 0, while " -7 "
  // gives -7.
  struct Case {
    ports::RefKind kind;
    std::string arg;
    std::string path;
    ports::QueryPairs query;
  } cases[] = {
      {ports::RefKind::Clients, "  acme ", "/clients", {{"per_page", "20"}, {"term", "acme"}}},
      {ports::RefKind::Categories, "  ", "/categories", {{"per_page", "20"}}},
      {ports::RefKind::VendorOpenDocuments, " ", "/payment_vouchers/open_documents", {}},
      {ports::RefKind::ClientOpenDocuments,
       "5",
       "/payment_vouchers/open_documents",
       {{"client_id", "5"}}},
      {ports::RefKind::PaymentVoucherById, "42", "/payment_vouchers/42", {}},
      {ports::RefKind::PaymentVoucherById, "4x2", "/payment_vouchers/0", {}},
      {ports::RefKind::PaymentVoucherById, " -7 ", "/payment_vouchers/-7", {}},
      {ports::RefKind::PaymentVoucherById, "", "/payment_vouchers/0", {}},
      {ports::RefKind::PaymentVoucherById, "+-5", "/payment_vouchers/0", {}},
      {ports::RefKind::PaymentVoucherById, "9223372036854775808", "/payment_vouchers/0", {}},
      {ports::RefKind::SettlementAccounts, "ignored", "/accounts/settlement_accounts", {}},
      {ports::RefKind::AdvanceMadeAccounts,
       "",
       "/accounts/payment_application_accounts",
       {{"direction", "payment_made"}}},
  };
  for (const auto& c : cases) {
    auto r = ref_request(c.kind, c.arg);
    EXPECT_EQ(r.path, c.path) << c.arg;
    EXPECT_EQ(r.query, c.query) << c.arg;
  }
  // An empty conversation id is left out of the query, and a page size of 500 is sent as 100.
  ports::StagedFilter f;
  f.conversation_id = "";
  f.per_page = 500;
  f.vasp_upload_id = 7;
  EXPECT_EQ(staged_list_query(f),
            (ports::QueryPairs{{"vasp_upload_id", "7"}, {"per_page", "100"}}));
}

// The statuses a save, an approval and a posting answer with, as the gateway reads them.
TEST(AgentGatewayReplies, StatusesOfSavesApprovalsAndPostings) {
  using testing::block_on;
  using testing::FakeCloud;
  FakeCloud cloud(FakeCloud::Mode::Scripted);
  CloudAgentGateway gateway(*new_cloud_client(CloudConfig{.base_url = cloud.base_url()}));
  // The 3 at the end is the draft id that `save` passes below; the two must agree for the scripted
  // answers to be found.
  const std::string draft = "/api/v1/staged_resources/3";
  // Sends an empty patch with no line operations and no version, so the outcome depends on the
  // scripted reply alone. Script the answer first, then call it.
  auto save = [&] { return block_on(gateway.staged_update("t", 1, 3, Json::object(), {}, {})); };

  // The conflict code is not enough: without the current draft in the reply there is nothing to
  // show as the other version, and the save reads as a refusal with the default message.
  cloud.script("PATCH", draft, {.status = 409, .body = R"({"code":"version_conflict"})"});
  EXPECT_EQ(std::get<ports::DraftRefused>(*save()).message, "Request was rejected.");
  cloud.script("PATCH", draft, {.status = 422, .body = R"({"message":"Locked."})"});
  EXPECT_EQ(std::get<ports::DraftRefused>(*save()).message, "Locked.");
  cloud.script("PATCH", draft, {.status = 422, .body = ""});
  EXPECT_EQ(std::get<ports::DraftRefused>(*save()).message, "Request was rejected.");
  // Code and draft together make a conflict. The reply has no message, so the text expected is
  // kDraftConflictMessage.
  cloud.script(
      "PATCH", draft,
      {.status = 409, .body = R"({"code":"version_conflict","staged_resource":{"id":3}})"});
  auto conflict = save();
  ASSERT_TRUE(conflict && std::holds_alternative<ports::DraftConflict>(*conflict));
  EXPECT_EQ(std::get<ports::DraftConflict>(*conflict).message,
            "This draft changed while you were editing it.");
  // The code is compared exactly, so a capital V makes this a refusal although the draft is there.
  cloud.script(
      "PATCH", draft,
      {.status = 409, .body = R"({"code":"Version_conflict","staged_resource":{"id":3}})"});
  EXPECT_TRUE(std::holds_alternative<ports::DraftRefused>(*save()));
  cloud.script("PATCH", draft,
               {.status = 200, .body = R"({"staged_resource":{"id":3},"changed":"yes"})"});
  // Only a JSON true sets `changed`; "yes" leaves it false without spoiling the save.
  EXPECT_FALSE(std::get<ports::DraftSaved>(*save()).changed);
  // A success without the saved draft is a decode error, not a save, since DraftSaved needs a
  // detail to carry.
  cloud.script("PATCH", draft, {.status = 200, .body = R"({"changed":true})"});
  EXPECT_EQ(save().error(), ports::CloudError::decode("staged_resource"));
  // Any 2xx is a save; it still has to carry the saved draft.
  cloud.script("PATCH", draft,
               {.status = 201, .body = R"({"staged_resource":{"id":3},"changed":true})"});
  auto created = save();
  ASSERT_TRUE(created && std::holds_alternative<ports::DraftSaved>(*created));
  EXPECT_EQ(std::get<ports::DraftSaved>(*created).detail.row.draft_id, 3);
  EXPECT_TRUE(std::get<ports::DraftSaved>(*created).changed);
  cloud.script("PATCH", draft, {.status = 201, .body = ""});
  EXPECT_EQ(save().error(), ports::CloudError::decode("staged_resource"));

  // A draft is read from "staged_resource" only: a reply without it is no draft, even when it
  // carries an id of its own.
  cloud.script("GET", draft, {.status = 200, .body = R"({"id":3,"status":"approved"})"});
  EXPECT_EQ(block_on(gateway.staged_row("t", 1, 3)).error(),
            ports::CloudError::decode("staged_resource"));
  EXPECT_EQ(block_on(gateway.staged_detail("t", 1, 3)).error(),
            ports::CloudError::decode("staged_resource"));
  // Undo follows the same rule as the two reads above: an id at the top level does not stand in
  // for "staged_resource".
  cloud.script("POST", draft + "/undo", {.status = 200, .body = R"({"id":3})"});
  EXPECT_EQ(block_on(gateway.staged_undo("t", 1, 3, false)).error(),
            ports::CloudError::decode("staged_resource"));
  cloud.script("GET", draft, {.status = 200, .body = R"({"staged_resource":{"id":" 3 "}})"});
  EXPECT_EQ(block_on(gateway.staged_row("t", 1, 3))->draft_id, 3);

  const std::string approve = "/api/v1/staged_resources/approve_group";
  // A 202 means the approval was queued. Its empty body gives empty lists and no total, so callers
  // have to look at `queued` before they take the lists as the outcome.
  cloud.script("POST", approve, {.status = 202, .body = "{}"});
  auto queued = block_on(gateway.staged_approve_group("t", 1, {5}));
  ASSERT_TRUE(queued);
  EXPECT_TRUE(queued->queued);
  EXPECT_TRUE(queued->approved.empty() && queued->failed.empty() && queued->skipped.empty());
  EXPECT_FALSE(queued->total);
  // A 422 that lists failed drafts is an answer to read, not an error; the next reply, with a
  // message but no list, is the one that becomes a rejection.
  cloud.script("POST", approve, {.status = 422, .body = R"({"failed":[{"id":5}]})"});
  EXPECT_EQ(block_on(gateway.staged_approve_group("t", 1, {5}))->failed.size(), 1u);
  cloud.script("POST", approve, {.status = 422, .body = R"({"message":"x"})"});
  EXPECT_EQ(block_on(gateway.staged_approve_group("t", 1, {5})).error(),
            ports::CloudError::rejected("x"));

  const std::string post = "/api/v1/journal_entries/bulk_update_status";
  // The id comes back as the text "12" and still matches the entry 12, so the entry is reported as
  // left in draft.
  cloud.script("POST", post, {.status = 200, .body = R"({"unbalanced_ids":["12"]})"});
  EXPECT_EQ(*block_on(gateway.journal_entry_post("t", 1, 12)), "draft");
  // The list counts only at the top level of the reply: the same id nested under "data" is not
  // seen, and the entry is reported as posted.
  cloud.script("POST", post, {.status = 200, .body = R"({"data":{"unbalanced_ids":[12]}})"});
  EXPECT_EQ(*block_on(gateway.journal_entry_post("t", 1, 12)), "posted");
  EXPECT_EQ(cloud.last_request("POST", post).body, R"({"ids":[12],"status":"posted"})");

  cloud.script("POST", "/api/v1/accounts/card_ledger",
               {.body = R"({"data":{"id":3,"account_type":"credit_card"}})"});
  auto card = block_on(gateway.card_ledger("t", 1, std::nullopt, std::nullopt, "Amex"));
  ASSERT_TRUE(card) << card.error().display();
  // The gateway hands back the content of "data", so the id is found at the top of the result.
  EXPECT_EQ((*card)["id"], 3);
  // Absent values are sent as null, not left out, and the body is compared as text, so the order
  // of its members matters too.
  EXPECT_EQ(cloud.last_request("POST", "/api/v1/accounts/card_ledger").body,
            R"({"account_id":null,"name":null,"card_name":"Amex"})");

  // An empty body is turned into an empty list under "data", so the caller gets the usual shape
  // rather than a decode error.
  cloud.script("GET", "/api/v1/luts", {.status = 200, .body = ""});
  EXPECT_EQ(*block_on(gateway.ref_data("t", 1, ports::RefKind::Luts, "")),
            Json({{"data", Json::array()}}));
}

// A page of drafts keeps only the rows of the upload asked for, and reads its numbers only
// when they fit; a discard of no ids still says which (none).
TEST(AgentGatewayReplies, DraftPagesAndDiscards) {
  using testing::block_on;
  using testing::FakeCloud;
  FakeCloud cloud(FakeCloud::Mode::Scripted);
  CloudAgentGateway gateway(*new_cloud_client(CloudConfig{.base_url = cloud.base_url()}));
  const std::string list = "/api/v1/staged_resources";
  // The reply deliberately holds rows of other uploads, to show that the gateway filters them
  // itself. Rows 1 and 4 match, one with 7 as a number and one as text; row 3 names no upload and
  // is dropped.
  cloud.script("GET", list,
               {.body = R"({"staged_resources":[{"id":1,"vasp_upload_id":7},)"
                        R"({"id":2,"vasp_upload_id":8},{"id":3},{"id":4,"vasp_upload_id":"7"}],)"
                        R"("page":2,"per_page":"25","total_count":-1})"});
  ports::StagedFilter of_seven;
  of_seven.vasp_upload_id = 7;
  auto page = block_on(gateway.staged_list("t", 1, of_seven));
  ASSERT_TRUE(page) << page.error().display();
  std::vector<std::int64_t> ids;
  for (const auto& r : page->rows) ids.push_back(r.draft_id);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 4}));
  EXPECT_EQ(page->page, 2u);
  EXPECT_EQ(page->per_page, 25u);
  // A count of -1 does not fit an unsigned number and reads as 0.
  EXPECT_EQ(page->total_count, 0u);

  struct Numbers {
    std::string reply;
    std::uint32_t page, per_page, total;
  };
  // The defaults are page 1, 10 rows a page and a total of 0, also for a reply that is a bare
  // array. 4294967295 is the largest unsigned 32-bit value and is kept, while 5000000000 does not
  // fit and gives the default. A page of 0 is a valid number and stays 0.
  const std::vector<Numbers> numbers = {
      {R"({"staged_resources":[{"id":1}]})", 1, 10, 0},
      {R"([{"id":1}])", 1, 10, 0},
      {R"({"page":0,"per_page":4294967295,"total_count":5000000000})", 0, 4294967295u, 0},
      {R"({"page":1.0,"per_page":null,"total_count":"12"})", 1, 10, 12},
  };
  for (const auto& n : numbers) {
    // The same path gets a new answer on each round, so the script must be set before the call;
    // the reply text after each check tells which case failed.
    cloud.script("GET", list, {.body = n.reply});
    auto got = block_on(gateway.staged_list("t", 1, {}));
    ASSERT_TRUE(got) << n.reply;
    EXPECT_EQ(got->page, n.page) << n.reply;
    EXPECT_EQ(got->per_page, n.per_page) << n.reply;
    EXPECT_EQ(got->total_count, n.total) << n.reply;
  }
  // Without an upload asked for, a row of any upload (or none) is kept.
  cloud.script("GET", list,
               {.body = R"({"staged_resources":[{"id":2,"vasp_upload_id":8},{"id":3}]})"});
  EXPECT_EQ(block_on(gateway.staged_list("t", 1, {}))->rows.size(), 2u);

  // "discarded" is a text where a list is expected. That reads as no drafts discarded, and the
  // call still succeeds.
  cloud.script("POST", list + "/discard_group", {.body = R"({"discarded":"none"})"});
  auto discarded = block_on(gateway.staged_discard_group("t", 1, {}));
  ASSERT_TRUE(discarded) << discarded.error().display();
  EXPECT_TRUE(discarded->empty());
  EXPECT_EQ(cloud.requests().back().body, R"({"ids":[]})");
}

// The party-ledger map keeps only string members; the query filter keeps allowed names exactly.
TEST(AgentRailsReaders, PartyLedgerMapAndQueryFilter) {
  using testing::FakeCloud;
  FakeCloud cloud(FakeCloud::Mode::Scripted);
  CloudUploadsGateway uploads(*new_cloud_client(CloudConfig{.base_url = cloud.base_url()}));
  cloud.script("GET", "/api/v1/tally/party_ledgers",
               {.status = 200, .body = R"({"data":{"29B":5,"27A":"Ravi Stores","30C":null}})"});
  // The number 5 is dropped here, not turned into text as json_field_strings would do, and so is
  // the null; one entry of three remains.
  EXPECT_EQ(*testing::block_on(uploads.party_ledgers("t", 1)),
            (std::map<std::string, std::string>{{"27A", "Ravi Stores"}}));

  const std::string_view names[] = {"page", "status"};
  // Each pair tests one rule: a blank value is dropped, "Status" differs in case from the allowed
  // name, "status" passes with its blanks untouched, and "x" is not on the list.
  const ports::QueryPairs pairs = {
      {"page", " "}, {"Status", "open"}, {"status", " open "}, {"x", "1"}};
  EXPECT_EQ(allowed_query_pairs(pairs, names), (ports::QueryPairs{{"status", " open "}}));
  // An empty list of names lets nothing through; it does not mean that there is no filter.
  EXPECT_TRUE(allowed_query_pairs(pairs, {}).empty());
}

}  // namespace
}  // namespace qx::adapters::cloud
