#include "application/session/session_vault.hpp"

#include <limits>
#include <mutex>
#include <type_traits>

#include "common/json/record.hpp"
#include "common/text/time_text.hpp"
#include "common/text/utf8.hpp"
#include "common/text/white_space.hpp"
#include "ports/account_records_json.hpp"
#include "telemetry/log.hpp"

namespace qx::app::session {

namespace {

ports::SecretBytes bytes_of(std::string_view text) {
  return ports::SecretBytes(text.begin(), text.end());
}

// The largest expiry that still fits the clock's range from any present-day time; longer ones
// are stored as no expiry, so readers fall back to asking the server.
constexpr std::int64_t kLongestExpirySecs = 9'223'372'036'854'775;

struct RefreshPause {
  std::mutex mu;
  std::optional<std::chrono::steady_clock::time_point> deadline;
};

RefreshPause& refresh_pause() {
  static RefreshPause pause;
  return pause;
}

}  // namespace

// expiry_secs: the reply's `expires_in` when its magnitude fits the clock's range.
template <class N>
std::optional<std::int64_t> expiry_secs(std::optional<N> given) {
  if (!given) return std::nullopt;
  if constexpr (std::is_signed_v<N>) {
    if (*given < -kLongestExpirySecs) return std::nullopt;
  }
  if (*given > static_cast<N>(kLongestExpirySecs)) return std::nullopt;
  return static_cast<std::int64_t>(*given);
}

SessionTokens tokens_of(const ports::AuthSession& s) {
  return SessionTokens{.access_token = s.access_token,
                       .refresh_token = s.refresh_token,
                       .expires_in = expiry_secs(s.expires_in),
                       .refresh_token_expires_at = s.refresh_token_expires_at};
}

SessionTokens tokens_of(const ports::OnboardingTokens& o) {
  return SessionTokens{.access_token = o.access_token,
                       .refresh_token = o.refresh_token,
                       .expires_in = expiry_secs(o.expires_in),
                       .refresh_token_expires_at = o.refresh_token_expires_at};
}

std::optional<std::int64_t> parse_id(std::string_view text) {
  text = qx::text::trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulate as a negative number so the most negative id fits.
  std::int64_t value = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  if (value == kMin) return std::nullopt;
  return -value;
}

Task<std::optional<std::string>> read_text(ports::CredentialVault& vault, std::string_view key) {
  auto got = co_await vault.get(std::string(key));
  if (!got) co_return std::nullopt;
  std::string text(got->begin(), got->end());
  if (!qx::text::is_valid_utf8(text)) co_return std::nullopt;
  co_return text;
}

Task<std::optional<std::string>> read_text_trimmed(ports::CredentialVault& vault,
                                                   std::string_view key) {
  auto text = co_await read_text(vault, key);
  if (!text) co_return std::nullopt;
  const std::string_view trimmed = qx::text::trim(*text);
  if (trimmed.empty()) co_return std::nullopt;
  co_return std::string(trimmed);
}

Task<std::optional<std::int64_t>> read_id(ports::CredentialVault& vault, std::string_view key) {
  auto text = co_await read_text(vault, key);
  if (!text) co_return std::nullopt;
  co_return parse_id(*text);
}

Task<std::optional<std::string>> read_access_token(ports::CredentialVault& vault) {
  return read_text(vault, keys::kAccessToken);
}

Task<std::optional<std::string>> read_user_email(ports::CredentialVault& vault) {
  return read_text_trimmed(vault, keys::kUserEmail);
}

Task<std::optional<std::int64_t>> read_user_id(ports::CredentialVault& vault) {
  return read_id(vault, keys::kUserId);
}

Task<bool> write_text(ports::CredentialVault& vault, std::string_view key, std::string_view text) {
  auto r = co_await vault.set(std::string(key), bytes_of(text));
  co_return r.has_value();
}

Task<bool> remove_entry(ports::CredentialVault& vault, std::string_view key) {
  auto r = co_await vault.remove(std::string(key));
  co_return r.has_value();
}

std::optional<std::chrono::system_clock::time_point> expiry_time(
    std::chrono::system_clock::time_point now, std::int64_t expires_in) {
  // Compared in whole seconds, where neither the clock's bounds nor the offset can overflow
  // (the clock's own `max() - now` and `now - min()` do for most `now`).
  using std::chrono::seconds;
  using Clock = std::chrono::system_clock;
  const auto at = std::chrono::duration_cast<seconds>(now.time_since_epoch());
  const auto top = std::chrono::duration_cast<seconds>(Clock::duration::max());
  const auto bottom = std::chrono::duration_cast<seconds>(Clock::duration::min());
  const seconds secs(expires_in);
  if (secs >= top - at || secs <= bottom - at) return std::nullopt;
  // Added in seconds too: `now + secs` would scale `secs` to the clock's ticks first.
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(at + secs)) +
         (now.time_since_epoch() - at);
}

Task<bool> persist_session_tokens(ports::CredentialVault& vault, SessionTokens tokens,
                                  std::chrono::system_clock::time_point now) {
  auto stored = co_await vault.set(std::string(keys::kAccessToken), bytes_of(tokens.access_token));
  if (!stored) {
    QX_ERROR(kLogTarget, "failed to persist access token to vault",
             {"error", stored.error().display()});
    co_return false;
  }

  if (tokens.refresh_token && !tokens.refresh_token->empty()) {
    co_await write_text(vault, keys::kRefreshToken, *tokens.refresh_token);
  } else {
    co_await remove_entry(vault, keys::kRefreshToken);
  }

  std::optional<std::string> expires_at;
  if (tokens.expires_in) {
    // Past the clock's range the expiry is not stored: readers then ask the server.
    if (auto at = expiry_time(now, *tokens.expires_in))
      expires_at = qx::text::rfc3339(*at, qx::text::Fraction::Shortest, qx::text::Offset::Numeric);
  }
  if (expires_at) {
    co_await write_text(vault, keys::kTokenExpiresAt, *expires_at);
  } else {
    co_await remove_entry(vault, keys::kTokenExpiresAt);
  }

  if (tokens.refresh_token_expires_at) {
    co_await write_text(vault, keys::kRefreshTokenExpiresAt, *tokens.refresh_token_expires_at);
  } else {
    co_await remove_entry(vault, keys::kRefreshTokenExpiresAt);
  }
  co_return true;
}

Task<void> store_firms(ports::CredentialVault& vault, const std::vector<ports::AuthFirm>& firms,
                       const std::optional<std::string>& default_workspace) {
  co_await write_text(vault, keys::kCaFirms, json::write(firms));
  if (default_workspace) {
    co_await write_text(vault, keys::kDefaultWorkspace, *default_workspace);
  } else {
    co_await remove_entry(vault, keys::kDefaultWorkspace);
  }
}

Task<std::vector<ports::AuthFirm>> read_stored_firms(ports::CredentialVault& vault) {
  auto text = co_await read_text(vault, keys::kCaFirms);
  if (!text) co_return std::vector<ports::AuthFirm>{};
  auto firms = json::read_text<std::vector<ports::AuthFirm>>(*text);
  if (!firms) co_return std::vector<ports::AuthFirm>{};
  co_return std::move(*firms);
}

bool company_refresh_paused() {
  auto& p = refresh_pause();
  std::lock_guard lk(p.mu);
  return p.deadline && *p.deadline > std::chrono::steady_clock::now();
}

void pause_company_refresh(std::chrono::seconds duration) {
  auto& p = refresh_pause();
  std::lock_guard lk(p.mu);
  p.deadline = std::chrono::steady_clock::now() + duration;
}

}  // namespace qx::app::session
