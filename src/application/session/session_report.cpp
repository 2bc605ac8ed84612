#include "application/session/session_report.hpp"

#include "application/error_mappings.hpp"
#include "application/session/companies.hpp"
#include "application/session/local_session.hpp"
#include "application/session/renewal.hpp"
#include "application/session/session_vault.hpp"
#include "common/text/white_space.hpp"

namespace qx::app::session {

namespace {

// Checked: the cloud's answer to a token, after at most one renewal.
struct Checked {
  std::optional<ports::AuthSession> session;  // none: refused and not renewable
  std::optional<AppError> error;              // the check or the renewal failed for now
};

Task<Checked> check_token(const AppState& state, std::string token) {
  auto first = co_await state.auth->restore_session(token);
  if (!first) co_return Checked{.error = app_error_from_auth(std::move(first).error())};
  if (*first) co_return Checked{.session = std::move(**first)};

  const auto renewal = co_await renew_session(state, std::move(token));
  switch (renewal) {
    case Renewal::Dead:
      co_return Checked{};
    case Renewal::Unreachable:
      // Only a refusal of the refresh token ends the session; a passing failure keeps it.
      co_return Checked{.error = AppError::cloud_unavailable("QX-AUTH-NET-001")};
    case Renewal::Renewed:
      break;
  }
  auto renewed = co_await read_access_token(*state.vault);
  if (!renewed) co_return Checked{};
  auto second = co_await state.auth->restore_session(std::move(*renewed));
  if (!second) co_return Checked{.error = app_error_from_auth(std::move(second).error())};
  if (*second) co_return Checked{.session = std::move(**second)};
  co_return Checked{};
}

}  // namespace

Task<Result<AuthStatus, AppError>> auth_session(const AppState& state) {
  auto& vault = *state.vault;
  auto token = co_await read_access_token(vault);
  if (!token) co_return AuthStatus{};

  auto onboarding = co_await read_text_trimmed(vault, keys::kOnboardingState);
  if (onboarding && *onboarding != "active") {
    AuthStatus unfinished;
    unfinished.onboarding_state = std::move(onboarding);
    unfinished.onboarding_email = co_await read_text_trimmed(vault, keys::kOnboardingEmail);
    co_return unfinished;
  }

  Checked checked = co_await check_token(state, std::move(*token));
  if (checked.error) co_return fail(std::move(*checked.error));
  if (!checked.session) {
    co_await clear_local_session(state);
    co_return AuthStatus{};
  }
  ports::AuthSession& session = *checked.session;

  AuthStatus status{.signed_in = true};
  if (!session.ca_firms.empty() || session.default_workspace) {
    co_await store_firms(vault, session.ca_firms, session.default_workspace);
    status.firms = std::move(session.ca_firms);
  } else {
    status.firms = co_await read_stored_firms(vault);
  }
  status.user_email = co_await read_text(vault, keys::kUserEmail);

  const auto companies = co_await read_stored_companies(vault);
  const auto company_id = co_await read_id(vault, keys::kCompanyId);
  if (const auto* company = session_company(companies, company_id))
    status.company_name = company->name;

  if (session.user_name && !qx::text::is_blank(*session.user_name)) {
    co_await write_text(vault, keys::kUserName, qx::text::trim(*session.user_name));
    status.user_name = std::move(session.user_name);
  } else {
    status.user_name = co_await read_text_trimmed(vault, keys::kUserName);
  }
  status.workspace = status.firms.empty() ? "company" : "ca_firm";
  co_return status;
}

}  // namespace qx::app::session
