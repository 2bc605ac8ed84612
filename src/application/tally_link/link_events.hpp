// Link events: every change of a Tally link, and every refusal of one, reported to the cloud.
// Sending is best effort: the sender only logs a failure and never fails its caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "application/app_state.hpp"
#include "common/task.hpp"
#include "ports/uploads_gateway.hpp"

namespace qx::app {

using ports::LinkEvent;

// link_event_from_binding: a binding's name ("(unnamed Tally company)" without one), GUID
// (empty without one) and integration id; no previous link.
LinkEvent link_event_from_binding(std::string event, std::optional<std::int64_t> integration_id,
                                  std::optional<std::string> guid,
                                  std::optional<std::string> tally_company_name,
                                  std::string device_id, std::optional<std::string> reason,
                                  std::optional<std::string> code);

// link_refused_event: "link_refused" for the company open in Tally ("(Tally company not read)"
// when Tally was not read) and the GUID the user confirmed.
LinkEvent link_refused_event(std::optional<std::string> open_company_name,
                             std::string confirmed_guid,
                             std::optional<std::int64_t> previous_company_id,
                             std::optional<std::string> previous_guid,
                             std::optional<std::string> previous_name, std::string device_id,
                             std::optional<std::string> reason, std::string code);

// send_link_event: posts the event for the company, waiting at most 5 seconds; logs only.
Task<void> send_link_event(const AppState& state, std::optional<std::string> access_token,
                           std::int64_t company_id, LinkEvent event);

}  // namespace qx::app
