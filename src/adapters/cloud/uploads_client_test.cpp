// The uploads gateway's requests against the scripted fake cloud: every operation's method,
// target and body as a table, the presigned form and its progress, the document fetch's
// address rule, and how a throttled, failing or silent cloud reaches the caller.
#include "adapters/cloud/uploads_client.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "adapters/cloud/multipart_form.hpp"
#include "testing/block_on.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_storage.hpp"

namespace qx::adapters::cloud {
namespace {

using ports::CloudError;
using ports::ReviewKind;
using qx::testing::block_on;
using qx::testing::FakeCloud;
using qx::testing::RecordedRequest;
using qx::testing::ScriptedReply;

// Flattens an error into one line so a test can compare a whole failure as text. A Conflict
// carries a code beside its message and a Throttled a number of seconds; the rest give the kind's
// name and their text, with the space left out when the text is empty. A 409 thus reads "Conflict
// QX-UPLOAD-STALE changed", a throttled call "Throttled 3", and a refusal without a reason plain
// "Rejected".
std::string describe(const CloudError& e) {
  if (e.kind() == CloudError::Kind::Conflict) return "Conflict " + e.code() + " " + e.message();
  if (e.kind() == CloudError::Kind::Throttled) return "Throttled " + std::to_string(e.seconds());
  return std::string(CloudError::kind_name(e.kind())) + (e.text().empty() ? "" : " " + e.text());
}

// Turns any gateway result into text, so operations with different result types can share one
// table column and one comparison. A failure goes through describe; a Json result is printed after
// "ok "; any other type gives just "ok", and a test that cares about such a value has to look at
// it itself.
template <class T>
std::string outcome(const Result<T, CloudError>& r) {
  if (!r) return describe(r.error());
  // Has to be resolved at compile time: for a T without dump(), such as the CSV text or the ledger
  // map, the discarded branch is never instantiated, where an ordinary if would not compile.
  if constexpr (std::is_same_v<T, Json>) return "ok " + r->dump();
  return "ok";
}

// One fake cloud with a real client and gateway wired to it. The cloud is declared first because
// the constructor needs its address, and so that it is destroyed last, after the gateway and
// client that talk to it. The sleeper keeps a pointer to this object, so a Fixture must stay where
// it was built.
struct Fixture {
  FakeCloud cloud{FakeCloud::Mode::Scripted};
  // Kept beside the gateway so that a test can change the client's settings midway, as the
  // document fetch test does with the reply cap.
  CloudClientPtr client;
  std::shared_ptr<CloudUploadsGateway> gw;
  // The waits the client asked for, in order; a test reads them to see how a Retry-After header
  // was understood.
  std::vector<std::chrono::seconds> waits;

  // Thirty seconds is far more than an undelayed reply needs. Tests about time-outs pass 50 ms and
  // have the cloud answer after 300 ms.
  explicit Fixture(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    client = *new_cloud_client(CloudConfig{.base_url = cloud.base_url(), .timeout = timeout});
    // Records the wait and returns at once, so a throttled call goes through its retries without
    // any real time passing.
    client->set_sleeper([this](std::chrono::seconds s) -> Task<void> {
      waits.push_back(s);
      co_return;
    });
    // The gateway shares the client with the fixture, so a setting changed through the client
    // member applies to the gateway's next call.
    gw = std::make_shared<CloudUploadsGateway>(client);
  }
  // answer: every request gets this reply.
  void answer(ScriptedReply reply) {
    // The reply is captured by value because the handler runs after answer has returned. A later
    // call to answer takes over from the earlier one, while the list of recorded requests keeps
    // growing; tests that answer several times therefore compare counts before and after.
    cloud.server().fallback([reply](const RecordedRequest&) { return reply; });
  }
};

// One row of the request table: a call on the gateway and the request it must produce. The call
// returns outcome's text, which lets operations with different result types sit in the same
// std::function.
struct Shape {
  std::string name;
  std::function<std::string(CloudUploadsGateway&)> call;
  std::string method;
  std::string target;  // path and query as sent
  // Empty means that no body was sent at all, which is different from a body holding the JSON
  // null: the create_account row passes nullptr and expects the text "null".
  std::string body;    // compact JSON, or empty when none is sent
};

// Drives the table: each row's call runs against a fresh fake cloud, and the single request
// recorded there is compared with the row. Adding an operation to the gateway means adding a row
// here, and a second row where an optional argument changes what is sent.
TEST(UploadsClient, EveryOperationSendsItsRequest) {
  using GW = CloudUploadsGateway;
  // Generic because each operation returns its own task type. The task is moved into block_on,
  // which runs it to its end before outcome turns the result into text.
  auto run = [](auto task) { return outcome(block_on(std::move(task))); };
  // The bodies are compared as text, and many expected ones are not in alphabetical order, so the
  // order in which the gateway adds members is part of what is checked. Absent optional arguments
  // are not handled alike: retry_parsing without a forced type sends no body, while
  // duplicate_decision without a reason sends "reason":null.
  const std::vector<Shape> shapes = {
      // Documents
      {"list_uploads",
       [&](GW& g) {
         // Query values are form-encoded: the space in "a b&c" becomes + and the ampersand %26,
         // giving term=a+b%26c. An ampersand left as it is would end the value and begin another
         // parameter.
         return run(g.list_uploads("t", 7, {{"view", "review"}, {"term", "a b&c"}}));
       },
       "GET", "/api/v1/vasp_uploads?view=review&term=a+b%26c", ""},
      {"list_uploads (no query)", [&](GW& g) { return run(g.list_uploads("t", 7, {})); }, "GET",
       "/api/v1/vasp_uploads", ""},
      {"create_uploads",
       [&](GW& g) {
         // The first upload leaves its optional members unset and they are missing from the body,
         // not sent as null. The second sets all three, with a negative bank detail id that goes
         // out as the number -5. The gateway itself adds "source" at the end of each item.
         return run(g.create_uploads("t", 7,
                                     {{.name = "a.pdf", .file_path = "u/k", .s3_key = "k"},
                                      {.name = "s.pdf",
                                       .file_path = "u/s",
                                       .s3_key = "s",
                                       .document_intent = "bank_statement",
                                       .expected_bank_detail_id = -5,
                                       .page_count = 3}}));
       },
       "POST", "/api/v1/vasp_uploads",
       R"({"vasp_uploads":[{"name":"a.pdf","file_path":"u/k","s3_key":"k","source":"vasp_uploads"},{"name":"s.pdf","file_path":"u/s","s3_key":"s","document_intent":"bank_statement","expected_bank_detail_id":-5,"page_count":3,"source":"vasp_uploads"}]})"},
      {"retry_parsing", [&](GW& g) { return run(g.retry_parsing("t", 7, "12", std::nullopt)); },
       "POST", "/api/v1/vasp_uploads/12/retry_parsing", ""},
      {"retry_parsing (forced)",
       [&](GW& g) { return run(g.retry_parsing("t", 7, "12", "sales_invoices")); }, "POST",
       "/api/v1/vasp_uploads/12/retry_parsing", R"({"force_type":"sales_invoices"})"},
      {"replace_existing", [&](GW& g) { return run(g.replace_existing("t", 7, "12")); }, "POST",
       "/api/v1/vasp_uploads/12/replace_existing", ""},
      {"delete_upload (a slash stays in its segment)",
       [&](GW& g) { return run(g.delete_upload("t", 7, "1/../2")); }, "DELETE",
       "/api/v1/vasp_uploads/1%2F..%2F2", ""},
      // Reviews
      {"hand_to_auditor", [&](GW& g) { return run(g.hand_to_auditor("t", 7, "12")); }, "POST",
       "/api/v1/vasp_uploads/12/hand_to_auditor", ""},
      {"review_queue",
       [&](GW& g) {
         return run(g.review_queue("t", 7, {{"sort_by", "date"}}));
       },
       "GET", "/api/v1/vasp_uploads/review_queue?sort_by=date", ""},
      {"duplicate_decision",
       [&](GW& g) { return run(g.duplicate_decision("t", 7, "12", "not_a_copy", std::nullopt)); },
       "POST", "/api/v1/vasp_uploads/12/duplicate_decision?ref=upload",
       R"({"decision":"not_a_copy","reason":null})"},
      {"attach_to_existing", [&](GW& g) { return run(g.attach_to_existing("t", 7, "12", true)); },
       "POST", "/api/v1/vasp_uploads/12/attach_to_existing", R"({"replace_file":true})"},
      {"adopt_party_gstin",
       [&](GW& g) { return run(g.adopt_party_gstin("t", 7, "12", "501", "27X", false, false)); },
       "POST", "/api/v1/vasp_uploads/12/adopt_party_gstin?ref=upload",
       R"({"party_id":"501","gstin":"27X","retype":false})"},
      {"adopt_party_gstin (typed)",
       [&](GW& g) { return run(g.adopt_party_gstin("t", 7, "12", "501", "27X", true, true)); },
       "POST", "/api/v1/vasp_uploads/12/adopt_party_gstin?ref=upload",
       R"({"party_id":"501","gstin":"27X","retype":true,"typed":true})"},
      {"classification_answer",
       [&](GW& g) { return run(g.classification_answer("t", 7, "12", "issued")); }, "POST",
       "/api/v1/vasp_uploads/12/classification_answer?ref=upload", R"({"answer":"issued"})"},
      {"unlock_document", [&](GW& g) { return run(g.unlock_document("t", 7, "12", "pw", false)); },
       "POST", "/api/v1/vasp_uploads/12/unlock", R"({"password":"pw","remember_password":false})"},
      {"reread_document (blank level, note)",
       [&](GW& g) { return run(g.reread_document("t", 7, "12", "  ", "wrong total")); }, "POST",
       "/api/v1/vasp_uploads/12/retry_parsing", R"({"reread":true})"},
      {"reread_document (note, no level)",
       [&](GW& g) { return run(g.reread_document("t", 7, "12", std::nullopt, "x")); }, "POST",
       "/api/v1/vasp_uploads/12/retry_parsing", R"({"reread":true})"},
      {"reread_document (level and note)",
       [&](GW& g) { return run(g.reread_document("t", 7, "12", " careful ", " GST missed ")); },
       "POST", "/api/v1/vasp_uploads/12/retry_parsing",
       R"({"reread":true,"read_level":"careful","reread_note":"GST missed"})"},
      {"undo_preview", [&](GW& g) { return run(g.undo_preview("t", 7, "12")); }, "GET",
       "/api/v1/vasp_uploads/12/undo_preview", ""},
      {"undo_review (blank note)", [&](GW& g) { return run(g.undo_review("t", 7, "12", "   ")); },
       "POST", "/api/v1/vasp_uploads/12/undo", ""},
      {"undo_review (note kept as typed)",
       [&](GW& g) { return run(g.undo_review("t", 7, "12", " wrong vendor ")); }, "POST",
       "/api/v1/vasp_uploads/12/undo", R"({"note":" wrong vendor "})"},
      {"correction_eligibility", [&](GW& g) { return run(g.correction_eligibility("t", 7, "12")); },
       "GET", "/api/v1/vasp_uploads/12/correction_eligibility", ""},
      {"correct_booking",
       [&](GW& g) {
         // The caller's Json is the whole body, with nothing wrapped around it. A braced list
         // whose elements are all pairs starting with a string becomes an object, so this is
         // {"reason":"r","total":5} and not an array of arrays.
         return run(g.correct_booking("t", 7, "12", Json{{"reason", "r"}, {"total", 5}}));
       },
       "POST", "/api/v1/vasp_uploads/12/correct", R"({"reason":"r","total":5})"},
      {"set_account_override",
       [&](GW& g) { return run(g.set_account_override("t", 7, "12", "expense", "42")); }, "PUT",
       "/api/v1/vasp_uploads/12/account_overrides?ref=upload",
       R"({"line_role":"expense","account_id":"42"})"},
      {"delete_invoice",
       [&](GW& g) { return run(g.delete_invoice("t", 7, ReviewKind::DebitNote, "4")); }, "DELETE",
       "/api/v1/debit_notes/4", ""},
      {"get_invoice", [&](GW& g) { return run(g.get_invoice("t", 7, ReviewKind::Bank, "12")); },
       "GET", "/api/v1/bank_details/12", ""},
      {"save_invoice",
       [&](GW& g) {
         // The kind chooses the collection in the path: Purchase gives purchase_invoices, Sales
         // sales_invoices, Bank bank_details, and the two note kinds debit_notes and credit_notes.
         // The neighbouring rows each use a different kind, so a mixed-up mapping shows as a wrong
         // target.
         return run(g.save_invoice("t", 7, ReviewKind::Purchase, "3", Json{{"total", 1}}));
       },
       "PUT", "/api/v1/purchase_invoices/3", R"({"total":1})"},
      {"set_invoice_client",
       [&](GW& g) { return run(g.set_invoice_client("t", 7, "9", "Zenith", std::nullopt)); },
       "PATCH", "/api/v1/sales_invoices/9/set_client",
       R"({"client_name":"Zenith","client_gst":null})"},
      {"change_approval_status",
       [&](GW& g) {
         // The status travels in the body and the kind in the path. The set_invoice_client row
         // above takes no kind, and its request goes to sales_invoices.
         return run(g.change_approval_status("t", 7, ReviewKind::CreditNote, "4", "pending"));
       },
       "PATCH", "/api/v1/credit_notes/4/change_approval_status",
       R"({"approval_status":"pending"})"},
      {"get_staged_document", [&](GW& g) { return run(g.get_staged_document("t", 7, "12")); },
       "GET", "/api/v1/vasp_uploads/12?ref=upload", ""},
      {"update_staged_document",
       [&](GW& g) {
         // The gateway adds ref=upload to this request on its own; the caller never passes it. Not
         // every call on one upload has it: attach_to_existing, unlock, undo and correct go
         // without. The rows therefore pin it one operation at a time, and a shared path helper
         // must not add it everywhere.
         return run(g.update_staged_document("t", 7, "12", Json{{"a", 1}}));
       },
       "PATCH", "/api/v1/vasp_uploads/12?ref=upload", R"({"a":1})"},
      {"review_staged_document (empty version)",
       [&](GW& g) { return run(g.review_staged_document("t", 7, "12", "approved", "")); }, "PATCH",
       "/api/v1/vasp_uploads/12/review?ref=upload", R"({"review_status":"approved"})"},
      {"review_staged_document",
       [&](GW& g) { return run(g.review_staged_document("t", 7, "12", "approved", "v3")); },
       "PATCH", "/api/v1/vasp_uploads/12/review?ref=upload",
       R"({"review_status":"approved","expected_version":"v3"})"},
      {"create_invoice_payment",
       [&](GW& g) {
         // Unlike correct_booking, this call wraps the caller's Json in a "payment" member, so the
         // caller passes only the inner object.
         return run(
             g.create_invoice_payment("t", 7, ReviewKind::Sales, "9", Json{{"amount", 10.5}}));
       },
       "POST", "/api/v1/sales_invoices/9/create_payment", R"({"payment":{"amount":10.5}})"},
      // Bulk and journals
      {"bulk_operation",
       [&](GW& g) {
         // Names its records one by one: the ids go out as JSON numbers, in the order given.
         return run(g.bulk_operation("t", 7, "delete", {7, 9}));
       },
       "POST", "/api/v1/vasp_uploads/bulk_operations", R"({"operation":"delete","ids":[7,9]})"},
      {"bulk_operation_matching",
       [&](GW& g) {
         // The filter's pairs become members of the body as text, so min_amount stays "500" with
         // its quotes. The filter here also holds a pair named "operation" with the value x; the
         // argument must win, or a filter could change which action is run. With no exceptions
         // given, except_ids is left out.
         return run(g.bulk_operation_matching(
             "t", 7, "approve", {{"status", "parsed"}, {"min_amount", "500"}, {"operation", "x"}},
             {}));
       },
       "POST", "/api/v1/vasp_uploads/bulk_operations",
       R"({"status":"parsed","min_amount":"500","operation":"approve","all_matching":true})"},
      {"bulk_operation_matching (except)",
       [&](GW& g) {
         // An empty filter adds no members, leaving the operation and all_matching. The exceptions
         // then follow as numbers under except_ids.
         return run(g.bulk_operation_matching("t", 7, "reject", {}, {3, 4}));
       },
       "POST", "/api/v1/vasp_uploads/bulk_operations",
       R"({"operation":"reject","all_matching":true,"except_ids":[3,4]})"},
      {"active_bulk_operation", [&](GW& g) { return run(g.active_bulk_operation("t", 7)); }, "GET",
       "/api/v1/vasp_uploads/active_bulk_operation", ""},
      {"journal_preview",
       [&](GW& g) {
         // The ids go under vasp_upload_ids here, while bulk_operation sends its list as plain
         // ids.
         return run(g.journal_preview("t", 7, {11, 12}));
       },
       "POST", "/api/v1/vasp_uploads/journal_preview", R"({"vasp_upload_ids":[11,12]})"},
      {"journal_lines", [&](GW& g) { return run(g.journal_lines("t", 7, "12")); }, "GET",
       "/api/v1/vasp_uploads/12/journal_lines?ref=upload", ""},
      {"replace_journal_lines",
       [&](GW& g) { return run(g.replace_journal_lines("t", 7, "12", Json::array(), "")); }, "PUT",
       "/api/v1/vasp_uploads/12/journal_lines?ref=upload", R"({"lines":[]})"},
      {"journal_voucher", [&](GW& g) { return run(g.journal_voucher("t", 7, "88")); }, "GET",
       "/api/v1/journal_vouchers/88", ""},
      {"settlement_accounts", [&](GW& g) { return run(g.settlement_accounts("t", 7)); }, "GET",
       "/api/v1/accounts/settlement_accounts", ""},
      {"set_book_prefix", [&](GW& g) { return run(g.set_book_prefix("t", 7, "1", " PU/ ")); },
       "PUT", "/api/v1/journals/1", R"({"number_prefix":" PU/ "})"},
      // Parties and masters
      {"get_vendor", [&](GW& g) { return run(g.get_vendor("t", 7, "501")); }, "GET",
       "/api/v1/vendors/501", ""},
      {"get_client", [&](GW& g) { return run(g.get_client("t", 7, "601")); }, "GET",
       "/api/v1/clients/601", ""},
      {"search_vendors (empty term)", [&](GW& g) { return run(g.search_vendors("t", 7, "")); },
       "GET", "/api/v1/vendors?term=&per_page=20", ""},
      {"set_stock_from_bills", [&](GW& g) { return run(g.set_stock_from_bills("t", 7, "never")); },
       "PUT", "/api/v1/vasp_upload_settings", R"({"stock_from_bills":"never"})"},
      {"list_party_aliases", [&](GW& g) { return run(g.list_party_aliases("t", 7)); }, "GET",
       "/api/v1/party_aliases", ""},
      {"upsert_party_aliases",
       [&](GW& g) {
         // The caller supplies the outer "aliases" member itself; the gateway passes the object on
         // as it is. Json::array() is spelled out to make sure that the empty value is [] and not
         // null.
         return run(g.upsert_party_aliases("t", 7, Json{{"aliases", Json::array()}}));
       },
       "POST", "/api/v1/party_aliases/bulk", R"({"aliases":[]})"},
      {"list_accounts", [&](GW& g) { return run(g.list_accounts("t", 7, 1, 200)); }, "GET",
       "/api/v1/accounts?page=1&per_page=200", ""},
      {"create_account", [&](GW& g) { return run(g.create_account("t", 7, nullptr)); }, "POST",
       "/api/v1/accounts", "null"},
      {"add_cost_centre",
       [&](GW& g) {
         return run(g.add_cost_centre("t", 7, Json{{"name", "North"}}));
       },
       "POST", "/api/v1/cost_centres", R"({"name":"North"})"},
      {"list_inventories", [&](GW& g) { return run(g.list_inventories("t", 7, 0, 4294967295u)); },
       "GET", "/api/v1/inventories?page=0&per_page=4294967295", ""},
      // Bulk import
      {"get_import_batch", [&](GW& g) { return run(g.get_import_batch("t", 7, "b/1")); }, "GET",
       "/api/v1/invoice_imports/b%2F1", ""},
      {"ai_match_sheet", [&](GW& g) { return run(g.ai_match_sheet("t", 7, "s1", Json::object())); },
       "POST", "/api/v1/invoice_import_sheets/s1/ai_match", "{}"},
      {"evaluate_sheet_model",
       [&](GW& g) {
         // Sheets are addressed under invoice_import_sheets and batches under invoice_imports, so
         // a sheet id and a batch id are not interchangeable even though both are plain text
         // arguments.
         return run(g.evaluate_sheet_model("t", 7, "s1", Json{{"m", 1}}));
       },
       "POST", "/api/v1/invoice_import_sheets/s1/evaluate_model", R"({"m":1})"},
      {"update_import_sheet",
       [&](GW& g) {
         return run(g.update_import_sheet("t", 7, "s1", Json{{"p", 1}}));
       },
       "PUT", "/api/v1/invoice_import_sheets/s1", R"({"p":1})"},
      {"preview_import_batch",
       [&](GW& g) { return run(g.preview_import_batch("t", 7, "b1", Json::object())); }, "POST",
       "/api/v1/invoice_imports/b1/preview", "{}"},
      {"delete_import_batch", [&](GW& g) { return run(g.delete_import_batch("t", 7, "b1")); },
       "DELETE", "/api/v1/invoice_imports/b1", ""},
      {"process_import_batch",
       [&](GW& g) { return run(g.process_import_batch("t", 7, "b1", Json::object())); }, "POST",
       "/api/v1/invoice_imports/b1/process_batch", "{}"},
      {"list_created_invoices (blank search)",
       [&](GW& g) { return run(g.list_created_invoices("t", 7, "b1", 2, 50, std::nullopt, "  ")); },
       "GET", "/api/v1/invoice_imports/b1/created_invoices?page=2&per_page=50", ""},
      {"list_created_invoices",
       [&](GW& g) { return run(g.list_created_invoices("t", 7, "b1", 1, 10, "", " acme")); }, "GET",
       "/api/v1/invoice_imports/b1/created_invoices?page=1&per_page=10&type=&q=+acme", ""},
      {"undo_import_batch (whole batch)",
       [&](GW& g) { return run(g.undo_import_batch("t", 7, "b1", std::nullopt, false)); }, "POST",
       "/api/v1/invoice_imports/b1/undo", ""},
      {"undo_import_batch (empty list)",
       [&](GW& g) {
         // The vector type is written out because a bare {} would make an empty optional, which is
         // the case of the row above. The difference matters: no list sends no body and stands for
         // the whole batch, while a list with nothing in it is sent as "invoice_ids":[]. Were the
         // two merged, an empty selection would undo everything.
         return run(g.undo_import_batch("t", 7, "b1", std::vector<std::int64_t>{}, true));
       },
       "POST", "/api/v1/invoice_imports/b1/undo",
       R"({"invoice_ids":[],"remove_tally_copies":true})"},
      {"reopen_import_batch", [&](GW& g) { return run(g.reopen_import_batch("t", 7, "b1")); },
       "POST", "/api/v1/invoice_imports/b1/reopen", ""},
      {"pause_import_batch", [&](GW& g) { return run(g.pause_import_batch("t", 7, "b1")); }, "POST",
       "/api/v1/invoice_imports/b1/pause", ""},
      {"resume_import_batch", [&](GW& g) { return run(g.resume_import_batch("t", 7, "b1")); },
       "POST", "/api/v1/invoice_imports/b1/resume", ""},
      {"cancel_import_batch", [&](GW& g) { return run(g.cancel_import_batch("t", 7, "b1")); },
       "POST", "/api/v1/invoice_imports/b1/cancel", ""},
      {"failed_rows_csv", [&](GW& g) { return run(g.failed_rows_csv("t", 7, "s1")); }, "GET",
       "/api/v1/invoice_import_sheets/s1/failed_rows.csv", ""},
      // Push registrations: claims and unlinks ask the cloud
      {"claim_push",
       [&](GW& g) {
         // The integration id is a number in the struct but text in the body, "5", and it comes
         // last. In the register_push rows below, {} means that there is no GUID and tally_guid is
         // left out, while "" is a GUID that happens to be empty and is sent as such.
         return run(g.claim_push("t", 7,
                                 {.integration_id = 5,
                                  .resource_type = "SalesInvoice",
                                  .record_id = "9",
                                  .device_id = "d"}));
       },
       "POST", "/api/v1/tally/push_registrations/claim",
       R"({"resource_type":"SalesInvoice","record_id":"9","device_id":"d","integration_id":"5"})"},
      {"unlink_push",
       [&](GW& g) { return run(g.unlink_push("t", 7, "SalesInvoice", "9", "deleted")); }, "POST",
       "/api/v1/tally/push_registrations/unlink",
       R"({"resource_type":"SalesInvoice","record_id":"9","reason":"deleted"})"},
      {"register_push (no GUID)",
       [&](GW& g) { return run(g.register_push("t", 7, -12, "SalesInvoice", "9", "QX-9", {})); },
       "POST", "/api/v1/tally/push_registrations",
       R"({"integration_id":"-12","registrations":[{"resource_type":"SalesInvoice","record_id":"9","remote_id":"QX-9"}]})"},
      {"register_push (empty GUID)",
       [&](GW& g) { return run(g.register_push("t", 7, 5, "SalesInvoice", "9", "QX-9", "")); },
       "POST", "/api/v1/tally/push_registrations",
       R"({"integration_id":"5","registrations":[{"resource_type":"SalesInvoice","record_id":"9","remote_id":"QX-9","tally_guid":""}]})"},
      {"report_push_failure",
       [&](GW& g) {
         // Designated initialisers must follow the order in which the struct declares its members,
         // so reordering that struct stops these rows from compiling.
         return run(g.report_push_failure("t", 7,
                                          {.resource_type = "r",
                                           .record_id = "9",
                                           .code = "c",
                                           .message = "m",
                                           .device_id = "d"}));
       },
       "POST", "/api/v1/tally/push_registrations/failure",
       R"({"resource_type":"r","record_id":"9","code":"c","message":"m","device_id":"d"})"},
      // Tally link
      {"save_ledger_links (none)", [&](GW& g) { return run(g.save_ledger_links("t", 7, {})); },
       "PUT", "/api/v1/tally/ledger_links", R"({"links":[]})"},
      {"save_ledger_links",
       [&](GW& g) {
         // Account ids go out as numbers, the negative one included, and the links keep the order
         // given. The row above shows that an empty list is still sent, as "links":[], and not
         // skipped.
         return run(g.save_ledger_links("t", 7,
                                        {{.account_id = 41, .ledger_name = "Cash"},
                                         {.account_id = -2, .ledger_name = "Bank"}}));
       },
       "PUT", "/api/v1/tally/ledger_links",
       R"({"links":[{"account_id":41,"ledger_name":"Cash"},{"account_id":-2,"ledger_name":"Bank"}]})"},
      {"party_ledgers", [&](GW& g) { return run(g.party_ledgers("t", 7)); }, "GET",
       "/api/v1/tally/party_ledgers", ""},
      {"save_party_ledger",
       [&](GW& g) { return run(g.save_party_ledger("t", 7, "27AAA", "Ravi Stores")); }, "PUT",
       "/api/v1/tally/party_ledgers", R"({"gstin":"27AAA","ledger_name":"Ravi Stores"})"},
      {"record_link_event (only what is always sent)",
       [&](GW& g) {
         // Sets four members and leaves the others untouched; those are missing from the body, not
         // null or zero.
         return run(g.record_link_event("t", 7,
                                        {.event = "linked",
                                         .tally_company_name = "Acme",
                                         .tally_company_guid = "G",
                                         .device_id = "d"}));
       },
       "POST", "/api/v1/tally/link_events",
       R"({"event":"linked","tally_company_name":"Acme","tally_company_guid":"G","device_id":"d"})"},
      {"record_link_event (every member)",
       [&](GW& g) {
         // Sets the optional members too. The reason is an empty text and is still sent, because
         // what counts is whether a member was set and not whether it holds anything. Here
         // integration_id goes out as the number 12, where claim_push sends its id as text.
         return run(g.record_link_event("t", 7,
                                        {.event = "relinked",
                                         .tally_company_name = "Acme",
                                         .tally_company_guid = "G",
                                         .integration_id = 12,
                                         .previous_qx_company_id = 3,
                                         .previous_tally_company_name = "Old",
                                         .previous_tally_guid = "G0",
                                         .device_id = "d",
                                         .reason = "",
                                         .code = "QX-1"}));
       },
       "POST", "/api/v1/tally/link_events",
       R"({"event":"relinked","tally_company_name":"Acme","tally_company_guid":"G","integration_id":12,"previous_qx_company_id":3,"previous_tally_company_name":"Old","previous_tally_guid":"G0","device_id":"d","reason":"","code":"QX-1"})"},
  };
  for (const auto& s : shapes) {
    // A fresh fixture for each row, so that the recorded requests belong to this row alone and the
    // count below can be exactly one.
    Fixture f;
    // One reply has to satisfy every operation in the table, whether it returns the whole reply,
    // its data, a text or a map. What is made of the reply is left to the later tests.
    f.answer({.status = 200, .body = R"({"data":{"ok":true}})"});
    const std::string result = s.call(*f.gw);
    // Only the start is compared, because Json results print their value after "ok" and the others
    // do not.
    EXPECT_TRUE(result.starts_with("ok")) << s.name << ": " << result;
    auto sent = f.cloud.requests();
    // An assertion and not an expectation, since the lines below index the first request. It also
    // ends the test, so rows after a failing one are not run.
    ASSERT_EQ(sent.size(), 1u) << s.name;
    EXPECT_EQ(sent[0].method, s.method) << s.name;
    EXPECT_EQ(sent[0].target, s.target) << s.name;
    // The body is parsed and printed again so that spacing cannot matter. An empty body is passed
    // by, as parsing an empty text would throw.
    EXPECT_EQ(sent[0].body.empty() ? "" : Json::parse(sent[0].body).dump(), s.body) << s.name;
    EXPECT_EQ(sent[0].header("authorization"), "Bearer t") << s.name;
    // The token "t" and the company 7 are each call's first two arguments, so every operation must
    // hand both on as headers, the company as decimal text.
    EXPECT_EQ(sent[0].header("x-company-id"), "7") << s.name;
  }
}

// One registration's refusal is the call's error; the party ledgers keep only what "data" names
// as text; and the Tally link's calls meet a stale token as Unauthenticated.
TEST(UploadsClient, SingleRegistrationPartyLedgersAndRefusedToken) {
  // Each reply is given to both register_push and party_ledgers, so a row states how two separate
  // readers take the same text.
  struct Case {
    std::string reply;
    std::string registered;  // register_push's outcome
    std::string ledgers;     // party_ledgers' map, "key=value;" each
  };
  // Of two refused registrations the first one's text is reported, "duplicate remote id" and not
  // "b"; a refusal without a text gives the bare kind. In the ledger rows the values 5, null and
  // {"n":1} are dropped and only 27A is kept. Data that is an array, a null reply and an empty
  // body all read as an empty map and not as a failure.
  const std::vector<Case> cases = {
      {R"({"results":[{"status":"error","error":"duplicate remote id"},{"status":"error","error":"b"}]})",
       "Rejected duplicate remote id", ""},
      {R"({"results":[{"status":"error"}]})", "Rejected", ""},
      {R"({"results":[{"status":"registered"},{"status":"Error","error":"x"}]})", "ok", ""},
      {R"({"data":{"27A":"Ravi Stores","29B":5,"30C":null,"31D":{"n":1}}})", "ok",
       "27A=Ravi Stores;"},
      {R"({"data":[{"27A":"Ravi Stores"}]})", "ok", ""},
      {"null", "ok", ""},
      {"", "ok", ""},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.answer({.status = 200, .body = c.reply});
    // The last argument is an unset GUID, and the request itself is not looked at here; only the
    // reading of the reply counts.
    EXPECT_EQ(outcome(block_on(f.gw->register_push("t", 7, 5, "SalesInvoice", "9", "QX-9", {}))),
              c.registered)
        << c.reply;
    auto ledgers = block_on(f.gw->party_ledgers("t", 7));
    ASSERT_TRUE(ledgers) << c.reply;
    std::string got;
    // Joined into one text so that an entry kept by mistake shows up in the failure message with
    // its key and value.
    for (const auto& [k, v] : *ledgers) got += k + "=" + v + ";";
    EXPECT_EQ(got, c.ledgers) << c.reply;
  }

  Fixture f;
  f.answer({.status = 401, .body = R"({"message":"Access token is invalid or expired"})"});
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"save_ledger_links", outcome(block_on(f.gw->save_ledger_links("t", 7, {})))},
      {"party_ledgers", describe(block_on(f.gw->party_ledgers("t", 7)).error())},
      {"save_party_ledger", outcome(block_on(f.gw->save_party_ledger("t", 7, "27A", "Ravi")))},
      {"record_link_event", outcome(block_on(f.gw->record_link_event("t", 7, {})))},
  };
  // Only the kind is compared, since the cloud's own message may follow it.
  for (const auto& [name, got] : refused)
    EXPECT_TRUE(got.starts_with("Unauthenticated")) << name << ": " << got;
}

// The two model steps outwait the client's own time-out; every other bulk-import step keeps it.
TEST(UploadsClient, ModelStepsOutwaitTheClientTimeOut) {
  // The client gives up after 50 ms and the cloud answers after 300 ms, so a call succeeds only if
  // it brings a longer time-out of its own. The two model calls really do wait for their replies.
  Fixture f(std::chrono::milliseconds(50));
  f.answer({.status = 200, .body = R"({"guess":1})", .delay = std::chrono::milliseconds(300)});
  EXPECT_EQ(outcome(block_on(f.gw->ai_match_sheet("t", 1, "s", Json::object()))),
            R"(ok {"guess":1})");
  EXPECT_EQ(outcome(block_on(f.gw->evaluate_sheet_model("t", 1, "s", Json{{"m", 1}}))),
            R"(ok {"guess":1})");
  // The counterpart to the two calls above: on the same client and with the same delay, an
  // ordinary step must fail. Without it the test would also pass if the time-out were not applied
  // at all.
  const std::string got = outcome(block_on(f.gw->get_import_batch("t", 1, "b")));
  EXPECT_TRUE(got.starts_with("Network")) << got;

  // The failed-rows CSV of an empty sheet is an empty text, not a failure.
  Fixture empty;
  // A separate fixture with the default time-out and no delay, so that the empty body is the only
  // thing being tried.
  empty.answer({.status = 200, .body = "", .content_type = "text/csv"});
  auto csv = block_on(empty.gw->failed_rows_csv("t", 1, "s"));
  ASSERT_TRUE(csv) << describe(csv.error());
  EXPECT_EQ(*csv, "");
}

// Pins, for one and the same reply, which operations unwrap "data" and which hand over the whole
// object, and then how special statuses and bodies are read. The requests all go to one fixture,
// so the order of the answer calls matters.
TEST(UploadsClient, ResultsAreTheReplyOrItsData) {
  Fixture f;
  f.answer({.status = 200, .body = R"({"data":{"id":12},"success":true})"});
  // get_invoice and get_vendor return what "data" holds, while search_vendors and
  // review_staged_document return the whole reply with its "success" member. A caller relies on
  // one or the other, so moving an operation from one group to the other breaks it.
  EXPECT_EQ(outcome(block_on(f.gw->get_invoice("t", 1, ReviewKind::Purchase, "12"))),
            R"(ok {"id":12})");
  EXPECT_EQ(outcome(block_on(f.gw->get_vendor("t", 1, "12"))), R"(ok {"id":12})");
  EXPECT_EQ(outcome(block_on(f.gw->search_vendors("t", 1, "a"))),
            R"(ok {"data":{"id":12},"success":true})");
  EXPECT_EQ(outcome(block_on(f.gw->review_staged_document("t", 1, "12", "approved", {}))),
            R"(ok {"data":{"id":12},"success":true})");
  // bulk_show: the items of an array data; any other shape is not read as "no record".
  auto shown = block_on(f.gw->prefetch_invoices("t", 1, ReviewKind::Sales, {"5", "6"}));
  // The data here is a single object where a list is needed. Reading it as an empty list would
  // tell the caller that the records do not exist, so it has to be a Decode failure.
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error().kind(), ports::CloudError::Kind::Decode);
  // The parameter is named ids[] and repeated for each id; its brackets are percent-encoded as
  // %5B%5D.
  EXPECT_EQ(f.cloud.requests().back().target,
            "/api/v1/sales_invoices/bulk_show?ids%5B%5D=5&ids%5B%5D=6");
  f.answer({.status = 200, .body = R"({"data":[{"id":5},{"id":6}]})"});
  shown = block_on(f.gw->prefetch_invoices("t", 1, ReviewKind::Sales, {"5", "6"}));
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->size(), 2u);
  // Taken just before the empty call, because earlier requests of this test are already in the
  // list.
  const auto before = f.cloud.requests().size();
  shown = block_on(f.gw->prefetch_invoices("t", 1, ReviewKind::Sales, {}));
  EXPECT_TRUE(shown && shown->empty());
  EXPECT_EQ(f.cloud.requests().size(), before);  // nothing asked
  // A bulk action taken on as a background job (202) is handed on as it came; a cloud that
  // offers no bulk actions answers 404, which is NotFound.
  const std::string job =
      R"({"async":true,"data":{"id":3,"operation":"delete","status":"queued"},"success":true})";
  f.answer({.status = 202, .body = job});
  // The expected text is parsed and printed again so that it has the same form as outcome's. A 202
  // counts as success like a 200, and the "async" member beside "data" must survive, as it is how
  // the caller can tell a queued job from a finished one.
  EXPECT_EQ(outcome(block_on(f.gw->bulk_operation("t", 1, "delete", {7, 9}))),
            "ok " + Json::parse(job).dump());
  f.answer({.status = 404, .body = R"({"message":"Not found"})"});
  EXPECT_TRUE(outcome(block_on(f.gw->bulk_operation_matching("t", 1, "approve",
                                                             {{"status", "parsed"}}, {})))
                  .starts_with("NotFound"));
  // An empty 2xx body reads as null; a garbled one is a decode failure.
  f.answer({.status = 204, .body = ""});
  EXPECT_EQ(outcome(block_on(f.gw->delete_upload("t", 1, "4"))), "ok null");
  // The text stops in the middle of an object. A success status does not help: a non-empty body
  // that cannot be parsed is an error, while the empty one above is null.
  f.answer({.status = 200, .body = "{\"data\":"});
  EXPECT_TRUE(outcome(block_on(f.gw->pause_import_batch("t", 1, "b"))).starts_with("Decode"));
}

TEST(UploadsClient, PresignedFormIsReadFromTheTopLevel) {
  struct Case {
    std::string body;
    std::string expected;
  };
  // Two shapes are accepted: an object with url and url_fields, and an array of exactly the url
  // and the fields. A third element, a field that is not text, or missing fields are decode
  // failures, and the member is not looked for under "data". The first row sends policy before key
  // yet expects key first, so the fields come out sorted by name.
  const std::vector<Case> cases = {
      {R"({"presigned_url":{"url":"https://s3/x","url_fields":{"policy":"p","key":"k"}}})",
       "https://s3/x key=k policy=p"},
      {R"({"presigned_url":["https://s3/x",{"key":"k"}]})", "https://s3/x key=k"},
      {R"({"data":{"presigned_url":{"url":"u","url_fields":{}}}})",
       "Decode response missing `presigned_url`"},
      {R"({"presigned_url":["u",{},3]})", "Decode"},
      {R"({"presigned_url":{"url":"u","url_fields":{"key":1}}})", "Decode"},
      {R"({"presigned_url":{"url":"u"}})", "Decode missing field `url_fields`"},
      {R"([])", "Decode response missing `presigned_url`"},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.answer({.status = 200, .body = c.body});
    auto post = block_on(f.gw->get_presigned_url("t", 1, "acme/k y"));
    std::string got;
    if (post) {
      got = post->url;
      for (const auto& [k, v] : post->url_fields) got += " " + k + "=" + v;
    } else {
      got = describe(post.error());
    }
    // A prefix is enough for the decode rows, whose messages may go on after the part given in the
    // table.
    EXPECT_TRUE(got.starts_with(c.expected)) << c.body << " gave " << got;
    // Checked for the failing rows too, since the request is sent before the reply is read. The
    // key's slash becomes %2F and its space +, so "acme/k y" stays one query value.
    EXPECT_EQ(f.cloud.requests().at(0).target, "/api/v1/vasp_uploads/presigned_url?key=acme%2Fk+y");
  }
}

// Uploads to the fake storage, not to the cloud: the first upload succeeds over several pieces,
// the second has no bytes, the third is refused, and the last never leaves the client. The same
// post is used throughout and loses its policy field on the way, so the order of the steps
// matters.
TEST(UploadsClient, FormUploadReportsEachPieceThenTheStoreAnswer) {
  qx::testing::FakeStorage storage;
  Fixture f;
  ports::PresignedPost post{
      .url = storage.url(),
      .url_fields = {{"key", "acme/bill.pdf"}, {"policy", qx::testing::FakeStorage::kPolicy}}};
  std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
  // Large enough to need three pieces of up to 65536 bytes, the last of them short: 150000 - 2 *
  // 65536 = 18928.
  ports::FileBytes bytes(150000, 'x');
  // A first byte unlike the rest, so that a lost or shifted start shows when the stored bytes are
  // compared.
  bytes[0] = '%';
  auto r = block_on(f.gw->upload_file(
      post, "bill.pdf", bytes, "application/pdf",
      [&](std::uint64_t sent, std::uint64_t total) { seen.emplace_back(sent, total); }));
  ASSERT_TRUE(r) << describe(r.error());
  // A report of nothing sent, one after each piece (65536, 131072, 150000), and the full count
  // again once the store has accepted the file. The repeated last pair is therefore intended: the
  // first means that all bytes were handed over, the second that they are stored. The total is the
  // file's size, without the form text around it.
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {
      {0, 150000}, {65536, 150000}, {131072, 150000}, {150000, 150000}, {150000, 150000}};
  EXPECT_EQ(seen, expected);
  auto stored = storage.object("acme/bill.pdf");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->bytes, std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(stored->file_name, "bill.pdf");
  EXPECT_EQ(stored->content_type, "application/pdf");
  EXPECT_EQ(storage.server().requests().at(0).header("authorization"), "");  // never the token

  // An empty file: (0, 0) before and after; the store's XML refusal carries no message.
  seen.clear();
  // No bytes means no piece and so no report between the first and the last.
  r = block_on(f.gw->upload_file(
      post, "empty.pdf", {}, "application/pdf",
      [&](std::uint64_t sent, std::uint64_t total) { seen.emplace_back(sent, total); }));
  ASSERT_TRUE(r);
  EXPECT_EQ(seen, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 0}, {0, 0}}));
  // The fake storage refuses a form without its policy, which turns the same post into the failing
  // case below.
  post.url_fields.erase("policy");
  seen.clear();
  // With no message to be read from the reply, a general sentence stands in for it.
  EXPECT_EQ(outcome(block_on(f.gw->upload_file(
                post, "b.pdf", {1, 2}, "application/pdf",
                [&](std::uint64_t sent, std::uint64_t total) { seen.emplace_back(sent, total); }))),
            "Rejected Request was rejected.");
  // (0, total), at most the piece the store took, and no report after its refusal.
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), (std::pair<std::uint64_t, std::uint64_t>{0, 2}));
  // Whether the two bytes were handed over before the refusal arrived is a matter of timing, so
  // one report or two are both right. A third would be the closing report, which must not follow a
  // refusal.
  EXPECT_LE(seen.size(), 2u);
  // A content type that cannot be a header fails before anything is sent.
  const auto sent_before = storage.server().requests().size();
  // The line break in the type would end its header line and let the rest pass as a header of its
  // own. The call fails on the client's side, and the unchanged request count below proves that
  // the store saw nothing.
  EXPECT_TRUE(outcome(block_on(f.gw->upload_bytes(post, "b.pdf", {1}, "text/plain\r\nX: y")))
                  .starts_with("Network"));
  EXPECT_EQ(storage.server().requests().size(), sent_before);
}

// Checks the form builder without a network: first the order and the exact framing of the parts,
// then that its two ways of finishing give the same bytes.
TEST(UploadsClient, FormPartsKeepTheirOrderWithTheFileLast) {
  MultipartForm form;
  form.text("key", "k");
  form.text("policy", "p");
  form.text("file", "a text part named file");
  // The quote in the file name would end the quoted filename value early, so it has to appear as
  // %22 in the body.
  form.file("file", "a\"b.pdf", "application/pdf", "BYTES");
  // Read before finish, which consumes the form. The type holds the boundary, which the check of
  // the closing line needs.
  const std::string type = form.content_type();
  const std::string body = std::move(form).finish();
  const auto key = body.find("name=\"key\""), policy = body.find("name=\"policy\""),
             text = body.find("a text part named file"), file = body.find("filename=\"a%22b.pdf\"");
  EXPECT_LT(key, policy);
  EXPECT_LT(policy, text);
  EXPECT_LT(text, file);
  EXPECT_NE(body.find("Content-Type: application/pdf\r\n\r\nBYTES\r\n"), std::string::npos);
  // The boundary is whatever follows the equals sign in the content type. The body must end with
  // it between two pairs of dashes, which is how a multipart body marks its last part.
  EXPECT_TRUE(body.ends_with("--" + type.substr(type.find('=') + 1) + "--\r\n"));

  // The same form with the file kept in a part of its own: joined, the same bytes.
  MultipartForm apart;
  apart.text("key", "k");
  const std::string apart_type = apart.content_type();
  // Gives three pieces: the text up to the file's bytes, the bytes alone, and the closing text.
  // Joined in this order they must equal the body that finish builds in one go.
  const auto parts =
      std::move(apart).finish_with_file("file", "a\"b.pdf", "application/pdf", "BYTES");
  MultipartForm whole;
  whole.text("key", "k");
  whole.file("file", "a\"b.pdf", "application/pdf", "BYTES");
  std::string joined = parts.at(0) + parts.at(1) + parts.at(2);
  std::string expected = std::move(whole).finish();
  // Each form draws its own boundary.
  const std::string b1 = apart_type.substr(apart_type.find('=') + 1);
  // Replaces each occurrence of the random boundary by a fixed letter, so that two forms with
  // different boundaries can be compared. Searching from the start again ends because the
  // replacement does not contain the boundary.
  for (auto at = joined.find(b1); at != std::string::npos; at = joined.find(b1))
    joined.replace(at, b1.size(), "B");
  // A body begins with two dashes and then the boundary, so it is cut out from offset 2. This
  // relies on both forms drawing boundaries of the same length.
  const std::string b2 = expected.substr(2, b1.size());
  for (auto at = expected.find(b2); at != std::string::npos; at = expected.find(b2))
    expected.replace(at, b2.size(), "B");
  EXPECT_EQ(parts.at(1), "BYTES");
  EXPECT_EQ(joined, expected);
}

// Follows the client's list of known file addresses: a link is refused, a cloud reply then names
// the storage, and the same link opens. The later cases use that same fixture and depend on the
// storage having been named.
TEST(UploadsClient, DocumentFetchChecksTheAddressAndNeverSendsTheToken) {
  qx::testing::FakeStorage storage;
  storage.put("acme/bill.pdf", {"%PDF-1.4", "bill.pdf", "application/pdf"});
  Fixture f;
  // Files come only from where the cloud points: before a reply names the storage, nothing is
  // fetched from it.
  EXPECT_EQ(outcome(block_on(f.gw->fetch_document(storage.link("acme/bill.pdf")))),
            "Rejected Quorvane opens files only from its own service and the storage it gives "
            "out, and this address is neither, so nothing was fetched.");
  EXPECT_TRUE(storage.server().requests().empty());
  // A presigned reply is what makes the storage known. It names only the storage's root, yet the
  // links below it open afterwards.
  f.cloud.script("GET", "/api/v1/vasp_uploads/presigned_url",
                 {.body = Json{{"presigned_url",
                                {{"url", storage.url() + "/"}, {"url_fields", {{"key", "k"}}}}}}
                              .dump()});
  // The call is made for its effect on the client: without it the fetch below would be refused
  // like the first one.
  ASSERT_TRUE(block_on(f.gw->get_presigned_url("t", 7, "k")));
  auto doc = block_on(f.gw->fetch_document(storage.link("acme/bill.pdf")));
  ASSERT_TRUE(doc);
  EXPECT_EQ(std::string(doc->bytes.begin(), doc->bytes.end()), "%PDF-1.4");
  EXPECT_EQ(doc->content_type, "application/pdf");
  const auto req = storage.server().requests().back();
  EXPECT_EQ(req.header("authorization"), "");
  EXPECT_EQ(req.header("x-company-id"), "");

  struct Case {
    std::string url;
    std::string expected;
  };
  const std::vector<Case> refused = {
      {"http://files.example.com/a.pdf", "Network builder error"},  // plain http off loopback
      {"ftp://127.0.0.1/a.pdf", "Network builder error"},
      {"not a url", "Network builder error"},
      {storage.link("missing.pdf"), "NotFound"},
      // Another service of this computer, or the storage on another port: never named.
      {"http://127.0.0.1:1/a.pdf", "Rejected"},
      {"http://localhost" + storage.link("x").substr(std::string("http://127.0.0.1").size()),
       "Rejected"},
  };
  for (const auto& c : refused)
    EXPECT_TRUE(outcome(block_on(f.gw->fetch_document(c.url))).starts_with(c.expected)) << c.url;

  // A body past the cap fails whole, and a redirect is not followed, each said as what it is; a
  // reply without a usable type is octet-stream.
  storage.put("big.bin", {std::string(4096, 'x'), "big.bin", "application/octet-stream"});
  // Below the 4096 bytes of the file, so the reply goes over the cap. The limit is put back
  // afterwards, or it would apply to the fetches that follow.
  f.client->set_max_reply_bytes(1024);
  EXPECT_EQ(outcome(block_on(f.gw->fetch_document(storage.link("big.bin")))),
            "Rejected That file is too large to open here.");
  f.client->set_max_reply_bytes(kMaxReplyBytes);
  // The redirect leads to a storage address that would be allowed if asked for directly. The
  // refusal is thus about being sent on at all, and the storage's unchanged request count shows
  // that the second address was not tried. The cloud's own address needs no naming beforehand.
  f.cloud.script("GET", "/moved",
                 {.status = 302, .body = "", .headers = {{"Location", storage.link("big.bin")}}});
  const auto asked = storage.server().requests().size();
  EXPECT_EQ(outcome(block_on(f.gw->fetch_document(f.cloud.base_url() + "/moved"))),
            "Rejected This file's address sends Quorvane on to another place, which it does not "
            "follow, so nothing was fetched.");
  EXPECT_EQ(storage.server().requests().size(), asked);
  // The same rule for an upload, with its own wording: here the caller has to learn that the file
  // was not stored.
  f.cloud.script("POST", "/form", {.status = 303, .body = "", .headers = {{"Location", "/x"}}});
  EXPECT_EQ(outcome(block_on(f.gw->upload_bytes({.url = f.cloud.base_url() + "/form"}, "a.pdf",
                                                ports::FileBytes{}, "application/pdf"))),
            "Rejected The storage sent this file on to another place, which Quorvane does not "
            "follow, so the file was not stored.");
  // The control character makes the type unusable as a header value, so the fallback type is given
  // while the body is still delivered.
  f.cloud.script("GET", "/doc", {.status = 200, .body = "abc", .content_type = "text/plain\x01"});
  doc = block_on(f.gw->fetch_document(f.cloud.base_url() + "/doc"));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->content_type, "application/octet-stream");

  // An https-only client refuses a plain-http document before anything is sent: a network
  // failure, whether or not the address was handed out.
  auto https = *new_cloud_client(CloudConfig{.base_url = "https://api.example.com"});
  CloudUploadsGateway strict(https);
  const auto before = storage.server().requests().size();
  // The storage was never named to this client, yet the answer is the scheme failure and not the
  // Rejected sentence, so the scheme is checked before the list of known addresses.
  EXPECT_EQ(outcome(block_on(strict.fetch_document(storage.link("acme/bill.pdf")))),
            "Network builder error: URL scheme is not allowed");
  // Puts the address on the known list directly, without a cloud reply. The outcome stays the
  // same, so being known does not lift the https rule.
  https->note_file_address(storage.link("acme/bill.pdf"));
  EXPECT_EQ(outcome(block_on(strict.fetch_document(storage.link("acme/bill.pdf")))),
            "Network builder error: URL scheme is not allowed");
  EXPECT_EQ(storage.server().requests().size(), before);
}

// Each block has its own fixture, so the counts of requests and waits start from zero: first a
// throttled call that recovers, then one that does not, then error replies by status, and last a
// cloud that answers too late.
TEST(UploadsClient, ThrottledFailingAndSilentCloud) {
  {
    Fixture f;
    // Three replies used up in turn, so the call succeeds on its third and last try. The spaces
    // around 7 are ignored, and the 120 is cut down to 30, so a long Retry-After cannot hold a
    // caller for minutes.
    f.cloud.script_sequence("GET", "/api/v1/vasp_uploads",
                            {{.status = 429, .body = "", .headers = {{"Retry-After", " 7 "}}},
                             {.status = 429, .body = "", .headers = {{"Retry-After", "120"}}},
                             {.status = 200, .body = R"({"data":[]})"}});
    EXPECT_EQ(outcome(block_on(f.gw->list_uploads("t", 1, {}))), R"(ok {"data":[]})");
    EXPECT_EQ(f.waits, (std::vector<std::chrono::seconds>{std::chrono::seconds(7),
                                                          std::chrono::seconds(30)}));
  }
  {
    Fixture f;
    f.answer({.status = 429, .body = "", .headers = {{"Retry-After", "3"}}});
    // After three requests the client gives up, having waited only between them, which makes two
    // waits. The error carries the seconds of the last reply, so the caller can decide when to try
    // again.
    EXPECT_EQ(outcome(block_on(f.gw->list_uploads("t", 1, {}))), "Throttled 3");
    EXPECT_EQ(f.cloud.requests().size(), 3u);
    EXPECT_EQ(f.waits.size(), 2u);
    // The failed-rows CSV is sent once: a 429 is Throttled at once, without a wait.
    f.waits.clear();
    // The cloud still says 3 here, yet the result is 5: this operation reports its own number of
    // seconds and does not take the header's.
    EXPECT_EQ(outcome(block_on(f.gw->failed_rows_csv("t", 1, "s"))), "Throttled 5");
    EXPECT_TRUE(f.waits.empty());
  }
  {
    Fixture f;
    f.answer({.status = 500, .body = "<html>oops</html>", .content_type = "text/html"});
    // A body that is not JSON yields no message, so the status number is reported in its place.
    // The page's HTML must not reach the caller.
    EXPECT_EQ(outcome(block_on(f.gw->journal_lines("t", 1, "12"))),
              "Network server returned status 500");
    f.answer({.status = 503, .body = R"({"message":"Down for maintenance"})"});
    // A server failure stays a Network error even when it brings a readable message; only the text
    // changes.
    EXPECT_EQ(outcome(block_on(f.gw->get_import_batch("t", 1, "b"))),
              "Network Down for maintenance");
    f.answer({.status = 409, .body = R"({"code":"QX-UPLOAD-STALE","message":"changed"})"});
    // A conflict keeps the code apart from the message, so that a caller can act on the code.
    EXPECT_EQ(outcome(block_on(f.gw->replace_journal_lines("t", 1, "12", Json::array(), "v1"))),
              "Conflict QX-UPLOAD-STALE changed");
    f.answer({.status = 422, .body = R"({"errors":["a","b"]})"});
    // With a list of errors in place of a single message, the texts are joined by a semicolon into
    // one.
    EXPECT_EQ(outcome(block_on(f.gw->correct_booking("t", 1, "12", Json::object()))),
              "Rejected a; b");
  }
  {
    Fixture f(std::chrono::milliseconds(50));
    f.answer({.status = 200, .body = "{}", .delay = std::chrono::milliseconds(300)});
    const std::string got = outcome(block_on(f.gw->undo_preview("t", 1, "12")));
    EXPECT_TRUE(got.starts_with("Network")) << got;
    // Leaves out the first letter so that the check holds for both "Timed out" and "timed out".
    EXPECT_NE(got.find("imed out"), std::string::npos) << got;
  }
}

}  // namespace
}  // namespace qx::adapters::cloud
