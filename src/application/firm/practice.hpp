// The practice commands of a CA firm: the active firm and its home, switching firms, the way
// back from a client company, the client list with this computer's Tally links, client
// creation, the books-closure health and its four writes, the company open in Tally, the
// set-up card and the guided tour. Each runs the firm frame (firm_frame.hpp) unless said.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "application/app_error.hpp"
#include "application/app_state.hpp"
#include "application/firm/practice_records.hpp"
#include "application/session/open_tally_match.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/new_company.hpp"

namespace qx::app::firm {

using Done = std::monostate;
template <class T>
using Outcome = Task<Result<T, AppError>>;

// firm_active: always lists the seats; keeps the stored firm when a seat matches it, else
// chooses and stores another. An overview the seat may not see is null.
Outcome<FirmHome> firm_active(const AppState& state);
// firm_set_active: any seat in the firm qualifies; then leaves the open client company (kept
// behind the practice view while its sync runs).
Outcome<Done> firm_set_active(const AppState& state, std::int64_t firm_id);
// firm_leave_company: back to the practice home; needs no sign-in. QX-ACTIVE-PERSIST when the
// vault did not take the practice view (the flag, or the end of the company's selection).
Outcome<Done> firm_leave_company(const AppState& state);

Outcome<std::vector<FirmClientRow>> firm_clients(const AppState& state);
// firm_create_client: a blank name is refused before the sign-in check.
Outcome<ports::FirmClient> firm_create_client(const AppState& state, ports::NewCompany input);
Outcome<ports::FirmHealth> firm_client_health(const AppState& state, bool fresh);
// The closure writes trim the stream, action key, day and month; `cadence` and the months
// go as given (no cadence asks the cloud to learn it again).
Outcome<ports::ClientHealth> firm_pin_cadence(const AppState& state, std::int64_t company_id,
                                              std::string stream,
                                              std::optional<std::string> cadence);
Outcome<ports::ClientHealth> firm_snooze_action(const AppState& state, std::int64_t company_id,
                                                std::string action_key, std::string until);
Outcome<ports::ClientHealth> firm_confirm_empty_months(const AppState& state,
                                                       std::int64_t company_id, std::string stream,
                                                       std::vector<std::string> months);
Outcome<ports::ClientHealth> firm_withdraw_empty_month(const AppState& state,
                                                       std::int64_t company_id, std::string stream,
                                                       std::string month);

// firm_open_tally: no cloud call and no sign-in; an unreachable Tally is part of the answer.
Task<OpenTally> firm_open_tally(const AppState& state,
                                std::vector<session::OpenTallyClient> clients);

Outcome<bool> firm_setup_hidden(const AppState& state);
Outcome<Done> firm_set_setup_hidden(const AppState& state, bool hidden);
Outcome<ports::GuidedTour> firm_tour(const AppState& state);
// firm_tour_mark_done: a blank task id is refused before the sign-in check.
Outcome<ports::GuidedTour> firm_tour_mark_done(const AppState& state, std::string task_id);

}  // namespace qx::app::firm
