/*
 * Reads the company list from the vault or the server and checks the selected company against what
 * the server says. refresh_companies and confirm_company_role fetch the list and hand a good reply
 * to accept_company_list, which stores it, checks the selection and pauses refreshes;
 * auth_companies answers from the vault while that pause runs. When the fetch fails,
 * refresh_companies falls back to the stored list, but confirm_company_role returns an error.
 * auth_create_company stores its list directly, without that check.
 */
#include "application/session/companies.hpp"

#include <algorithm>

#include "application/error_mappings.hpp"
#include "application/session/renewal.hpp"
#include "application/session/session_vault.hpp"
#include "application/tally_link/active_company.hpp"
#include "application/tally_link/gate.hpp"
#include "application/tally_link/settings.hpp"
#include "common/json/record.hpp"
#include "common/text/white_space.hpp"
#include "ports/account_records_json.hpp"
#include "telemetry/log.hpp"

namespace qx::app::session {

// An id that matches nothing is no error, the search just goes on: with companies 4 and 9, where 9
// is the default, asking for 7 gives 9. The pointer leads into the caller's vector and is good
// only while that vector lives unchanged.
const ports::AuthCompany* session_company(const std::vector<ports::AuthCompany>& companies,
                                          std::optional<std::int64_t> company_id) {
  if (company_id) {
    for (const auto& c : companies)
      if (c.id == *company_id) return &c;
  }
  for (const auto& c : companies)
    if (c.is_default) return &c;
  // With several companies and no default the answer is null, so callers must test it before use.
  if (companies.size() == 1) return &companies.front();
  return nullptr;
}

Task<bool> store_companies(ports::CredentialVault& vault,
                           const std::vector<ports::AuthCompany>& list) {
  const bool stored = co_await write_text(vault, keys::kCompanies, json::write(list));
  if (!stored)
    QX_WARN(kLogTarget, "the company list could not be saved; it is asked for again",
            {"companies", list.size()});
  co_return stored;
}

Task<std::vector<ports::AuthCompany>> read_stored_companies(ports::CredentialVault& vault) {
  auto text = co_await read_text(vault, keys::kCompanies);
  if (!text) co_return std::vector<ports::AuthCompany>{};
  auto list = json::read_text<std::vector<ports::AuthCompany>>(*text);
  if (!list) co_return std::vector<ports::AuthCompany>{};
  co_return std::move(*list);
}

namespace {
constexpr std::chrono::seconds kFreshFor{60};
// After a failed fetch, reads in this time get the stored list, if it has entries, instead of each
// asking again a server that just failed.
constexpr std::chrono::seconds kRetryAfterFailure{30};
}  // namespace

Task<void> accept_company_list(const AppState& state, const std::vector<ports::AuthCompany>& list) {
  // The outcome is kept for the last step. The check of the selection below works on the list
  // passed in, so it runs even when the vault refused to store it.
  const bool stored = co_await store_companies(*state.vault, list);
  // Only a complete list the server just gave can say the selected company is gone; an empty
  // one never does.
  if (auto selected = co_await read_active_company_id(*state.vault); selected && !list.empty()) {
    const bool listed =
        std::any_of(list.begin(), list.end(), [&](const auto& c) { return c.id == *selected; });
    if (!listed) {
      QX_WARN(kLogTarget, "selected company no longer exists on the server; clearing the selection",
              {"company_id", *selected});
      // The binding goes before the selection. If the selection were removed first and the work
      // stopped there, the next list would find nothing selected, skip this branch and leave the
      // binding behind.
      co_await drop_binding_if_company_gone(*state.vault, *selected);
      // A selection left in place is dropped by the next list that lacks it.
      if (!co_await remove_entry(*state.vault, keys::kActiveCompanyId))
        QX_WARN(kLogTarget, "the selection of a company gone from the server could not be cleared",
                {"company_id", *selected});
    }
  }
  // Reads within the pause are answered from the stored list, so an older one must not stand
  // in for what the server just said.
  if (stored) pause_company_refresh(kFreshFor);
}

Task<std::vector<ports::AuthCompany>> refresh_companies(const AppState& state) {
  auto token = co_await read_access_token(*state.vault);
  // No pause is started here, so reads made while signed out do not delay the first fetch after a
  // sign-in.
  if (!token) co_return std::vector<ports::AuthCompany>{};
  auto fetched = co_await get_user_companies_renewing(state, std::move(*token));
  if (fetched) {
    co_await accept_company_list(state, *fetched);
    co_return std::move(*fetched);
  }
  auto stored = co_await read_stored_companies(*state.vault);
  QX_WARN(kLogTarget, "could not refresh the company list; using the last known one",
          {"error", fetched.error().display()}, {"cached", stored.size()});
  pause_company_refresh(kRetryAfterFailure);
  co_return stored;
}

Task<std::vector<ports::AuthCompany>> auth_companies(const AppState& state) {
  if (company_refresh_paused()) {
    auto stored = co_await read_stored_companies(*state.vault);
    // An empty result may mean a missing or unreadable entry as well as no companies, so the
    // server is asked even during the pause.
    if (!stored.empty()) co_return stored;
  }
  co_return co_await refresh_companies(state);
}

Task<Result<std::vector<ports::AuthCompany>, AppError>> confirm_company_role(
    const AppState& state) {
  auto token = co_await read_access_token(*state.vault);
  if (!token) co_return fail(AppError::unauthenticated("QX-AUTH-EXPIRED"));
  auto fetched = co_await get_user_companies_renewing(state, std::move(*token));
  if (fetched) {
    co_await accept_company_list(state, *fetched);
    co_return std::move(*fetched);
  }
  // Only a refused session is reported as signed out; other failures, such as a lost connection,
  // get the message below. The stored list is no substitute here, because it may still show a role
  // the server has since taken away.
  if (fetched.error().kind() == ports::AuthError::Kind::Unauthenticated)
    co_return fail(AppError::unauthenticated("QX-AUTH-EXPIRED"));
  QX_WARN(kLogTarget, "could not read the company list; refusing the role check",
          {"error", fetched.error().display()});
  co_return fail(AppError::invalid_input(
      "QX-LINK-UNCONFIRMED",
      "Quorvane could not be reached to confirm your role. Check your connection and try again."));
}

Task<Result<ports::AuthCompany, AppError>> auth_create_company(const AppState& state,
                                                               ports::NewCompany input) {
  if (qx::text::is_blank(input.name))
    co_return fail(
        AppError::invalid_input("QX-COMPANY-NAME-REQUIRED", "Company name is required."));
  auto token = co_await read_access_token(*state.vault);
  if (!token) co_return fail(AppError::unauthenticated("QX-AUTH-401"));
  const auto selected = co_await read_active_company_id(*state.vault);
  // The token is not moved into the call, since the list request below needs it again.
  auto created_reply = co_await state.auth->create_company(*token, selected, std::move(input));
  if (!created_reply) co_return fail(app_error_from_auth(std::move(created_reply).error()));
  // There are two layers to test: the outer one says whether the call worked, the inner one
  // whether the reply held a company.
  if (!*created_reply)
    co_return fail(app_error_from_auth(
        ports::AuthError::decode("the created company was missing from the reply")));
  ports::AuthCompany created = std::move(**created_reply);

  // The record from the creation reply is the fallback; the list's own record replaces it only
  // when the fetched list contains the new id.
  ports::AuthCompany result = created;
  bool stored = false;
  auto list = co_await state.auth->user_companies(*token);
  if (list) {
    stored = co_await store_companies(*state.vault, *list);
    for (const auto& c : *list)
      if (c.id == created.id) {
        result = c;
        break;
      }
  } else {
    QX_WARN(kLogTarget, "could not refresh company list after create",
            {"error", list.error().display()});
    auto known = co_await read_stored_companies(*state.vault);
    // The id is looked up first so that a company already in the stored list is not added twice;
    // finding it counts as stored.
    if (std::none_of(known.begin(), known.end(),
                     [&](const auto& c) { return c.id == created.id; })) {
      known.push_back(created);
      stored = co_await store_companies(*state.vault, known);
    } else {
      stored = true;
    }
  }
  // The stored list lacks the new company: the next read asks the server.
  if (!stored) pause_company_refresh(std::chrono::seconds(0));
  co_await stop_sync_before_switch(state, created.id);
  // The company is made on the server whatever this computer keeps: the command answers it,
  // and the user can choose it from the list.
  if (!co_await set_active_company(state, created.id))
    QX_WARN(kLogTarget, "the new company could not be selected on this computer",
            {"company_id", created.id});
  co_return result;
}

}  // namespace qx::app::session
