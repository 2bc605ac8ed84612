/*
 * Finds a key in the payload and words the failures for the header's typed reads, which rule out a
 * bytes payload before the lookup dereferences the payload pointer. The channel read goes through
 * the same typed string read, then parses the id out of the text.
 */
#include "common/json/command_args.hpp"

#include <charconv>

namespace qx::json {

const Json* CommandArgs::find(std::string_view key) const {
  // An array or scalar payload thus reads as having no keys: a required read fails as missing, an
  // optional one gives none.
  if (!payload_->is_object()) return nullptr;
  // The last member of a repeated key is the one a parsed payload keeps.
  const Json* found = nullptr;
  for (auto it = payload_->begin(); it != payload_->end(); ++it)
    if (it.key() == key) found = &it.value();
  return found;
}

std::string CommandArgs::wrap(std::string_view key, std::string_view failure) const {
  std::string out = "invalid args `";
  out += key;
  out += "` for command `";
  out += command_;
  out += "`: ";
  out += failure;
  return out;
}

std::string CommandArgs::bytes_text(std::string_view key) const {
  return wrap(key, "command " + std::string(command_) + " expected a value for key " +
                       std::string(key) + " but the IPC call used a bytes payload");
}

Result<std::uint32_t, std::string> CommandArgs::channel(std::string_view key) const {
  auto text = required<std::string>(key);
  if (!text) return fail(std::move(text).error());
  constexpr std::string_view kPrefix = "__CHANNEL__:";
  std::string_view s = *text;
  auto malformed = [&] {
    return fail("invalid channel value `" + *text +
                "`, expected a string in the `__CHANNEL__:ID` format");
  };
  if (!s.starts_with(kPrefix)) return malformed();
  s.remove_prefix(kPrefix.size());
  // from_chars takes no plus sign, so one is dropped here; "++7" still fails.
  if (s.starts_with('+')) s.remove_prefix(1);
  std::uint32_t id = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), id);
  // The end check refuses trailing text: "7x" parses 7 but stops at the x. 4294967296 fails
  // through ec as out of range.
  if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return malformed();
  return id;
}

}  // namespace qx::json
