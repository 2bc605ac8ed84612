/*
 * Takes a sign-up from the first email to a signed-in session, keeping its progress in the vault
 * between commands. Steps that move the sign-up on store the state word the server answered; the
 * code check and the profile step store tokens too, and later steps read the access token back
 * through require_access_token. onboarding_finish goes on only when the state is "active", then
 * joins the server's session with the token details in the vault and passes it to
 * establish_session. mapped turns an OnboardingError into the AppError that commands return.
 */
#include "application/session/onboarding.hpp"

#include <chrono>

#include "application/error_mappings.hpp"
#include "application/session/local_session.hpp"
#include "application/session/onboarding_records_json.hpp"
#include "application/session/session_vault.hpp"
#include "common/json/record.hpp"
#include "common/text/time_text.hpp"
#include "common/text/unicode_case.hpp"
#include "common/text/white_space.hpp"

namespace qx::app::session {

namespace {

template <class T>
Result<T, AppError> mapped(Result<T, ports::OnboardingError> outcome) {
  if (!outcome) return fail(app_error_from_onboarding(std::move(outcome).error()));
  return std::move(*outcome);
}

// tokens_from: the token part of a code check or profile reply.
template <class Reply>
SessionTokens tokens_from(const Reply& r) {
  SessionTokens t;
  t.access_token = r.access_token;
  t.refresh_token = r.refresh_token;
  t.expires_in = r.expires_in;
  t.refresh_token_expires_at = r.refresh_token_expires_at;
  return t;
}

std::string trimmed(std::string_view text) { return std::string(qx::text::trim(text)); }

// seconds_until: whole seconds from now to the stored expiry, truncated toward zero.
std::optional<std::int64_t> seconds_until(const std::optional<std::string>& stamp,
                                          std::chrono::system_clock::time_point now) {
  if (!stamp) return std::nullopt;
  auto at = qx::text::parse_rfc3339(*stamp);
  if (!at) return std::nullopt;
  // A stamp already past gives a negative number, not none: an expiry of 12:00:00 read at 12:00:05
  // gives -5, and one only half a second past gives 0.
  return std::chrono::duration_cast<std::chrono::seconds>(*at - now).count();
}

}  // namespace

// Gives one spelling of an address, so that spaces around it or capitals in it do not make it look
// like another sign-up.
std::string normalize_email(std::string_view email) {
  return qx::text::unicode_lower(qx::text::trim(email));
}

Task<Result<std::string, AppError>> require_access_token(const AppState& state) {
  auto token = co_await read_access_token(*state.vault);
  // An empty stored token counts as no token, so the command is refused here without a server
  // call.
  if (!token || token->empty()) co_return fail(AppError::unauthenticated("QX-AUTH-401"));
  co_return std::move(*token);
}

Task<void> store_onboarding_state(const AppState& state, std::string_view word,
                                  std::optional<std::string_view> email) {
  co_await write_text(*state.vault, keys::kOnboardingState, word);
  // Without an email the stored one stays as it is. The firm and company steps rely on this: they
  // pass none, and onboarding_finish still needs the address stored earlier.
  if (email && !email->empty()) co_await write_text(*state.vault, keys::kOnboardingEmail, *email);
}

Task<Result<OnboardingStep, AppError>> onboarding_start(const AppState& state, std::string email,
                                                        std::optional<std::string> account_type) {
  const std::string normalized = normalize_email(email);
  QX_CO_TRY(auto reply,
            mapped(co_await state.onboarding->submit_email(normalized, std::move(account_type))));
  // Reached only after a good reply, so a failed call leaves the stored step unchanged.
  co_await store_onboarding_state(state, reply.state, normalized);
  co_return OnboardingStep{std::move(reply.state), normalized, std::move(reply.account_type)};
}

Task<Result<ports::OnboardingState, AppError>> onboarding_state(const AppState& state,
                                                                std::string email) {
  const std::string normalized = normalize_email(email);
  auto token = co_await read_access_token(*state.vault);
  // An empty token becomes none, so the first question is already asked as anyone and the retry
  // below is not entered.
  if (token && token->empty()) token.reset();
  auto reply = co_await state.onboarding->sign_up_state(normalized, token);
  // A stale sign-up token must not hide where the sign-up stands: ask once more as anyone.
  if (!reply && token && reply.error().kind() == ports::OnboardingError::Kind::Unauthenticated)
    reply = co_await state.onboarding->sign_up_state(normalized, std::nullopt);
  // If there was a second question, its outcome has replaced the first, and an error seen here is
  // the second one's.
  QX_CO_TRY(auto known, mapped(std::move(reply)));
  co_await store_onboarding_state(state, known.state, normalized);
  co_return known;
}

Task<Result<std::optional<std::string>, AppError>> onboarding_resend(const AppState& state,
                                                                     std::string email) {
  co_return mapped(co_await state.onboarding->resend_otp(trimmed(email)));
}

Task<Result<OnboardingStep, AppError>> onboarding_verify(const AppState& state, std::string email,
                                                         std::string otp) {
  const std::string normalized = normalize_email(email);
  QX_CO_TRY(auto reply, mapped(co_await state.onboarding->verify_otp(normalized, trimmed(otp))));
  // The order matters. The old session is cleared only after the code was accepted, so a wrong
  // code does not sign anyone out, and before the new tokens are stored, because clearing
  // afterwards would delete them.
  co_await clear_local_session(state);
  co_await persist_session_tokens(*state.vault, tokens_from(reply), state.clock->now());
  co_await store_onboarding_state(state, reply.state, normalized);
  co_return OnboardingStep{std::move(reply.state), normalized, std::nullopt};
}

Task<Result<ProfileReply, AppError>> onboarding_profile(const AppState& state,
                                                        ports::ProfileInput input) {
  QX_CO_TRY(auto token, co_await require_access_token(state));
  // A blank email is filled in from the address an earlier step stored. When there is none it is
  // sent empty, and the server decides.
  if (qx::text::is_blank(input.email))
    input.email = (co_await read_text_trimmed(*state.vault, keys::kOnboardingEmail)).value_or("");
  // Copied now because input is moved into the call below, and the address may be needed after it.
  std::string sent_email = input.email;
  QX_CO_TRY(auto reply,
            mapped(co_await state.onboarding->submit_profile(std::move(token), std::move(input))));
  SessionTokens tokens = tokens_from(reply);
  co_await persist_session_tokens(*state.vault, std::move(tokens), state.clock->now());
  // The server's form of the address wins; the one that was sent is used only when the reply has
  // none.
  std::string email = reply.email.empty() ? std::move(sent_email) : std::move(reply.email);
  co_await store_onboarding_state(state, reply.state, email);
  co_return ProfileReply{std::move(reply.state), std::move(email), std::move(reply.ca_firms),
                         std::move(reply.company_seo)};
}

Task<Result<ports::FirmResult, AppError>> onboarding_create_firm(const AppState& state,
                                                                 ports::FirmInput input) {
  QX_CO_TRY(auto token, co_await require_access_token(state));
  QX_CO_TRY(auto reply,
            mapped(co_await state.onboarding->create_ca_firm(std::move(token), std::move(input))));
  co_await store_onboarding_state(state, reply.state, std::nullopt);
  co_return reply;
}

Task<Result<GstinProfile, AppError>> onboarding_lookup_gstin(const AppState& state,
                                                             std::string gstin) {
  QX_CO_TRY(auto token, co_await require_access_token(state));
  QX_CO_TRY(Json facts,
            mapped(co_await state.onboarding->lookup_gstin(std::move(token), std::move(gstin))));
  // The gateway hands over plain JSON, and its shape is checked only here. Facts that do not fit
  // GstinProfile become a decode error, mapped the same way as a failed call. A lookup does not
  // move the sign-up on, so no state is stored.
  auto profile = json::read_value<GstinProfile>(facts);
  if (!profile)
    co_return fail(
        app_error_from_onboarding(ports::OnboardingError::decode(profile.error().message)));
  co_return std::move(*profile);
}

Task<Result<ports::CompanyResult, AppError>> onboarding_create_company(const AppState& state,
                                                                       ports::CompanyInput input) {
  QX_CO_TRY(auto token, co_await require_access_token(state));
  QX_CO_TRY(auto reply,
            mapped(co_await state.onboarding->create_company(std::move(token), std::move(input))));
  co_await store_onboarding_state(state, reply.state, std::nullopt);
  co_return reply;
}

Task<Result<ports::CompanyAccessRequest, AppError>> onboarding_request_access(
    const AppState& state, std::string match_token) {
  QX_CO_TRY(auto token, co_await require_access_token(state));
  // The reply goes straight to the caller; asking for access leaves the stored step where it was.
  co_return mapped(
      co_await state.onboarding->request_company_access(std::move(token), std::move(match_token)));
}

Task<Result<LoginResult, AppError>> onboarding_finish(const AppState& state) {
  QX_CO_TRY(auto token, co_await require_access_token(state));
  auto& vault = *state.vault;
  const auto email = co_await read_text_trimmed(vault, keys::kOnboardingEmail);
  auto word = co_await read_text_trimmed(vault, keys::kOnboardingState);
  // A missing word also differs from "active", so it leads to the question too. Without a stored
  // email the server cannot be asked, and if the call fails the stored word stands and the refusal
  // below names it.
  if (word != "active" && email) {
    // The server may have moved on (the last step finished on the web); its word stands for
    // this command only.
    if (auto now = co_await state.onboarding->sign_up_state(*email, token))
      word = std::move(now->state);
  }
  if (word != "active")
    co_return fail(AppError::invalid_input_with(
        "QX-ONB-NOT-ACTIVE",
        "Sign-up is not finished yet (at " + word.value_or("an unknown step") + ")."));

  auto restored = co_await state.auth->restore_session(token);
  if (!restored) co_return fail(app_error_from_auth(std::move(restored).error()));
  // The call worked but gave no session for this token, which is treated like being signed out.
  if (!*restored) co_return fail(AppError::unauthenticated("QX-AUTH-401"));
  ports::AuthSession session = std::move(**restored);
  // The refresh token and both expiries are taken from the vault in place of whatever the restore
  // reply held; a missing entry leaves its field none.
  session.refresh_token = co_await read_text_trimmed(vault, keys::kRefreshToken);
  session.refresh_token_expires_at =
      co_await read_text_trimmed(vault, keys::kRefreshTokenExpiresAt);
  // The vault keeps the moment of expiry while the session holds the seconds left: an expiry of
  // 10:30 read at 10:00 gives 1800.
  session.expires_in =
      seconds_until(co_await read_text_trimmed(vault, keys::kTokenExpiresAt), state.clock->now());
  // The sign-up address only fills a gap; an address given by the server is kept.
  if (!session.user_email) session.user_email = email;
  co_return co_await establish_session(state, std::move(session));
}

// The three phone commands write nothing to the vault: each reads the token, makes one call and
// returns the reply or its mapped error.
Task<Result<ports::PhoneVerification, AppError>> phone_verification_show(const AppState& state) {
  QX_CO_TRY(auto token, co_await require_access_token(state));
  co_return mapped(co_await state.onboarding->phone_verification(std::move(token)));
}

Task<Result<ports::PhoneVerification, AppError>> phone_verification_send_code(
    const AppState& state, std::string phone_number) {
  QX_CO_TRY(auto token, co_await require_access_token(state));
  // Only white space around the number is removed; spaces inside it are sent as typed.
  co_return mapped(
      co_await state.onboarding->send_phone_code(std::move(token), trimmed(phone_number)));
}

Task<Result<ports::PhoneVerification, AppError>> phone_verification_verify(const AppState& state,
                                                                           std::string code) {
  QX_CO_TRY(auto token, co_await require_access_token(state));
  // Trimmed as in onboarding_verify, so a code pasted with a space or line break at its end is
  // sent without it.
  co_return mapped(co_await state.onboarding->verify_phone_code(std::move(token), trimmed(code)));
}

}  // namespace qx::app::session
