// BusyClient: reads the Busy accounting program through its built-in web server on this
// computer (read-only queries, one voucher at a time, and a scan of what Busy runs here).
//
// The Busy client implements it; the Busy sync and the Busy commands call it. One object is
// shared by every task: implementations must be safe to call from several tasks at once and
// keep no state callers can see. `host` is a plain accessor. `detect` runs system tools and
// may take seconds; callers run it as a task of its own.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/errors.hpp"

namespace qx::ports {

// BusyLogin: how one company's Busy is reached. `host` must be the client's own host (the
// answer of `host`); the client refuses any other.
struct BusyLogin {
  std::uint16_t port = 0;
  std::string user;
  std::string password;
  std::string host;
};

// BusyWindowInfo: one Busy window.
struct BusyWindowInfo {
  std::string title;
  std::optional<std::string> company_name;
  std::optional<std::string> financial_year;

  bool operator==(const BusyWindowInfo&) const = default;
};

// BusyProcessInfo: one Busy process with the answering ports it owns.
struct BusyProcessInfo {
  std::uint32_t pid = 0;
  std::vector<std::uint16_t> ports;
  std::optional<BusyWindowInfo> window;

  bool operator==(const BusyProcessInfo&) const = default;
};

// BusyDetection: what a scan of this computer found. Unknowns are empty.
struct BusyDetection {
  std::vector<std::uint16_t> ports;      // where Busy answered; 981 first when it did
  std::optional<bool> program_running;   // empty when the scan could not tell
  std::optional<BusyWindowInfo> window;  // the window of the Busy that answers
  std::vector<BusyProcessInfo> processes;
  std::optional<std::uint32_t> open_windows;  // empty when it cannot be told

  bool operator==(const BusyDetection&) const = default;
};

// BusyRow: one row of a query reply, column name to text, in byte order of the names. A
// column the row lacks is absent; an empty one is present and empty.
using BusyRow = std::map<std::string, std::string>;

class BusyClient {
 public:
  virtual ~BusyClient() = default;

  // The IP address (text) at which Busy is reached. No default.
  virtual std::string host() const = 0;
  // Succeeds when Busy's web server answers a trivial read query on that port. No default.
  virtual Task<Result<void, BusyError>> probe(std::uint16_t port) = 0;
  // Never fails. Default: a detection that found nothing, running unknown.
  virtual Task<BusyDetection> detect();
  // Rows of a read-only query, in reply order. No default.
  virtual Task<Result<std::vector<BusyRow>, BusyError>> query(BusyLogin login, std::string sql) = 0;
  // The voucher's XML as Busy returns it; empty when Busy has no voucher with that code.
  // No default.
  virtual Task<Result<std::optional<std::string>, BusyError>> voucher(BusyLogin login,
                                                                      std::int64_t code) = 0;
};

using BusyClientPtr = std::shared_ptr<BusyClient>;

// StubBusyClient: no Busy answers. `host` is 127.0.0.1; `probe`, `query` and `voucher` fail
// with `BusyError::NotReachable`; `detect` keeps its default.
class StubBusyClient : public BusyClient {
 public:
  std::string host() const override;
  Task<Result<void, BusyError>> probe(std::uint16_t port) override;
  Task<Result<std::vector<BusyRow>, BusyError>> query(BusyLogin login, std::string sql) override;
  Task<Result<std::optional<std::string>, BusyError>> voucher(BusyLogin login,
                                                              std::int64_t code) override;
};

}  // namespace qx::ports
