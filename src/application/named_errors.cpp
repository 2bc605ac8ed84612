/*
 * Builds the application's named errors from one constant table of codes and sentences. A
 * constructor passes its enumerator and values to a shared helper, which looks up the row, fills
 * the marks in its sentence and returns an invalid-input error under the row's code. The failed
 * Tally check is the exception: it chooses between two other kinds of error by what went wrong.
 * The table is indexed by enumerator value, so its order is part of the lookup and is checked at
 * compile time.
 */
#include "application/named_errors.hpp"

#include <array>

#include "application/sentence_template.hpp"
#include "ports/text_helpers.hpp"

namespace qx::app {

namespace {

using N = NamedError;

// Rows stand in the order of the enum, because the lookup uses the enumerator's value as the
// index. A code does not identify a row: NotBound and NoTallyLink share one, as do the two Busy
// mismatches, so compare ids where the difference matters. The marks must spell the keys the
// constructors pass; renaming one means changing both places.
constexpr std::array kRows = {
    NamedErrorRow{N::LinkNotAllowed, "QX-LINK-NOT-ALLOWED",
                  "{company} is not linked to {tally_company} in Tally yet. Only an owner or admin "
                  "can link it; ask one of them, then try again."},
    NamedErrorRow{N::NotBound, "QX-NOT-BOUND", "No Tally company is connected."},
    NamedErrorRow{N::NoTallyLink, "QX-NOT-BOUND",
                  "This computer has no Tally link. Link a Tally company first."},
    NamedErrorRow{N::GateOtherCompany, "QX-GATE-OTHER-COMPANY",
                  "This Tally company is linked to another Quorvane company. Switch to that "
                  "company to post to Tally, or link Tally to this company."},
    NamedErrorRow{N::ClaimedElsewhere, "QX-UPLOAD-CLAIMED-ELSEWHERE",
                  "Another computer is posting this invoice to Tally right now, so nothing was "
                  "sent from here. Check again in a few minutes."},
    NamedErrorRow{N::TallyPreflightFailed, "QX-TALLY-PREFLIGHT-FAILED",
                  "Couldn't read {what} from Tally to check this invoice first, so nothing was "
                  "sent. Try again. ({tally_words})"},
    NamedErrorRow{N::AlreadyInTally, "QX-UPLOAD-IN-TALLY",
                  "This booking is already in Tally. Remove its voucher from Tally first, then "
                  "{action}; otherwise Tally keeps the old voucher."},
    NamedErrorRow{N::UploadRejected, "QX-UPLOAD-REJECTED", "{}"},
    NamedErrorRow{N::PaymentIncomplete, "QX-UPLOAD-PAYMENT-INCOMPLETE",
                  "The payment has no {what}, so it was not posted to Tally."},
    NamedErrorRow{N::DebitNoteRcm, "QX-UPLOAD-NOTE-RCM",
                  "This debit note is against a bill on reverse charge. Debit notes against "
                  "reverse-charge bills are not posted to Tally yet. Nothing was sent."},
    NamedErrorRow{N::CompanyChanged, "QX-AGENT-COMPANY",
                  "The company changed. Open this chat again."},
    NamedErrorRow{N::AuditorPath, "QX-AUDITOR-PATH", "{}"},
    NamedErrorRow{N::EmptyFollowUp, "QX-AUDITOR-REFUSED", "A follow-up needs its chat."},
    NamedErrorRow{N::NoFirmSeat, "QX-FIRM-NONE", "You do not have an active seat in any CA firm."},
    NamedErrorRow{N::EventsChannel, "QX-EVENTS-CHANNEL", "{}"},
    NamedErrorRow{N::BusyNoActiveCompany, "QX-BUSY-NO-ACTIVE-COMPANY",
                  "Choose a Quorvane company first, then open Busy."},
    NamedErrorRow{N::BusyCompanyMismatch, "QX-BUSY-MISMATCH",
                  "This company is already linked to {name} in Busy. Open {name} in Busy to sync "
                  "it, or unlink it first to link the company that is open now."},
    NamedErrorRow{N::BusyOpenCompanyMismatch, "QX-BUSY-MISMATCH", "{}"},
    NamedErrorRow{
        N::BusySeveralOpen, "QX-BUSY-SEVERAL-OPEN",
        "{count} Busy windows are open on this computer, so Quorvane cannot be sure which "
        "company it would link. Close the other Busy windows and keep only the company "
        "you want to link, then link again."},
    NamedErrorRow{N::BusySaveFailed, "QX-BUSY-SAVE",
                  "Quorvane could not save this on this computer. Check that the disk is not "
                  "full, then try again."},
    NamedErrorRow{N::SessionNotSaved, "QX-AUTH-SAVE",
                  "Signing in did not finish: Quorvane could not save the session on this "
                  "computer. Check that the disk is not full, then sign in again."},
    NamedErrorRow{N::PushNotSaved, "QX-PUSH-STORE",
                  "The sync could not start: the disk of this computer is full, so Quorvane "
                  "could not save what it read from Tally. Free some space, then sync again."},
    NamedErrorRow{N::BalanceCheckNotSaved, "QX-RECON-SAVE",
                  "Quorvane could not note the balance check on this computer. Check that the "
                  "disk is not full, then ask again."},
    NamedErrorRow{N::LinkNotSaved, "QX-LINK-SAVE",
                  "Quorvane could not save the Tally link on this computer. Check that the disk "
                  "is not full, then link again."},
    NamedErrorRow{N::StoreNotOpen, "QX-STORE-001",
                  "This needs the local store, which could not be opened: {reason}"},
};

// Stops the build when a row is out of place, which would otherwise give an error another one's
// code and words. If NotBound (1) and NoTallyLink (2) changed places, the row at index 1 would
// hold id 2 and the lambda would return false.
static_assert(
    [] {
      for (std::size_t i = 0; i < kRows.size(); ++i)
        if (static_cast<std::size_t>(kRows[i].id) != i) return false;
      return true;
    }(),
    "named error rows follow the order of NamedError");

using Values = SentenceValues;

// The default empty `values` serves sentences without marks. The row is a reference into the
// constant table, so nothing here has to keep it alive.
AppError invalid(NamedError id, Values values = {}) {
  const auto& row = named_error_row(id);
  return AppError::invalid_input_with(row.code, fill_sentence(row.sentence, values));
}

}  // namespace

// The span views a constant with static storage, so callers may keep it for the whole run.
std::span<const NamedErrorRow> named_error_rows() { return kRows; }

// There is no bounds check: `id` must be an enumerator that has a row.
const NamedErrorRow& named_error_row(NamedError id) { return kRows[static_cast<std::size_t>(id)]; }

// Both parameters have the same type, so swapped arguments still compile. The first is the
// Quorvane company, the second the one in Tally: "Alpha" and "Alpha Books" give "Alpha is not
// linked to Alpha Books in Tally yet."
AppError link_not_allowed_error(std::string_view company, std::string_view tally_company) {
  return invalid(N::LinkNotAllowed, {{"company", company}, {"tally_company", tally_company}});
}
AppError not_bound_error() { return invalid(N::NotBound); }
AppError no_tally_link_error() { return invalid(N::NoTallyLink); }
AppError gate_other_company_error() { return invalid(N::GateOtherCompany); }
AppError claimed_elsewhere_error() { return invalid(N::ClaimedElsewhere); }

AppError tally_preflight_failed_error(const ports::TallyError& error, std::string_view what) {
  using K = ports::TallyError::Kind;
  const auto& row = named_error_row(N::TallyPreflightFailed);
  // The first group keeps the row's sentence, so the user learns which read failed; the second
  // passes on only the code, and `what` goes unused. With no default, a kind missing from the
  // cases would end in the unreachable answer after the switch.
  switch (error.kind()) {
    case K::Responded:
    case K::XmlParse:
    case K::Slow: {  // open but slow: its own words, not those of a closed Tally
      // Tally's own text is used only when it responded with something that is not blank; a blank
      // response, a parse failure or a slow answer uses the error's display text. With "the Day
      // Book" and "Voucher locked" the message begins "Couldn't read the Day Book from Tally" and
      // ends "(Voucher locked)".
      const bool own_words = error.kind() == K::Responded && !ports::is_blank(error.text());
      const std::string words = own_words ? error.text() : error.display();
      return AppError::tally_protocol(
          row.code, fill_sentence(row.sentence, {{"what", what}, {"tally_words", words}}));
    }
    case K::NotReachable:
    case K::Network:
    case K::Busy:
      break;
  }
  return AppError::tally_unreachable(row.code);
}

// `action` must read on after "then": "post it again" gives "Remove its voucher from Tally first,
// then post it again; otherwise Tally keeps the old voucher."
AppError already_in_tally_error(std::string_view action) {
  return invalid(N::AlreadyInTally, {{"action", action}});
}
// The empty key fills the "{}" mark, so the caller's sentence becomes the whole message and only
// the code comes from the table. Nothing here replaces an empty sentence.
AppError upload_rejected_error(std::string_view sentence) {
  return invalid(N::UploadRejected, {{"", sentence}});
}
// `what` follows "The payment has no", so it is a bare noun such as "bank ledger", without an
// article or a full stop.
AppError payment_incomplete_error(std::string_view what) {
  return invalid(N::PaymentIncomplete, {{"what", what}});
}
AppError debit_note_rcm_error() { return invalid(N::DebitNoteRcm); }
AppError company_changed_error() { return invalid(N::CompanyChanged); }
AppError auditor_path_error(std::string_view sentence) {
  return invalid(N::AuditorPath, {{"", sentence}});
}
AppError empty_follow_up_error() { return invalid(N::EmptyFollowUp); }
AppError no_firm_seat_error() { return invalid(N::NoFirmSeat); }
AppError events_channel_error(std::string_view failure) {
  return invalid(N::EventsChannel, {{"", failure}});
}
AppError busy_no_active_company_error() { return invalid(N::BusyNoActiveCompany); }

AppError busy_company_mismatch_error(std::string_view linked_company) {
  // The trimmed name is a view into the caller's text, or of a literal that lives as long as the
  // program, so no copy is needed before the sentence is filled. The row uses the name twice.
  std::string_view name = ports::trim(linked_company);
  if (name.empty()) name = "another company";
  return invalid(N::BusyCompanyMismatch, {{"name", name}});
}

AppError busy_open_company_mismatch_error(std::string_view mismatch_sentence) {
  return invalid(N::BusyOpenCompanyMismatch, {{"", mismatch_sentence}});
}

// The sentence is worded for two or more windows: 3 gives "3 Busy windows are open on this
// computer".
AppError busy_several_open_error(std::uint64_t count) {
  const auto n = std::to_string(count);
  return invalid(N::BusySeveralOpen, {{"count", n}});
}

AppError busy_save_failed_error() { return invalid(N::BusySaveFailed); }
AppError balance_check_not_saved_error() { return invalid(N::BalanceCheckNotSaved); }
AppError link_not_saved_error() { return invalid(N::LinkNotSaved); }
AppError store_not_open_error(std::string_view reason) {
  std::string said(reason);
  // The row ends at {reason} with no full stop of its own, so one is added unless the reason
  // already has it: "disk locked" becomes "disk locked." The empty check comes first because
  // back() on an empty string is undefined; an empty reason stays empty.
  if (!said.empty() && said.back() != '.') said += '.';
  return invalid(N::StoreNotOpen, {{"reason", said}});
}
// The constructors may stand in any order, since each finds its row by id; only the table has to
// follow the enum.
AppError session_not_saved_error() { return invalid(N::SessionNotSaved); }
AppError push_not_saved_error() { return invalid(N::PushNotSaved); }

}  // namespace qx::app
