// The Tally line choices of reviewed documents: the review screens send them with a save as
// "tally_line_meta", the cloud does not keep them, so the desktop remembers them per company in
// the vault (`uploads.line_meta.{company}`), under the document's id, at most 300 entries (the
// oldest stored goes first), and hands the map back for the screens to lay over what they fetch.
//
//   auto saved = co_await uploads_save_invoice(*state, "purchase", "41", body);
//   auto picks = co_await uploads_line_meta_map(*state);   // {"41": [...], ...}
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "application/uploads/upload_commands.hpp"

namespace qx::app::commands {

inline constexpr std::size_t kMaxLineMetaEntries = 300;

struct LineMetaEntry {
  std::uint64_t seq = 0;  // one above the highest in the map when it was stored
  Json meta;
};
using LineMetaMap = std::map<std::string, LineMetaEntry>;  // by id, in byte order

// read_line_meta: the stored text as a map; none when any part of it cannot be read.
std::optional<LineMetaMap> read_line_meta(std::string_view text);
// parse_line_meta: the same, with text that cannot be read as an empty map.
LineMetaMap parse_line_meta(std::string_view text);
// write_line_meta: compact, ids in byte order, each entry {"seq", "meta"}.
std::string write_line_meta(const LineMetaMap& map);
// with_line_meta: the map with `id` stored under a fresh highest seq, the oldest entries
// evicted past the limit.
LineMetaMap with_line_meta(LineMetaMap map, const std::string& id, Json meta);

// The two saves: the body goes to the cloud as received; once it is accepted, a non-empty
// "tally_line_meta" array is remembered. A failed store is reported ("QX-UPLOAD-LINE-META"),
// since the choices would otherwise be lost without a word.
Outcome<Json> uploads_staged_save(const AppState& state, std::string upload_id, Json body);
Outcome<Json> uploads_save_invoice(const AppState& state, std::string kind, std::string id,
                                   Json body);
// uploads_line_meta_map: the selected company's remembered choices by id (no token needed).
Outcome<Json> uploads_line_meta_map(const AppState& state);

}  // namespace qx::app::commands
