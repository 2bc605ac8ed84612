#include "application/tally_link/master_commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>

#include "application/error_mappings.hpp"
#include "application/named_errors.hpp"
#include "application/tally_link/link_status.hpp"
#include "application/tally_link/settings.hpp"
#include "ports/text_helpers.hpp"
#include "telemetry/log.hpp"

namespace qx::app {
namespace {

constexpr std::string_view kTarget = "qx_application::commands::tally";
constexpr auto kConnectionKeptFor = std::chrono::seconds(15);

constexpr std::array<std::string_view, 12> kRecommendedGroups = {
    "investments",         "fixed assets",           "stock-in-hand",
    "current assets",      "direct expenses",        "deposits (asset)",
    "purchase accounts",   "expenses (direct)",      "indirect expenses",
    "expenses (indirect)", "misc. expenses (asset)", "loans & advances (asset)"};

std::string date_text(ports::Date d) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(d.year()),
                     static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
}

// Of neighbours whose names are equal but for ASCII case, the first stays.
template <class T, class NameOf>
void drop_case_duplicates(std::vector<T>& items, NameOf name_of) {
  auto last = std::unique(items.begin(), items.end(), [&](const T& a, const T& b) {
    return ports::equals_ignore_ascii_case(name_of(a), name_of(b));
  });
  items.erase(last, items.end());
}

// The bound company's Tally name, after the gate.
Task<Result<std::string, AppError>> bound_company_preamble(const AppState& state) {
  QX_CO_TRY(Done gate, co_await check_company_gate(state));
  (void)gate;
  auto name = co_await read_company_setting(*state.vault, "company_name");
  if (!name) co_return fail(not_bound_error());
  co_return std::move(*name);
}

std::string unreachable_message(const std::optional<std::string>& endpoint) {
  // Name the address Tally is really expected on, not a fixed one.
  const std::string address = endpoint.value_or("127.0.0.1:9000");
  const auto colon = address.rfind(':');
  const std::string port =
      colon == std::string::npos ? std::string("9000") : address.substr(colon + 1);
  return "Tally is not reachable on " + address +
         ". Open Tally Prime and enable 'Send/Receive over HTTP/XML' on port " + port + ".";
}

std::string silent_message(const std::optional<std::string>& endpoint) {
  return "Tally is open on " + endpoint.value_or("127.0.0.1:9000") +
         " but not answering \u2014 it may be busy with a large company. Wait a moment; if this "
         "goes on, restart Tally.";
}

// A ledger option with its name lower-cased, the key it is ordered by.
struct KeyedOption {
  LedgerOption option;
  std::string key;
};

// sort_by_flag_then_name: the recommended ledgers first, then by the lower-cased name; equal
// ones keep their order.
void sort_by_flag_then_name(std::vector<KeyedOption>& keyed) {
  std::stable_sort(keyed.begin(), keyed.end(), [](const KeyedOption& a, const KeyedOption& b) {
    if (a.option.recommended != b.option.recommended) return a.option.recommended;
    return a.key < b.key;
  });
}

// sort_by_name_ignoring_case: (lower-cased name, name) pairs by the lower-cased name, byte by
// byte; names that differ only in letter case keep their order.
void sort_by_name_ignoring_case(std::vector<std::pair<std::string, std::string>>& keyed) {
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

}  // namespace

bool is_recommended_group(std::string_view group) {
  const std::string lower = ports::unicode_lower(group);
  return std::find(kRecommendedGroups.begin(), kRecommendedGroups.end(), lower) !=
         kRecommendedGroups.end();
}

std::vector<LedgerOption> ledger_options(const std::vector<ports::TallyLedger>& ledgers) {
  std::vector<KeyedOption> keyed;
  for (const auto& l : ledgers) {
    if (l.is_deleted) continue;
    LedgerOption o;
    o.name = l.name;
    // The group Tally files the ledger under, not that group's top-level group: a customer
    // under Sundry Debtors is no place for a purchase although its top-level group is
    // Current Assets.
    o.group = l.parent.empty() ? l.primary_group.value_or("") : l.parent;
    o.recommended = is_recommended_group(o.group);
    if (l.gstin && !ports::is_blank(*l.gstin)) o.gstin = l.gstin;
    keyed.push_back({std::move(o), ports::unicode_lower(l.name)});
  }
  sort_by_flag_then_name(keyed);
  drop_case_duplicates(keyed,
                       [](const KeyedOption& k) -> std::string_view { return k.option.name; });
  std::vector<LedgerOption> out;
  out.reserve(keyed.size());
  for (auto& k : keyed) out.push_back(std::move(k.option));
  return out;
}

std::vector<std::string> ledger_group_names(const std::vector<ports::TallyGroup>& groups) {
  std::vector<std::pair<std::string, std::string>> keyed;
  for (const auto& g : groups) {
    if (g.is_deleted || ports::is_blank(g.name)) continue;
    keyed.emplace_back(ports::unicode_lower(g.name), g.name);
  }
  sort_by_name_ignoring_case(keyed);
  drop_case_duplicates(keyed, [](const auto& k) -> std::string_view { return k.second; });
  std::vector<std::string> out;
  for (auto& k : keyed) out.push_back(std::move(k.second));
  return out;
}

Task<Result<Done, AppError>> tally_check_gate(const AppState& state) {
  co_return co_await check_company_gate(state);
}

Task<Result<std::vector<LedgerOption>, AppError>> tally_ledgers(const AppState& state) {
  QX_CO_TRY(std::string company, co_await bound_company_preamble(state));
  auto ledgers = co_await state.tally->pull_masters_since(company, 0);
  if (!ledgers) co_return fail(app_error_from_tally(std::move(ledgers).error()));
  co_return ledger_options(*ledgers);
}

Task<Result<std::vector<std::string>, AppError>> tally_ledger_groups(const AppState& state) {
  QX_CO_TRY(std::string company, co_await bound_company_preamble(state));
  auto groups = co_await state.tally->pull_groups(company);
  if (!groups) co_return fail(app_error_from_tally(std::move(groups).error()));
  co_return ledger_group_names(*groups);
}

Task<Result<std::optional<std::string>, AppError>> tally_books_from(const AppState& state) {
  QX_CO_TRY(std::string company, co_await bound_company_preamble(state));
  (void)company;  // the port reads the open company's date; the gate made sure it is this one
  auto date = co_await state.tally->books_from();
  if (!date) co_return fail(app_error_from_tally(std::move(date).error()));
  if (!*date) co_return std::optional<std::string>();
  co_return std::optional<std::string>(date_text(**date));
}

Task<Result<ports::StockPlaces, AppError>> tally_stock_places(const AppState& state) {
  QX_CO_TRY(std::string company, co_await bound_company_preamble(state));
  auto places = co_await state.tally->godown_and_unit_names(company);
  if (!places) co_return fail(app_error_from_tally(std::move(places).error()));
  co_return std::move(*places);
}

Task<std::optional<ports::CompanyProfile>> tally_open_company_profile(const AppState& state) {
  auto profile = co_await state.tally->company_profile();
  if (!profile) {
    QX_WARN(kTarget, "could not read Tally company profile for prefill",
            {"error", profile.error().display()});
    co_return std::nullopt;
  }
  co_return std::move(*profile);
}

namespace {

// cached_tally_connection / cache_tally_connection: the connection last reported, trusted
// for 15 s while posts to Tally are under way.
std::optional<ConnectionStatus> cached_tally_connection(const AppState& state) {
  const auto now = state.clock->now();
  return state.link->connection.with([&](const std::optional<Kept<ConnectionStatus>>& k) {
    std::optional<ConnectionStatus> hit;
    if (k && now >= k->kept_at && now - k->kept_at < kConnectionKeptFor) hit = k->value;
    return hit;
  });
}

void cache_tally_connection(const AppState& state, const ConnectionStatus& c) {
  const auto now = state.clock->now();
  state.link->connection.with([&](std::optional<Kept<ConnectionStatus>>& k) {
    k = Kept<ConnectionStatus>{c, now};
  });
}

}  // namespace

Task<ConnectionStatus> tally_connection(const AppState& state) {
  if (tally_busy_with_uploads(state))
    if (auto kept = cached_tally_connection(state)) co_return std::move(*kept);
  ConnectionStatus c;
  auto detected = co_await state.tally->detect_tally();
  if (detected) {
    c.connected = true;
    c.installed = detected->installed;
    c.running = detected->running;
    c.odbc_enabled = detected->odbc_enabled;
    c.port_reachable = detected->port_reachable;
    c.product = std::string(ports::to_text(detected->product));
    c.version = detected->banner;
    // Every company loaded in Tally, in Tally's order; the open one is among them even when
    // the list could not be read.
    if (auto loaded = co_await state.tally->list_companies(); loaded) {
      for (auto& entry : *loaded) c.companies.push_back(std::move(entry.name));
    } else {
      QX_DEBUG(kTarget, "companies loaded in Tally not listed",
               {"error", loaded.error().display()});
    }
    if (detected->company) {
      c.company = detected->company;
      if (std::find(c.companies.begin(), c.companies.end(), *detected->company) ==
          c.companies.end())
        c.companies.insert(c.companies.begin(), *detected->company);
    } else {
      c.message =
          "Connected to Tally, but no company is open. Open a company in Tally to continue.";
    }
  } else if (detected.error().is_time_out()) {
    // The connection was made and the request taken: Tally runs there, busy or hung, and its
    // gateway is on. Said so, not as a closed Tally.
    c.running = true;
    c.port_reachable = true;
    c.message = silent_message(state.tally->endpoint());
  } else {
    c.message = unreachable_message(state.tally->endpoint());
  }
  c.address = state.tally->endpoint();
  cache_tally_connection(state, c);
  co_return c;
}

Task<Result<Done, AppError>> tally_create_ledger(const AppState& state, std::string name_arg,
                                                 std::string group_arg) {
  const std::string name(ports::trim(name_arg));
  const std::string group(ports::trim(group_arg));
  if (name.empty())
    co_return fail(AppError::invalid_input("QX-TALLY-LEDGER-NAME", "Enter a ledger name."));
  if (group.empty())
    co_return fail(
        AppError::invalid_input("QX-TALLY-LEDGER-GROUP", "Choose a group for the ledger."));
  QX_CO_TRY(Done gate, co_await check_company_gate(state));
  (void)gate;
  auto open = co_await state.tally->current_company();
  if (!open || !*open)
    co_return fail(AppError::invalid_input("QX-TALLY-LEDGER-GATE",
                                           "Open the company in Tally before creating a ledger."));
  auto made = co_await state.tally->create_ledger((*open)->name, name, group);
  if (!made)
    co_return fail(AppError::invalid_input_with(
        "QX-TALLY-LEDGER-CREATE", "Tally rejected the ledger: " + made.error().display()));
  co_return Done{};
}

Task<Result<Done, AppError>> tally_create_cost_centre(const AppState& state, std::string name_arg) {
  const std::string name(ports::trim(name_arg));
  if (name.empty())
    co_return fail(
        AppError::invalid_input("QX-TALLY-COST-CENTRE-NAME", "Enter a cost centre name."));
  QX_CO_TRY(Done gate, co_await check_company_gate(state));
  (void)gate;
  auto open = co_await state.tally->current_company();
  if (!open || !*open)
    co_return fail(AppError::invalid_input(
        "QX-TALLY-COST-CENTRE-GATE", "Open the company in Tally before creating a cost centre."));
  auto made = co_await state.tally->create_cost_centre((*open)->name, name);
  if (!made)
    co_return fail(AppError::invalid_input_with(
        "QX-TALLY-COST-CENTRE-CREATE",
        "Tally did not create the cost centre. " + made.error().display()));
  co_return Done{};
}

}  // namespace qx::app
