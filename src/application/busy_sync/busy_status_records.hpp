// The records of where Busy stands for one company (`BusyStatus`, the reply of the status,
// connect and link commands) and the counts a status is built from. Plain values: the
// runtime keeps copies of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ports/busy_client.hpp"

namespace qx::app {

enum class BusyState : std::uint8_t {
  NotSetUp,
  NotReachable,
  NotBusy,
  DialogOpen,
  NoCompany,
  BadLogin,
  Ready
};
std::string_view busy_state_name(BusyState s);  // "not_set_up" ... "ready"

enum class BusyGate : std::uint8_t { NotLinked, Matched, Mismatch };
std::string_view busy_gate_name(BusyGate g);

// BusySettingsView: the saved login as the UI may see it; never the password.
struct BusySettingsView {
  std::uint16_t port = 0;
  std::string user;
  bool has_password = false;
  bool operator==(const BusySettingsView&) const = default;
};

struct BusyLinkView {
  std::int64_t integration_id = 0;
  std::string company_name;
  std::string financial_year_from;
  std::optional<std::string> books_from;
  std::optional<std::string> last_sync_at;
  bool operator==(const BusyLinkView&) const = default;
};

struct BusyCompanyFacts {
  std::string key;
  std::uint64_t masters = 0;
  std::uint64_t vouchers = 0;
  std::optional<std::string> first_voucher_date;  // "%Y-%m-%d"
  std::optional<std::string> last_voucher_date;
  std::optional<std::string> suggested_year_from;
  bool operator==(const BusyCompanyFacts&) const = default;
};

struct BusyStatus {
  BusyState state = BusyState::NotSetUp;
  std::optional<std::string> address;
  std::optional<BusySettingsView> settings;
  std::optional<bool> program_running;
  std::optional<ports::BusyWindowInfo> window;
  std::optional<std::uint32_t> open_windows;
  std::vector<std::string> other_companies;
  std::optional<BusyCompanyFacts> company;
  std::optional<BusyLinkView> link;
  BusyGate gate = BusyGate::NotLinked;
  bool tally_linked = false;
  std::optional<std::string> detail;
  std::string checked_at;
  bool operator==(const BusyStatus&) const = default;
};

// BusyBookCounts: the two count queries' answer.
struct BusyBookCounts {
  std::uint64_t masters = 0;
  std::uint64_t vouchers = 0;
  std::optional<std::string> first_voucher_date;  // "%Y-%m-%d"
  std::optional<std::string> last_voucher_date;
  bool operator==(const BusyBookCounts&) const = default;
};

}  // namespace qx::app
