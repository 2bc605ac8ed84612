// The signed-in session in the vault: the thirteen `auth.` entries, the getters every command
// that needs the session uses, the two writers shared by sign-in, renewal and sign-up, and the
// process-wide pause that keeps the company list from being fetched again too soon.
//
//   auto token = co_await session::read_access_token(*state->vault);   // untrimmed, or none
//   co_await session::persist_session_tokens(*state->vault, tokens_of(reply));
//
// Getters never fail: a vault failure, an absent entry and bytes that are not UTF-8 all read
// as none. Writers never fail either; only a failed write of the access token is logged. The
// tokens are secrets: nothing here logs a value.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/task.hpp"
#include "ports/auth_gateway.hpp"
#include "ports/credential_vault.hpp"
#include "ports/sign_up_records.hpp"

namespace qx::app::session {

inline constexpr std::string_view kLogTarget = "qx_application::commands::auth";

namespace keys {
inline constexpr std::string_view kAccessToken = "auth.access_token";
inline constexpr std::string_view kRefreshToken = "auth.refresh_token";
inline constexpr std::string_view kTokenExpiresAt = "auth.token_expires_at";
inline constexpr std::string_view kRefreshTokenExpiresAt = "auth.refresh_token_expires_at";
inline constexpr std::string_view kUserId = "auth.user_id";
inline constexpr std::string_view kUserEmail = "auth.user_email";
inline constexpr std::string_view kUserName = "auth.user_name";
inline constexpr std::string_view kCompanyId = "auth.company_id";
inline constexpr std::string_view kCompanies = "auth.companies";
inline constexpr std::string_view kCaFirms = "auth.ca_firms";
inline constexpr std::string_view kDefaultWorkspace = "auth.default_workspace";
inline constexpr std::string_view kOnboardingState = "auth.onboarding_state";
inline constexpr std::string_view kOnboardingEmail = "auth.onboarding_email";

// The selection and views kept beside the session.
inline constexpr std::string_view kActiveCompanyId = "app.active_company_id";
inline constexpr std::string_view kActiveFirmId = "app.active_firm_id";
inline constexpr std::string_view kPracticeView = "app.practice_view";

// kClearOrder: every `auth.` entry, in the order the local session reset deletes them.
inline constexpr std::array<std::string_view, 13> kClearOrder = {
    kAccessToken,     kRefreshToken,    kTokenExpiresAt, kRefreshTokenExpiresAt,
    kOnboardingState, kOnboardingEmail, kUserEmail,      kCompanyId,
    kUserId,          kUserName,        kCompanies,      kCaFirms,
    kDefaultWorkspace};
}  // namespace keys

// SessionTokens: the token part of a sign-in or renewal reply.
struct SessionTokens {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::int64_t> expires_in;  // seconds from now
  std::optional<std::string> refresh_token_expires_at;
};
SessionTokens tokens_of(const ports::AuthSession& session);
SessionTokens tokens_of(const ports::OnboardingTokens& tokens);

// parse_id: a signed 64-bit decimal id after Unicode trimming: an optional "+" or "-", then
// one or more ASCII digits and nothing else; none otherwise (overflow included).
std::optional<std::int64_t> parse_id(std::string_view text);

// read_text: the entry as UTF-8 text, untrimmed; none when absent, unreadable or not UTF-8.
Task<std::optional<std::string>> read_text(ports::CredentialVault& vault, std::string_view key);
// read_text_trimmed: the entry trimmed of Unicode white space; none when nothing is left.
Task<std::optional<std::string>> read_text_trimmed(ports::CredentialVault& vault,
                                                   std::string_view key);
// read_id: the entry read by parse_id.
Task<std::optional<std::int64_t>> read_id(ports::CredentialVault& vault, std::string_view key);

Task<std::optional<std::string>> read_access_token(ports::CredentialVault& vault);
Task<std::optional<std::string>> read_user_email(ports::CredentialVault& vault);
Task<std::optional<std::int64_t>> read_user_id(ports::CredentialVault& vault);

// write_text / remove_entry: one vault call each; the outcome is whether it took.
Task<bool> write_text(ports::CredentialVault& vault, std::string_view key, std::string_view text);
Task<bool> remove_entry(ports::CredentialVault& vault, std::string_view key);

// expiry_time: `expires_in` seconds after `now`, or none when that is past the clock's range.
std::optional<std::chrono::system_clock::time_point> expiry_time(
    std::chrono::system_clock::time_point now, std::int64_t expires_in);

// persist_session_tokens: the four token entries; the access token's expiry is `now` plus
// `expires_in`. A refresh token that is absent or empty, and an absent expiry, delete their
// entries. False when the access token could not be stored (it is logged); the other entries
// are then left as they were.
Task<bool> persist_session_tokens(ports::CredentialVault& vault, SessionTokens tokens,
                                  std::chrono::system_clock::time_point now);

// store_firms: `auth.ca_firms` ("[]" for none) and `auth.default_workspace` (deleted when none).
Task<void> store_firms(ports::CredentialVault& vault, const std::vector<ports::AuthFirm>& firms,
                       const std::optional<std::string>& default_workspace);
// read_stored_firms: `auth.ca_firms`; empty when absent or unreadable.
Task<std::vector<ports::AuthFirm>> read_stored_firms(ports::CredentialVault& vault);

// The company list refresh pause: one process-wide deadline on the monotonic clock.
bool company_refresh_paused();
void pause_company_refresh(std::chrono::seconds duration);

}  // namespace qx::app::session
