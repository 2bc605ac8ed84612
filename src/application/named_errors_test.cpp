/*
 * Pins what callers see of the errors built by the named error constructors: the kind, the code,
 * the exact sentence and the JSON form sent on. The first test compares finished errors with a
 * table of literals, the second follows different Tally failures through one preflight
 * constructor, and the third checks the constructor table against its enum. The tests share no
 * state, so their order does not matter. The sentences are compared in full, so a change of
 * wording has to be made here as well.
 */
#include "application/named_errors.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace qx::app {
namespace {

struct Row {
  // Built while the table is initialised, so the loop only compares finished values.
  AppError error;
  std::string code;
  std::string detail;
};

TEST(NamedErrors, EveryConstructorGivesItsCodeAndSentence) {
  // Some rows share a code, such as the two for QX-NOT-BOUND, so the sentence is what tells those
  // constructors apart. The two rows with blanks around or instead of a company name pin the
  // trimming: "  Rao Traders " is shown without its blanks, and " \t " is replaced by "another
  // company".
  std::vector<Row> rows = {
      {link_not_allowed_error("Acme Pvt Ltd", "ACME 2024"), "QX-LINK-NOT-ALLOWED",
       "Acme Pvt Ltd is not linked to ACME 2024 in Tally yet. Only an owner or admin can link it; "
       "ask one of them, then try again."},
      {not_bound_error(), "QX-NOT-BOUND", "No Tally company is connected."},
      {no_tally_link_error(), "QX-NOT-BOUND",
       "This computer has no Tally link. Link a Tally company first."},
      {gate_other_company_error(), "QX-GATE-OTHER-COMPANY",
       "This Tally company is linked to another Quorvane company. Switch to that company to post "
       "to Tally, or link Tally to this company."},
      {claimed_elsewhere_error(), "QX-UPLOAD-CLAIMED-ELSEWHERE",
       "Another computer is posting this invoice to Tally right now, so nothing was sent from "
       "here. Check again in a few minutes."},
      {already_in_tally_error("post it again"), "QX-UPLOAD-IN-TALLY",
       "This booking is already in Tally. Remove its voucher from Tally first, then post it "
       "again; otherwise Tally keeps the old voucher."},
      {upload_rejected_error("Bill is locked."), "QX-UPLOAD-REJECTED", "Bill is locked."},
      {payment_incomplete_error("ledger for a bank charge"), "QX-UPLOAD-PAYMENT-INCOMPLETE",
       "The payment has no ledger for a bank charge, so it was not posted to Tally."},
      {debit_note_rcm_error(), "QX-UPLOAD-NOTE-RCM",
       "This debit note is against a bill on reverse charge. Debit notes against reverse-charge "
       "bills are not posted to Tally yet. Nothing was sent."},
      {company_changed_error(), "QX-AGENT-COMPANY", "The company changed. Open this chat again."},
      {auditor_path_error("Choose where to save the file."), "QX-AUDITOR-PATH",
       "Choose where to save the file."},
      {empty_follow_up_error(), "QX-AUDITOR-REFUSED", "A follow-up needs its chat."},
      {no_firm_seat_error(), "QX-FIRM-NONE", "You do not have an active seat in any CA firm."},
      {events_channel_error("not connected"), "QX-EVENTS-CHANNEL", "not connected"},
      {busy_no_active_company_error(), "QX-BUSY-NO-ACTIVE-COMPANY",
       "Choose a Quorvane company first, then open Busy."},
      {busy_company_mismatch_error("  Rao Traders "), "QX-BUSY-MISMATCH",
       "This company is already linked to Rao Traders in Busy. Open Rao Traders in Busy to sync "
       "it, or unlink it first to link the company that is open now."},
      {busy_company_mismatch_error(" \t "), "QX-BUSY-MISMATCH",
       "This company is already linked to another company in Busy. Open another company in Busy "
       "to sync it, or unlink it first to link the company that is open now."},
      {busy_open_company_mismatch_error(
           "Busy has a different company open than Rao. Open Rao in Busy, then try again."),
       "QX-BUSY-MISMATCH",
       "Busy has a different company open than Rao. Open Rao in Busy, then try again."},
      {busy_several_open_error(3), "QX-BUSY-SEVERAL-OPEN",
       "3 Busy windows are open on this computer, so Quorvane cannot be sure which company it "
       "would link. Close the other Busy windows and keep only the company you want to link, "
       "then link again."},
      {busy_save_failed_error(), "QX-BUSY-SAVE",
       "Quorvane could not save this on this computer. Check that the disk is not full, then try "
       "again."},
      {session_not_saved_error(), "QX-AUTH-SAVE",
       "Signing in did not finish: Quorvane could not save the session on this computer. Check "
       "that the disk is not full, then sign in again."},
      // Inserted values are never read as placeholders themselves.
      {payment_incomplete_error("{what}"), "QX-UPLOAD-PAYMENT-INCOMPLETE",
       "The payment has no {what}, so it was not posted to Tally."},
  };
  // A set drops duplicates, so two errors with the same correlation id would leave it smaller than
  // the table.
  std::set<std::string> ids;
  for (const auto& r : rows) {
    // The loop runs the same checks for each row; streaming the code tells which row failed.
    EXPECT_EQ(r.error.kind(), AppError::Kind::InvalidInput) << r.code;
    EXPECT_EQ(r.error.code(), r.code);
    EXPECT_EQ(r.error.detail(), r.detail);
    ids.insert(r.error.correlation_id());
  }
  // Holds for repeated calls of one constructor too: the id belongs to the single error, not to
  // its code.
  EXPECT_EQ(ids.size(), rows.size());
}

// Tally failures fall into two groups. A refusal, unreadable XML or a timeout gives TallyProtocol
// with the reason in the text; not reachable, a network error or busy gives TallyUnreachable with
// an empty detail. A timeout belongs to the first group although no answer came.
TEST(NamedErrors, PreflightFailureFollowsTheTallyErrorKind) {
  using ports::TallyError;
  struct Case {
    TallyError error;
    AppError::Kind kind;
    std::string detail;
  };
  // Ends with an open parenthesis that each case closes after its reason: "bad tag" gives "...
  // (XML parse error: bad tag)". The words "the Day Book" come from the argument passed in the
  // loop, so the two must change together.
  const std::string head =
      "Couldn't read the Day Book from Tally to check this invoice first, so nothing was sent. "
      "Try again. (";
  const std::vector<Case> cases = {
      {TallyError::responded("Company not open"), AppError::Kind::TallyProtocol,
       head + "Company not open)"},
      // A blank message from Tally: its display text stands in the parentheses instead.
      {TallyError::responded("  "), AppError::Kind::TallyProtocol,
       head + "Tally responded with an error:   )"},
      {TallyError::xml_parse("bad tag"), AppError::Kind::TallyProtocol,
       head + "XML parse error: bad tag)"},
      {TallyError::timed_out("127.0.0.1:9000", std::chrono::seconds(30)),
       AppError::Kind::TallyProtocol, head + "Tally did not answer within 30 s on 127.0.0.1:9000)"},
      {TallyError::not_reachable(), AppError::Kind::TallyUnreachable, ""},
      {TallyError::network("reset"), AppError::Kind::TallyUnreachable, ""},
      {TallyError::busy(), AppError::Kind::TallyUnreachable, ""},
  };
  for (const auto& c : cases) {
    const auto e = tally_preflight_failed_error(c.error, "the Day Book");
    EXPECT_EQ(e.kind(), c.kind) << c.error.debug();
    // The code is the same for both groups; only the kind separates them.
    EXPECT_EQ(e.code(), "QX-TALLY-PREFLIGHT-FAILED");
    EXPECT_EQ(e.detail(), c.detail) << c.error.debug();
  }
  // Follows a busy Tally one step further, into the JSON form. The type comes from the kind, and
  // an empty detail must leave the key out altogether: a "detail" holding "" would fail here.
  auto ipc = app_error_into_invoke_error(tally_preflight_failed_error(TallyError::busy(), "x"));
  EXPECT_EQ(ipc["type"], "tally_unreachable");
  EXPECT_FALSE(ipc.contains("detail"));
}

TEST(NamedErrors, TableHasOneRowPerConstructorInOrder) {
  const auto rows = named_error_rows();
  // Takes StoreNotOpen as the last enumerator, so its value plus one is the number of ids. An id
  // added after it, with its row, makes this fail until the new last name stands here. ASSERT ends
  // the test on a wrong size, before the loop can add a failure for each shifted row.
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(NamedError::StoreNotOpen) + 1);
  // The size alone would miss two swapped rows; this gives a failure for both, each naming its
  // code.
  for (std::size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(static_cast<std::size_t>(rows[i].id), i) << rows[i].code.view();
}

}  // namespace
}  // namespace qx::app
