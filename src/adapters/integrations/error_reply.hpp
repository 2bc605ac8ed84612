// Reading the integrations service's failure replies into IntegrationsError, for the Tally
// operations (map_error_reply) and the Busy ones (map_busy_error_reply).
//
// A failure body is JSON with optional "code" and "detail" at the top level (or "code" inside
// an object "detail"); the Busy refusals also carry "busy_voucher_codes" and "vouchers".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "ports/integrations_error.hpp"

namespace qx::adapters::integrations {

// error_code_of: the top-level "code" when it is a text (a "code" of another kind hides the
// inner one); else the "code" text inside an object "detail".
std::optional<std::string> error_code_of(std::string_view body);
// error_detail_of: "detail" as text; an object's own "detail" text, else the object's compact
// JSON; any other value as compact JSON.
std::optional<std::string> error_detail_of(std::string_view body);
// error_field_of: the named member at the top level, else inside an object "detail".
std::optional<Json> error_field_of(std::string_view body, std::string_view name);

ports::IntegrationsError map_error_reply(long status, std::string_view body);
ports::IntegrationsError map_busy_error_reply(long status, std::string_view body);

}  // namespace qx::adapters::integrations
