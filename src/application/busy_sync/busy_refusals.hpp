// The refusals a Busy command gives for a Busy failure or a cloud failure met on the Busy
// side: an "invalid_input" AppError with its QX code and one full sentence.
//
//   return std::unexpected(busy_error_to_app_error(ports::BusyError::timeout(), 981));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "application/app_error.hpp"
#include "ports/busy_error.hpp"
#include "ports/integrations_error.hpp"

namespace qx::app {

// busy_error_text: the sentence of a Busy failure for a command the user just started.
std::string busy_error_text(const ports::BusyError& e, std::uint16_t port);
AppError busy_error_to_app_error(const ports::BusyError& e, std::uint16_t port);
// app_error_from_busy_integrations: the Busy link's wording of a cloud failure; the variants
// without one of their own go to the core's integrations mapping.
AppError app_error_from_busy_integrations(ports::IntegrationsError e);
// busy_conflict_busy_code: the QX-BUSY- code of a conflict, when it carries one.
std::optional<std::string> busy_conflict_busy_code(const ports::IntegrationsError& e);

}  // namespace qx::app
