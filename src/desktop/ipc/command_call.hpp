// CommandCall: the wrapper frame every command shares. It owns the invocation, reads the
// arguments by their camelCase keys with the host's "invalid args" texts, gives the managed
// states, and answers exactly once.
//
//   Task<void> cmd_screen_scale_set(CommandCall& call) {
//     QX_ARG(double multiplier, call.f64("multiplier"));   // rejects and returns on failure
//     ...
//     call.resolve(state_json);
//   }
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/json/command_args.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "desktop/host/host.hpp"

namespace qx {
class Runtime;
}

namespace qx::desktop::ipc {

struct CommandRow;

// Services: what the dispatcher hands every command.
struct Services {
  host::Host* host = nullptr;
  Runtime* runtime = nullptr;
};

class CommandCall {
 public:
  CommandCall(host::Invocation invocation, const Services& services, const CommandRow& row);

  const std::string& name() const { return inv_.command; }
  const CommandRow& row() const { return *row_; }
  host::Host& host() const { return *services_.host; }
  Runtime& runtime() const { return *services_.runtime; }
  const Json* json_body() const { return std::get_if<Json>(&inv_.body); }
  const host::RawBody* raw_body() const { return std::get_if<host::RawBody>(&inv_.body); }
  // raw_body_to_move: the same, for a command that moves the bytes on (a body of hundreds of
  // megabytes is held once, never copied).
  host::RawBody* raw_body_to_move() { return std::get_if<host::RawBody>(&inv_.body); }

  template <class T>
  std::shared_ptr<T> state() const {
    return services_.host->states().template get<T>();
  }

  // args: the shared argument reader over this call's payload (records, maps, enums ...).
  json::CommandArgs args() const;

  // Argument readers: the value, or the whole rejection text ("invalid args `k` for command ...").
  Result<double, std::string> f64(std::string_view key) const;
  Result<std::string, std::string> string(std::string_view key) const;
  Result<std::optional<std::string>, std::string> optional_string(std::string_view key) const;
  Result<std::int64_t, std::string> i64(std::string_view key) const;
  Result<std::optional<std::int64_t>, std::string> optional_i64(std::string_view key) const;
  Result<bool, std::string> boolean(std::string_view key) const;
  Result<Json, std::string> any(std::string_view key) const;
  // channel: the sender behind a "__CHANNEL__:<id>" argument.
  Result<host::ChannelPtr, std::string> channel(std::string_view key) const;

  // The one answer.
  void resolve(const Json& value) { inv_.responder->resolve(host::Reply::json(value)); }
  void resolve_bytes(std::string bytes) {
    inv_.responder->resolve(host::Reply::bytes(std::move(bytes)));
  }
  void reject(Json error) { inv_.responder->reject(std::move(error)); }
  void reject_text(std::string text) { inv_.responder->reject(Json(std::move(text))); }
  bool answered() const { return inv_.responder->answered(); }

 private:
  host::Invocation inv_;
  Services services_;
  const CommandRow* row_;
};

// kMasked: what a masked value reads in a span, in the form the log's scrubbing keeps as it is.
inline constexpr std::string_view kMasked = "[REDACTED]";

// identifier_key: a member name that holds a tax or bank identifier (a PAN, a GSTIN, a bank
// account number, an IFSC), in any of the spellings the records use.
bool identifier_key(std::string_view key);

// argument_keys: the span fields of a command at debug level: {"args": [its argument keys]},
// never their values.
Json argument_keys(const Json& args);

// redacted_fields: the arguments as span fields at trace level: secrets (passwords, codes,
// tokens), personal texts (names, e-mail addresses, phone numbers, addresses, reasons and
// notes) and tax and bank identifiers masked at any depth; what nests past the record kit's depth
// bound is cut.
Json redacted_fields(const Json& args);

// masked: a copy of an argument value with the members redacted_fields masks masked, at any
// depth; a text, number or boolean as it is.
Json masked(const Json& value);

}  // namespace qx::desktop::ipc

// QX_ARG(decl, expr): inside a wrapper coroutine with a `call` in scope: declares `decl`
// from an argument reader's value, or rejects with its text and ends the wrapper.
#define QX_ARG(decl, ...)                                                 \
  auto&& QX_CONCAT_(qx_arg_r_, __LINE__) = (__VA_ARGS__);                 \
  if (!QX_CONCAT_(qx_arg_r_, __LINE__)) {                                 \
    call.reject_text(std::move(QX_CONCAT_(qx_arg_r_, __LINE__)).error()); \
    co_return;                                                            \
  }                                                                       \
  decl = std::move(QX_CONCAT_(qx_arg_r_, __LINE__)).value()
