// Error mappings by area: each turns its port's error into the AppError the UI sees, with the
// area's QX code and, where the user can act, a sentence in `detail`. Network failures, decode
// failures and server errors are logged where they are mapped, with the port error's text in
// the field `error`, since that text never reaches the UI otherwise.
//
//   return qx::fail(app_error_from_uploads(std::move(cloud_error)));
//
// Every mapper is total and makes a fresh correlation id. The codes, sentences and log records
// of each area stand in one table per mapper in error_mappings.cpp.
#pragma once

#include "application/app_error.hpp"
#include "ports/auditor_error.hpp"
#include "ports/auth_error.hpp"
#include "ports/cloud_error.hpp"
#include "ports/dashboard_error.hpp"
#include "ports/firm_error.hpp"
#include "ports/integrations_error.hpp"
#include "ports/onboarding_error.hpp"
#include "ports/tally_error.hpp"

namespace qx::app {

// Uploads, vouchers, bulk import, agent drafts, banking, the Tally link's reconciliation and
// the auditor's upload leg (QX-UPLOAD-).
AppError app_error_from_uploads(ports::CloudError error);
// The bulk-operation commands of uploads: NotFound means the server has no bulk actions.
AppError app_error_from_bulk_uploads(ports::CloudError error);
// The auditor and schedule handlers (QX-AUDITOR-). A service refusal "auth_error" is a
// session refusal, so the UI renews the session.
AppError app_error_from_auditor(ports::AuditorError error);
// The account commands: sign-in, session, company creation (QX-AUTH-). An unfinished sign-up
// carries its state as a JSON object in `detail` (keys in byte order, the tokens only as
// `has_token`).
AppError app_error_from_auth(ports::AuthError error);
// app_error_from_onboarding: the sign-up and mobile-verification failures; a company match and
// a lookup refusal carry their facts as compact JSON with keys in byte order.
AppError app_error_from_onboarding(ports::OnboardingError error);
// The firm handlers (QX-FIRM-).
AppError app_error_from_firm(ports::FirmError error);
// The dashboard section handler (QX-DASH-).
AppError app_error_from_dashboard(ports::DashboardError error);
// The Tally link, push engine and Busy sync's calls to the integrations service (QX-INT-).
AppError app_error_from_integrations(ports::IntegrationsError error);
// The Tally link, push engine and uploads' calls to Tally (QX-TALLY-). A Tally network
// failure is a protocol failure here: only NotReachable says that Tally is not running.
AppError app_error_from_tally(ports::TallyError error);

}  // namespace qx::app
