/*
 * Ties a cloud company to the file open in Tally in two stages. link_tally_company checks the
 * request and changes the service's records; tally_link_change then brings this computer's vault
 * in line, sends the link events and answers the new status. A LinkChangeGuard is taken before the
 * first change on the service and travels inside LinkOutcome, so the push lock is still held while
 * the vault is rewritten. Deletions on the service are not undone when a later step fails, so the
 * checks come before them. The old link is forgotten before the new keys are written, because both
 * use the same company's vault entries.
 */
#include "application/tally_link/link_change.hpp"

#include <algorithm>

#include "application/error_mappings.hpp"
#include "application/named_errors.hpp"
#include "application/push/push_vault.hpp"
#include "application/tally_link/account_view.hpp"
#include "application/tally_link/file_holders.hpp"
#include "application/tally_link/gate.hpp"
#include "application/tally_link/link_events.hpp"
#include "application/tally_link/link_status.hpp"
#include "application/tally_link/push_run.hpp"
#include "application/tally_link/push_state_view.hpp"
#include "application/uploads/posting_state.hpp"
#include "ports/naming_rules.hpp"
#include "ports/text_helpers.hpp"
#include "telemetry/log.hpp"

namespace qx::app {
namespace {

constexpr std::string_view kTarget = "qx_application::tally_link";

// The link change's refusal sentences; "{}" is filled in the order of appearance.
constexpr std::string_view kSignIn = "Sign in again to link Tally.";
constexpr std::string_view kForbidden = "You don't have access to that company.";
constexpr std::string_view kNotManager = "Only an owner or admin can change the Tally link.";
constexpr std::string_view kBusy =
    "A sync or a post to Tally is running. Wait for it to finish (or stop it), then change the "
    "link.";
constexpr std::string_view kNoCompany =
    "No company is open in Tally. Open the company you want to link.";
constexpr std::string_view kNoGuid =
    "Tally did not identify this company, so it cannot be linked safely.";
constexpr std::string_view kOpenChanged =
    "Tally now has {} open, not the company you confirmed. Check which company is open in Tally "
    "and "
    "confirm again.";
constexpr std::string_view kHasBusy =
    "{} already gets its books from Busy. A company syncs from one accounting program. Unlink Busy "
    "first; its records stay in Quorvane.";
// Takes four values: the file, its holder twice, then the target company.
constexpr std::string_view kFileLinkedNamed =
    "{} in Tally is already linked to {}. Switch to {} to work there, or move the link to {}.";
constexpr std::string_view kFileLinkedOther =
    "{} in Tally is already linked to another Quorvane company. Ask its owner or admin to unlink "
    "it "
    "first.";
constexpr std::string_view kMoveReason =
    "Say why the link is moving: the reason is kept with the record of the move.";
constexpr std::string_view kMoveNotAllowed =
    "Only an owner or admin of both companies can move a Tally link.";
// Takes three values: the target company, then the occupant twice.
constexpr std::string_view kOccupied =
    "{} is already linked to {} in Tally, maybe on another computer. Replacing that link stops {} "
    "syncing and posting for everyone.";
constexpr std::string_view kCreateConflict =
    "A Tally integration already exists for this company but could not be loaded. Please retry.";

// tally_no_guid_error: the open company's GUID, or the refusal to link a company Tally did not
// identify.
Result<std::string, AppError> tally_no_guid_error(const std::optional<std::string>& guid) {
  if (!guid) return fail(AppError::invalid_input("QX-TALLY-NO-GUID", kNoGuid));
  return *guid;
}

// Works in one pass over the sentence, so a "{}" inside an inserted company name is left alone.
// Missing values leave their "{}" in the text, and surplus values are ignored: "{} and {}" with
// the single value "A" gives "A and {}".
std::string fill(std::string_view sentence, std::initializer_list<std::string_view> values) {
  std::string out;
  auto it = values.begin();
  for (std::size_t i = 0; i < sentence.size(); ++i) {
    if (sentence[i] == '{' && i + 1 < sentence.size() && sentence[i + 1] == '}' &&
        it != values.end()) {
      out += *it++;
      // Moves onto the closing brace; the loop's own step then passes it.
      ++i;
    } else {
      out += sentence[i];
    }
  }
  return out;
}

// Accepts null, so the result of find_company can be handed over without a test.
std::string display_name(const ports::AuthCompany* company) {
  return company && company->name ? *company->name : std::string("This company");
}

// SameFile: an integration of the company already carries this GUID. Unbound: one carries no GUID
// yet and can be bound as it is. None: neither was found, and the links to different files are in
// `others`.
enum class MatchKind { SameFile, Unbound, None };

struct OtherLink {
  std::optional<std::string> tally_company_name;
  std::optional<std::string> tally_company_guid;
  std::int64_t integration_id = 0;
};

// `integration_id` has meaning only for SameFile and Unbound. The search ends as soon as one of
// these is found, so for them `others` holds just the links passed on the way; callers use it only
// with None.
struct IntegrationMatch {
  MatchKind kind = MatchKind::None;
  std::int64_t integration_id = 0;
  std::vector<OtherLink> others;
};

// Describes an integration already deleted on the service. The names and GUID are kept because the
// unlink event is sent later, when the record can no longer be asked for them.
struct DisplacedLink {
  std::int64_t company_id = 0;
  std::int64_t integration_id = 0;
  std::optional<std::string> tally_company_name;
  std::optional<std::string> tally_company_guid;
};

struct LinkOutcome {
  std::string tally_company_name;
  std::string tally_company_guid;
  std::int64_t integration_id = 0;
  // Held here so that the push lock outlasts link_tally_company and covers the vault writes of
  // tally_link_change.
  LinkChangeGuard guard;
  std::vector<DisplacedLink> moved;
  std::vector<DisplacedLink> replaced;
  std::string replace_reason;
};

// Asks for the settings of each listed integration in turn and stops at the first that is bound to
// this GUID or to no file. It changes nothing, so it can be run again after a conflict.
Task<Result<IntegrationMatch, AppError>> find_company_integration(const AppState& state,
                                                                  std::int64_t company_id,
                                                                  const std::string& guid) {
  auto listed = co_await state.integrations->list_integrations(company_id);
  if (!listed) co_return fail(app_error_from_integrations(std::move(listed).error()));
  IntegrationMatch match;
  for (const auto& item : *listed) {
    auto cfg = co_await state.integrations->config(item.id, company_id);
    if (!cfg) {
      // The integration was listed a moment ago, so NotFound for its settings is read as a record
      // that was made but not bound yet.
      if (cfg.error().kind() == ports::IntegrationsError::Kind::NotFound) {
        match.kind = MatchKind::Unbound;
        match.integration_id = item.id;
        co_return match;
      }
      continue;
    }
    if (cfg->tally_company_guid == guid) {
      match.kind = MatchKind::SameFile;
      match.integration_id = item.id;
      co_return match;
    }
    // An empty GUID counts the same as none.
    if (!cfg->tally_company_guid || cfg->tally_company_guid->empty()) {
      match.kind = MatchKind::Unbound;
      match.integration_id = item.id;
      co_return match;
    }
    match.others.push_back({cfg->tally_company_name, cfg->tally_company_guid, item.id});
  }
  co_return match;
}

// Busy: a company takes its books from one accounting program.
Task<Result<Done, AppError>> check_no_busy_link(const AppState& state, std::int64_t target,
                                                const std::string& target_name) {
  const auto refuse = [&] {
    return AppError::invalid_input_with("QX-TALLY-HAS-BUSY", fill(kHasBusy, {target_name}));
  };
  // The vault is asked first: a Busy link made on this computer refuses the change without a
  // service call.
  auto busy_entry = co_await state.vault->get("busy." + std::to_string(target) + ".integration_id");
  if (busy_entry) co_return fail(refuse());
  auto listed = co_await state.busy_ingest->list_integrations(target);
  // Not knowing refuses the link: a failed call is not read as "no Busy here", as that could leave
  // the company with two sources for its books.
  if (!listed) {
    QX_WARN(kTarget, "could not ask whether the company uses Busy",
            {"error", listed.error().display()}, {"company_id", target});
    co_return fail(app_error_from_integrations(std::move(listed).error()));
  }
  for (std::int64_t id : *listed) {
    auto cfg = co_await state.busy_ingest->config(id, target);
    if (!cfg) {
      const auto kind = cfg.error().kind();
      // An integration that went away after it was listed, or was unlinked, no longer supplies
      // books, so the next one is looked at. Other failures end the check.
      if (kind == ports::IntegrationsError::Kind::NotFound ||
          kind == ports::IntegrationsError::Kind::IntegrationUnlinked)
        continue;
      QX_WARN(kTarget, "could not ask whether the company uses Busy",
              {"error", cfg.error().display()}, {"company_id", target});
      co_return fail(app_error_from_integrations(std::move(cfg).error()));
    }
    // A Busy integration whose company key is missing or blank has not been tied to a Busy company
    // and does not stand in the way.
    if (cfg->busy_company_key && !ports::is_blank(*cfg->busy_company_key)) co_return fail(refuse());
  }
  co_return Done{};
}

// The numbered steps run from checks that change nothing to calls that do: the first deletion
// comes in step 6 for a move and in step 7 for a replace. `open` was read by the caller, so all
// the steps judge the same Tally company even if the user opens another one meanwhile.
Task<Result<LinkOutcome, AppError>> link_tally_company(
    const AppState& state, const std::vector<ports::AuthCompany>& companies,
    const BindingFields& active,
    const Result<std::optional<ports::TallyCompanyRef>, ports::TallyError>& open,
    const LinkChangeArgs& args, const std::optional<std::string>& reason) {
  const std::int64_t target = args.qx_company_id;
  // 1. Role: a member may only re-confirm a link the target already has to this file.
  bool manager = true;
  if (auto role = check_link_role(companies, target); !role) {
    // Only the refusal for lack of a manager role is put off, because whether a member may go on
    // depends on the match found in step 7. A missing sign-in or a company outside the user's list
    // ends the change here.
    if (role.error().code() != "QX-LINK-NOT-ALLOWED") co_return fail(std::move(role).error());
    manager = false;
  }
  const std::string target_name = display_name(find_company(companies, target));

  // 2. Guard.
  QX_CO_TRY(LinkChangeGuard guard, co_await ensure_no_sync_running(state, target, active));

  // 3. Tally.
  if (!open) co_return fail(app_error_from_tally(open.error()));
  if (!*open) co_return fail(AppError::invalid_input("QX-TALLY-NO-COMPANY", kNoCompany));
  const ports::TallyCompanyRef& company = **open;
  QX_CO_TRY(const std::string guid, tally_no_guid_error(company.guid));
  // The user confirmed one particular file. If another has been opened since, going on would link
  // a company nobody agreed to, so the GUID confirmed on screen must equal the one Tally reports
  // now.
  if (ports::trim(args.expected_tally_guid) != guid)
    co_return fail(
        AppError::invalid_input_with("QX-TALLY-OPEN-CHANGED", fill(kOpenChanged, {company.name})));

  // 4. The reason recorded for the integrations a replace deletes.
  const std::string replace_reason = reason.value_or("Replaced by a link to " + company.name);

  // 5. Busy.
  QX_CO_TRY(Done no_busy, co_await check_no_busy_link(state, target, target_name));
  (void)no_busy;

  // 6. Other holders of the file. A move takes it from each of them before the target's link is
  // made: those deleted before a failure stay deleted (and forgotten here), so that the move
  // tried again takes it from the rest instead of finding the target linked beside them.
  std::vector<DisplacedLink> moved;
  // The last argument skips the kept answer: a holder linked on another computer within the last
  // seconds has to be seen here.
  auto holders = co_await find_file_holders(state, companies, target, guid, true);
  if (!holders) co_return fail(app_error_from_integrations(std::move(holders).error()));
  if (!holders->empty()) {
    QX_CO_TRY(IntegrationMatch own, co_await find_company_integration(state, target, guid));
    // When the target already has this file, the call only re-confirms that link, and other
    // holders are left as they are.
    if (own.kind != MatchKind::SameFile) {
      if (!args.move_file) {
        const auto& first = holders->front();
        // A holder may come without a company id, or be a company outside the user's list. The
        // refusal then falls back on the sentence that names no holder.
        const ports::AuthCompany* holder =
            first.company_id ? find_company(companies, *first.company_id) : nullptr;
        if (holder && holder->name)
          co_return fail(AppError::invalid_input_with(
              "QX-TALLY-FILE-LINKED",
              fill(kFileLinkedNamed, {company.name, *holder->name, *holder->name, target_name})));
        co_return fail(AppError::invalid_input_with("QX-TALLY-FILE-LINKED",
                                                    fill(kFileLinkedOther, {company.name})));
      }
      if (!reason) co_return fail(AppError::invalid_input("QX-LINK-REASON", kMoveReason));
      // Tested over all holders before the first deletion, so a single company the user does not
      // manage stops the move with nothing deleted. It also fails for a holder without a company
      // id, which is what allows the loop below to dereference `h.company_id`.
      const bool may_move =
          manager && std::all_of(holders->begin(), holders->end(), [&](const FileHolder& h) {
            const ports::AuthCompany* c =
                h.company_id ? find_company(companies, *h.company_id) : nullptr;
            return c && ports::is_company_owner_or_admin(*c);
          });
      if (!may_move)
        co_return fail(AppError::invalid_input("QX-LINK-NOT-ALLOWED", kMoveNotAllowed));
      for (const auto& h : *holders) {
        auto deleted = co_await state.integrations->delete_integration(h.integration_id,
                                                                       *h.company_id, *reason);
        if (!deleted) co_return fail(app_error_from_integrations(std::move(deleted).error()));
        moved.push_back({*h.company_id, h.integration_id, h.tally_company_name, guid});
        // This computer may hold a binding for that company too. It is forgotten along with the
        // deleted integration; when there is none, forget_company_link does nothing.
        auto holder_binding = co_await load_tally_binding(*state.vault, *h.company_id);
        QX_CO_TRY(Done forgotten, co_await forget_company_link(state, std::move(holder_binding)));
        (void)forgotten;
      }
    }
  }

  // 7. The target's integration record.
  QX_CO_TRY(IntegrationMatch match, co_await find_company_integration(state, target, guid));
  // From here on a member is only re-confirming. Creating, replacing and binding an empty record
  // are left to owners and admins.
  if (!manager && match.kind != MatchKind::SameFile)
    co_return fail(link_not_allowed_error(target_name, company.name));
  std::int64_t integration = match.integration_id;
  std::vector<DisplacedLink> replaced;
  // SameFile and Unbound skip this block: the integration that was found is the one to bind.
  if (match.kind == MatchKind::None) {
    if (!match.others.empty()) {
      // The refusal names only the first occupant, but an agreed replace deletes all of them.
      const auto& first = match.others.front();
      if (!args.replace_target)
        co_return fail(
            link_occupied_error(target_name, first.tally_company_name, first.integration_id));
      // The service keeps one Tally integration per company: the links being replaced go
      // first, so that the new one can be made. Those deleted before a failure stay deleted.
      for (const auto& o : match.others) {
        auto deleted = co_await state.integrations->delete_integration(o.integration_id, target,
                                                                       replace_reason);
        if (!deleted) co_return fail(app_error_from_integrations(std::move(deleted).error()));
        replaced.push_back({target, o.integration_id, o.tally_company_name, o.tally_company_guid});
      }
    }
    auto created =
        co_await state.integrations->create_integration(integration_name(company.name), target);
    if (created) {
      integration = *created;
    } else if (created.error().kind() == ports::IntegrationsError::Kind::Conflict) {
      // Another computer created one meanwhile.
      QX_CO_TRY(IntegrationMatch again, co_await find_company_integration(state, target, guid));
      // The service says that an integration exists, so there are two ways to fail: with an
      // occupant, the user is asked about replacing it; with none that could be read, there is
      // nobody to name and a retry is suggested.
      if (again.kind == MatchKind::None) {
        if (again.others.empty())
          co_return fail(AppError::invalid_input("QX-INT-409", kCreateConflict));
        co_return fail(link_occupied_error(target_name, again.others.front().tally_company_name,
                                           again.others.front().integration_id));
      }
      // The integration made by the other computer belongs to this file or to none, so it is used
      // instead of a second one.
      integration = again.integration_id;
    } else {
      co_return fail(app_error_from_integrations(std::move(created).error()));
    }
  }

  // 8. Bind.
  auto bound = co_await state.integrations->bind(integration, target,
                                                 ports::BindRequest{guid, company.name, {}});
  if (!bound) co_return fail(app_error_from_integrations(std::move(bound).error()));

  LinkOutcome outcome{
      company.name,        guid,          integration, std::move(guard), std::move(moved),
      std::move(replaced), replace_reason};
  co_return outcome;
}

}  // namespace

LinkChangeGuard::LinkChangeGuard(PushRunLock::Guard lock, std::shared_ptr<LinkRuntime> runtime)
    : lock_(std::move(lock)), runtime_(std::move(runtime)) {
  // Tests the member, because the parameter has already been moved from. While the count is above
  // zero, a link change is under way.
  if (runtime_) ++runtime_->link_changes_in_progress;
}

// Can be called more than once: the exchange empties `runtime_`, so the count goes down a single
// time. The count drops before the lock is freed, so the next holder of the lock does not find
// this change still counted.
void LinkChangeGuard::release() {
  if (auto rt = std::exchange(runtime_, nullptr)) --rt->link_changes_in_progress;
  lock_.release();
}

// A blank reason is the same as none, which makes a move fail with QX-LINK-REASON. " new books "
// becomes "new books", and longer text is cut to 500 characters.
std::optional<std::string> clean_reason(const std::optional<std::string>& reason) {
  if (!reason) return std::nullopt;
  auto trimmed = ports::trim(*reason);
  if (trimmed.empty()) return std::nullopt;
  return ports::truncate_chars(trimmed, 500);
}

// Keeps ASCII letters, digits, "-" and "_", and turns each run of other characters into one space:
// "A&B  Traders (Pvt)" becomes "A B Traders Pvt". A name with nothing to keep, such as one wholly
// in another script, becomes "Tally".
std::string integration_name(std::string_view tally_company_name) {
  std::string out;
  bool pending_space = false;
  for (char ch : tally_company_name) {
    // std::isalnum is undefined for negative values, which a plain char can have for bytes outside
    // ASCII.
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = c < 0x80 && (std::isalnum(c) || c == '-' || c == '_');
    if (!keep) {
      // The space is only noted here and written when a kept character follows, so the name
      // neither starts nor ends with one.
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    out += ch;
  }
  return out.empty() ? std::string("Tally") : out;
}

Result<ports::AuthCompany, AppError> check_link_role(
    const std::vector<ports::AuthCompany>& companies, std::int64_t company_id) {
  // An empty list is read as signed out, so the user is asked to sign in instead of being told the
  // company is not theirs.
  if (companies.empty()) return fail(AppError::invalid_input("QX-AUTH-SIGNIN", kSignIn));
  const auto* c = find_company(companies, company_id);
  if (!c) return fail(AppError::invalid_input("QX-COMPANY-FORBIDDEN", kForbidden));
  if (c->role != "company_owner" && c->role != "company_admin")
    return fail(AppError::invalid_input("QX-LINK-NOT-ALLOWED", kNotManager));
  return *c;
}

// Takes the push lock before looking for running work, so that a run needing the lock cannot start
// between the checks and the link change. It does not wait: a lock already held refuses at once.
Task<Result<LinkChangeGuard, AppError>> ensure_no_sync_running(const AppState& state,
                                                               std::optional<std::int64_t> target,
                                                               const BindingFields& active) {
  auto lock = state.link->push_run_lock.try_lock();
  if (!lock) co_return fail(AppError::invalid_input("QX-LINK-BUSY", kBusy));
  LinkChangeGuard guard(std::move(*lock), state.link);
  const auto refuse = [] { return AppError::invalid_input("QX-LINK-BUSY", kBusy); };
  if (posted_recently(*state.posting, state.clock->now())) co_return fail(refuse());
  auto binding = active.binding();
  if (binding) {
    const bool running =
        co_await is_push_running(state, binding->company_id, binding->company_guid);
    if (running) co_return fail(refuse());
  }
  // Asks about the target only when the check above has not covered it. With company 4 active,
  // target 4 needs one check and target 9 needs both; with no active binding only the target is
  // asked.
  if (target && (!binding || *target != binding->company_id)) {
    const bool running = co_await is_push_running(state, *target, std::nullopt);
    if (running) co_return fail(refuse());
  }
  co_return std::move(guard);
}

// Removes what this computer keeps of a link and leaves the service's record alone. The push store
// goes first, and its failure returns before the vault is touched, so the binding is still there
// for another try. The vault steps after it are all attempted even when one is refused, and a
// single refusal makes the whole call fail.
Task<Result<Done, AppError>> forget_company_link(const AppState& state,
                                                 std::optional<TallyBinding> binding) {
  if (!binding) co_return Done{};
  auto& vault = *state.vault;
  bool cleared = true;
  // The push state is kept under the GUID, so a binding without one skips this part.
  if (binding->company_guid) {
    auto origin = co_await read_api_origin(vault);
    auto dropped = co_await state.push_store->discard_unsent_batches(
        std::to_string(binding->company_id), origin);
    if (!dropped) co_return fail(push_store_error(std::move(dropped).error()));
    if (!co_await push::clear_push_state(vault, *binding->company_guid)) cleared = false;
  }
  if (!co_await clear_tally_binding(vault, binding->company_id)) cleared = false;
  if (!co_await delete_vault_entry(vault,
                                   tally_company_key(binding->company_id, "first_sync_pending")))
    cleared = false;
  if (!cleared) {
    QX_WARN(kTarget, "the old Tally link could not be cleared on this computer",
            {"qx_company_id", binding->company_id});
    co_return fail(link_not_saved_error());
  }
  co_return Done{};
}

AppError link_occupied_error(std::string_view target_name,
                             const std::optional<std::string>& occupant_name,
                             std::int64_t occupant_integration_id) {
  const std::string holder = occupant_name.value_or("another Tally company");
  // The sentence falls back on "another Tally company", while the error's own field keeps the
  // occupant's name as it came, so a missing name stays missing.
  return AppError::link_occupied("QX-INT-OCCUPIED", fill(kOccupied, {target_name, holder, holder}),
                                 occupant_name, occupant_integration_id);
}

Task<Result<LinkStatus, AppError>> tally_link_change(const AppState& state, LinkChangeArgs args) {
  auto& vault = *state.vault;
  QX_CO_TRY(auto companies, co_await confirm_company_role(state));
  auto token = co_await read_access_token(vault);
  const auto reason = clean_reason(args.reason);
  const std::int64_t target = args.qx_company_id;
  // Read before the target's keys are overwritten: it decides below whether the link really
  // changed, and supplies the former names for the events.
  auto previous = co_await load_tally_binding(vault, target);
  // The active company can differ from the target, and ensure_no_sync_running has to look at both.
  auto active = co_await active_binding_fields(vault);
  const std::string device = co_await ensure_machine_id(state);
  auto open = co_await state.tally->current_company();

  auto linked = co_await link_tally_company(state, companies, active, open, args, reason);
  // Done on failure too, because a change that stopped halfway may already have deleted other
  // companies' integrations.
  clear_file_holders_cache(state);
  if (!linked) {
    AppError refusal = std::move(linked).error();
    // A forbidden target is not in the user's list of companies, so no event is sent for it. Other
    // refusals are recorded under their code.
    if (refusal.code() != "QX-COMPANY-FORBIDDEN") {
      std::optional<std::string> open_name;
      if (open && *open) open_name = (*open)->name;
      auto event = link_refused_event(open_name, std::string(ports::trim(args.expected_tally_guid)),
                                      previous ? std::optional(previous->company_id) : std::nullopt,
                                      previous ? previous->company_guid : std::nullopt,
                                      previous ? previous->company_name : std::nullopt, device,
                                      reason, std::string(refusal.code()));
      co_await send_link_event(state, token, target, std::move(event));
    }
    QX_INFO(kTarget, "Tally link change refused", {"code", std::string(refusal.code())},
            {"qx_company_id", target});
    co_return fail(std::move(refusal));
  }
  LinkOutcome outcome = std::move(*linked);

  // Each event goes to the company that lost a link: the former holder for a move, the target
  // itself for a replace. A move carries the user's reason, a replace the one recorded with its
  // deletions.
  for (const auto* list : {&outcome.moved, &outcome.replaced}) {
    const bool moved = list == &outcome.moved;
    for (const auto& d : *list) {
      co_await send_link_event(
          state, token, d.company_id,
          link_event_from_binding(
              "unlinked_everyone", d.integration_id, d.tally_company_guid, d.tally_company_name,
              device, moved ? reason : std::optional(outcome.replace_reason), std::nullopt));
    }
  }

  // Both parts must agree. Linking file A with integration 7 again is the same pair, so unsent
  // batches and push state stay and no first sync is marked. File A with integration 8 counts as a
  // new link and starts clean.
  const bool same_pair = previous && previous->company_guid == outcome.tally_company_guid &&
                         previous->integration_id == outcome.integration_id;
  if (!same_pair) {
    // Takes a copy, because `previous` is still needed for the event below. A target that had no
    // link passes straight through.
    auto forgotten = co_await forget_company_link(state, previous);
    if (!forgotten) co_return fail(std::move(forgotten).error());
  }
  // Linked on the server: a binding this computer did not keep is answered, and linking again
  // writes it. What an earlier forgotten link left waiting is not written over the new one.
  drop_unsaved_forget(state, target);
  bool saved = true;
  // The last entry also makes the target the active company. A refused write does not stop the
  // others, and the error comes only after all have been tried.
  const std::pair<std::string, std::string> binding[] = {
      {tally_company_key(target, "integration_id"), std::to_string(outcome.integration_id)},
      {tally_company_key(target, "company_guid"), outcome.tally_company_guid},
      {tally_company_key(target, "company_name"), outcome.tally_company_name},
      {std::string(kActiveCompanyKey), std::to_string(target)}};
  for (const auto& [key, value] : binding)
    if (!co_await write_vault_text(vault, key, value)) saved = false;
  // A notice saying that the link is gone would contradict the link just made.
  if (!co_await delete_vault_entry(vault, tally_company_key(target, "unlinked_notice")))
    saved = false;
  // Marks the first sync as still due, which a re-confirmed pair must not do again.
  if (!same_pair &&
      !co_await write_vault_text(vault, tally_company_key(target, "first_sync_pending"),
                                 std::to_string(target)))
    saved = false;
  if (!saved) {
    QX_WARN(kTarget, "the Tally link could not be saved on this computer",
            {"qx_company_id", target}, {"integration_id", outcome.integration_id});
    co_return fail(link_not_saved_error());
  }

  // "relinked" means that the target had another file or integration before; a first link and a
  // re-confirmed one are both "linked".
  LinkEvent event = link_event_from_binding(
      previous && !same_pair ? "relinked" : "linked", outcome.integration_id,
      outcome.tally_company_guid, outcome.tally_company_name, device, reason, std::nullopt);
  if (previous) {
    event.previous_qx_company_id = previous->company_id;
    event.previous_tally_company_name = previous->company_name;
    event.previous_tally_guid = previous->company_guid;
  }
  co_await send_link_event(state, token, target, std::move(event));

  // Let go only now that the vault holds the new link, and before the worker is woken, so that the
  // push lock is free when it looks.
  outcome.guard.release();
  // The push worker, waiting while nothing was linked, looks at the new link at once: a sync
  // started right after linking is sent as soon as its batches are stored.
  state.link->worker_wake.ring();
  // Built after the vault writes so that it describes the new link, then cached in place of the
  // status from before the change.
  LinkStatus status = co_await build_link_status(state, companies);
  cache_link_status(state, status);
  co_return status;
}

}  // namespace qx::app
