// Where Busy stands for a company on this computer: the saved login, whether Busy answers on
// its port and takes the login, which company it has open and how large its books are, and
// whether that is the linked company. Busy-side trouble is a state of the record, never an
// error. Every request to Busy holds the program-wide Busy request lock.
//
//   auto a = co_await assemble_busy_status(*state, 7, /*fresh=*/true);
//   if (a.status.state == BusyState::Ready && a.status.gate == BusyGate::Matched) ...
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "application/app_state.hpp"
#include "application/busy_sync/busy_settings.hpp"
#include "application/busy_sync/busy_status_records.hpp"
#include "common/json.hpp"
#include "common/task.hpp"
#include "ports/busy_client.hpp"
#include "ports/busy_error.hpp"

namespace qx::app {

inline constexpr std::string_view kBusyGroupsQuery =
    "select Code, Name, CreationTime from Master1 where MasterType=1";

// The Busy requests, each holding the request lock from sending until its answer.
Task<Result<void, ports::BusyError>> busy_probe(ports::BusyClient& busy, std::uint16_t port);
Task<Result<std::vector<ports::BusyRow>, ports::BusyError>> busy_query(ports::BusyClient& busy,
                                                                       ports::BusyLogin login,
                                                                       std::string sql);
Task<ports::BusyDetection> busy_detect(ports::BusyClient& busy);

// busy_state_from_error: the state and detail a Busy failure shows as.
std::pair<BusyState, std::optional<std::string>> busy_state_from_error(const ports::BusyError& e);

// busy_address: "127.0.0.1:981", an IPv6 host in square brackets.
std::string busy_address(const std::string& host, std::uint16_t port);

// fill_window_facts: the window answering on the saved port, the number of open Busy windows
// and the companies of the other Busy windows, from a detection.
void fill_window_facts(BusyStatus& status, const ports::BusyDetection& d, std::uint16_t port);

Task<Result<BusyBookCounts, ports::BusyError>> count_busy_books(ports::BusyClient& busy,
                                                                ports::BusyLogin login);

// BusyAssessment: a status with the saved login and link it was made from, for the commands
// that go on to act.
struct BusyAssessment {
  BusyStatus status;
  std::optional<SavedBusyLogin> login;
  std::optional<BusyLinkRecord> link;
  std::optional<ports::BusyError> failure;  // the probe's or read's failure that set the state
};

// assemble_busy_status: asks Busy afresh; `fresh` leaves the remembered counts and detection
// unused.
Task<BusyAssessment> assemble_busy_status(const AppState& state, std::int64_t company_id,
                                          bool fresh);
// busy_status_for_company: the status a poll answers: the remembered one while a sync runs,
// else a new one (remembered, and handed to the background checks).
Task<BusyStatus> busy_status_for_company(AppStatePtr state, std::int64_t company_id);

Json serialize_busy_status(const BusyStatus& s);
Json serialize_busy_detection(const ports::BusyDetection& d);

}  // namespace qx::app
