// CommandArgs: reads a command's arguments from its invocation payload, one key at a time, and
// words every failure as the text the web UI receives:
//   "invalid args `<key>` for command `<name>`: <failure>"
//
//   qx::json::CommandArgs args("tally_set_active_company", payload);
//   auto company = args.required<std::int64_t>("companyId");     // Result<int64_t, std::string>
//   auto guid = args.optional<std::string>("expectedTallyGuid"); // Result<optional<string>, ...>
//   auto query = args.required<UploadsQuery>("query");            // records: object or array form
//   if (!company) return reply_error(company.error());
//
// The payload is read as a parsed value (record fields are visited in byte order of their keys,
// with no position in failure texts). A key given twice among the payload's own keys keeps its
// last value; one given twice inside an argument's value, when the caller passes the keys its
// text repeated, fails a typed read of that argument with "duplicate field `<key>`" (a read as
// qx::Json keeps the value as parsed). Keys are matched exactly; keys no argument reads are
// ignored.
// - required: an absent key fails with "command <name> missing required key <key>"; null is
//   read by the type, so it fails for every type but qx::Json (which keeps the null);
// - optional: an absent key, null, or a payload that is not an object give none;
// - a raw-bytes payload fails every argument, optional or not, with
//   "command <name> expected a value for key <key> but the IPC call used a bytes payload".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/json.hpp"
#include "common/json/record.hpp"
#include "common/json/repeated_keys.hpp"
#include "common/result.hpp"

namespace qx::json {

class CommandArgs {
 public:
  // A JSON payload; it must outlive the CommandArgs.
  CommandArgs(std::string_view command, const Json& payload)
      : command_(command), payload_(&payload) {}
  // The same, with the keys the payload's text gave twice inside each argument; both must
  // outlive the CommandArgs.
  CommandArgs(std::string_view command, const Json& payload, const RepeatedKeys& repeated)
      : command_(command), payload_(&payload), repeated_(&repeated) {}
  // A raw-bytes payload: every keyed argument fails.
  static CommandArgs bytes_payload(std::string_view command) { return CommandArgs(command); }

  template <class T>
  Result<T, std::string> required(std::string_view key) const {
    if (!payload_) return fail(bytes_text(key));
    const Json* v = find(key);
    if (!v)
      return fail(wrap(
          key, "command " + std::string(command_) + " missing required key " + std::string(key)));
    if (auto twice = repeated_key<T>(key)) return fail(std::move(*twice));
    auto r = read_value<T>(*v);
    if (!r) return fail(wrap(key, r.error().message));
    return std::move(*r);
  }

  template <class T>
  Result<std::optional<T>, std::string> optional(std::string_view key) const {
    if (!payload_) return fail(bytes_text(key));
    const Json* v = find(key);
    if (!v || v->is_null()) return std::optional<T>();
    if (auto twice = repeated_key<T>(key)) return fail(std::move(*twice));
    auto r = read_value<T>(*v);
    if (!r) return fail(wrap(key, r.error().message));
    return std::optional<T>(std::move(*r));
  }

  // A channel reference "__CHANNEL__:<id>" (id at most 4294967295, a leading "+" allowed).
  Result<std::uint32_t, std::string> channel(std::string_view key) const;

  std::string_view command() const { return command_; }
  // "invalid args `<key>` for command `<name>`: <failure>"
  std::string wrap(std::string_view key, std::string_view failure) const;

 private:
  explicit CommandArgs(std::string_view command) : command_(command), payload_(nullptr) {}
  const Json* find(std::string_view key) const;
  std::string bytes_text(std::string_view key) const;
  // repeated_key: the failure of a typed read of an argument whose value gave a key twice.
  template <class T>
  std::optional<std::string> repeated_key(std::string_view key) const {
    if constexpr (std::is_same_v<T, Json>) {
      return std::nullopt;
    } else {
      if (!repeated_) return std::nullopt;
      auto it = repeated_->find(key);
      if (it == repeated_->end()) return std::nullopt;
      return wrap(key, "duplicate field `" + it->second + "`");
    }
  }

  std::string_view command_;
  const Json* payload_;
  const RepeatedKeys* repeated_ = nullptr;
};

}  // namespace qx::json
