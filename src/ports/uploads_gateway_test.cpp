/*
 * Exercises the gateway defaults through two objects: a plain StubUploadsGateway and a
 * PartialGateway that overrides three of its operations. Each call is run to its end by block_on
 * and, where the answer's wording matters, flattened by outcome into one line such as "ok [0]" or
 * "Rejected: duplicate" for an exact comparison. The first test pins the stub's fixed answers; the
 * later ones follow inherited methods that call other virtual methods, so that an override or a
 * failing default shows in the result. PartialGateway keeps what it was sent in public vectors,
 * which the tests set before a call and read after it.
 */
#include "ports/uploads_gateway.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ports/port_outcome_test_support.hpp"
#include "testing/block_on.hpp"

namespace qx::ports {
namespace {

using test::outcome;
using testing::block_on;

// One row of the stub table. The call is stored rather than its result, so nothing runs while the
// table is built and each operation starts only when the loop reaches its row.
struct Case {
  std::string name;
  // Erases the differing signatures and result types: each lambda supplies its own arguments and
  // returns the flattened text.
  std::function<std::string()> call;
  // The whole text, compared for equality, so a change in an error's kind or wording fails the
  // row.
  std::string expected;
};

// Arguments are fillers such as "x", 7 and {}. The answers fall into three groups: cloud work that
// fails as Unauthenticated, bookkeeping such as register_push or save_ledger_links that succeeds
// with nothing or an empty list, and optional features that are Rejected with a text naming the
// feature. Code running against the stub therefore has to cope with success as well as failure.
TEST(UploadsGateway, StubAnswersEveryOperationAsSignedOut) {
  // Must be declared before the table and outlive it, because every lambda holds the stub by
  // reference.
  StubUploadsGateway stub;
  // Some rejections name the method (hand_to_auditor), others a whole feature shared by several
  // methods (bulk import), so the text can't be derived from the row's name. The bulk_operation
  // row echoes its operation argument: "x" gives "Bulk x is not supported by this client."
  // active_bulk_operation succeeds with null data, which means an idle answer and not an error.
  const std::vector<Case> cases = {
      {"get_presigned_url", [&] { return outcome(block_on(stub.get_presigned_url("x", 7, "x"))); },
       "Unauthenticated: not authenticated"},
      {"upload_bytes", [&] { return outcome(block_on(stub.upload_bytes({}, "x", {}, "x"))); },
       "Unauthenticated: not authenticated"},
      {"upload_file", [&] { return outcome(block_on(stub.upload_file({}, "x", {}, "x", {}))); },
       "Unauthenticated: not authenticated"},
      {"register_push",
       [&] { return outcome(block_on(stub.register_push("x", 7, 7, "x", "x", "x", {}))); }, "ok"},
      {"register_pushes", [&] { return outcome(block_on(stub.register_pushes("x", 7, 7, {}))); },
       "ok [0]"},
      {"claim_push", [&] { return outcome(block_on(stub.claim_push("x", 7, {}))); }, "ok"},
      {"unlink_push", [&] { return outcome(block_on(stub.unlink_push("x", 7, "x", "x", "x"))); },
       "ok"},
      {"save_ledger_links", [&] { return outcome(block_on(stub.save_ledger_links("x", 7, {}))); },
       "ok"},
      {"party_ledgers", [&] { return outcome(block_on(stub.party_ledgers("x", 7))); }, "ok [0]"},
      {"save_party_ledger",
       [&] { return outcome(block_on(stub.save_party_ledger("x", 7, "x", "x"))); }, "ok"},
      {"report_push_failure",
       [&] { return outcome(block_on(stub.report_push_failure("x", 7, {}))); }, "ok"},
      {"record_link_event", [&] { return outcome(block_on(stub.record_link_event("x", 7, {}))); },
       "ok"},
      {"send_recon_manifest",
       [&] { return outcome(block_on(stub.send_recon_manifest("x", 7, {}))); },
       "Rejected: the reconciliation manifest is not supported by this gateway"},
      {"send_recon_chunk", [&] { return outcome(block_on(stub.send_recon_chunk("x", 7, {}))); },
       "Rejected: the reconciliation manifest is not supported by this gateway"},
      {"queued_push_requests",
       [&] { return outcome(block_on(stub.queued_push_requests("x", 7, 7))); }, "ok [0]"},
      {"claim_push_request",
       [&] { return outcome(block_on(stub.claim_push_request("x", 7, 7, "x", "x"))); },
       "Rejected: push requests is not supported by this gateway"},
      {"push_request_result",
       [&] { return outcome(block_on(stub.push_request_result("x", 7, 7, "x", "x", {}))); },
       "Rejected: push requests is not supported by this gateway"},
      {"recon_runs", [&] { return outcome(block_on(stub.recon_runs("x", 7, 7, {}))); },
       "Rejected: reconciliation is not supported by this gateway"},
      {"recon_run", [&] { return outcome(block_on(stub.recon_run("x", 7, "x", {}))); },
       "Rejected: reconciliation is not supported by this gateway"},
      {"recon_item_action",
       [&] { return outcome(block_on(stub.recon_item_action("x", 7, "x", "x", {}, {}))); },
       "Rejected: reconciliation is not supported by this gateway"},
      {"create_uploads", [&] { return outcome(block_on(stub.create_uploads("x", 7, {}))); },
       "Unauthenticated: not authenticated"},
      {"list_uploads", [&] { return outcome(block_on(stub.list_uploads("x", 7, {}))); },
       "Unauthenticated: not authenticated"},
      {"retry_parsing", [&] { return outcome(block_on(stub.retry_parsing("x", 7, "x", {}))); },
       "Unauthenticated: not authenticated"},
      {"hand_to_auditor", [&] { return outcome(block_on(stub.hand_to_auditor("x", 7, "x"))); },
       "Rejected: hand_to_auditor is not supported by this gateway"},
      {"replace_existing", [&] { return outcome(block_on(stub.replace_existing("x", 7, "x"))); },
       "Unauthenticated: not authenticated"},
      {"delete_upload", [&] { return outcome(block_on(stub.delete_upload("x", 7, "x"))); },
       "Unauthenticated: not authenticated"},
      {"delete_invoice", [&] { return outcome(block_on(stub.delete_invoice("x", 7, {}, "x"))); },
       "Unauthenticated: not authenticated"},
      {"bulk_operation", [&] { return outcome(block_on(stub.bulk_operation("x", 7, "x", {}))); },
       "Rejected: Bulk x is not supported by this client."},
      {"active_bulk_operation",
       [&] { return outcome(block_on(stub.active_bulk_operation("x", 7))); },
       R"(ok {"data":null,"success":true})"},
      {"get_invoice", [&] { return outcome(block_on(stub.get_invoice("x", 7, {}, "x"))); },
       "Unauthenticated: not authenticated"},
      {"prefetch_invoices",
       [&] { return outcome(block_on(stub.prefetch_invoices("x", 7, {}, {}))); },
       "Unauthenticated: not authenticated"},
      {"save_invoice", [&] { return outcome(block_on(stub.save_invoice("x", 7, {}, "x", {}))); },
       "Unauthenticated: not authenticated"},
      {"set_invoice_client",
       [&] { return outcome(block_on(stub.set_invoice_client("x", 7, "x", "x", {}))); },
       "Rejected: set_invoice_client is not supported by this gateway"},
      {"change_approval_status",
       [&] { return outcome(block_on(stub.change_approval_status("x", 7, {}, "x", "x"))); },
       "Unauthenticated: not authenticated"},
      {"get_staged_document",
       [&] { return outcome(block_on(stub.get_staged_document("x", 7, "x"))); },
       "Rejected: get_staged_document is not supported by this gateway"},
      {"update_staged_document",
       [&] { return outcome(block_on(stub.update_staged_document("x", 7, "x", {}))); },
       "Rejected: update_staged_document is not supported by this gateway"},
      {"review_staged_document",
       [&] { return outcome(block_on(stub.review_staged_document("x", 7, "x", "x", {}))); },
       "Rejected: review_staged_document is not supported by this gateway"},
      {"fetch_document", [&] { return outcome(block_on(stub.fetch_document("x"))); },
       "Unauthenticated: not authenticated"},
      {"get_vendor", [&] { return outcome(block_on(stub.get_vendor("x", 7, "x"))); },
       "Unauthenticated: not authenticated"},
      {"get_client", [&] { return outcome(block_on(stub.get_client("x", 7, "x"))); },
       "Unauthenticated: not authenticated"},
      {"search_vendors", [&] { return outcome(block_on(stub.search_vendors("x", 7, "x"))); },
       "Unauthenticated: not authenticated"},
      {"review_queue", [&] { return outcome(block_on(stub.review_queue("x", 7, {}))); },
       "Rejected: review_queue is not supported by this gateway"},
      {"bulk_operation_matching",
       [&] { return outcome(block_on(stub.bulk_operation_matching("x", 7, "x", {}, {}))); },
       "Rejected: bulk_operation_matching is not supported by this gateway"},
      {"duplicate_decision",
       [&] { return outcome(block_on(stub.duplicate_decision("x", 7, "x", "x", {}))); },
       "Rejected: duplicate_decision is not supported by this gateway"},
      {"attach_to_existing",
       [&] { return outcome(block_on(stub.attach_to_existing("x", 7, "x", false))); },
       "Rejected: attach_to_existing is not supported by this gateway"},
      {"adopt_party_gstin",
       [&] {
         return outcome(block_on(stub.adopt_party_gstin("x", 7, "x", "x", "x", false, false)));
       },
       "Rejected: adopt_party_gstin is not supported by this gateway"},
      {"classification_answer",
       [&] { return outcome(block_on(stub.classification_answer("x", 7, "x", "x"))); },
       "Rejected: classification_answer is not supported by this gateway"},
      {"unlock_document",
       [&] { return outcome(block_on(stub.unlock_document("x", 7, "x", "x", false))); },
       "Rejected: unlock_document is not supported by this gateway"},
      {"reread_document",
       [&] { return outcome(block_on(stub.reread_document("x", 7, "x", {}, {}))); },
       "Rejected: reread_document is not supported by this gateway"},
      {"set_stock_from_bills",
       [&] { return outcome(block_on(stub.set_stock_from_bills("x", 7, "x"))); },
       "Rejected: set_stock_from_bills is not supported by this gateway"},
      {"undo_preview", [&] { return outcome(block_on(stub.undo_preview("x", 7, "x"))); },
       "Rejected: undo_preview is not supported by this gateway"},
      {"undo_review", [&] { return outcome(block_on(stub.undo_review("x", 7, "x", {}))); },
       "Rejected: undo_review is not supported by this gateway"},
      {"correction_eligibility",
       [&] { return outcome(block_on(stub.correction_eligibility("x", 7, "x"))); },
       "Rejected: correction_eligibility is not supported by this gateway"},
      {"correct_booking", [&] { return outcome(block_on(stub.correct_booking("x", 7, "x", {}))); },
       "Rejected: correct_booking is not supported by this gateway"},
      {"journal_preview", [&] { return outcome(block_on(stub.journal_preview("x", 7, {}))); },
       "Rejected: journal_preview is not supported by this gateway"},
      {"set_account_override",
       [&] { return outcome(block_on(stub.set_account_override("x", 7, "x", "x", "x"))); },
       "Rejected: set_account_override is not supported by this gateway"},
      {"journal_lines", [&] { return outcome(block_on(stub.journal_lines("x", 7, "x"))); },
       "Rejected: journal_lines is not supported by this gateway"},
      {"journal_voucher", [&] { return outcome(block_on(stub.journal_voucher("x", 7, "x"))); },
       "Rejected: journal_voucher is not supported by this gateway"},
      {"replace_journal_lines",
       [&] { return outcome(block_on(stub.replace_journal_lines("x", 7, "x", {}, {}))); },
       "Rejected: replace_journal_lines is not supported by this gateway"},
      {"create_invoice_payment",
       [&] { return outcome(block_on(stub.create_invoice_payment("x", 7, {}, "x", {}))); },
       "Rejected: create_invoice_payment is not supported by this gateway"},
      {"settlement_accounts", [&] { return outcome(block_on(stub.settlement_accounts("x", 7))); },
       "Rejected: settlement_accounts is not supported by this gateway"},
      {"set_book_prefix", [&] { return outcome(block_on(stub.set_book_prefix("x", 7, "x", "x"))); },
       "Rejected: set_book_prefix is not supported by this gateway"},
      {"get_import_batch", [&] { return outcome(block_on(stub.get_import_batch("x", 7, "x"))); },
       "Rejected: bulk import is not supported by this gateway"},
      {"ai_match_sheet", [&] { return outcome(block_on(stub.ai_match_sheet("x", 7, "x", {}))); },
       "Rejected: bulk import is not supported by this gateway"},
      {"evaluate_sheet_model",
       [&] { return outcome(block_on(stub.evaluate_sheet_model("x", 7, "x", {}))); },
       "Rejected: bulk import is not supported by this gateway"},
      {"update_import_sheet",
       [&] { return outcome(block_on(stub.update_import_sheet("x", 7, "x", {}))); },
       "Rejected: bulk import is not supported by this gateway"},
      {"list_party_aliases", [&] { return outcome(block_on(stub.list_party_aliases("x", 7))); },
       "Rejected: party aliases are not supported by this gateway"},
      {"upsert_party_aliases",
       [&] { return outcome(block_on(stub.upsert_party_aliases("x", 7, {}))); },
       "Rejected: party aliases are not supported by this gateway"},
      {"list_accounts", [&] { return outcome(block_on(stub.list_accounts("x", 7, 1, 1))); },
       "Rejected: accounts are not supported by this gateway"},
      {"create_account", [&] { return outcome(block_on(stub.create_account("x", 7, {}))); },
       "Rejected: accounts are not supported by this gateway"},
      {"add_cost_centre", [&] { return outcome(block_on(stub.add_cost_centre("x", 7, {}))); },
       "Rejected: cost centres are not supported by this gateway"},
      {"list_inventories", [&] { return outcome(block_on(stub.list_inventories("x", 7, 1, 1))); },
       "Rejected: the item register is not supported by this gateway"},
      {"preview_import_batch",
       [&] { return outcome(block_on(stub.preview_import_batch("x", 7, "x", {}))); },
       "Rejected: bulk import is not supported by this gateway"},
      {"delete_import_batch",
       [&] { return outcome(block_on(stub.delete_import_batch("x", 7, "x"))); },
       "Rejected: bulk import is not supported by this gateway"},
      {"process_import_batch",
       [&] { return outcome(block_on(stub.process_import_batch("x", 7, "x", {}))); },
       "Rejected: bulk import is not supported by this gateway"},
      {"list_created_invoices",
       [&] { return outcome(block_on(stub.list_created_invoices("x", 7, "x", 1, 1, {}, {}))); },
       "Rejected: bulk import is not supported by this gateway"},
      {"undo_import_batch",
       [&] { return outcome(block_on(stub.undo_import_batch("x", 7, "x", {}, false))); },
       "Rejected: bulk import is not supported by this gateway"},
      {"reopen_import_batch",
       [&] { return outcome(block_on(stub.reopen_import_batch("x", 7, "x"))); },
       "Rejected: bulk import is not supported by this gateway"},
      {"pause_import_batch",
       [&] { return outcome(block_on(stub.pause_import_batch("x", 7, "x"))); },
       "Rejected: bulk import is not supported by this gateway"},
      {"resume_import_batch",
       [&] { return outcome(block_on(stub.resume_import_batch("x", 7, "x"))); },
       "Rejected: bulk import is not supported by this gateway"},
      {"cancel_import_batch",
       [&] { return outcome(block_on(stub.cancel_import_batch("x", 7, "x"))); },
       "Rejected: bulk import is not supported by this gateway"},
      {"failed_rows_csv", [&] { return outcome(block_on(stub.failed_rows_csv("x", 7, "x"))); },
       "Rejected: bulk import is not supported by this gateway"},
  };
  // Catches a row lost or added by accident, and stops the test before the loop if the count
  // differs. A new row needs this number raised with it.
  ASSERT_EQ(cases.size(), 82u);
  // EXPECT lets the loop go on after a mismatch, so one run reports all wrong answers, each
  // labelled with its operation.
  for (const auto& c : cases) EXPECT_EQ(c.call(), c.expected) << c.name;
}

// A gateway that offers only what a test needs: deletes fail for the ids in `failing`, and the
// storage upload and push registrations are recorded.
class PartialGateway : public StubUploadsGateway {
 public:
  // Ids are numbers here, while delete_upload receives text; the override compares them in decimal
  // form.
  std::vector<std::int64_t> failing;
  // Holds successful deletes only, in call order, so it shows both which ids got through and their
  // sequence.
  std::vector<std::string> deleted;
  // File names alone are kept; the form, bytes and content type of an upload are dropped.
  std::vector<std::string> uploaded;
  // Returned unchanged by each register_pushes call. Left empty, it means that every registration
  // was accepted.
  std::vector<RegistrationRefusal> refusals;
  // Grows across calls and is never cleared, so a test that registers twice on one gateway finds
  // both entries.
  std::vector<PushRegistration> registered;

  // Stands in for the cloud's delete and is reached from the inherited bulk_operation by virtual
  // dispatch. With failing = {7}, "4" is recorded and answered with an empty object, while "7"
  // ends in not_found and leaves no trace in `deleted`.
  R<Json> delete_upload(std::string, std::int64_t, std::string upload_id) override {
    // The id is turned into text instead of parsing upload_id, so an upload_id that isn't a number
    // simply matches nothing and can't throw.
    for (auto id : failing)
      if (std::to_string(id) == upload_id) co_return qx::fail(CloudError::not_found());
    // Comes after the whole failing list has been searched, which keeps refused ids out of the
    // record.
    deleted.push_back(upload_id);
    co_return Json::object();
  }
  // Succeeds for any input. Overriding just this method, and not upload_file, is what lets a test
  // see whether the inherited upload_file ends up here.
  R<Nothing> upload_bytes(PresignedPost, std::string file_name, FileBytes, std::string) override {
    uploaded.push_back(file_name);
    co_return Nothing{};
  }
  // Takes a batch even when the caller has a single registration; register_push is tested through
  // it. The token and the two numbers are ignored.
  R<std::vector<RegistrationRefusal>> register_pushes(std::string, std::int64_t, std::int64_t,
                                                      std::vector<PushRegistration> regs) override {
    // Appends before answering, so registrations are recorded even when `refusals` says they were
    // turned down.
    registered.insert(registered.end(), regs.begin(), regs.end());
    co_return refusals;
  }
};

// Follows the inherited bulk_operation as it turns a list of ids into single delete_upload calls
// and sums up the results as JSON. A failed delete is counted in the summary and doesn't fail the
// bulk call itself.
TEST(UploadsGateway, DefaultBulkOperationDeletesOneByOne) {
  struct BulkCase {
    std::string operation;
    std::vector<std::int64_t> ids;
    // Ids the gateway is told to refuse; they need to appear in `ids` too to have an effect.
    std::vector<std::int64_t> failing;
    // Exact JSON text, so key order and number formatting count as well as the values.
    std::string expected;
    // Text form of the ids expected to reach a successful delete, in the order given.
    std::vector<std::string> deleted;
  };
  // For {4, 7} with 7 failing, 4 is processed and 7 counted, giving processed_count 1,
  // failed_count 1 and success false; the failed id appears in neither id list. No ids at all is a
  // success with zero counts. Negative ids pass through, -3 becoming "-3" for the delete and -3
  // again in the JSON. The operation name is case-sensitive: "Delete" is rejected just as
  // "approve" is.
  const std::vector<BulkCase> cases = {
      {"delete",
       {4, 7},
       {7},
       R"(ok {"success":false,"processed_count":1,"failed_count":1,"processed_ids":[4],"skipped_ids":[]})",
       {"4"}},
      {"delete",
       {},
       {},
       R"(ok {"success":true,"processed_count":0,"failed_count":0,"processed_ids":[],"skipped_ids":[]})",
       {}},
      {"delete",
       {-3, 12},
       {},
       R"(ok {"success":true,"processed_count":2,"failed_count":0,"processed_ids":[-3,12],"skipped_ids":[]})",
       {"-3", "12"}},
      {"approve", {4}, {}, "Rejected: Bulk approve is not supported by this client.", {}},
      {"Delete", {4}, {}, "Rejected: Bulk Delete is not supported by this client.", {}},
  };
  // A new gateway for each row keeps `deleted` from carrying ids over from the row before.
  for (const auto& c : cases) {
    PartialGateway gw;
    // Has to be set before the call below, since delete_upload reads it while the bulk operation
    // runs.
    gw.failing = c.failing;
    EXPECT_EQ(outcome(block_on(gw.bulk_operation("t", 1, c.operation, c.ids))), c.expected)
        << c.operation;
    // For the two rejected rows this also proves that the refusal came before any delete: the list
    // must still be empty.
    EXPECT_EQ(gw.deleted, c.deleted) << c.operation;
  }
}

// With nothing overridden, each delete fails as Unauthenticated. Both ids are still tried, so
// failed_count is 2: the first failure doesn't end the run, and being signed out doesn't turn the
// bulk answer into an error. Callers must read "success" in the JSON, not just whether the call
// returned a value.
TEST(UploadsGateway, StubBulkDeleteCountsEveryUnauthenticatedDeleteAsFailed) {
  StubUploadsGateway stub;
  EXPECT_EQ(
      outcome(block_on(stub.bulk_operation("t", 1, "delete", {4, 7}))),
      R"(ok {"success":false,"processed_count":0,"failed_count":2,"processed_ids":[],"skipped_ids":[]})");
}

// Shows that the inherited upload_file hands its work to upload_bytes and leaves the progress
// callback untouched. A caller can't count on a final progress call to learn that an upload ended;
// the returned result is the signal.
TEST(UploadsGateway, DefaultProgressUploadSendsThroughThePlainUpload) {
  PartialGateway gw;
  // Shared by both uploads below, so the second check of zero covers the two together.
  int progress_calls = 0;
  auto r = block_on(gw.upload_file({}, "bill.pdf", {1, 2, 3}, "application/pdf",
                                   [&](std::uint64_t, std::uint64_t) { ++progress_calls; }));
  EXPECT_TRUE(r);
  // Comparing the whole vector proves one upload with the right name, neither skipped nor sent
  // twice.
  EXPECT_EQ(gw.uploaded, std::vector<std::string>{"bill.pdf"});
  EXPECT_EQ(progress_calls, 0);

  // The plain stub's upload_bytes refuses, and upload_file passes that error on unchanged.
  StubUploadsGateway stub;
  EXPECT_EQ(
      outcome(block_on(stub.upload_file({}, "bill.pdf", {}, "application/pdf",
                                        [&](std::uint64_t, std::uint64_t) { ++progress_calls; }))),
      "Unauthenticated: not authenticated");
  // A failed upload is as silent as a successful one.
  EXPECT_EQ(progress_calls, 0);
}

// register_push wraps its arguments in one PushRegistration and sends it through register_pushes.
// That call succeeds even when it carries refusals, so register_push has to turn a returned
// refusal into an error of its own.
TEST(UploadsGateway, DefaultRegisterPushFailsWithTheRefusalText) {
  PartialGateway gw;
  // No refusals are set yet, so the empty list returned by the override counts as success.
  EXPECT_TRUE(block_on(gw.register_push("t", 1, 5, "SalesInvoice", "9", "QX-SI-9", "guid-1")));
  // Must stop the test on a wrong size, because the checks below index element 0.
  ASSERT_EQ(gw.registered.size(), 1u);
  // The arguments are neighbouring texts that would still compile if swapped; distinct values in
  // each make a mix-up visible.
  EXPECT_EQ(gw.registered[0].resource_type, "SalesInvoice");
  EXPECT_EQ(gw.registered[0].record_id, "9");
  EXPECT_EQ(gw.registered[0].remote_id, "QX-SI-9");
  EXPECT_EQ(gw.registered[0].tally_guid, "guid-1");
  // Nothing was passed for the snapshot, and it stays none instead of becoming an empty snapshot.
  EXPECT_FALSE(gw.registered[0].snapshot);

  // From here on the same gateway refuses. The refusal names the type and id of the registration
  // sent next, and its error text "duplicate" becomes the message of the Rejected error.
  gw.refusals = {{"SalesInvoice", "9", "duplicate"}};
  // The empty last argument also covers a voucher registered without a Tally GUID.
  EXPECT_EQ(outcome(block_on(gw.register_push("t", 1, 5, "SalesInvoice", "9", "QX-SI-9", {}))),
            "Rejected: duplicate");
}

// The stub table sees a bare "ok" for claim_push, which doesn't tell which of the four claim
// outcomes came back. This looks inside, since any alternative but PushClaimed would hold the push
// back.
TEST(UploadsGateway, StubClaimLetsThePushGoAhead) {
  StubUploadsGateway stub;
  // Fields not named keep their defaults: no integration id and an empty device id.
  auto r = block_on(stub.claim_push("t", 1, {.resource_type = "SalesInvoice", .record_id = "1"}));
  ASSERT_TRUE(r);
  // Takes the address of the variant inside the result; get_if gives null when another alternative
  // is held.
  auto* claimed = std::get_if<PushClaimed>(&*r);
  // Guards the dereferences that follow.
  ASSERT_NE(claimed, nullptr);
  // The claim carries no times, so code that uses expires_at must accept a granted claim without
  // an expiry.
  EXPECT_FALSE(claimed->expires_at);
  EXPECT_FALSE(claimed->claimed_at);
  EXPECT_FALSE(claimed->taken_over);
}

}  // namespace
}  // namespace qx::ports
