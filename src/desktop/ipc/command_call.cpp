#include "desktop/ipc/command_call.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "desktop/ipc/dispatcher.hpp"

namespace qx::desktop::ipc {

CommandCall::CommandCall(host::Invocation invocation, const Services& services, const CommandRow& row)
    : inv_(std::move(invocation)), services_(services), row_(&row) {}

std::string CommandCall::invalid(std::string_view key, std::string_view error) const {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(name()).append("`: ").append(error);
  return text;
}

std::string CommandCall::missing(std::string_view key) const {
  std::string error = "command ";
  error.append(name()).append(" missing required key ").append(key);
  return invalid(key, error);
}

Result<const Json*, std::string> CommandCall::lookup(std::string_view key) const {
  if (raw_body() != nullptr) {
    std::string error = "command ";
    error.append(name()).append(" expected a value for key ").append(key).append(
        " but the IPC call used a bytes payload");
    return fail(invalid(key, error));
  }
  const Json* body = json_body();
  if (body == nullptr || !body->is_object()) return nullptr;
  auto it = body->find(std::string(key));
  if (it == body->end()) return nullptr;
  return &*it;
}

std::string unexpected_text(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer: return "integer `" + v.dump() + "`";
    case Json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case Json::value_t::string: return "string " + v.dump();
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

Result<double, std::string> CommandCall::f64(std::string_view key) const {
  auto found = lookup(key);
  if (!found) return fail(found.error());
  const Json* v = *found;
  if (v == nullptr) return fail(missing(key));
  if (!v->is_number()) return fail(invalid(key, "invalid type: " + unexpected_text(*v) + ", expected f64"));
  return v->get<double>();
}

Result<std::string, std::string> CommandCall::string(std::string_view key) const {
  auto found = lookup(key);
  if (!found) return fail(found.error());
  const Json* v = *found;
  if (v == nullptr) return fail(missing(key));
  if (!v->is_string()) return fail(invalid(key, "invalid type: " + unexpected_text(*v) + ", expected a string"));
  return v->get<std::string>();
}

Result<std::optional<std::string>, std::string> CommandCall::optional_string(std::string_view key) const {
  auto found = lookup(key);
  if (!found) return fail(found.error());
  const Json* v = *found;
  if (v == nullptr || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return fail(invalid(key, "invalid type: " + unexpected_text(*v) + ", expected a string"));
  return std::optional<std::string>(v->get<std::string>());
}

namespace {
Result<std::int64_t, std::string> read_i64(const Json& v) {
  // nlohmann counts unsigned numbers as integers too: check the range before converting.
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return fail("invalid value: integer `" + v.dump() + "`, expected i64");
    }
    return static_cast<std::int64_t>(v.get<std::uint64_t>());
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return fail("invalid type: " + unexpected_text(v) + ", expected i64");
}
}  // namespace

Result<std::int64_t, std::string> CommandCall::i64(std::string_view key) const {
  auto found = lookup(key);
  if (!found) return fail(found.error());
  if (*found == nullptr) return fail(missing(key));
  auto value = read_i64(**found);
  if (!value) return fail(invalid(key, value.error()));
  return *value;
}

Result<std::optional<std::int64_t>, std::string> CommandCall::optional_i64(std::string_view key) const {
  auto found = lookup(key);
  if (!found) return fail(found.error());
  if (*found == nullptr || (*found)->is_null()) return std::optional<std::int64_t>{};
  auto value = read_i64(**found);
  if (!value) return fail(invalid(key, value.error()));
  return std::optional<std::int64_t>(*value);
}

Result<bool, std::string> CommandCall::boolean(std::string_view key) const {
  auto found = lookup(key);
  if (!found) return fail(found.error());
  const Json* v = *found;
  if (v == nullptr) return fail(missing(key));
  if (!v->is_boolean()) return fail(invalid(key, "invalid type: " + unexpected_text(*v) + ", expected a boolean"));
  return v->get<bool>();
}

Result<Json, std::string> CommandCall::any(std::string_view key) const {
  auto found = lookup(key);
  if (!found) return fail(found.error());
  if (*found == nullptr) return fail(missing(key));
  return **found;
}

Result<host::ChannelPtr, std::string> CommandCall::channel(std::string_view key) const {
  auto found = lookup(key);
  if (!found) return fail(found.error());
  const Json* v = *found;
  if (v == nullptr) return fail(missing(key));
  const auto id = v->is_string() ? host::parse_channel_ref(v->get_ref<const std::string&>()) : std::nullopt;
  if (!id || !inv_.open_channel) {
    return fail(invalid(key, "invalid channel value " + v->dump() + ", expected a string in the form __CHANNEL__:id"));
  }
  auto ch = inv_.open_channel(*id);
  if (!ch) return fail(invalid(key, "invalid channel value " + v->dump() + ", expected a string in the form __CHANNEL__:id"));
  return ch;
}

Json redacted_fields(const Json& args) {
  if (!args.is_object()) return Json::object();
  auto secret = [](std::string_view key) {
    std::string lower;
    for (char c : key) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static constexpr std::array<std::string_view, 5> kInside = {"password", "passcode", "token",
                                                                "secret", "apikey"};
    static constexpr std::array<std::string_view, 4> kWhole = {"code", "pin", "verificationcode",
                                                               "onetimecode"};
    for (auto mark : kInside) {
      if (lower.find(mark) != std::string::npos) return true;
    }
    for (auto mark : kWhole) {
      if (lower == mark) return true;
    }
    return lower.starts_with("otp");
  };
  Json out = Json::object();
  for (const auto& [key, value] : args.items()) {
    out[key] = secret(key) ? Json("[redacted]") : value;
  }
  return out;
}

}  // namespace qx::desktop::ipc
