/*
 * Runs the commands a user gives for Busy: saving a login, linking and unlinking the company open
 * in Busy, and following syncs. The commands that change something check typed input first, then
 * take the activity claim, then talk to Busy or the server, and write to the vault last, so an
 * early refusal leaves the saved settings as they were. Linking builds on the login that
 * connecting saved, and reads Busy twice to be sure the same company is still open. Status results
 * go into the shared Busy runtime together with the claim's generation. Failures come back as
 * AppError values with a stable code and a sentence for the user.
 */
#include "application/busy_sync/busy_commands.hpp"

#include <algorithm>

#include "application/busy_sync/busy_caches.hpp"
#include "application/busy_sync/busy_logins.hpp"
#include "application/busy_sync/busy_refusals.hpp"
#include "application/busy_sync/busy_settings.hpp"
#include "application/busy_sync/busy_sync_context.hpp"
#include "application/error_mappings.hpp"
#include "application/named_errors.hpp"
#include "application/tally_link/settings.hpp"
#include "common/text/ascii.hpp"
#include "common/text/time_text.hpp"
#include "common/text/white_space.hpp"
#include "telemetry/log.hpp"

namespace qx::app {
namespace {

using IK = ports::IntegrationsError::Kind;
constexpr std::string_view kLinkTarget = "qx_application::busy::link";
constexpr std::string_view kSyncTarget = "qx_application::busy::sync";
// Stands in for a missing port in message texts only; no connection is opened on it.
constexpr std::uint16_t kDefaultBusyPort = 981;

// Built from the integrations error so that a session that ended during busy_connect reads the
// same as one the server turned down.
AppError not_signed_in() {
  return app_error_from_integrations(ports::IntegrationsError::unauthenticated());
}

// Shared by the check of the local Tally binding and the check on the server, so both refuse with
// one code and one text.
AppError has_tally_error() {
  return AppError::invalid_input(
      "QX-BUSY-HAS-TALLY",
      "This company already gets its books from Tally. A company syncs from one accounting "
      "program. Unlink Tally first; its records stay in Quorvane.");
}

// Counts UTF-8 characters by skipping continuation bytes, those of the form 10xxxxxx. "é" is the
// bytes C3 A9: C3 counts, A9 does not, so the result is 1. The input is not checked for being
// valid UTF-8.
std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// A missing date and one that cannot be parsed both come back empty, so the year checks below
// treat an unreadable date as no date and do not refuse because of it.
std::optional<BusyDate> date_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return parse_busy_date_only(*text);
}

// fresh_status: the fresh status of a command about to act, remembered at once.
Task<BusyAssessment> fresh_status(const AppState& state, std::int64_t company_id,
                                  std::uint64_t generation) {
  // Both parameters taken by reference or value here are used across a suspension, so the caller
  // must keep the state alive until the task ends; the callers in this file await it at once.
  auto a = co_await assemble_busy_status(state, company_id, true);
  remember_busy_status(state.busy_runtime, company_id, a.status, generation);
  co_return a;
}

// tally_on_server: refuses when one of the company's Tally integrations carries a company.
Task<Result<void, AppError>> check_no_tally_on_server(const AppState& state,
                                                      std::int64_t company_id,
                                                      std::uint64_t generation) {
  // Anything short of a clear answer stops the link, because going on could give one company two
  // sources of books. A lost sign-in keeps its own error, so the user is told to sign in and not
  // to check the connection.
  auto unconfirmed = [&](const ports::IntegrationsError& e) -> AppError {
    if (e.kind() == IK::Unauthenticated) return app_error_from_busy_integrations(e);
    QX_WARN(kLinkTarget, "could not ask whether the company uses Tally", {"error", e.display()},
            {"company_id", company_id});
    return AppError::invalid_input(
        "QX-BUSY-TALLY-UNCONFIRMED",
        "Quorvane could not be asked whether this company already uses Tally, so nothing was "
        "linked. Check your connection and try again.");
  };
  auto items = co_await state.integrations->list_integrations(company_id);
  if (!items) co_return std::unexpected(unconfirmed(items.error()));
  for (const auto& item : *items) {
    // The type is compared without regard to ASCII case, so "Tally" and "TALLY" count as well.
    if (!text::equals_ignore_ascii_case(item.type, "tally")) continue;
    auto config = co_await state.integrations->config(item.id, company_id);
    if (!config) {
      // An integration without a configuration, or one already unlinked, carries no Tally company
      // and does not block the link. Other failures leave the question open and end in a refusal.
      if (config.error().kind() == IK::NotFound || config.error().kind() == IK::IntegrationUnlinked)
        continue;
      co_return std::unexpected(unconfirmed(config.error()));
    }
    // A Tally integration may exist with no company bound to it. Only a GUID that is present and
    // not blank counts as use of Tally, and that answer is remembered before refusing.
    if (config->tally_company_guid && !text::is_blank(*config->tally_company_guid)) {
      remember_tally_use(*state.busy_runtime, company_id, true, generation);
      co_return std::unexpected(has_tally_error());
    }
  }
  co_return Result<void, AppError>{};
}

// Links in a fixed order: check the form, claim, read Busy, rule out Tally, choose or create an
// integration, read Busy again, bind on the server, then save locally. The server is bound before
// the vault is written, so the vault never names an integration whose bind was refused. The
// strings are taken by value because they must outlive the suspensions.
Task<Result<BusyStatus, AppError>> link_steps(AppStatePtr state, std::int64_t company_id,
                                              std::string company_name,
                                              std::string financial_year_from) {
  auto& vault = *state->vault;
  auto name = validate_busy_company_name(company_name);
  if (!name) co_return std::unexpected(name.error());
  auto year = parse_financial_year_from(financial_year_from);
  if (!year) co_return std::unexpected(year.error());
  // The parsed date is written back in one format, and this text goes to both the server and the
  // vault, whatever form the user typed.
  const std::string year_text = format_busy_date(*year);
  // Claimed after the form checks, so a typing mistake does not occupy the company's activity. The
  // claim lives in this coroutine's frame until it returns.
  auto claim = claim_busy_activity(state->busy_runtime, BusyActivity::Kind::LinkChange, company_id);
  if (!claim) co_return std::unexpected(std::move(claim.error()));
  const auto generation = claim->generation();

  auto a = co_await fresh_status(*state, company_id, generation);
  // Passing this test guarantees the company, the login and its password, which are dereferenced
  // further down without another check.
  if (!busy_is_ready(a)) co_return std::unexpected(busy_not_ready_error(a.status, a.failure));
  // With two or more windows it is unclear which company would be linked. An unknown window count
  // does not refuse.
  if (a.status.open_windows && *a.status.open_windows >= 2)
    co_return std::unexpected(busy_several_open_error(*a.status.open_windows));
  // Refers into the assessment, which therefore has to stay alive and unchanged until the settings
  // are saved.
  const BusyCompanyFacts& facts = *a.status.company;
  if (auto in_year =
          check_year_against_vouchers(facts.first_voucher_date, facts.last_voucher_date, *year);
      !in_year)
    co_return std::unexpected(in_year.error());

  // The local binding is looked at first, which settles the matter without a server call when
  // Tally is linked on this computer.
  auto tally_here = co_await load_tally_binding(vault, company_id);
  if (tally_here) co_return std::unexpected(has_tally_error());
  if (auto tally = co_await check_no_tally_on_server(*state, company_id, generation); !tally)
    co_return std::unexpected(tally.error());

  auto found = co_await find_busy_integration(*state, company_id, facts.key);
  if (!found) co_return std::unexpected(found.error());
  // Turns a search into a decision, in order of preference: the integration already bound to this
  // company, then a refusal if another company is bound, then an unbound integration. An empty
  // result means that one must be created. The refusal comes before the unbound choice, so a
  // company with one foreign and one free integration is still refused.
  auto pick = [&](const BusyIntegrationSearch& s)
      -> std::optional<
          Result<std::pair<std::int64_t, std::optional<ports::BusyConfig>>, AppError>> {
    if (s.match) return std::pair{s.match->integration_id, s.match};
    if (s.other_company)
      return std::unexpected(busy_company_mismatch_error(s.other_company.value_or("")));
    if (s.free) return std::pair{*s.free, std::optional<ports::BusyConfig>{}};
    return std::nullopt;
  };
  auto chosen = pick(*found);
  if (!chosen) {
    auto made =
        co_await state->busy_ingest->create_integration(busy_integration_name(*name), company_id);
    if (made) {
      // A new integration has no configuration yet, so the later steps treat it as a first link.
      chosen = std::pair{*made, std::optional<ports::BusyConfig>{}};
    } else if (made.error().kind() == IK::Conflict &&
               busy_conflict_busy_code(made.error()) != "QX-BUSY-HAS-TALLY") {
      // A conflict not caused by Tally suggests that an integration exists which the first search
      // did not show. The search is repeated once and decided by the same rules; if it still
      // yields nothing, the user is asked to try again.
      auto again = co_await find_busy_integration(*state, company_id, facts.key);
      if (!again) co_return std::unexpected(again.error());
      chosen = pick(*again);
      if (!chosen)
        co_return std::unexpected(AppError::invalid_input(
            "QX-INT-409",
            "A Busy link already exists for this company but could not be read. Try again in a "
            "moment."));
    } else {
      co_return std::unexpected(app_error_from_busy_integrations(made.error()));
    }
  }
  // There are two layers here: the optional is filled by now, but the result inside it may still
  // be the company mismatch refusal.
  if (!*chosen) co_return std::unexpected(chosen->error());
  const std::int64_t integration_id = (*chosen)->first;
  // Filled only when the integration was already bound to this company key. It decides below
  // whether the earlier name, start of books and last sync are kept.
  const std::optional<ports::BusyConfig> reused = (*chosen)->second;
  if (reused) {
    // A reused link cannot be moved back in time: with books from 1 April 2024, the year from 1
    // April 2023 is refused, while 1 April 2024 or 2025 passes.
    if (auto earlier = check_not_before_books_from(reused->books_from, *year); !earlier)
      co_return std::unexpected(earlier.error());
  }

  const ports::BusyLogin login{a.login->port, a.login->user, *a.login->password,
                               state->busy->host()};
  // Several server calls have passed since the status was read, and the user may have opened
  // another company in Busy meanwhile. The key is read again just before the bind, so that the
  // typed name and year are not bound to the wrong books. An integration created above stays
  // unbound on refusal, and a later attempt can take it as a free one.
  auto again = co_await busy_query(*state->busy, login, std::string(kBusyGroupsQuery));
  if (!again)
    co_return std::unexpected(
        busy_not_ready_text(busy_state_from_error(again.error()).first, a.login->port));
  if (busy_company_key_from_rows(*again) != facts.key)
    co_return std::unexpected(AppError::invalid_input(
        "QX-BUSY-MISMATCH",
        "The company open in Busy changed while it was being linked, so nothing was linked. "
        "Check which company is open in Busy and link again."));

  ports::BusyBindRequest bind_request{facts.key, *name, year_text};
  auto bound =
      co_await state->busy_ingest->bind(integration_id, company_id, std::move(bind_request));
  if (!bound) co_return std::unexpected(app_error_from_busy_integrations(bound.error()));

  auto old = co_await load_busy_link(vault, company_id);
  // When the company moves to a different integration, what was kept for the old one must go
  // before the new settings are written. Linking again to the same integration keeps it.
  if (old && old->integration_id != integration_id) {
    co_await forget_busy_link_memory(vault, *state->busy_sync_store, company_id,
                                     old->integration_id);
  }

  // A reused integration keeps the name the server already holds, unless that is blank; the newly
  // typed name is then used.
  std::string stored_name = *name;
  if (reused && reused->busy_company_name && !text::is_blank(*reused->busy_company_name))
    stored_name = *reused->busy_company_name;
  // integration_id goes last: a link stopped half-way leaves no readable link.
  const std::optional<std::string> books_from =
      reused && reused->books_from ? reused->books_from : std::optional(year_text);
  // Carried over from a reused integration. For a first link it is empty, which clears a value
  // left by an earlier link.
  const std::optional<std::string> last_sync = reused ? reused->last_sync_at : std::nullopt;
  // Each write runs only if the one before it succeeded, so the first failure skips all the rest,
  // including the integration_id.
  bool saved = co_await write_busy_company_setting(vault, company_id, "company_key", facts.key);
  if (saved)
    saved = co_await write_busy_company_setting(vault, company_id, "company_name", stored_name);
  if (saved) saved = co_await write_busy_company_setting(vault, company_id, "year_from", year_text);
  if (saved)
    saved = co_await set_or_clear_busy_setting(vault, company_id, "books_from", books_from);
  if (saved)
    saved = co_await set_or_clear_busy_setting(vault, company_id, "last_sync_at", last_sync);
  if (saved)
    saved = co_await write_busy_company_setting(vault, company_id, "integration_id",
                                                std::to_string(integration_id));
  if (!saved) co_return std::unexpected(busy_save_failed_error());

  // What was remembered about the company predates the link, so it is dropped before the status is
  // read anew and returned.
  forget_busy_company(*state->busy_runtime, company_id);
  QX_INFO("qx_telemetry", "Busy linked", {"event", "busy_linked"}, {"company_id", company_id},
          {"integration_id", integration_id});
  auto after = co_await fresh_status(*state, company_id, generation);
  co_return after.status;
}

// Deletes on the server first and forgets locally second. If the deletion fails, the local link
// stays and still holds the id needed to try again.
Task<Result<void, AppError>> unlink_steps(AppStatePtr state, std::int64_t company_id) {
  auto claim = claim_busy_activity(state->busy_runtime, BusyActivity::Kind::LinkChange, company_id);
  if (!claim) co_return std::unexpected(std::move(claim.error()));
  auto link = co_await load_busy_link(*state->vault, company_id);
  // With no link there is nothing to undo, so unlinking twice succeeds.
  if (!link) co_return Result<void, AppError>{};
  auto deleted = co_await state->busy_ingest->delete_integration(link->integration_id, company_id,
                                                                 "Unlinked from the desktop app");
  if (!deleted) {
    const auto kind = deleted.error().kind();
    // These three kinds mean that the integration is gone or out of reach for this company, so a
    // retry could not delete it. The local link is then forgotten as if the deletion had worked;
    // any other failure keeps it.
    if (kind != IK::NotFound && kind != IK::CompanyNotAccessible && kind != IK::IntegrationUnlinked)
      co_return std::unexpected(app_error_from_busy_integrations(deleted.error()));
    QX_WARN(kLinkTarget, "the Busy link was not on this server; forgetting it here",
            {"company_id", company_id}, {"integration_id", link->integration_id});
  }
  // Unlinked on the server but still here: answered, and a second unlink finishes it.
  if (!co_await forget_busy_link(*state->vault, *state->busy_sync_store, *state->busy_runtime,
                                 company_id, link->integration_id))
    co_return std::unexpected(busy_save_failed_error());
  QX_INFO("qx_telemetry", "Busy unlinked", {"event", "busy_unlinked"}, {"company_id", company_id},
          {"integration_id", link->integration_id});
  co_return Result<void, AppError>{};
}

}  // namespace

Task<Result<std::int64_t, AppError>> busy_company(ports::CredentialVault& vault) {
  auto id = co_await viewed_company_id(vault);
  if (!id) co_return std::unexpected(busy_no_active_company_error());
  co_return *id;
}

// Returns the trimmed name, which is the one to use from here on. The limit counts characters and
// not bytes: 200 accented letters pass although they take 400 bytes in UTF-8, and a 201st is
// refused.
Result<std::string, AppError> validate_busy_company_name(std::string_view name) {
  const std::string trimmed(text::trim(name));
  if (trimmed.empty())
    return std::unexpected(
        AppError::invalid_input("QX-BUSY-NAME", "Enter the company's name as it is in Busy."));
  if (char_count(trimmed) > 200)
    return std::unexpected(AppError::invalid_input(
        "QX-BUSY-NAME", "Enter a shorter company name (up to 200 characters)."));
  return trimmed;
}

// Accepts the first day of any month, since not every financial year starts in April: 1 January
// and 1 April pass, 2 April does not.
Result<BusyDate, AppError> parse_financial_year_from(std::string_view text) {
  auto d = parse_busy_date_only(text);
  if (!d)
    return std::unexpected(AppError::invalid_input(
        "QX-BUSY-YEAR", "Enter the first day of the financial year that is open in Busy."));
  if (d->day() != std::chrono::day{1})
    return std::unexpected(AppError::invalid_input(
        "QX-BUSY-YEAR",
        "A financial year starts on the first day of a month. Enter the first day of the year "
        "that is open in Busy."));
  return *d;
}

// Tests the first and last voucher dates separately; one of them outside the year is enough to
// refuse. With no readable date, as in a company without vouchers, the year is accepted.
Result<void, AppError> check_year_against_vouchers(const std::optional<std::string>& first,
                                                   const std::optional<std::string>& last,
                                                   BusyDate year_from) {
  const auto f = date_of(first), l = date_of(last);
  const bool outside =
      (f && !in_financial_year(*f, year_from)) || (l && !in_financial_year(*l, year_from));
  if (!outside) return {};
  std::string dates = "of other dates";
  // Two different dates are shown as a range; a single known date, or two equal ones, as one date.
  if (f && l && *f != *l)
    dates = "from " + display_busy_date(*f) + " to " + display_busy_date(*l);
  else if (f || l)
    dates = "of " + display_busy_date(f ? *f : *l);
  // The last day of the year is the day before the next one starts: for a year from 1 April 2024
  // that is 31 March 2025. The detour through sys_days is needed because a calendar date has no
  // day arithmetic.
  const BusyDate end{std::chrono::sys_days(year_after(year_from)) - std::chrono::days{1}};
  return std::unexpected(AppError::invalid_input_with(
      "QX-BUSY-YEAR", "Busy holds vouchers dated " + dates +
                          ", which is outside the financial year " + display_busy_date(year_from) +
                          " to " + display_busy_date(end) +
                          ". Open that year in Busy, or enter the first day of the year that is "
                          "open."));
}

// Without a readable start of books there is nothing to compare with, so the year is accepted. The
// start itself is allowed, only earlier dates are refused.
Result<void, AppError> check_not_before_books_from(const std::optional<std::string>& books_from,
                                                   BusyDate year_from) {
  auto from = date_of(books_from);
  if (!from || std::chrono::sys_days(year_from) >= std::chrono::sys_days(*from)) return {};
  return std::unexpected(AppError::invalid_input_with(
      "QX-BUSY-EARLIER-YEAR", "This link starts from F.Y. " + financial_year_label(*from) +
                                  ". Earlier years cannot be added to it."));
}

// Replaces every character other than ASCII letters, digits, spaces, hyphens and underscores with
// a space, then joins the words with single spaces. "A.B. & Sons" becomes "Busy A B Sons". Each
// byte of a non-ASCII letter turns into a space, so a name written wholly in another script gives
// just "Busy".
std::string busy_integration_name(std::string_view company_name) {
  std::string kept;
  for (char c : company_name) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == ' ' || c == '-' || c == '_';
    kept += keep ? c : ' ';
  }
  std::string words;
  std::size_t i = 0;
  while (i < kept.size()) {
    while (i < kept.size() && kept[i] == ' ') ++i;
    std::size_t j = i;
    while (j < kept.size() && kept[j] != ' ') ++j;
    // Runs of spaces, also at either end, produce empty words, which are left out here.
    if (j > i) words += (words.empty() ? "" : " ") + kept.substr(i, j - i);
    i = j;
  }
  return words.empty() ? "Busy" : "Busy " + words;
}

AppError busy_not_ready_text(BusyState state, std::optional<std::uint16_t> port) {
  const std::uint16_t p = port.value_or(kDefaultBusyPort);
  switch (state) {
    case BusyState::NotReachable:
      return AppError::invalid_input_with("QX-BUSY-NOT-READY",
                                          busy_error_text(ports::BusyError::not_reachable(), p));
    case BusyState::NotBusy:
      return AppError::invalid_input_with("QX-BUSY-NOT-READY",
                                          busy_error_text(ports::BusyError::not_busy(), p));
    case BusyState::DialogOpen:
      return AppError::invalid_input_with("QX-BUSY-NOT-READY",
                                          busy_error_text(ports::BusyError::not_found(), p));
    case BusyState::NoCompany:
      return AppError::invalid_input_with("QX-BUSY-NOT-READY",
                                          busy_error_text(ports::BusyError::no_company(), p));
    case BusyState::BadLogin:
      return AppError::invalid_input(
          "QX-BUSY-NOT-READY",
          "Busy no longer accepts the saved user name and password. Enter your Busy login again.");
    // Reached when the state is ready but busy_is_ready still said no, for example because the
    // company is unknown or no password is saved.
    case BusyState::Ready:
      return AppError::invalid_input(
          "QX-BUSY-NOT-READY", "Busy is not ready. Open Busy with your company, then try again.");
    // Leaves the switch for the set-up text below it. There is no default case, so a compiler that
    // warns about unhandled enumerators can point out a newly added state.
    case BusyState::NotSetUp:
      break;
  }
  return AppError::invalid_input(
      "QX-BUSY-NOT-READY",
      "Busy is not set up on this computer yet. Enter Busy's port, user name and password "
      "first.");
}

// Tries the most exact explanation first: the reason the read failed, then a running Busy that
// does not answer on its port, then the general text for the state.
AppError busy_not_ready_error(const BusyStatus& s, const std::optional<ports::BusyError>& failure) {
  using K = ports::BusyError::Kind;
  std::optional<std::uint16_t> port;
  if (s.settings) port = s.settings->port;
  if (s.state == BusyState::NotReachable && failure && failure->kind() != K::NotReachable) {
    std::string text = busy_error_text(*failure, port.value_or(kDefaultBusyPort));
    // Two kinds get an addition: an unreadable answer shows the failure's text in brackets, and a
    // timeout adds the status detail when there is one.
    if (failure->kind() == K::Unreadable && !failure->text().empty())
      text += " (" + failure->text() + ")";
    else if (failure->kind() == K::Timeout && s.detail)
      text += " " + *s.detail;
    return AppError::invalid_input_with("QX-BUSY-NOT-READY", std::move(text));
  }
  // Needs a running program, a saved port and no detail. If it is not established that Busy runs,
  // the general text applies.
  if (s.state == BusyState::NotReachable && !s.detail && s.program_running == true && port)
    return AppError::invalid_input_with(
        "QX-BUSY-NOT-READY",
        "Busy is open, but it is not answering on port " + std::to_string(*port) +
            ". If another Busy window was open when this one started, it could not take the "
            "port: close all Busy windows, then open Busy again with your company. If not, the "
            "listening port may be switched off in Busy.");
  return busy_not_ready_text(s.state, port);
}

// link_steps relies on this before it dereferences the company, the login and the password, so
// dropping a condition here would make those accesses invalid.
bool busy_is_ready(const BusyAssessment& a) {
  return a.status.state == BusyState::Ready && a.status.company && a.login && a.login->password;
}

// Sorts the integrations into three slots and keeps the first found for each. It goes through the
// whole list, since a match may come after a free or foreign one. The state and key are held by
// reference, so both must outlive the task.
Task<Result<BusyIntegrationSearch, AppError>> find_busy_integration(const AppState& state,
                                                                    std::int64_t company_id,
                                                                    const std::string& key) {
  auto ids = co_await state.busy_ingest->list_integrations(company_id);
  if (!ids) co_return std::unexpected(app_error_from_busy_integrations(ids.error()));
  BusyIntegrationSearch out;
  for (auto id : *ids) {
    auto config = co_await state.busy_ingest->config(id, company_id);
    if (!config) {
      if (config.error().kind() == IK::IntegrationUnlinked) continue;
      // An integration with no configuration is unbound and can be used. Any other error ends the
      // search, because skipping it might hide the match and lead to a second integration for the
      // same company.
      if (config.error().kind() != IK::NotFound)
        co_return std::unexpected(app_error_from_busy_integrations(config.error()));
      if (!out.free) out.free = id;
      continue;
    }
    const auto& bound = config->busy_company_key;
    if (bound && *bound == key) {
      if (!out.match) {
        out.match = *config;
        // The id from the list is set on the copy, so the caller gets the id that this
        // configuration was asked for with.
        out.match->integration_id = id;
      }
    } else if (!bound || bound->empty()) {
      if (!out.free) out.free = id;
    } else if (!out.other_company) {
      // A foreign company without a name is stored as an empty string. The slot is still filled,
      // so the link is refused all the same.
      out.other_company = config->busy_company_name.value_or("");
    }
  }
  co_return out;
}

Task<Result<BusyStatus, AppError>> busy_status_command(AppStatePtr state, bool recheck) {
  auto company = co_await busy_company(*state->vault);
  if (!company) co_return std::unexpected(company.error());
  // A recheck drops the remembered login refusal before the status is worked out; a plain status
  // request leaves it in place.
  if (recheck) forget_refused_busy_login(*state->busy_runtime, *company);
  co_return co_await busy_status_for_company(state, *company);
}

Task<ports::BusyDetection> busy_detect_command(AppStatePtr state) {
  auto found = co_await busy_detect(*state->busy);
  // Detection belongs to no company, so the result is remembered without a company id.
  remember_busy_detection(state->busy_runtime, std::nullopt, found);
  co_return found;
}

// Tests the login against Busy before saving it, and saves it only while the claim is still
// current. A missing password means the saved one is kept; an empty string counts as a given
// password and is tried as it is.
Task<Result<BusyStatus, AppError>> busy_connect(AppStatePtr state, std::int64_t port,
                                                std::string user,
                                                std::optional<std::string> password) {
  auto& vault = *state->vault;
  auto company = co_await busy_company(vault);
  if (!company) co_return std::unexpected(company.error());
  const std::int64_t id = *company;
  // Checked while the port is still 64 bits wide. After the cast to 16 bits, 65537 would have
  // become 1 and passed.
  if (port < 1 || port > 65535)
    co_return std::unexpected(AppError::invalid_input(
        "QX-BUSY-PORT",
        "Enter Busy's listening port, a number from 1 to 65535. It is shown at the bottom of "
        "Busy's window."));
  const auto p = static_cast<std::uint16_t>(port);
  const std::string trimmed(text::trim(user));
  if (trimmed.empty())
    co_return std::unexpected(
        AppError::invalid_input("QX-BUSY-USER", "Enter your Busy user name."));
  auto claim = claim_busy_activity(state->busy_runtime, BusyActivity::Kind::LinkChange, id);
  if (!claim) co_return std::unexpected(std::move(claim.error()));
  // A new attempt starts without the earlier refusal, even when the user name and password are the
  // same.
  forget_refused_busy_login(*state->busy_runtime, id);
  if (!password) {
    auto saved = co_await load_busy_login(vault, id);
    if (saved) password = std::move(saved->password);
  }
  if (!password)
    co_return std::unexpected(
        AppError::invalid_input("QX-BUSY-PASSWORD", "Enter your Busy password."));

  // The port is probed without a login first, so a wrong port is reported as such before the user
  // name and password are tried.
  if (auto probed = co_await busy_probe(*state->busy, p); !probed)
    co_return std::unexpected(busy_error_to_app_error(probed.error(), p));
  bool unchecked = false;
  ports::BusyLogin trial{p, trimmed, *password, state->busy->host()};
  auto checked = co_await busy_query(*state->busy, std::move(trial), std::string(kBusyGroupsQuery));
  if (!checked) {
    // Busy cannot check a login while no company is open. That one failure is let through and the
    // login saved unchecked; all others refuse and save nothing.
    if (checked.error().kind() != ports::BusyError::Kind::NoCompany)
      co_return std::unexpected(busy_error_to_app_error(checked.error(), p));
    unchecked = true;
  }
  // The calls to Busy take time, and the claim may have lapsed meanwhile. Saving now would leave a
  // login behind for a session that has ended.
  if (!claim->current()) co_return std::unexpected(not_signed_in());

  const bool saved = co_await save_busy_login(vault, id, p, trimmed, *password);
  // The claim can also lapse during the save itself, so it is tested again and the login just
  // written is removed. This comes before the test of the save result, because even then the right
  // answer is that nobody is signed in.
  if (!claim->current()) {
    co_await forget_busy_login(vault, id);
    co_return std::unexpected(not_signed_in());
  }
  if (!saved) co_return std::unexpected(busy_save_failed_error());
  forget_busy_company(*state->busy_runtime, id);
  auto a = co_await assemble_busy_status(*state, id, true);
  // Applies only if Busy still has no company open. If one was opened in between, the fresh status
  // has already dealt with the login and keeps its own detail.
  if (unchecked && a.status.state == BusyState::NoCompany)
    a.status.detail =
        "Busy answered, but no company is open in it, so the user name and password could not "
        "be checked yet. Open your company in Busy.";
  // Remembered after the detail is set, so the stored status carries the same sentence as the
  // returned one. That is why fresh_status is not used here.
  remember_busy_status(state->busy_runtime, id, a.status, claim->generation());
  co_return a.status;
}

Task<Result<void, AppError>> busy_forget(AppStatePtr state) {
  auto company = co_await busy_company(*state->vault);
  if (!company) co_return std::unexpected(company.error());
  auto claim = claim_busy_activity(state->busy_runtime, BusyActivity::Kind::LinkChange, *company);
  if (!claim) co_return std::unexpected(std::move(claim.error()));
  const bool forgot = co_await forget_busy_login(*state->vault, *company);
  // The remembered state is dropped even if the vault could not be cleared; the failure is
  // reported afterwards.
  forget_busy_company(*state->busy_runtime, *company);
  if (!forgot) co_return std::unexpected(busy_save_failed_error());
  co_return Result<void, AppError>{};
}

Task<Result<void, AppError>> busy_unlink(AppStatePtr state) {
  auto company = co_await busy_company(*state->vault);
  if (!company) co_return std::unexpected(company.error());
  // The steps return from many places; wrapping them here logs each refusal once, with its code,
  // and passes the result on unchanged.
  auto done = co_await unlink_steps(state, *company);
  if (!done)
    QX_INFO("qx_telemetry", "Busy unlink refused", {"event", "busy_unlink_refused"},
            {"code", std::string(done.error().code())}, {"company_id", *company});
  co_return done;
}

Task<Result<BusyStatus, AppError>> busy_link(AppStatePtr state, std::string company_name,
                                             std::string financial_year_from) {
  auto company = co_await busy_company(*state->vault);
  if (!company) co_return std::unexpected(company.error());
  auto linked =
      co_await link_steps(state, *company, std::move(company_name), std::move(financial_year_from));
  if (!linked)
    QX_INFO("qx_telemetry", "Busy link refused", {"event", "busy_link_refused"},
            {"code", std::string(linked.error().code())}, {"company_id", *company});
  co_return linked;
}

// Only asks for the stop and does not wait for it, so success does not mean that the sync has
// ended.
Task<Result<void, AppError>> busy_sync_cancel(AppStatePtr state) {
  auto company = co_await busy_company(*state->vault);
  if (!company) co_return std::unexpected(company.error());
  request_busy_sync_cancel(*state->busy_runtime, *company);
  co_return Result<void, AppError>{};
}

Task<Result<std::optional<BusySyncSnapshot>, AppError>> busy_sync_status(AppStatePtr state) {
  auto company = co_await busy_company(*state->vault);
  if (!company) co_return std::unexpected(company.error());
  co_return busy_sync_snapshot_of(*state->busy_runtime, *company);
}

Task<Result<std::vector<ports::BusySyncRunRecord>, AppError>> busy_sync_history(
    AppStatePtr state, std::optional<std::uint32_t> limit, std::optional<std::string> before) {
  auto company = co_await busy_company(*state->vault);
  if (!company) co_return std::unexpected(company.error());
  std::optional<ports::UtcTime> cursor;
  // A blank cursor means the first page. One that cannot be read is refused, since falling back to
  // the first page would repeat rows in the list.
  if (before && !text::is_blank(*before)) {
    cursor = text::parse_rfc3339(text::trim(*before));
    if (!cursor)
      co_return std::unexpected(AppError::invalid_input(
          "QX-BUSY-HISTORY-CURSOR",
          "That page of the sync history could not be found. Reload the list."));
  }
  // No limit or 0 gives 25, 10 gives 10 and 400 gives 100. The size is thus at least 1, which the
  // access to the last kept row below depends on.
  const std::size_t size = !limit || *limit == 0 ? 25 : std::min<std::size_t>(*limit, 100);
  const std::string origin = co_await read_api_origin(*state->vault);
  std::vector<ports::BusySyncRunRecord> page;
  // The running sync is added only without a cursor; otherwise it would show up again on each
  // later page.
  if (!cursor)
    if (auto running = running_busy_sync_row(*state->busy_runtime, *company))
      page.push_back(std::move(*running));
  auto stored = co_await state->busy_sync_store->run_history_page(*company, origin, cursor, size);
  // A failed read is logged but not returned as an error: the caller gets the running sync alone,
  // or an empty page.
  if (!stored) {
    QX_ERROR(kSyncTarget, "could not read the Busy sync history",
             {"error", stored.error().display()});
  } else {
    for (auto& run : *stored) page.push_back(std::move(run));
  }
  // Cut to the page size, but never between runs that share the start of the last row kept:
  // the next page is asked for by that start and would skip them.
  if (page.size() > size) {
    // With a size of 25, a running sync and 25 stored runs make 26 rows. The last is cut, unless
    // it started at the same moment as row 25; then both stay. This counts on rows with equal
    // starts standing next to each other.
    const auto edge = page[size - 1].started_at;
    std::size_t keep = size;
    while (keep < page.size() && page[keep].started_at == edge) ++keep;
    page.resize(keep);
  }
  co_return page;
}

// Missing values are written as null and not left out, so a reader finds the same keys in every
// run, finished or not.
Json serialize_busy_sync_run(const ports::BusySyncRunRecord& r) {
  auto opt = [](const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); };
  return Json{
      {"session_id", r.session_id},
      {"state", r.state},
      {"full", r.full},
      {"started_at", busy_timestamp_text(r.started_at)},
      {"finished_at", r.finished_at ? Json(busy_timestamp_text(*r.finished_at)) : Json(nullptr)},
      {"company_name", opt(r.company_name)},
      {"financial_year_from", opt(r.financial_year_from)},
      {"started_by", opt(r.started_by)},
      {"totals", Json{{"read", r.read},
                      {"sent", r.sent},
                      {"created", r.created},
                      {"updated", r.updated},
                      {"deleted", r.deleted},
                      {"skipped", r.skipped},
                      {"failed", r.failed}}},
      {"message", opt(r.message)}};
}

}  // namespace qx::app
