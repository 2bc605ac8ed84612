// BusyHttpClient: the Busy client. Reads the Busy accounting program through the small web
// server built into it, on this computer only. Every exchange is one HTTP GET whose
// parameters travel in request headers; Busy answers with a status, a few reply headers
// ("Server: wodwebserver", "Result: T|F", "Description") and an XML body.
//
//   auto client = new_busy_client(load_busy_config(), {.http = http});
//   if (!client) log(client.error().display());            // the Busy stub takes its place
//   auto rows = co_await (*client)->query(login, "select Code, Name from Master1");
//
// One request at a time: the request lock is held for the whole of every exchange. A port
// that answered like Busy is trusted for `trusted_for`; an untrusted port is proved to be
// Busy (the identity request, then the check) before a user name and password are sent to
// it. The password travels only in the Pwd header of the one request that needs it: it is
// never logged, never kept after the call, and the wire copies this client makes are wiped.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/busy/config.hpp"
#include "adapters/busy/process_source.hpp"
#include "common/async_mutex.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "common/thread_safety.hpp"
#include "http/http_client.hpp"
#include "ports/busy_client.hpp"

namespace qx::adapters::busy {

using ports::BusyError;
using ports::BusyLogin;
using ports::BusyRow;
using Millis = std::chrono::milliseconds;
using MonotonicTime = std::chrono::steady_clock::time_point;

inline constexpr std::string_view kClientTarget = "qx_adapter_busy::client";
inline constexpr std::string_view kBusyServerName = "wodwebserver";
inline constexpr std::string_view kNotThisComputer =
    "Quorvane reads Busy on this computer only. Open Busy here, or install Quorvane on the "
    "computer where Busy is open.";

// SecretBytes: a login value on its way to Busy; wiped when it goes.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::string bytes) : bytes_(std::move(bytes)) {}
  SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { other.wipe(); }
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  ~SecretBytes() { wipe(); }

  const std::string& bytes() const { return bytes_; }

 private:
  void wipe();
  std::string bytes_;
};

// BusyRequestLabel: what an exchange was for, in log records: "query Master1", "probe".
struct BusyRequestLabel {
  std::string_view method;  // "probe", "check", "query" or "voucher"
  std::string about;
  std::string display() const {
    return about.empty() ? std::string(method) : std::string(method) + " " + about;
  }
};

// BusyRequestKind: the four requests and the headers each adds (Sc, Qry, Username, Pwd,
// Vchcode on the wire).
struct BusyRequestKind {
  enum class Type { Identity, Check, Query, Voucher };
  Type type = Type::Identity;
  std::string query;              // Query
  std::int64_t voucher_code = 0;  // Voucher, at least 1
  SecretBytes user;               // Query, Voucher: login header values
  SecretBytes password;

  static BusyRequestKind identity() { return {}; }
  static BusyRequestKind check() { return BusyRequestKind{.type = Type::Check}; }
};

enum class ResultMark { T, F, Unexpected, Missing };

// BusyReplyHead: what is kept of a reply before its body.
struct BusyReplyHead {
  std::uint16_t status = 0;
  bool from_busy = false;  // a Server value names "wodwebserver"
  ResultMark mark = ResultMark::Missing;
  std::string description;  // the "Description" header, cleaned, at most 400 characters
  std::optional<std::string> content_type;
};

struct BusyReply {
  BusyReplyHead head;
  std::string body;
};

// read_reply_head: the head of a reply from its status and headers.
BusyReplyHead read_reply_head(long status, const std::vector<http::Header>& headers);

// busy_error_from_transport: not_reachable when no connection was made, timeout when a time
// limit ran out, else network with the HTTP layer's text.
BusyError busy_error_from_transport(const http::HttpError& error);

enum class LoginValue { UserName, Password };

// login_header_value: the Windows-1252 bytes of a user name or password, or refused when it
// holds a hidden character or one that Windows-1252 cannot carry.
Result<SecretBytes, BusyError> login_header_value(std::string_view text, LoginValue which);

// refusal_from_description: Busy's reason for declining a request, as an error.
BusyError refusal_from_description(std::string_view description);

// LoginReply: how a request carrying the login ended.
struct LoginReply {
  enum class Outcome { Answered, Declined, Failed };
  Outcome outcome = Outcome::Failed;
  std::string text;                // Answered: the decoded body
  std::uint64_t cleaned = 0;       // Answered: control characters dropped while decoding
  std::uint64_t bytes = 0;         // Answered: body size as received
  std::string description;         // Declined
  std::optional<BusyError> error;  // Failed
};

enum class PortOutcome { Answered, Identified, Failed };

struct BusyClientOptions {
  http::HttpClientPtr http;    // the program's HTTP client; made when empty
  ProcessSourcePtr processes;  // detection's view of this computer; this system's own
  std::function<MonotonicTime()> monotonic_now;  // tests move time by hand
};

class BusyHttpClient final : public ports::BusyClient {
 public:
  BusyHttpClient(BusyClientConfig config, BusyClientOptions options);

  const BusyClientConfig& config() const { return config_; }

  // BusyClient. `voucher` is the voucher fetch (fetch_voucher).
  std::string host() const override { return config_.host; }
  Task<Result<void, BusyError>> probe(std::uint16_t port) override;
  Task<ports::BusyDetection> detect() override;
  Task<Result<std::vector<BusyRow>, BusyError>> query(BusyLogin login, std::string sql) override;
  Task<Result<std::optional<std::string>, BusyError>> voucher(BusyLogin login,
                                                              std::int64_t code) override;

  // build_busy_request: the GET of one request kind, to http://host:port/.
  http::Request build_busy_request(std::uint16_t port, const BusyRequestKind& kind,
                                   Millis timeout) const;
  // send_busy_request: sends it and reads the head and the body. With `body_cap` only that
  // many bytes of the body are kept (the identity reply), the rest is read and dropped.
  Task<Result<BusyReply, BusyError>> send_busy_request(std::uint16_t port,
                                                       const BusyRequestKind& kind, Millis timeout,
                                                       std::size_t body_cap = 0);
  // identify_port: the identity request; the caller holds the request lock.
  Task<Result<void, BusyError>> identify_port(std::uint16_t port, Millis timeout);
  // check_busy_port: whether Busy answers on the port, waiting at most `limit` for the lock.
  // The port a login was last sent to answers at once.
  Task<Result<void, BusyError>> check_busy_port(std::uint16_t port, Millis limit);
  void note_port_outcome(std::uint16_t port, const BusyRequestLabel& label, PortOutcome outcome,
                         const BusyError* error = nullptr);

  // send_with_login: the only path by which a user name and password reach Busy.
  Task<LoginReply> send_with_login(std::uint16_t port, BusyRequestKind kind, Millis timeout,
                                   BusyRequestLabel label);
  void log_request_failure(const BusyRequestLabel& label, std::uint16_t port, MonotonicTime start,
                           const BusyError& error);
  void forget_request_failure(std::string_view method);

  MonotonicTime now() const { return now_ ? now_() : std::chrono::steady_clock::now(); }
  std::uint64_t elapsed_ms(MonotonicTime start) const;

 private:
  struct State {
    std::optional<BusyRequestLabel> previous_request;
    std::map<std::uint16_t, MonotonicTime> trusted_ports;
    std::map<std::string, std::string, std::less<>> failure_memory;  // method -> kind code
    std::optional<std::uint16_t> remembered_port;
    bool not_found_warned = false;
  };

  // prove_port: the identity request and the check, under the caller's hold of the lock.
  Task<Result<void, BusyError>> prove_port(std::uint16_t port);

  BusyClientConfig config_;
  http::HttpClientPtr http_;
  ProcessSourcePtr processes_;
  std::function<MonotonicTime()> now_;
  AsyncMutex request_lock_;
  Mutex state_mu_;  // after the request lock when both are held; never across an await
  State state_ QX_GUARDED_BY(state_mu_);
};

using BusyHttpClientPtr = std::shared_ptr<BusyHttpClient>;

// new_busy_client: the client, or refused for a host that is not on this computer.
Result<BusyHttpClientPtr, BusyError> new_busy_client(BusyClientConfig config,
                                                     BusyClientOptions options = {});

}  // namespace qx::adapters::busy
