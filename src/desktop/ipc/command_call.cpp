#include "desktop/ipc/command_call.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/json/command_args.hpp"
#include "common/json/tape.hpp"
#include "common/text/ascii.hpp"
#include "desktop/ipc/dispatcher.hpp"

namespace qx::desktop::ipc {

CommandCall::CommandCall(host::Invocation invocation, const Services& services,
                         const CommandRow& row)
    : inv_(std::move(invocation)), services_(services), row_(&row) {}

json::CommandArgs CommandCall::args() const {
  if (const Json* body = json_body()) return json::CommandArgs(name(), *body, inv_.repeated_keys);
  return json::CommandArgs::bytes_payload(name());
}

Result<double, std::string> CommandCall::f64(std::string_view key) const {
  return args().required<double>(key);
}
Result<std::string, std::string> CommandCall::string(std::string_view key) const {
  return args().required<std::string>(key);
}
Result<std::optional<std::string>, std::string> CommandCall::optional_string(
    std::string_view key) const {
  return args().optional<std::string>(key);
}
Result<std::int64_t, std::string> CommandCall::i64(std::string_view key) const {
  return args().required<std::int64_t>(key);
}
Result<std::optional<std::int64_t>, std::string> CommandCall::optional_i64(
    std::string_view key) const {
  return args().optional<std::int64_t>(key);
}
Result<bool, std::string> CommandCall::boolean(std::string_view key) const {
  return args().required<bool>(key);
}
Result<Json, std::string> CommandCall::any(std::string_view key) const {
  return args().required<Json>(key);
}

Result<host::ChannelPtr, std::string> CommandCall::channel(std::string_view key) const {
  const auto reader = args();
  auto id = reader.channel(key);
  if (!id) return fail(id.error());
  auto ch = inv_.open_channel ? inv_.open_channel(*id) : nullptr;
  if (!ch) return fail(reader.wrap(key, "the host has no channel back to this page"));
  return ch;
}

namespace {

bool secret_key(std::string_view key) {
  const std::string lower = text::ascii_lower(key);
  // A mobile number is personal, not secret, but no log needs it.
  static constexpr std::array<std::string_view, 6> kInside = {"password", "passcode", "token",
                                                              "secret",   "apikey",   "phone"};
  static constexpr std::array<std::string_view, 4> kWhole = {"code", "pin", "verificationcode",
                                                             "onetimecode"};
  for (auto mark : kInside) {
    if (lower.find(mark) != std::string::npos) return true;
  }
  for (auto mark : kWhole) {
    if (lower == mark) return true;
  }
  return lower.starts_with("otp");
}

// personal_key: a member that holds a person's own text (or a list of them), which no log
// needs: names, e-mail addresses, addresses, and the free texts a user types as a reason.
bool personal_key(std::string_view key) {
  const std::string lower = text::ascii_lower(key);
  static constexpr std::array<std::string_view, 8> kInside = {
      "name", "email", "mail", "mobile", "address", "reason", "note", "comment"};
  for (auto mark : kInside) {
    if (lower.find(mark) != std::string::npos) return true;
  }
  return false;
}

// words: the words of a member name, lower-cased: split at "_", "-", blanks and where a lower
// case letter or a digit meets a capital ("bankAccountNo": bank, account, no).
std::vector<std::string> words(std::string_view key) {
  std::vector<std::string> out(1);
  char before = 0;
  for (char c : key) {
    if (c == '_' || c == '-' || c == ' ') {
      if (!out.back().empty()) out.emplace_back();
    } else {
      const bool upper = c >= 'A' && c <= 'Z';
      if (upper && !out.back().empty() &&
          ((before >= 'a' && before <= 'z') || (before >= '0' && before <= '9')))
        out.emplace_back();
      out.back().push_back(upper ? static_cast<char>(c - 'A' + 'a') : c);
    }
    before = c;
  }
  if (out.back().empty()) out.pop_back();
  return out;
}

}  // namespace

bool identifier_key(std::string_view key) {
  const auto w = words(key);
  for (std::size_t i = 0; i < w.size(); ++i) {
    const std::string_view next = i + 1 < w.size() ? std::string_view(w[i + 1]) : "";
    if (w[i] == "pan" || w[i] == "gstin" || w[i] == "ifsc") return true;
    // "gst" alone or with "in" / "number" / "no" names the GSTIN; "gst_rate", "gst_state" do not.
    if (w[i] == "gst" && (next.empty() || next == "in" || next == "number" || next == "no"))
      return true;
    if ((w[i] == "account" || w[i] == "acct") &&
        (next == "number" || next == "no" || next == "num"))
      return true;
    if (w[i] == "accountnumber" || w[i] == "accountno" || w[i] == "acctno") return true;
  }
  return false;
}

namespace {

// redact: a copy with every secret member masked, at any depth. The hosts refuse bodies
// nested deeper than the record kit reads; the bound here keeps the copy safe on its own.
Json redact(const Json& value, int depth) {
  if (!value.is_structured()) return value;
  if (depth >= json::kMaxDepth) return Json("[nested too deeply]");
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& element : value) out.push_back(redact(element, depth + 1));
    return out;
  }
  Json out = Json::object();
  for (const auto& [key, member] : value.items()) {
    out[key] = secret_key(key) || personal_key(key) || identifier_key(key)
                   ? Json(kMasked)
                   : redact(member, depth + 1);
  }
  return out;
}

}  // namespace

Json argument_keys(const Json& args) {
  Json keys = Json::array();
  if (args.is_object()) {
    for (const auto& [key, member] : args.items()) keys.push_back(key);
  }
  return Json{{"args", std::move(keys)}};
}

Json redacted_fields(const Json& args) {
  if (!args.is_object()) return Json::object();
  return redact(args, 0);
}

Json masked(const Json& value) { return redact(value, 0); }

}  // namespace qx::desktop::ipc
