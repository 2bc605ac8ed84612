// Lists kept whole in one vault entry (the registration outbox, the pending Tally GUID links,
// the Tally line choices) and changed by reading, changing and writing the entry again.
//
// A reader that only counts may take an unreadable entry as empty. A change may not: the
// unreadable text would be overwritten and lost. `load_for_update` therefore keeps such text
// aside, under the entry's name followed by ".unreadable." and a time-ordered id, and logs
// that it did, before handing back an empty list to change; and it hands back nothing at all
// (so nothing is written) when the vault could not be read or the text could not be kept.
//
//   auto outbox = co_await load_for_update<Outbox>(vault, kOutboxKey, parse_outbox);
//   if (!outbox) co_return;          // the stored entry stays as it is
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/credential_vault.hpp"

namespace qx::app::uploads {

// StoredText: the vault entry's text, none when there is no entry, or `failed` when the vault
// could not be read.
struct StoredText {
  std::optional<std::string> text;
  bool failed = false;
};

Task<StoredText> read_stored_text(ports::CredentialVault& vault, std::string key);

// set_aside_unreadable: stores `text` under a new "{key}.unreadable.{id}" entry and logs it,
// with why it did not read when that is known; false (and an error log) when the vault did not
// take it.
Task<bool> set_aside_unreadable(ports::CredentialVault& vault, std::string key, std::string text,
                                std::string why = {});

// unreadable_why: a parser's reason, for the parsers that give one.
template <class List>
std::string unreadable_why(const std::optional<List>&) {
  return {};
}
template <class List, class E>
std::string unreadable_why(const Result<List, E>& parsed) {
  return std::string(parsed.error());
}

template <class List, class Parse>
Task<std::optional<List>> load_for_update(ports::CredentialVault& vault, std::string key,
                                          Parse parse) {
  StoredText stored = co_await read_stored_text(vault, key);
  if (stored.failed) co_return std::nullopt;
  if (!stored.text) co_return List{};
  auto list = parse(std::string_view(*stored.text));
  if (list) co_return std::move(*list);
  if (!co_await set_aside_unreadable(vault, std::move(key), std::move(*stored.text),
                                     unreadable_why(list)))
    co_return std::nullopt;
  co_return List{};
}

}  // namespace qx::app::uploads
