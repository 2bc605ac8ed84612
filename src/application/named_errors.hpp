// Named application errors: failures raised from several places, each with one constructor so
// every raiser gives the same code and the same words. Codes and sentences live in one table
// (named_error_rows); the constructors fill its {placeholders} and make a fresh correlation id.
//
//   return qx::fail(qx::app::not_bound_error());
//   return qx::fail(qx::app::busy_several_open_error(3));
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "application/app_error.hpp"
#include "ports/tally_error.hpp"

namespace qx::app {

enum class NamedError : std::uint8_t {
  LinkNotAllowed,
  NotBound,
  NoTallyLink,
  GateOtherCompany,
  ClaimedElsewhere,
  TallyPreflightFailed,
  AlreadyInTally,
  UploadRejected,
  PaymentIncomplete,
  DebitNoteRcm,
  CompanyChanged,
  AuditorPath,
  EmptyFollowUp,
  NoFirmSeat,
  EventsChannel,
  BusyNoActiveCompany,
  BusyCompanyMismatch,
  BusyOpenCompanyMismatch,
  BusySeveralOpen,
  BusySaveFailed,
  SessionNotSaved,
  PushNotSaved,
  BalanceCheckNotSaved,
  LinkNotSaved,
  StoreNotOpen,
};

// NamedErrorRow: one named error's code and sentence. In `sentence`, {name} marks where a
// value goes, inserted as it is with nothing around it; "{}" alone is the whole sentence.
struct NamedErrorRow {
  NamedError id;
  QxCode code;
  std::string_view sentence;
};

std::span<const NamedErrorRow> named_error_rows();
const NamedErrorRow& named_error_row(NamedError id);

// The constructors. Texts are borrowed and copied.
AppError link_not_allowed_error(std::string_view company, std::string_view tally_company);
AppError not_bound_error();
AppError no_tally_link_error();
AppError gate_other_company_error();
AppError claimed_elsewhere_error();
// tally_preflight_failed_error: Responded, XmlParse and Slow give TallyProtocol with the
// sentence; NotReachable, Network and Busy give TallyUnreachable. `what` is e.g. "the Day Book".
AppError tally_preflight_failed_error(const ports::TallyError& error, std::string_view what);
AppError already_in_tally_error(std::string_view action);
AppError upload_rejected_error(std::string_view sentence);
AppError payment_incomplete_error(std::string_view what);
AppError debit_note_rcm_error();
AppError company_changed_error();
AppError auditor_path_error(std::string_view sentence);
AppError empty_follow_up_error();
AppError no_firm_seat_error();
AppError events_channel_error(std::string_view failure);
AppError busy_no_active_company_error();
// busy_company_mismatch_error: a blank name reads "another company".
AppError busy_company_mismatch_error(std::string_view linked_company);
// busy_open_company_mismatch_error: takes the mismatch sentence the Busy link composed for
// the linked company and what Busy has open.
AppError busy_open_company_mismatch_error(std::string_view mismatch_sentence);
AppError busy_several_open_error(std::uint64_t count);
AppError busy_save_failed_error();
// session_not_saved_error: a sign-in whose session could not be written on this computer.
AppError session_not_saved_error();
// push_not_saved_error: a sync whose batches could not be stored because the disk is full.
AppError push_not_saved_error();
// balance_check_not_saved_error: the ask for a balance check could not be noted on this computer.
AppError balance_check_not_saved_error();
// link_not_saved_error: the Tally link could not be written or cleared on this computer.
AppError link_not_saved_error();
// store_not_open_error: what a command that needs the local store answers while the program runs
// without it; `reason` says why the store could not be opened, as the store worded it.
AppError store_not_open_error(std::string_view reason);

}  // namespace qx::app
