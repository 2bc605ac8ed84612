/*
 * Drives both sign-in commands through one path: the gateway's reply goes to finish_sign_in, which
 * either hands the session to establish_session or keeps the tokens of an unfinished sign-up
 * before mapping the error. The vault is the shared state, and order matters in it: the access
 * token must be stored before the sign-up entries are dropped, and an old session is cleared
 * before sign-up tokens are written. Asking for a code touches no vault entry.
 */
#include "application/session/sign_in.hpp"

#include "application/error_mappings.hpp"
#include "application/named_errors.hpp"
#include "application/session/companies.hpp"
#include "application/session/local_session.hpp"
#include "application/session/session_vault.hpp"
#include "common/text/unicode_case.hpp"
#include "common/text/white_space.hpp"

namespace qx::app::session {

namespace {

Task<Result<LoginResult, AppError>> finish_sign_in(
    const AppState& state, Result<ports::AuthSession, ports::AuthError> reply,
    const std::string& email) {
  if (!reply) {
    // This comes before the error is mapped, because the next statement moves the error out of the
    // reply and the refusal's tokens would go with it.
    co_await keep_unfinished_signup(state, reply.error(), email);
    co_return fail(app_error_from_auth(std::move(reply).error()));
  }
  co_return co_await establish_session(state, std::move(*reply));
}

}  // namespace

std::string workspace_of(const std::vector<ports::AuthFirm>& firms) {
  return firms.empty() ? "company" : "ca_firm";
}

Task<Result<LoginResult, AppError>> establish_session(const AppState& state,
                                                      ports::AuthSession session) {
  auto& vault = *state.vault;
  // A zero duration puts the refresh deadline at the present, so a pause left from an earlier
  // session does not hold back this user's company list.
  pause_company_refresh(std::chrono::seconds(0));
  SessionTokens tokens = tokens_of(session);
  const bool stored = co_await persist_session_tokens(vault, std::move(tokens), state.clock->now());
  if (!stored) {
    // Whatever part of the session was written, this run must not count as signed in.
    co_await remove_entry(vault, keys::kAccessToken);
    co_return fail(session_not_saved_error());
  }
  // Reached only once the access token is stored; a failed save returns above and leaves the
  // sign-up entries in place.
  co_await remove_entry(vault, keys::kOnboardingState);
  co_await remove_entry(vault, keys::kOnboardingEmail);
  // Fields the session lacks leave their entries as they were.
  if (session.user_email) co_await write_text(vault, keys::kUserEmail, *session.user_email);
  if (session.company_id)
    co_await write_text(vault, keys::kCompanyId, std::to_string(*session.company_id));
  // The vault gets the trimmed name while the reply carries it as received; a blank name counts as
  // lacking and keeps the stored one.
  if (session.user_name && !qx::text::is_blank(*session.user_name))
    co_await write_text(vault, keys::kUserName, qx::text::trim(*session.user_name));
  if (session.user_id) co_await write_text(vault, keys::kUserId, std::to_string(*session.user_id));
  // A list the vault refuses (logged there) is asked for again at the next read.
  if (!co_await store_companies(vault, session.companies))
    pause_company_refresh(std::chrono::seconds(0));
  co_await store_firms(vault, session.ca_firms, session.default_workspace);

  // The pointer leads into session.companies, so that list must not be moved or changed until the
  // reply has copied the name.
  const ports::AuthCompany* company = session_company(session.companies, session.company_id);
  // Members are initialised in written order, so workspace_of reads the firms before the last
  // member moves them out.
  LoginResult r{.user_email = session.user_email,
                .user_name = session.user_name,
                .company_id = session.company_id,
                .company_name = company ? company->name : std::nullopt,
                .multi_company = session.companies.size() >= 2,
                .message = session.message,
                .workspace = workspace_of(session.ca_firms),
                .firms = std::move(session.ca_firms)};
  co_return r;
}

Task<void> keep_unfinished_signup(const AppState& state, const ports::AuthError& error,
                                  const std::string& email) {
  // Other errors, and a refusal without tokens, return before anything is cleared, so a mistyped
  // password leaves the stored entries untouched.
  if (error.kind() != ports::AuthError::Kind::OnboardingIncomplete) co_return;
  const auto& refusal = error.onboarding();
  if (!refusal.tokens) co_return;
  const std::string normalized = qx::text::unicode_lower(qx::text::trim(email));
  // Clearing must come first: the reset deletes the token and sign-up entries too, and would wipe
  // what is written below.
  co_await clear_local_session(state);
  SessionTokens tokens = tokens_of(*refusal.tokens);
  co_await persist_session_tokens(*state.vault, std::move(tokens), state.clock->now());
  co_await write_text(*state.vault, keys::kOnboardingState, refusal.state);
  co_await write_text(*state.vault, keys::kOnboardingEmail, normalized);
}

Task<Result<OtpSendResult, AppError>> auth_send_otp(const AppState& state, std::string email) {
  auto sent = co_await state.auth->send_sign_in_code(std::move(email));
  if (!sent) co_return fail(app_error_from_auth(std::move(sent).error()));
  co_return OtpSendResult{std::move(*sent)};
}

Task<Result<LoginResult, AppError>> auth_verify_otp(const AppState& state, std::string email,
                                                    std::string otp_code) {
  // The e-mail is not moved, since finish_sign_in may still need it for the sign-up entry; the
  // code is not used again.
  auto reply = co_await state.auth->sign_in_with_code(email, std::move(otp_code));
  co_return co_await finish_sign_in(state, std::move(reply), email);
}

Task<Result<LoginResult, AppError>> auth_sign_in_password(const AppState& state, std::string email,
                                                          std::string password) {
  auto reply = co_await state.auth->sign_in_with_password(email, std::move(password));
  co_return co_await finish_sign_in(state, std::move(reply), email);
}

}  // namespace qx::app::session
